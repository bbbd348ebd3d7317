#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>

#include "motion/pose_detector.h"
#include "motion/resources.h"
#include "pose/blazepose_detector.h"
#include "pose/model_files.h"

namespace quorvane::motion {

std::unique_ptr<PoseDetector> make_pose_detector(const pose::BlazePoseOptions& options) {
    // OpenCV's thread pool is process-wide. The count is set here, once per detector, to what
    // the loader recommends beside the models, which run on this thread.
    cv::setNumThreads(pose::recommended_inference_threads());
    const std::filesystem::path dir = model_dir();
    const std::string problem = model_access_problem(
        dir, {std::string(pose::kDetectorModelFile),
              std::string(pose::landmark_model_file(options.landmark_model).file)});
    if (!problem.empty()) {
        throw ModelAccessError(problem);
    }
    return pose::load_blazepose_detector(dir, options);
}

// MediaPipe Pose's defaults: video mode, full landmark model, smoothing on, detection and
// tracking confidence 0.5; the pose pass draws the skeleton. QUORVANE_POSE_MODEL=lite|full|heavy
// picks the landmark model and QUORVANE_POSE_PRECISION=int8|float what the networks compute in
// (the launcher's way to choose them, beside its camera argument).
std::unique_ptr<PoseDetector> make_default_pose_detector() {
    pose::BlazePoseOptions options;
    if (const char* v = std::getenv("QUORVANE_POSE_MODEL"); v != nullptr && *v != '\0') {
        const auto model = pose::parse_landmark_model(v);
        if (!model) {
            throw pose::ModelError(std::string("QUORVANE_POSE_MODEL is '") + v +
                                   "'; it must be lite, full or heavy");
        }
        options.landmark_model = *model;
    }
    if (const char* v = std::getenv("QUORVANE_POSE_PRECISION"); v != nullptr && *v != '\0') {
        const auto precision = pose::parse_precision(v);
        if (!precision) {
            throw pose::ModelError(std::string("QUORVANE_POSE_PRECISION is '") + v +
                                   "'; it must be int8 or float");
        }
        options.precision = *precision;
    }
    return make_pose_detector(options);
}

}  // namespace quorvane::motion
