// The int8 networks against the float ones on the packaged photos (label "model"): the same
// people found, and landmarks that lie close, for every landmark model; and the landmark
// network's own outputs on the same crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "pose/int8_calibration.h"
#include "pose/model_files.h"
#include "pose/tflite_model.h"
#include "tests/support/fixture_photos.h"

namespace quorvane::pose::testing {
namespace {

struct ModelBounds {
    LandmarkModel model;
    // Images where one finds a person and the other does not.
    int max_disagreements;
    // Distances between the int8 and the float landmarks that the float pass sees (visibility
    // > 0.5), as fractions of the diagonal: the largest on one image, and the median and the
    // 95th percentile over all images.
    double max_single;
    double max_median;
    double max_p95;
};

void PrintTo(const ModelBounds& b, std::ostream* os) {
    *os << landmark_model_file(b.model).name;
}

class Int8Pipeline : public ::testing::TestWithParam<ModelBounds> {};

BlazePoseOptions still(LandmarkModel model, Precision precision) {
    BlazePoseOptions o;
    o.tracker.static_image_mode = true;
    o.draw_skeleton = false;
    o.landmark_model = model;
    o.precision = precision;
    return o;
}

// Every packaged photo, and each mirrored, as the engine mirrors its frames.
TEST_P(Int8Pipeline, FindsTheSamePeopleWithLandmarksCloseToFloat) {
    const ModelBounds& b = GetParam();
    auto flt = load_test_detector(still(b.model, Precision::kFloat));
    auto int8 = load_test_detector(still(b.model, Precision::kInt8));
    ASSERT_TRUE(flt && int8);
    std::vector<double> pooled;
    int found = 0;
    int disagreements = 0;
    for (const char* name : {"anne_helene.jpg", "pool_640x480.png", "qt-logo.jpg", "snow.jpg",
                             "tracked_hand/pool_2_turned.png"}) {
        const cv::Mat photo = cv::imread(quorvane::test::fixture_photo(name).string());
        ASSERT_FALSE(photo.empty()) << name;
        cv::Mat mirrored;
        cv::flip(photo, mirrored, 1);
        for (const bool mirror : {false, true}) {
            const cv::Mat& image = mirror ? mirrored : photo;
            const std::string what = std::string(name) + (mirror ? ", mirrored" : "");
            flt->pose_pass(image);
            int8->pose_pass(image);
            const PoseFrameResult& f = flt->last_result();
            const PoseFrameResult& q = int8->last_result();
            if (q.found != f.found) {
                ++disagreements;
                std::printf("%s: found %d in int8 (pose flag %.3f), %d in float (%.3f)\n",
                            what.c_str(), q.found, static_cast<double>(q.pose_flag), f.found,
                            static_cast<double>(f.pose_flag));
            }
            if (!f.found || !q.found) {
                continue;
            }
            ++found;
            const double diagonal = std::hypot(image.cols, image.rows);
            double worst = 0;
            for (std::size_t i = 0; i < f.landmarks.size(); ++i) {
                if (f.landmarks[i].visibility <= 0.5f) {
                    continue;
                }
                const double d = std::hypot((q.landmarks[i].x - f.landmarks[i].x) * image.cols,
                                            (q.landmarks[i].y - f.landmarks[i].y) * image.rows) /
                                 diagonal;
                worst = std::max(worst, d);
                pooled.push_back(d);
            }
            EXPECT_LE(worst, b.max_single) << what;
        }
    }
    EXPECT_GE(found, 6);
    EXPECT_LE(disagreements, b.max_disagreements);
    ASSERT_FALSE(pooled.empty());
    const double median = percentile(pooled, 0.5);
    const double p95 = percentile(pooled, 0.95);
    std::printf(
        "%s: %zu landmarks, int8 from float: median %.4f, p95 %.4f, worst %.4f of the "
        "diagonal\n",
        std::string(landmark_model_file(b.model).name).c_str(), pooled.size(), median, p95,
        percentile(pooled, 1.0));
    EXPECT_LE(median, b.max_median);
    EXPECT_LE(p95, b.max_p95);
}

// Measured with the committed table on AVX-512 VNNI, AVX2 with VNNI and AVX2 without (whose
// networks keep the layers with a signed input in float), the worst of the three, and given
// half as much again:
// - full: no disagreement; median 0.25 %, p95 1.51 %, worst 8.9 % (one landmark);
// - lite: one disagreement, qt-logo.jpg mirrored, where float's pose flag is 0.09 and int8's
//   0.60 to 0.88; median 0.32 %, p95 3.09 %, worst 6.9 %;
// - heavy: no disagreement; median 0.18 %, p95 0.87 %, worst 6.3 %.
INSTANTIATE_TEST_SUITE_P(
    Models, Int8Pipeline,
    ::testing::Values(ModelBounds{LandmarkModel::kFull, 0, 0.13, 0.00375, 0.0225},
                      ModelBounds{LandmarkModel::kLite, 1, 0.105, 0.0048, 0.046},
                      ModelBounds{LandmarkModel::kHeavy, 0, 0.095, 0.0027, 0.013}),
    [](const auto& info) { return std::string(landmark_model_file(info.param.model).name); });

}  // namespace
}  // namespace quorvane::pose::testing
