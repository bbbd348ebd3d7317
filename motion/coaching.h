#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "motion/motion_vector.h"

namespace quorvane::motion {

// Which of the frame analysis's decisions stopped a frame short of a touch, or the touch.
enum class CoachingStep {
    kNobody,           // the landmark query found no one
    kComeCloser,       // shoulders not more than 100 pixels apart
    kFaceCamera,       // mouth corners not below the nose
    kRegionsNotBuilt,  // a person is ready, but a body region outline was not a valid polygon
    kTouchARegion,     // regions built, the hand box overlaps none
    kTouching,         // a region is touched: `region` holds its code
};

struct Coaching {
    CoachingStep step = CoachingStep::kNobody;
    int region = kNoRegion;
    // For regions_not_built: what lies outside the frame ("hips", "right hand"), or empty.
    std::string out_of_view;
};

// The hand the hand point follows, as the player sees it. The engine mirrors each frame before
// the pose detector runs, so MediaPipe's "left" pinky (landmark 17) of the mirrored picture is
// the player's right hand, which the mirrored view shows on the right, as a mirror would.
inline constexpr const char* kTrackedHand = "right";

// The name of a body region code as the player sees it ("left thigh", "upper torso, left");
// empty for a code that names no region.
std::string region_name(int code);

// The one short line that says what to do next.
std::string coaching_text(const Coaching& coaching);

// Draws `text` centred near the bottom of `frame` on a dark band, large enough to read when the
// frame is shown at a third of its size. A touched region's name is drawn in green, everything
// else in white.
void draw_coaching_line(cv::Mat& frame, const std::string& text, bool touching);

}  // namespace quorvane::motion
