#pragma once

// The gates that 8-bit inference must pass against float before it may be the default, as pure
// functions of the figures (bench/precision_gates.cpp measures them).

#include <optional>
#include <vector>

#include "pose_scoring.h"

namespace quorvane::bench {

// PCK is counted at this fraction of the torso size.
inline constexpr double kPckAlpha = 0.2;
// PCK@0.2 may drop by at most this many percentage points.
inline constexpr double kMaxPckDrop = 0.5;
// At least this share of a video's frames (percent) must give int8 the region code of float.
inline constexpr double kMinRegionAgreement = 98.0;

// How far landmarks may lie from a reference, as fractions of the image diagonal: the bounds of
// ReferencePhotos in tests/pose/model_pipeline_test.cpp.
struct LandmarkBounds {
    double pooled_median = 0.0075;
    double pooled_p95 = 0.03;
    double image_median = 0.01;  // each image's median
    double single = 0.06;        // each landmark
};

// The found rate may not drop: int8 finds a person in at least as many images as float.
bool found_gate_holds(int float_found, int int8_found);
// PCK@0.2 (percent) drops by at most kMaxPckDrop points.
bool pck_gate_holds(double float_percent, double int8_percent);
// The share (percent) of frames whose codes are the same in `a` and `b`, which must be as long;
// throws std::invalid_argument when they are not, or are empty.
double same_share(const std::vector<int>& a, const std::vector<int>& b);
bool region_gate_holds(double same_percent);

// Each image's landmarks in pixels, or nothing where nobody was found.
using ImageLandmarks = std::vector<std::optional<std::vector<cv::Point2d>>>;

// The landmarks of a results file, in the same form.
std::optional<std::vector<cv::Point2d>> landmarks_of(const ReferencePose& reference);

// `references` with the landmarks of `base` in place of theirs and found where `base` found a
// person, keeping the visibilities: another run compared on the landmarks the reference sees.
std::vector<ReferencePose> with_landmarks_of(const std::vector<ReferencePose>& references,
                                             const ImageLandmarks& base);

struct PhotoScore {
    int images = 0;
    int found_alike = 0;         // images where both found a person, or neither
    std::vector<double> pooled;  // every compared landmark's distance
    double worst_image_median = 0;
    bool within(const LandmarkBounds& bounds = {}) const;
};

// `ours` (one entry per reference, in order) against `references`.
PhotoScore score_photos(const std::vector<ReferencePose>& references, const ImageLandmarks& ours);

}  // namespace quorvane::bench
