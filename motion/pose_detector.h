#pragma once

#include <functional>
#include <memory>

#include "pose/detector.h"

namespace quorvane::pose {
struct BlazePoseOptions;
}

namespace quorvane::motion {

// The pose layer's detector interface and what it finds, by the engine's names.
using PoseDetector = pose::Detector;
using pose::Landmark;
using pose::LandmarkList;
using pose::LandmarkQuery;
using pose::PoseStageTimes;

using PoseDetectorFactory = std::function<std::unique_ptr<PoseDetector>()>;

// The real detector (MediaPipe Pose's models from model_dir()) with `options`. Throws
// std::runtime_error with a message that names the file and what to do when a model is missing
// or damaged.
std::unique_ptr<PoseDetector> make_pose_detector(const pose::BlazePoseOptions& options);

// The same with MediaPipe Pose's default settings, the landmark model chosen by
// $QUORVANE_POSE_MODEL (lite, full or heavy; full when unset) and the networks' arithmetic by
// $QUORVANE_POSE_PRECISION (int8 or float; pose::kDefaultPrecision when unset).
std::unique_ptr<PoseDetector> make_default_pose_detector();

}  // namespace quorvane::motion
