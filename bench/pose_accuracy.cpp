// Compares the pose detector (static mode) with MediaPipe Pose's own landmarks for a folder of
// photographs and prints, per image and over all, how far the landmarks that the reference sees
// (visibility > 0.5) lie from it, as fractions of the image diagonal.
//
//   pose_accuracy <reference.json> <image folder> [model folder]
//
// QUORVANE_POSE_MODEL=lite|heavy measures that landmark model instead of full,
// QUORVANE_POSE_PRECISION=int8|float the networks in that precision (default the engine's).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "motion/resources.h"
#include "pose/blazepose_detector.h"
#include "pose_scoring.h"

using quorvane::bench::percentile;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: pose_accuracy <reference.json> <image folder> [model folder]\n");
        return 2;
    }
    const std::filesystem::path media = argv[2];
    const std::filesystem::path models = argc > 3 ? argv[3] : quorvane::motion::model_dir();
    std::vector<quorvane::bench::ReferencePose> references;
    try {
        references = quorvane::bench::read_reference(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pose_accuracy: %s\n", e.what());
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
    for (const quorvane::bench::ReferencePose& ref : references) {
        const cv::Mat image = cv::imread((media / ref.file).string());
        if (image.empty()) {
            continue;
        }
        ++images;
        detector->pose_pass(image);
        const auto& r = detector->last_result();
        std::vector<double> errors;
        if (r.found && ref.found) {
            errors = quorvane::bench::landmark_distances(
                ref, quorvane::bench::to_pixels(r.landmarks, image.cols, image.rows));
            all.insert(all.end(), errors.begin(), errors.end());
        }
        disagreements += r.found != ref.found;
        std::printf("%-52s reference=%d ours=%d flag=%.3f median=%.4f p95=%.4f max=%.4f\n",
                    ref.file.c_str(), ref.found, r.found, r.pose_flag, percentile(errors, 0.5),
                    percentile(errors, 0.95), percentile(errors, 1.0));
    }
    std::printf(
        "images=%d found_disagreements=%d landmarks=%zu median=%.4f p90=%.4f p95=%.4f "
        "max=%.4f (fractions of the diagonal)\n",
        images, disagreements, all.size(), percentile(all, 0.5), percentile(all, 0.9),
        percentile(all, 0.95), percentile(all, 1.0));
    return 0;
}
