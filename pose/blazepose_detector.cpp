#include "pose/blazepose_detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "pose/int8_calibration.h"
#include "pose/model_files.h"
#include "pose/skeleton_drawing.h"
#include "pose/utf8_path.h"

namespace quorvane::pose {

BlazePoseDetector::BlazePoseDetector(LoadedModel detector, LoadedModel landmark,
                                     BlazePoseOptions options)
    : tracker_(std::move(detector), std::move(landmark), options.tracker), options_(options) {}

cv::Mat BlazePoseDetector::pose_pass(const cv::Mat& bgr) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    return pose_pass_at(bgr, now);
}

cv::Mat BlazePoseDetector::pose_pass_at(const cv::Mat& bgr, std::int64_t timestamp_us) {
    // Two passes within one microsecond would give the filters a zero time step.
    if (timestamp_us <= last_timestamp_us_) {
        timestamp_us = last_timestamp_us_ + 1;
    }
    last_timestamp_us_ = timestamp_us;
    last_ = tracker_.process(bgr, timestamp_us);
    if (!options_.draw_skeleton) {
        return bgr;  // nothing to draw: the caller's frame, not a copy
    }
    cv::Mat out = bgr.clone();
    if (last_.found) {
        draw_skeleton(out, last_.landmarks);
    }
    return out;
}

LandmarkQuery BlazePoseDetector::landmark_query(const cv::Mat& frame) {
    LandmarkQuery query;
    query.found = last_.found;
    if (!last_.found) {
        return query;
    }
    query.lmList.reserve(last_.landmarks.size());
    for (std::size_t i = 0; i < last_.landmarks.size(); ++i) {
        query.lmList.push_back(
            to_pixel_landmark(static_cast<int>(i), last_.landmarks[i], frame.cols, frame.rows));
    }
    return query;
}

PoseStageTimes BlazePoseDetector::last_times() const {
    return {last_.detect_ms, last_.landmark_ms, last_.detection_ran};
}

Landmark to_pixel_landmark(int id, const NormLandmark& lm, int width, int height) {
    // Far outside the frame is still outside it; the bound keeps the conversion defined.
    static constexpr double kBound = 1 << 24;
    const auto to_int = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, -kBound, kBound)) : 0;
    };
    Landmark out;
    out.id = id;
    out.x = to_int(static_cast<double>(lm.x) * width);
    out.y = to_int(static_cast<double>(lm.y) * height);
    out.z = lm.z;
    out.visibility = lm.visibility;
    return out;
}

const std::vector<std::string>& landmark_outputs_used() {
    static const std::vector<std::string> names = {"Identity", "Identity_1", "Identity_3"};
    return names;
}

std::unique_ptr<BlazePoseDetector> load_blazepose_detector(const std::filesystem::path& model_dir,
                                                           BlazePoseOptions options) {
    const auto path_of = [&model_dir](std::string_view name) {
        return model_dir / std::filesystem::path(std::string(name));
    };
    const LandmarkModelFile lm = landmark_model_file(options.landmark_model);
    for (const std::string_view name : {kDetectorModelFile, lm.file}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path_of(name), ec)) {
            throw ModelError("pose model " + path_to_utf8(path_of(name)) +
                             " is missing: fetch the models with '" +
                             std::string(kFetchModelsCommand) + "' in the source folder");
        }
    }
    LoadedModel detector = load_tflite_model(
        path_of(kDetectorModelFile), kDetectorModelSha256, {}, options.inference_threads,
        network_quantization(options.precision, kDetectorModelSha256));
    // The segmentation mask and the world landmarks are not used: leaving them out spares the
    // net their branches. The hash pins the file, and with it these output names.
    LoadedModel landmark = load_tflite_model(path_of(lm.file), lm.sha256, landmark_outputs_used(),
                                             options.inference_threads,
                                             network_quantization(options.precision, lm.sha256));
    return std::make_unique<BlazePoseDetector>(std::move(detector), std::move(landmark), options);
}

}  // namespace quorvane::pose
