#pragma once
// Scripted players for the analysis: landmark lists in pixels of a 640 x 480 frame.

#include <initializer_list>
#include <opencv2/core.hpp>

#include "motion/pose_detector.h"

namespace quorvane::test {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

// A player facing the camera, near enough and upright, both knees in view, with the left hand
// wholly on the upper right-shoulder torso cell (code 21): the fourteen landmarks the analysis
// reads.
motion::LandmarkList hand_on_cell_21();

// `base` with the entries of `changes` put in place of those with the same id (appended when the
// id is missing).
motion::LandmarkList with_points(motion::LandmarkList base,
                                 std::initializer_list<motion::Landmark> changes);

// `base` with its hand (wrist 15, pinky 17, index 19) moved by (dx, dy): the hand box moves
// with it, its shape unchanged.
motion::LandmarkList hand_moved(motion::LandmarkList base, int dx, int dy);

// A plain dark frame of the given size, and the colours the analysis draws on it (BGR): the
// hand box and the winning region's outline in blue, the hand box's marker in dark red.
inline const cv::Vec3b kBackground{40, 40, 40};
inline const cv::Vec3b kBlue{255, 0, 0};
inline const cv::Vec3b kDarkRed{0, 0, 100};
cv::Mat plain_frame(int width = kFrameWidth, int height = kFrameHeight);

}  // namespace quorvane::test
