// Compares the pose detector (static mode) with MediaPipe Pose's own landmarks for a folder of
// photographs and prints, per image and over all, how far the landmarks that the reference sees
// (visibility > 0.5) lie from it, as fractions of the image diagonal.
//
//   pose_accuracy <reference.json> <image folder> [model folder]
//
// QUORVANE_POSE_MODEL=lite|heavy measures that landmark model instead of full,
// QUORVANE_POSE_PRECISION=int8|float the networks in that precision (default the engine's).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "motion/resources.h"
#include "pose/blazepose_detector.h"

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const double rank = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(rank);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: pose_accuracy <reference.json> <image folder> [model folder]\n");
        return 2;
    }
    const std::filesystem::path media = argv[2];
    const std::filesystem::path models = argc > 3 ? argv[3] : quorvane::motion::model_dir();
    cv::FileStorage fs(argv[1], cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    if (!fs.isOpened()) {
        std::fprintf(stderr, "pose_accuracy: cannot read %s\n", argv[1]);
        return 2;
    }
    quorvane::pose::BlazePoseOptions options;
    options.tracker.static_image_mode = true;
    options.draw_skeleton = false;
    if (const char* m = std::getenv("QUORVANE_POSE_MODEL"); m != nullptr && *m != '\0') {
        const auto model = quorvane::pose::parse_landmark_model(m);
        if (!model) {
            std::fprintf(stderr,
                         "pose_accuracy: QUORVANE_POSE_MODEL must be lite, full or heavy\n");
            return 2;
        }
        options.landmark_model = *model;
    }
    if (const char* p = std::getenv("QUORVANE_POSE_PRECISION"); p != nullptr && *p != '\0') {
        const auto precision = quorvane::pose::parse_precision(p);
        if (!precision) {
            std::fprintf(stderr, "pose_accuracy: QUORVANE_POSE_PRECISION must be int8 or float\n");
            return 2;
        }
        options.precision = *precision;
    }
    auto detector = quorvane::pose::load_blazepose_detector(models, options);

    std::vector<double> all;
    int images = 0, disagreements = 0;
    for (auto it = fs.root().begin(); it != fs.root().end(); ++it) {
        const cv::FileNode node = *it;
        const cv::Mat image = cv::imread((media / node.name()).string());
        if (image.empty()) {
            continue;
        }
        ++images;
        detector->pose_pass(image);
        const auto& r = detector->last_result();
        const bool ref_found = static_cast<int>(node["found"]) != 0;
        std::vector<double> errors;
        if (r.found && ref_found) {
            const double diagonal = std::hypot(image.cols, image.rows);
            int i = 0;
            for (const cv::FileNode& lm : node["landmarks"]) {
                if (static_cast<double>(lm[3]) > 0.5) {
                    errors.push_back(
                        std::hypot(r.landmarks[i].x * image.cols - static_cast<double>(lm[0]),
                                   r.landmarks[i].y * image.rows - static_cast<double>(lm[1])) /
                        diagonal);
                }
                ++i;
            }
            all.insert(all.end(), errors.begin(), errors.end());
        }
        disagreements += r.found != ref_found;
        std::printf("%-52s reference=%d ours=%d flag=%.3f median=%.4f p95=%.4f max=%.4f\n",
                    node.name().c_str(), ref_found, r.found, r.pose_flag, percentile(errors, 0.5),
                    percentile(errors, 0.95), percentile(errors, 1.0));
    }
    std::printf(
        "images=%d found_disagreements=%d landmarks=%zu median=%.4f p90=%.4f p95=%.4f "
        "max=%.4f (fractions of the diagonal)\n",
        images, disagreements, all.size(), percentile(all, 0.5), percentile(all, 0.9),
        percentile(all, 0.95), percentile(all, 1.0));
    return 0;
}
