#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pose/detector.h"
#include "pose/model_files.h"
#include "pose/pose_tracker.h"
#include "pose/precision.h"

namespace quorvane::pose {

struct BlazePoseOptions {
    PoseTrackerOptions tracker;
    LandmarkModel landmark_model = LandmarkModel::kFull;
    // The pose pass draws landmarks and bones on a copy of its frame; without, it returns the
    // frame it was given.
    bool draw_skeleton = true;
    // Threads of each model's network (OnednnNetwork): 1 runs them on the pose pass's thread.
    int inference_threads = 1;
    // What the landmark and detector networks compute in.
    Precision precision = kDefaultPrecision;
};

// The pose detector on MediaPipe Pose's models. The time stamps of the pose passes drive
// the tracking and the one-euro filters' rate: pose_pass_at() takes the frame's own time,
// pose_pass() the steady clock when it starts.
class BlazePoseDetector final : public Detector {
  public:
    BlazePoseDetector(LoadedModel detector, LoadedModel landmark, BlazePoseOptions options = {});

    cv::Mat pose_pass(const cv::Mat& bgr) override;
    LandmarkQuery landmark_query(const cv::Mat& frame) override;
    PoseStageTimes last_times() const override;
    void set_drawing(bool draw) override { options_.draw_skeleton = draw; }

    // The same pass with a given time stamp (microseconds, increasing): the frame's own time.
    cv::Mat pose_pass_at(const cv::Mat& bgr, std::int64_t timestamp_us) override;
    const PoseFrameResult& last_result() const { return last_; }
    // Forgets the tracked person and the filters: the next pass starts with detection.
    void reset() { tracker_.reset(); }

  private:
    PoseTracker tracker_;
    BlazePoseOptions options_;
    PoseFrameResult last_;
    std::int64_t last_timestamp_us_ = 0;
};

// The landmark model's outputs the pipeline reads: landmarks, pose flag and heatmap (not the
// segmentation mask or the world landmarks).
const std::vector<std::string>& landmark_outputs_used();

// Loads the detector and the landmark model `options.landmark_model` from `model_dir`
// (hash-checked) and builds the detector. Throws ModelError
// naming the file and the command that fetches it when a model is missing or damaged.
std::unique_ptr<BlazePoseDetector> load_blazepose_detector(const std::filesystem::path& model_dir,
                                                           BlazePoseOptions options = {});

// Pixel coordinates of a normalised landmark in a `width` x `height` frame, truncated toward
// zero like every computed coordinate of the engine.
Landmark to_pixel_landmark(int id, const NormLandmark& lm, int width, int height);

}  // namespace quorvane::pose
