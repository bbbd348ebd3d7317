#pragma once

// How close the pose detector's landmarks come to a reference: MediaPipe Pose's own results
// (distances as fractions of the image diagonal) and human annotations (PCK, the share of points
// within a fraction of the person's torso). Plain values in, figures out, for the benchmarks.

#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pose/pose_types.h"

namespace quorvane::bench {

// One image's entry of a results file of MediaPipe Pose: an object keyed by image file name,
// each with its width, height, whether a person was found and 33 landmarks [x, y, z, visibility]
// in pixels of the unmirrored image.
struct ReferencePose {
    std::string file;
    int width = 0;
    int height = 0;
    bool found = false;
    std::vector<cv::Vec4d> landmarks;
};

// Throws std::runtime_error naming the file when it cannot be read.
std::vector<ReferencePose> read_reference(const std::filesystem::path& json);
std::vector<ReferencePose> parse_reference(const std::string& json_text);

// A person's annotated keypoints by the 33-point index, in pixels; the keypoints that were not
// labelled, or lie outside the image, are not there.
struct AnnotatedPerson {
    std::map<int, cv::Point2d> keypoints;
    double area = -1;  // the annotation's area in square pixels; negative when it gives none
    cv::Rect2d box;    // x, y, width, height
    // The area, or the box's where the annotation gives none.
    double size() const { return area >= 0 ? area : box.area(); }
};

struct AnnotatedImage {
    std::string file;
    int width = 0;
    int height = 0;
    std::vector<AnnotatedPerson> persons;
};

// An annotations file: an object keyed by image file name, each with its width, height and
// persons (keypoints {"index": [x, y, v]}, area or null, bbox [x, y, w, h]); other fields are
// passed over. Throws std::runtime_error naming the file when it cannot be read.
std::vector<AnnotatedImage> read_annotations(const std::filesystem::path& json);
std::vector<AnnotatedImage> parse_annotations(const std::string& json_text);

// OpenCV's JSON reader knows no null: `json` with every null outside a string written as -1.
std::string json_nulls_as_minus_one(std::string_view json);

// The length PCK is measured in: the mean of the torso's annotated diagonals (left shoulder to
// right hip, right shoulder to left hip); without a diagonal the mean of the annotated same-side
// shoulder-to-hip distances; without those the longer side of the person's box.
double torso_size(const AnnotatedPerson& person);

struct PckCount {
    int hits = 0;    // annotated points within the threshold of the predicted landmark
    int points = 0;  // annotated points counted
    double percent() const { return points > 0 ? 100.0 * hits / points : 0.0; }
    PckCount& operator+=(const PckCount& o) {
        hits += o.hits;
        points += o.points;
        return *this;
    }
};

// One image's PCK count at `alpha` times the torso size. `prediction` holds the 33 predicted
// landmarks in pixels, or nothing when no person was found. With several annotated persons the
// prediction is scored against the one it fits best: the most points within the threshold, then
// the lowest mean distance in torso sizes. Without a prediction the largest person's points
// count, all missed.
PckCount pck(const AnnotatedImage& image, const std::optional<std::vector<cv::Point2d>>& prediction,
             double alpha = 0.2);

// Distances, as fractions of the image diagonal, between `ours` (pixels) and the reference's
// landmarks that it sees (visibility above 0.5).
std::vector<double> landmark_distances(const ReferencePose& reference,
                                       const std::vector<cv::Point2d>& ours);

// Normalised landmarks in pixels of a `width` x `height` image (not truncated).
std::vector<cv::Point2d> to_pixels(const std::vector<pose::NormLandmark>& landmarks, int width,
                                   int height);

// The p-quantile (0..1) with linear interpolation between ranks; 0 for no values.
double percentile(std::vector<double> values, double p);

}  // namespace quorvane::bench
