// The whole pipeline with MediaPipe Pose's real models on real photographs (label "model").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "model_test_support.h"
#include "motion/frame_analysis.h"
#include "tests/support/fixture_photos.h"
#include "tests/support/portable.h"

namespace quorvane::pose::testing {
namespace {

BlazePoseOptions static_mode() {
    BlazePoseOptions o;
    o.tracker.static_image_mode = true;
    o.draw_skeleton = false;
    return o;
}

cv::Mat read_fixture(const std::string& name) {
    cv::Mat image = cv::imread(quorvane::test::fixture_photo(name).string());
    EXPECT_FALSE(image.empty()) << name;
    return image;
}

// Tolerances against MediaPipe Pose's own landmarks, as fractions of the image diagonal, for the
// landmarks it sees. MediaPipe's own two inference paths differ by a median of 0.23% and a 95th
// percentile of 1.4%; on these fixtures we measure a pooled median of 0.39%, p95 1.95% and a
// worst landmark of 2.7% (in pool_640x480.png). The int8 networks keep the same bounds: pooled
// median 0.39 to 0.55% and p95 1.6 to 2.2% (AVX-512 VNNI, AVX2 with and without VNNI).
constexpr double kMaxPooledMedian = 0.0075;
constexpr double kMaxPooledP95 = 0.03;
constexpr double kMaxImageMedian = 0.01;
constexpr double kMaxSingle = 0.06;  // beyond this it is another person or a wrong limb

class ReferencePhotos : public ::testing::TestWithParam<Precision> {};

TEST_P(ReferencePhotos, FoundAgreesAndSeenLandmarksLieWithinTolerance) {
    BlazePoseOptions options = static_mode();
    options.precision = GetParam();
    auto detector = load_test_detector(options);
    ASSERT_TRUE(detector);
    const auto refs = read_reference(test_data_dir() / "mediapipe-pose-reference.json");
    ASSERT_GE(refs.size(), 4u);
    std::vector<double> pooled;
    int found = 0;
    for (const ReferencePose& ref : refs) {
        const cv::Mat image = read_fixture(ref.file);
        ASSERT_EQ(image.cols, ref.width);
        detector->pose_pass(image);
        const PoseFrameResult& r = detector->last_result();
        ASSERT_EQ(r.found, ref.found) << ref.file << " pose flag " << r.pose_flag;
        EXPECT_TRUE(r.detection_ran);
        if (!r.found) {
            continue;
        }
        ++found;
        ASSERT_EQ(r.landmarks.size(), 33u);
        const std::vector<double> e = landmark_errors(ref, r);
        ASSERT_FALSE(e.empty());
        EXPECT_LE(percentile(e, 0.5), kMaxImageMedian) << ref.file;
        EXPECT_LE(percentile(e, 1.0), kMaxSingle) << ref.file;
        pooled.insert(pooled.end(), e.begin(), e.end());
    }
    EXPECT_GE(found, 3);
    const double median = percentile(pooled, 0.5);
    const double p95 = percentile(pooled, 0.95);
    std::printf("landmarks=%zu median=%.4f p95=%.4f of the diagonal\n", pooled.size(), median, p95);
    EXPECT_LE(median, kMaxPooledMedian);
    EXPECT_LE(p95, kMaxPooledP95);
}

INSTANTIATE_TEST_SUITE_P(Precisions, ReferencePhotos,
                         ::testing::Values(Precision::kFloat, Precision::kInt8),
                         [](const auto& info) { return std::string(precision_name(info.param)); });

TEST(NoPerson, BlankAndFeaturelessFramesAreNotFound) {
    auto detector = load_test_detector({});
    ASSERT_TRUE(detector);
    cv::Mat gradient(480, 640, CV_8UC3);
    for (int y = 0; y < gradient.rows; ++y) {
        gradient.row(y).setTo(cv::Scalar(y / 2, 128, 255 - y / 2));
    }
    const cv::Mat frames[] = {cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)),
                              cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), gradient};
    for (const cv::Mat& frame : frames) {
        const cv::Mat out = detector->pose_pass(frame);
        EXPECT_EQ(out.size(), frame.size());
        const LandmarkQuery q = detector->landmark_query(out);
        EXPECT_FALSE(q.found);
        EXPECT_TRUE(q.lmList.empty());
        // Nobody found: in video mode every such frame runs the detector again.
        EXPECT_TRUE(detector->last_times().detection_ran);
    }
}

cv::Mat shifted(const cv::Mat& image, double dx) {
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, 0);
    cv::Mat out;
    cv::warpAffine(image, out, m, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

double hip_centre_x(const PoseFrameResult& r, int width) {
    return (r.landmarks[23].x + r.landmarks[24].x) / 2 * width;
}

// A person walking sideways: anne_helene.jpg, whose hips come out alike however the crop and the
// convolutions round (36.9 to 37.7 px moved here). pool_640x480.png's player leans over the
// table: his hips move by up to 5 px between the detector's region and the tracked one, and the
// movement measured on him ranges from 22.7 to 28.1 px with the rounding alone.
TEST(Tracking, DetectionOnlyOnTheFirstFrameAndAfterALoss) {
    auto detector = load_test_detector({});
    ASSERT_TRUE(detector);
    const cv::Mat photo = read_fixture("anne_helene.jpg");
    constexpr std::int64_t kFrameUs = 33'333;
    std::int64_t t = 1'000'000;
    constexpr int kFrames = 12;
    constexpr double kStep = 3.0;  // the person walks right, 3 px per frame
    double first_x = 0;
    for (int i = 0; i < kFrames; ++i) {
        detector->pose_pass_at(shifted(photo, kStep * i), t += kFrameUs);
        const PoseFrameResult& r = detector->last_result();
        ASSERT_TRUE(r.found) << "frame " << i;
        EXPECT_EQ(r.detection_ran, i == 0) << "frame " << i;
        EXPECT_EQ(detector->last_times().detection_ran, i == 0);
        if (i == 0) {
            first_x = hip_centre_x(r, photo.cols);
            EXPECT_GT(detector->last_times().detect_ms, 0);
        } else {
            EXPECT_EQ(detector->last_times().detect_ms, 0);
        }
        EXPECT_GT(detector->last_times().landmark_ms, 0);
    }
    // The tracked landmarks follow the movement (the filters may lag a little behind it).
    const double moved = hip_centre_x(detector->last_result(), photo.cols) - first_x;
    EXPECT_GT(moved, 0.7 * kStep * (kFrames - 1));
    EXPECT_LT(moved, 1.2 * kStep * (kFrames - 1));

    // A frame without the person: the landmark model, still on the tracked region, finds no
    // pose, so the track is lost; the next frame detects again, and the one after tracks.
    detector->pose_pass_at(cv::Mat(photo.size(), CV_8UC3, cv::Scalar::all(128)), t += kFrameUs);
    EXPECT_FALSE(detector->last_result().found);
    EXPECT_FALSE(detector->last_result().detection_ran);
    EXPECT_LE(detector->last_result().pose_flag, 0.5f);
    detector->pose_pass_at(photo, t += kFrameUs);
    EXPECT_TRUE(detector->last_result().found);
    EXPECT_TRUE(detector->last_result().detection_ran);
    detector->pose_pass_at(photo, t += kFrameUs);
    EXPECT_TRUE(detector->last_result().found);
    EXPECT_FALSE(detector->last_result().detection_ran);
}

// The largest distance in pixels between two landmark lists of the same frame, over x, y and z.
double largest_difference(const std::vector<NormLandmark>& a, const std::vector<NormLandmark>& b,
                          int width, int height) {
    double largest = 0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        largest = std::max({largest, std::abs(a[k].x - b[k].x) * static_cast<double>(width),
                            std::abs(a[k].y - b[k].y) * static_cast<double>(height),
                            std::abs(a[k].z - b[k].z) * static_cast<double>(width)});
    }
    return largest;
}

// After a frame without a pose the coordinate filters start afresh: the person found again, in
// another place, gets the landmarks that a new detector gives for the same frames, not landmarks
// pulled toward where the person stood before (the body filters show on the first frame, the
// filters of the tracked region's landmarks on the second, whose region they give).
TEST(Smoothing, CoordinateFiltersStartAfreshAfterALostPose) {
    auto detector = load_test_detector({});
    auto fresh = load_test_detector({});
    ASSERT_TRUE(detector && fresh);
    const cv::Mat photo = read_fixture("pool_640x480.png");
    constexpr std::int64_t kFrameUs = 33'333;
    std::int64_t t = 1'000'000;
    for (int i = 0; i < 6; ++i) {  // tracked and filtered while walking right
        detector->pose_pass_at(shifted(photo, 3.0 * i), t += kFrameUs);
        ASSERT_TRUE(detector->last_result().found) << "frame " << i;
    }
    detector->pose_pass_at(cv::Mat(photo.size(), CV_8UC3, cv::Scalar::all(128)), t += kFrameUs);
    ASSERT_FALSE(detector->last_result().found);

    const cv::Mat elsewhere = shifted(photo, -40.0);
    for (int i = 0; i < 2; ++i) {
        t += kFrameUs;
        detector->pose_pass_at(elsewhere, t);
        fresh->pose_pass_at(elsewhere, t);
        const PoseFrameResult& again = detector->last_result();
        const PoseFrameResult& first = fresh->last_result();
        ASSERT_TRUE(again.found && first.found) << "frame " << i << " after the loss";
        ASSERT_EQ(again.landmarks.size(), first.landmarks.size());
        EXPECT_LT(largest_difference(again.landmarks, first.landmarks, photo.cols, photo.rows),
                  0.01)
            << "frame " << i << " after the loss";
        EXPECT_LT(largest_difference(again.auxiliary, first.auxiliary, photo.cols, photo.rows),
                  0.01)
            << "frame " << i << " after the loss";
    }
}

TEST(Smoothing, StillPersonGivesSteadyLandmarksInVideoMode) {
    auto video = load_test_detector({});
    auto still = load_test_detector(static_mode());
    ASSERT_TRUE(video && still);
    const cv::Mat photo = read_fixture("pool_640x480.png");
    still->pose_pass(photo);
    const auto& s = still->last_result().landmarks;
    ASSERT_EQ(s.size(), 33u);
    // The landmarks the model sees in the photo: visible and inside the frame. The others (here
    // the right knee behind the table, the right foot, the left foot at and below the bottom
    // edge) are guesses that go on moving by pixels while the tracked region settles (up to 4 px
    // on the sixth frame), as their estimates step from one heatmap cell to the next.
    std::vector<int> seen;
    for (int k = 0; k < 33; ++k) {
        if (s[k].visibility > 0.5f && s[k].x >= 0 && s[k].x <= 1 && s[k].y >= 0 && s[k].y <= 1) {
            seen.push_back(k);
        }
    }
    ASSERT_GE(seen.size(), 20u);
    std::int64_t t = 5'000'000;
    std::vector<NormLandmark> previous;
    double last_step = 0;
    for (int i = 0; i < 6; ++i) {
        video->pose_pass_at(photo, t += 33'333);
        const auto& lms = video->last_result().landmarks;
        ASSERT_EQ(lms.size(), 33u);
        if (!previous.empty()) {
            last_step = 0;
            for (const int k : seen) {
                last_step = std::max<double>(last_step,
                                             std::hypot((lms[k].x - previous[k].x) * photo.cols,
                                                        (lms[k].y - previous[k].y) * photo.rows));
            }
        }
        previous = lms;
    }
    // Identical frames: the smoothed landmarks barely move and stay near the static result.
    EXPECT_LT(last_step, 1.0);
    for (int k : {0, 11, 12, 23, 24}) {
        EXPECT_NEAR(previous[k].x * photo.cols, s[k].x * photo.cols, 4.0) << k;
        EXPECT_NEAR(previous[k].y * photo.rows, s[k].y * photo.rows, 4.0) << k;
    }
}

TEST(EngineAnalysis, PresenceGateWithTheRealDetector) {
    auto detector = load_test_detector({});
    ASSERT_TRUE(detector);
    // A person near the camera, square to it (shoulders about 150 px apart).
    const cv::Mat near = read_fixture("anne_helene.jpg");
    const motion::FrameAnalysis a = motion::analyse_frame(near, *detector);
    ASSERT_TRUE(a.query.found);
    EXPECT_EQ(a.vector.bbox_on, 1);
    EXPECT_EQ(a.frame.size(), near.size());
    ASSERT_EQ(a.query.lmList.size(), 33u);
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(a.query.lmList[i].id, i);
    }
    // Pixels of the mirrored frame: the nose sits where the reference puts it, mirrored.
    const auto refs = read_reference(test_data_dir() / "mediapipe-pose-reference.json");
    for (const ReferencePose& ref : refs) {
        if (ref.file == "anne_helene.jpg") {
            EXPECT_NEAR(a.query.lmList[0].x, near.cols - 1 - ref.landmarks[0][0], 8);
            EXPECT_NEAR(a.query.lmList[0].y, ref.landmarks[0][1], 8);
        }
    }
    // Nobody there: the gate stays shut.
    auto fresh = load_test_detector({});
    const motion::FrameAnalysis none = motion::analyse_frame(read_fixture("snow.jpg"), *fresh);
    EXPECT_FALSE(none.query.found);
    EXPECT_EQ(none.vector.bbox_on, 0);
}

TEST(PosePass, DrawsTheSkeletonAndTheQueryDrawsNothing) {
    BlazePoseOptions o;
    o.tracker.static_image_mode = true;
    auto detector = load_test_detector(o);
    ASSERT_TRUE(detector);
    const cv::Mat photo = read_fixture("pool_640x480.png");
    const cv::Mat drawn = detector->pose_pass(photo);
    ASSERT_EQ(drawn.size(), photo.size());
    ASSERT_EQ(drawn.type(), photo.type());
    EXPECT_GT(cv::norm(drawn, photo, cv::NORM_L1), 0);
    const cv::Mat copy = drawn.clone();
    const LandmarkQuery q = detector->landmark_query(drawn);
    EXPECT_TRUE(q.found);
    EXPECT_EQ(cv::norm(drawn, copy, cv::NORM_L1), 0);
    // Grey and four-channel frames are taken too.
    cv::Mat bgra, grey;
    cv::cvtColor(photo, bgra, cv::COLOR_BGR2BGRA);
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(detector->pose_pass(bgra).type(), CV_8UC4);
    EXPECT_TRUE(detector->last_result().found);
    EXPECT_EQ(detector->pose_pass(grey).size(), photo.size());
    detector->pose_pass(photo);
    // A red joint is drawn on the left shoulder when it is visible.
    const Landmark& shoulder = q.lmList[11];
    if (shoulder.visibility >= 0.5 && shoulder.x >= 0 && shoulder.x < photo.cols &&
        shoulder.y >= 0 && shoulder.y < photo.rows) {
        const cv::Vec3b px = drawn.at<cv::Vec3b>(shoulder.y, shoulder.x);
        EXPECT_GT(px[2], 200);
        EXPECT_LT(px[1], 80);
    }
}

// Without the skeleton (by option, or turned off on a detector that drew it) the pose pass
// returns its input itself, untouched and not copied: everything else on the frame is the
// engine's. Turned back on, it draws on a copy again.
TEST(PosePass, WithoutTheSkeletonDrawsNothingAndCopiesNothing) {
    const cv::Mat photo = read_fixture("pool_640x480.png");
    const cv::Mat pristine = photo.clone();
    BlazePoseOptions drawing;
    drawing.tracker.static_image_mode = true;
    auto by_option = load_test_detector(static_mode());
    auto turned_off = load_test_detector(drawing);
    ASSERT_TRUE(by_option && turned_off);
    turned_off->set_drawing(false);
    for (BlazePoseDetector* detector : {by_option.get(), turned_off.get()}) {
        const cv::Mat out = detector->pose_pass(photo);
        EXPECT_TRUE(detector->last_result().found);
        EXPECT_EQ(out.data, photo.data);
        ASSERT_EQ(out.size(), photo.size());
        ASSERT_EQ(out.type(), photo.type());
        EXPECT_EQ(cv::norm(photo, pristine, cv::NORM_INF), 0);
    }
    turned_off->set_drawing(true);
    const cv::Mat drawn = turned_off->pose_pass(photo);
    EXPECT_NE(drawn.data, photo.data);
    EXPECT_GT(cv::norm(drawn, pristine, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(photo, pristine, cv::NORM_INF), 0);
}

#ifndef _WIN32
// The engine's default detector reads the models from model_dir(); without them it throws a
// message that names the file and the command that fetches it.
TEST(DefaultDetector, LoadsFromTheModelFolderOrSaysHowToFetchIt) {
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / "quorvane_no_models_here";
    std::filesystem::create_directories(empty);
    quorvane::test::set_env("QUORVANE_MODEL_DIR", empty.c_str());
    try {
        motion::make_default_pose_detector();
        ADD_FAILURE() << "a detector without models";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("pose_detection.tflite"), std::string::npos) << what;
        EXPECT_NE(what.find("bash scripts/fetch-models.sh"), std::string::npos) << what;
    }
    quorvane::test::set_env("QUORVANE_MODEL_DIR", QUORVANE_TEST_MODEL_DIR);
    const auto detector = motion::make_default_pose_detector();
    ASSERT_TRUE(detector);
    const cv::Mat photo = read_fixture("pool_640x480.png");
    const cv::Mat out = detector->pose_pass(photo);
    EXPECT_TRUE(detector->landmark_query(out).found);
    EXPECT_TRUE(detector->last_times().detection_ran);
    detector->pose_pass(photo);
    EXPECT_FALSE(detector->last_times().detection_ran);  // video mode: tracked
    quorvane::test::unset_env("QUORVANE_MODEL_DIR");
    std::filesystem::remove_all(empty);
}
#endif

}  // namespace
}  // namespace quorvane::pose::testing
