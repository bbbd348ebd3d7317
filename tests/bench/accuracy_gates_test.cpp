// The gates int8 must pass against float, at and beside their thresholds, and the scoring of the
// test photos on a hand-made reference: a 300 x 400 image (diagonal 500 px), so that 5 px is 1 %.
#include "accuracy_gates.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorvane::bench {
namespace {

TEST(Gates, FoundMayNotDrop) {
    EXPECT_TRUE(found_gate_holds(76, 76));
    EXPECT_TRUE(found_gate_holds(76, 77));
    EXPECT_FALSE(found_gate_holds(76, 75));
}

TEST(Gates, PckMayDropByHalfAPoint) {
    const struct {
        double float_percent, int8_percent;
        bool holds;
    } cases[] = {
        {73.96, 73.96, true}, {73.96, 73.50, true},  {74.0, 73.5, true},  // exactly half a point
        {74.0, 73.49, false}, {73.96, 68.63, false}, {70.0, 75.0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pck_gate_holds(c.float_percent, c.int8_percent), c.holds)
            << c.float_percent << " -> " << c.int8_percent;
    }
}

TEST(Gates, RegionCodesTheSameInAtLeast98PercentOfFrames) {
    std::vector<int> a(100, 2);
    std::vector<int> b = a;
    EXPECT_DOUBLE_EQ(same_share(a, b), 100.0);
    b[0] = b[1] = 99;
    EXPECT_DOUBLE_EQ(same_share(a, b), 98.0);
    EXPECT_TRUE(region_gate_holds(same_share(a, b)));
    b[2] = 4;
    EXPECT_DOUBLE_EQ(same_share(a, b), 97.0);
    EXPECT_FALSE(region_gate_holds(same_share(a, b)));
    EXPECT_DOUBLE_EQ(same_share({2, 99, 2}, {99, 2, 2}), 100.0 / 3);
    EXPECT_THROW(same_share({1, 2}, {1}), std::invalid_argument);
    EXPECT_THROW(same_share({}, {}), std::invalid_argument);
}

ReferencePose reference(const char* file, bool found) {
    ReferencePose r{file, 300, 400, found, {}};
    if (found) {
        for (int i = 0; i < 33; ++i) {
            r.landmarks.emplace_back(i, 2 * i, 0.0, i < 20 ? 0.9 : 0.1);  // 20 seen
        }
    }
    return r;
}

// The reference's landmarks moved by (dx, dy), landmark `far` (if any) by (fx, 0) instead.
std::vector<cv::Point2d> moved(const ReferencePose& r, double dx, double dy, int far = -1,
                               double fx = 0) {
    std::vector<cv::Point2d> out;
    for (int i = 0; i < static_cast<int>(r.landmarks.size()); ++i) {
        const cv::Vec4d& lm = r.landmarks[static_cast<std::size_t>(i)];
        out.emplace_back(lm[0] + (i == far ? fx : dx), lm[1] + (i == far ? 0 : dy));
    }
    return out;
}

TEST(PhotoScore, PoolsTheSeenLandmarksAndKnowsTheWorstImage) {
    const std::vector<ReferencePose> refs = {reference("a.jpg", true), reference("b.jpg", true),
                                             reference("c.jpg", true),
                                             reference("nobody.jpg", false)};
    const ImageLandmarks ours = {moved(refs[0], 3, 4),  // 1 % everywhere
                                 moved(refs[1], 0, 0, 7, 25), moved(refs[2], 0, 0), std::nullopt};
    const PhotoScore s = score_photos(refs, ours);
    EXPECT_EQ(s.images, 4);
    EXPECT_EQ(s.found_alike, 4);
    ASSERT_EQ(s.pooled.size(), 60u);
    EXPECT_DOUBLE_EQ(s.worst_image_median, 0.01);
    EXPECT_DOUBLE_EQ(percentile(s.pooled, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(percentile(s.pooled, 1.0), 0.05);  // landmark 7 of b, 25 px
    EXPECT_TRUE(s.within());
    // Without c, a's 20 landmarks at 1 % are half of the pool: its median is 1 %.
    const PhotoScore two = score_photos({refs[0], refs[1]}, {ours[0], ours[1]});
    EXPECT_DOUBLE_EQ(percentile(two.pooled, 0.5), 0.01);
    EXPECT_FALSE(two.within());
}

TEST(PhotoScore, EachBoundFailsOnItsOwn) {
    const std::vector<ReferencePose> refs = {reference("a.jpg", true), reference("b.jpg", true)};
    const struct {
        const char* name;
        ImageLandmarks ours;
        bool within;
    } cases[] = {
        {"all close", {moved(refs[0], 1.5, 2), moved(refs[1], 1.5, 2)}, true},  // 0.5 %
        {"one landmark at 7 %", {moved(refs[0], 0, 0, 3, 35), moved(refs[1], 0, 0)}, false},
        {"one image's median at 1.2 %", {moved(refs[0], 3.6, 4.8), moved(refs[1], 0, 0)}, false},
        {"pooled median at 0.8 %", {moved(refs[0], 2.4, 3.2), moved(refs[1], 2.4, 3.2)}, false},
        {"a person missed", {moved(refs[0], 0, 0), std::nullopt}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(score_photos(refs, c.ours).within(), c.within) << c.name;
    }
    // The p95 bound: 3 of 40 landmarks at 4 % put the 95th percentile above 3 %.
    ImageLandmarks spread = {moved(refs[0], 0, 0), moved(refs[1], 0, 0)};
    for (int k : {1, 2, 3}) {
        (*spread[0])[static_cast<std::size_t>(k)].x += 20;
    }
    const PhotoScore s = score_photos(refs, spread);
    EXPECT_GT(percentile(s.pooled, 0.95), 0.03);
    EXPECT_FALSE(s.within());
    EXPECT_TRUE(s.within({0.0075, 0.05, 0.01, 0.06}));
}

TEST(PhotoScore, AnotherRunTakesTheReferencesPlaceOnItsSeenLandmarks) {
    const std::vector<ReferencePose> refs = {reference("a.jpg", true),
                                             reference("nobody.jpg", false)};
    const ImageLandmarks base = {moved(refs[0], 10, 0), moved(refs[0], 0, 0)};
    const std::vector<ReferencePose> swapped = with_landmarks_of(refs, base);
    EXPECT_TRUE(swapped[1].found);  // the run found someone where MediaPipe did not
    EXPECT_DOUBLE_EQ(swapped[0].landmarks[5][0], 15.0);
    EXPECT_DOUBLE_EQ(swapped[0].landmarks[5][3], 0.9);  // the reference's visibility kept
    const PhotoScore s = score_photos(swapped, {moved(refs[0], 10, 0), moved(refs[0], 0, 0)});
    EXPECT_EQ(s.found_alike, 2);
    ASSERT_EQ(s.pooled.size(), 20u);
    EXPECT_DOUBLE_EQ(percentile(s.pooled, 1.0), 0.0);
    EXPECT_THROW(with_landmarks_of(refs, {std::nullopt}), std::invalid_argument);
    EXPECT_THROW(score_photos(refs, {std::nullopt}), std::invalid_argument);
}

TEST(LandmarksOf, AResultsFileEntry) {
    EXPECT_FALSE(landmarks_of(reference("nobody.jpg", false)).has_value());
    const auto lm = landmarks_of(reference("a.jpg", true));
    ASSERT_TRUE(lm.has_value());
    ASSERT_EQ(lm->size(), 33u);
    EXPECT_EQ((*lm)[4], cv::Point2d(4, 8));
}

}  // namespace
}  // namespace quorvane::bench
