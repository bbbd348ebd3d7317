// The benchmarks' scoring on hand-made points: a person whose torso is 50 px (shoulders 30 px
// apart, hips 40 px below them: both diagonals 50 px), so that PCK@0.2 takes points within 10 px;
// the box around the person is 30 x 70.
#include "pose_scoring.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace quorvane::bench {
namespace {

AnnotatedPerson torso_person(cv::Point2d at = {100, 100}) {
    AnnotatedPerson p;
    p.keypoints[11] = at + cv::Point2d(0, 0);    // left shoulder
    p.keypoints[12] = at + cv::Point2d(30, 0);   // right shoulder
    p.keypoints[23] = at + cv::Point2d(0, 40);   // left hip
    p.keypoints[24] = at + cv::Point2d(30, 40);  // right hip
    p.box = {at.x, at.y, 30, 70};
    return p;
}

// A prediction that puts every landmark at `offset` from the person's keypoints (and the ones
// the person has not at the origin).
std::vector<cv::Point2d> predicted(const AnnotatedPerson& p, cv::Point2d offset) {
    std::vector<cv::Point2d> out(33, cv::Point2d(0, 0));
    for (const auto& [index, point] : p.keypoints) {
        out[static_cast<std::size_t>(index)] = point + offset;
    }
    return out;
}

TEST(TorsoSize, DiagonalsThenSameSideThenTheBox) {
    struct Case {
        const char* name;
        std::vector<int> removed;
        double want;
    };
    const Case cases[] = {
        {"both diagonals", {}, 50.0},
        {"one diagonal", {24}, 50.0},  // right shoulder to left hip; not the 40 px left side
        {"same side only", {12, 24}, 40.0},
        {"no torso", {11, 12, 23, 24}, 70.0},  // the box's longer side
        {"a shoulder only", {12, 23, 24}, 70.0},
    };
    for (const Case& c : cases) {
        AnnotatedPerson p = torso_person({0, 0});
        for (int k : c.removed) {
            p.keypoints.erase(k);
        }
        EXPECT_DOUBLE_EQ(torso_size(p), c.want) << c.name;
    }
    // The two diagonals are averaged.
    AnnotatedPerson leaning = torso_person({0, 0});
    leaning.keypoints[24] = {60, 80};  // left shoulder to right hip 100, the other 50
    EXPECT_DOUBLE_EQ(torso_size(leaning), 75.0);
}

TEST(Pck, CountsPointsWithinTheFractionOfTheTorso) {
    struct Case {
        cv::Point2d offset;
        double alpha;
        int hits;
    };
    const Case cases[] = {
        {{0, 0}, 0.2, 4},    {{6, 8}, 0.2, 4},  // 10 px: on the threshold counts
        {{6, 8.01}, 0.2, 0}, {{6, 8}, 0.1, 0},  // just beyond; half the threshold
        {{-3, 4}, 0.1, 4},                      // 5 px at 0.1
    };
    AnnotatedImage image{"a.jpg", 640, 480, {torso_person()}};
    for (const Case& c : cases) {
        const PckCount n = pck(image, predicted(image.persons[0], c.offset), c.alpha);
        EXPECT_EQ(n.points, 4) << c.offset;
        EXPECT_EQ(n.hits, c.hits) << c.offset << " alpha " << c.alpha;
    }
}

TEST(Pck, OnlySomeLandmarksRightGivesThatShare) {
    AnnotatedImage image{"a.jpg", 640, 480, {torso_person()}};
    std::vector<cv::Point2d> p = predicted(image.persons[0], {0, 0});
    p[23] += cv::Point2d(0, 25);  // the hips 25 px off
    p[24] += cv::Point2d(0, 25);
    const PckCount n = pck(image, p);
    EXPECT_EQ(n.hits, 2);
    EXPECT_DOUBLE_EQ(n.percent(), 50.0);
}

TEST(Pck, NoDetectionMissesEveryPointOfTheLargestPerson) {
    AnnotatedPerson small = torso_person({0, 0});
    small.keypoints.erase(11);  // 3 points, area 100
    small.area = 100;
    AnnotatedPerson large = torso_person({200, 0});
    large.keypoints[0] = {215, -20};  // 5 points; no area given: its box, 30 x 70
    const AnnotatedImage image{"a.jpg", 640, 480, {small, large}};
    const PckCount n = pck(image, std::nullopt);
    EXPECT_EQ(n.hits, 0);
    EXPECT_EQ(n.points, 5);
    // With the small one the larger by area, its 3 points are the ones missed.
    AnnotatedImage swapped = image;
    swapped.persons[0].area = 5000;
    EXPECT_EQ(pck(swapped, std::nullopt).points, 3);
}

TEST(Pck, APredictionIsScoredAgainstThePersonItFitsBest) {
    const AnnotatedPerson a = torso_person({0, 0});
    const AnnotatedPerson b = torso_person({300, 0});
    AnnotatedPerson b_more = b;
    b_more.keypoints[0] = {315, -20};
    const AnnotatedImage image{"a.jpg", 640, 480, {a, b_more}};
    // Near b: all 5 of b's points hit, none of a's.
    const PckCount on_b = pck(image, predicted(b_more, {2, 0}));
    EXPECT_EQ(on_b.hits, 5);
    EXPECT_EQ(on_b.points, 5);
    // Near a: a's 4 points.
    const PckCount on_a = pck(image, predicted(a, {2, 0}));
    EXPECT_EQ(on_a.hits, 4);
    EXPECT_EQ(on_a.points, 4);
}

TEST(Pck, WithAsManyHitsTheLowerMeanErrorDecides) {
    // Two people 5 px apart: a prediction 4 px right of the first lies 1 px left of the second,
    // all hits for both. The second (4 points) is closer; the first has one point more, which
    // the prediction misses, so hits tie at 4.
    AnnotatedPerson first = torso_person({0, 0});
    first.keypoints[0] = {15, -20};
    const AnnotatedPerson second = torso_person({5, 0});
    const AnnotatedImage image{"a.jpg", 640, 480, {first, second}};
    std::vector<cv::Point2d> p = predicted(second, {-1, 0});
    p[0] = {15, 200};  // far from the first's nose
    const PckCount n = pck(image, p);
    EXPECT_EQ(n.hits, 4);
    EXPECT_EQ(n.points, 4);  // the second's
}

TEST(Pck, AnImageWithoutPersonsCountsNothing) {
    const AnnotatedImage image{"a.jpg", 640, 480, {}};
    const PckCount n = pck(image, std::nullopt);
    EXPECT_EQ(n.points, 0);
    EXPECT_DOUBLE_EQ(n.percent(), 0.0);
}

TEST(JsonNulls, OnlyNullsOutsideStringsBecomeMinusOne) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"area": null})", R"({"area": -1})"},
        {R"([null,null])", R"([-1,-1])"},
        {R"({"name": "null"})", R"({"name": "null"})"},
        {R"({"s": "a\"null", "b": null})", R"({"s": "a\"null", "b": -1})"},
        {R"({"s": "a\\", "b": null})", R"({"s": "a\\", "b": -1})"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(json_nulls_as_minus_one(in), want) << in;
    }
}

const char kAnnotations[] = R"({
 "one.jpg": {"dataset": "x", "width": 640, "height": 480, "oks": false, "video_frame": true,
   "persons": [
     {"area": null, "bbox": [10, 20, 30.5, 40],
      "keypoints": {"0": [15.25, 22, 2], "11": [12, 30, 1], "32": [30, 59.5, 1]}},
     {"area": 812.5, "bbox": [100, 20, 30, 40], "keypoints": {}}]},
 "two.png": {"width": 20, "height": 10, "persons": []}
})";

TEST(Annotations, ReadsPersonsKeypointsAreasAndBoxes) {
    const std::vector<AnnotatedImage> images = parse_annotations(kAnnotations);
    ASSERT_EQ(images.size(), 2u);
    const AnnotatedImage& one = images[0];
    EXPECT_EQ(one.file, "one.jpg");
    EXPECT_EQ(one.width, 640);
    EXPECT_EQ(one.height, 480);
    ASSERT_EQ(one.persons.size(), 2u);
    const AnnotatedPerson& p = one.persons[0];
    ASSERT_EQ(p.keypoints.size(), 3u);
    EXPECT_EQ(p.keypoints.at(0), cv::Point2d(15.25, 22));
    EXPECT_EQ(p.keypoints.at(11), cv::Point2d(12, 30));
    EXPECT_EQ(p.keypoints.at(32), cv::Point2d(30, 59.5));
    EXPECT_LT(p.area, 0);
    EXPECT_EQ(p.box, cv::Rect2d(10, 20, 30.5, 40));
    EXPECT_DOUBLE_EQ(p.size(), 30.5 * 40);
    EXPECT_DOUBLE_EQ(one.persons[1].size(), 812.5);
    EXPECT_TRUE(one.persons[1].keypoints.empty());
    EXPECT_EQ(images[1].file, "two.png");
    EXPECT_TRUE(images[1].persons.empty());
}

TEST(Annotations, RefusesWhatItCannotScore) {
    const char* bad[] = {
        R"({"a.jpg": {"width": 1, "height": 1, "persons": [{"bbox": [0, 0, 1, 1],
            "keypoints": {"33": [1, 1, 1]}}]}})",
        R"({"a.jpg": {"width": 1, "height": 1, "persons": [{"bbox": [0, 0, 1, 1],
            "keypoints": {"nose": [1, 1, 1]}}]}})",
        R"({"a.jpg": {"width": 1, "height": 1, "persons": [{"keypoints": {}}]}})",
        R"({"a.jpg": {"width": 1, "height": 1, "persons": [{"bbox": [0, 0, 1, 1],
            "keypoints": {"0": [1]}}]}})",
        R"({"a.jpg": {"height": 1, "persons": []}})",
        R"([1, 2])",
        R"({"a.jpg": )",
    };
    for (const char* text : bad) {
        EXPECT_THROW(parse_annotations(text), std::runtime_error) << text;
    }
}

std::string reference_text(bool found, int landmarks) {
    std::string text = R"({"p.jpg": {"width": 300, "height": 400, "found": )";
    text += found ? "true" : "0";
    text += R"(, "landmarks": [)";
    for (int i = 0; i < landmarks; ++i) {
        text += (i ? "," : "") + std::string("[") + std::to_string(i) + ", 10.5, -0.1, " +
                (i % 2 ? "0.9" : "0.4") + "]";
    }
    return text + "]}}";
}

TEST(Reference, ReadsFoundAndTheLandmarks) {
    const std::vector<ReferencePose> refs = parse_reference(reference_text(true, 33));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].file, "p.jpg");
    EXPECT_EQ(refs[0].width, 300);
    EXPECT_EQ(refs[0].height, 400);
    EXPECT_TRUE(refs[0].found);
    ASSERT_EQ(refs[0].landmarks.size(), 33u);
    EXPECT_EQ(refs[0].landmarks[7], cv::Vec4d(7, 10.5, -0.1, 0.9));
    EXPECT_FALSE(parse_reference(reference_text(false, 0))[0].found);
    EXPECT_THROW(parse_reference(reference_text(true, 32)), std::runtime_error);
}

TEST(Reference, LandmarkDistancesAreOfTheSeenLandmarksOverTheDiagonal) {
    ReferencePose ref = parse_reference(reference_text(true, 33))[0];
    std::vector<cv::Point2d> ours;
    for (const cv::Vec4d& lm : ref.landmarks) {
        ours.emplace_back(lm[0] + 30, lm[1] + 40);  // 50 px off: a tenth of the 500 px diagonal
    }
    ours[1].x -= 30;  // landmark 1 (seen) only 40 px off
    const std::vector<double> d = landmark_distances(ref, ours);
    ASSERT_EQ(d.size(), 16u);  // the odd ones are seen
    EXPECT_DOUBLE_EQ(d[0], 0.08);
    for (std::size_t i = 1; i < d.size(); ++i) {
        EXPECT_DOUBLE_EQ(d[i], 0.1) << i;
    }
}

TEST(Reference, FilesAreReadAndTheirNameIsInTheError) {
    test::TempDir dir("pose_scoring");
    const std::filesystem::path good = dir.path() / "ref.json";
    std::ofstream(good) << reference_text(true, 33);
    EXPECT_EQ(read_reference(good).size(), 1u);
    const std::filesystem::path bad = dir.path() / "bad.json";
    std::ofstream(bad) << "{\"p.jpg\": ";
    for (const std::filesystem::path& f : {bad, dir.path() / "missing.json"}) {
        try {
            read_reference(f);
            ADD_FAILURE() << f << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(f.filename().string()), std::string::npos)
                << e.what();
        }
    }
}

TEST(Percentile, InterpolatesBetweenRanks) {
    const std::vector<double> v = {4, 1, 3, 2, 5};
    const std::pair<double, double> cases[] = {{0, 1}, {0.5, 3}, {1, 5}, {0.25, 2}, {0.9, 4.6}};
    for (const auto& [p, want] : cases) {
        EXPECT_DOUBLE_EQ(percentile(v, p), want) << p;
    }
    EXPECT_DOUBLE_EQ(percentile({}, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(percentile({7}, 0.95), 7.0);
}

TEST(ToPixels, ScalesByTheImageSize) {
    std::vector<pose::NormLandmark> lms(2);
    lms[0].x = 0.5f;
    lms[0].y = 0.25f;
    lms[1].x = 1.0f;
    lms[1].y = 0.0f;
    const std::vector<cv::Point2d> px = to_pixels(lms, 640, 480);
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(px[0], cv::Point2d(320, 120));
    EXPECT_EQ(px[1], cv::Point2d(640, 0));
}

}  // namespace
}  // namespace quorvane::bench
