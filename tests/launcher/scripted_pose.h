#pragma once

#include <atomic>
#include <memory>
#include <opencv2/core.hpp>

#include "motion/pose_detector.h"

namespace quorvane::launcher::test {

// A pose detector for the launcher's tests: while `touching` is set it reports a player facing
// the camera with the left hand on the upper right-shoulder torso cell (region 21) of a 640x480
// frame; otherwise it finds nobody (region 99).
class SwitchablePose : public motion::PoseDetector {
  public:
    explicit SwitchablePose(std::shared_ptr<std::atomic<bool>> touching)
        : touching_(std::move(touching)) {}

    cv::Mat pose_pass(const cv::Mat& bgr) override { return bgr.clone(); }
    motion::LandmarkQuery landmark_query(const cv::Mat& /*frame*/) override {
        if (!touching_->load()) {
            return {{}, false};
        }
        return {{{0, 320, 100},
                 {9, 330, 121},
                 {10, 310, 120},
                 {11, 390, 150},
                 {12, 250, 151},
                 {14, 220, 240},
                 {15, 300, 205},
                 {16, 212, 322},
                 {17, 283, 190},
                 {19, 298, 186},
                 {23, 371, 331},
                 {24, 268, 330},
                 {25, 375, 452},
                 {26, 262, 455}},
                true};
    }

  private:
    std::shared_ptr<std::atomic<bool>> touching_;
};

}  // namespace quorvane::launcher::test
