// Weighs 8-bit inference against float, model by model, on the figures that decide whether int8
// may be the default, and prints each gate's verdict:
//
// - an annotated set (--ground-truth DIR: annotations.json and images/; reference.json beside
//   them, MediaPipe Pose's own results, is scored too, for comparison): the share of images with
//   a person found, which may not drop, and PCK@0.2 (points within 0.2 torso sizes), which may
//   drop by at most 0.5 points;
// - the test photos with MediaPipe Pose's own results (tests/data/mediapipe-pose-reference.json,
//   of the full model): the distance of the landmarks it sees to ours, which for the full model
//   must keep the bounds of the pipeline's model test (ReferencePhotos in
//   tests/pose/model_pipeline_test.cpp); lite and heavy keep the same bounds between int8's
//   landmarks and float's;
// - videos (the demo clip and the packaged movie of bash scripts/fetch-fixtures.sh, or --video
//   FILE...): each frame through the headless engine's analysis (motion::analyse_frame, tracked,
//   nothing drawn, at the frame's own time), whose region code (the vector's second number) must
//   be the same for int8 as for float in at least 98 % of the frames. For scale, the share that
//   float keeps on the same frames one grey level brighter; and the process's CPU per analysed
//   frame, decoding left out (the frames are decoded before).
//
//   precision_gates [--model lite|full|heavy]... [--ground-truth DIR] [--photos DIR]
//                   [--reference FILE] [--video FILE]...
//
// Without --model all three landmark models are measured; without --ground-truth that part is
// left out. Both precisions run with one inference thread. Exit status: 0 when every gate
// measured holds for every model, 1 when one does not, 2 when the inputs cannot be read.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accuracy_gates.h"
#include "motion/capture_device.h"
#include "motion/frame_analysis.h"
#include "motion/pose_detector.h"
#include "motion/regions.h"
#include "pose/blazepose_detector.h"
#include "pose/model_files.h"
#include "pose/precision.h"
#include "pose_scoring.h"

#ifndef QUORVANE_BENCH_PHOTO_DIR
#define QUORVANE_BENCH_PHOTO_DIR "photos"
#endif
#ifndef QUORVANE_BENCH_REFERENCE
#define QUORVANE_BENCH_REFERENCE "mediapipe-pose-reference.json"
#endif
#ifndef QUORVANE_BENCH_DEMO_CLIP
#define QUORVANE_BENCH_DEMO_CLIP "demo_clip.mp4"
#endif
#ifndef QUORVANE_BENCH_PACKAGED_VIDEO
#define QUORVANE_BENCH_PACKAGED_VIDEO "movie_640x480.avi"
#endif

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using bench::percentile;
using pose::Precision;

constexpr Precision kPrecisions[] = {Precision::kFloat, Precision::kInt8};

struct Options {
    std::vector<pose::LandmarkModel> models;
    fs::path ground_truth;
    fs::path photos = QUORVANE_BENCH_PHOTO_DIR;
    fs::path reference = QUORVANE_BENCH_REFERENCE;
    std::vector<fs::path> videos;
};

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

pose::BlazePoseOptions detector_options(pose::LandmarkModel model, Precision precision,
                                        bool static_mode) {
    pose::BlazePoseOptions o;
    o.landmark_model = model;
    o.precision = precision;
    o.tracker.static_image_mode = static_mode;
    o.draw_skeleton = false;
    o.inference_threads = 1;
    return o;
}

// The detector the headless engine builds (motion::make_pose_detector), for its pose passes.
std::unique_ptr<pose::BlazePoseDetector> static_detector(pose::LandmarkModel model,
                                                         Precision precision) {
    std::unique_ptr<motion::PoseDetector> d =
        motion::make_pose_detector(detector_options(model, precision, /*static_mode=*/true));
    auto* blaze = dynamic_cast<pose::BlazePoseDetector*>(d.get());
    if (blaze == nullptr) {
        throw std::runtime_error("the engine's detector is not the MediaPipe Pose detector");
    }
    d.release();
    return std::unique_ptr<pose::BlazePoseDetector>(blaze);
}

// One pose pass in static mode: the landmarks in pixels, or nothing when nobody was found.
std::optional<std::vector<cv::Point2d>> landmarks_of(pose::BlazePoseDetector& detector,
                                                     const cv::Mat& image) {
    detector.pose_pass(image);
    const pose::PoseFrameResult& r = detector.last_result();
    if (!r.found) {
        return std::nullopt;
    }
    return bench::to_pixels(r.landmarks, image.cols, image.rows);
}

cv::Mat read_image(const fs::path& file) {
    cv::Mat image = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (image.empty()) {
        throw std::runtime_error("cannot read the image " + file.string());
    }
    return image;
}

const char* holds(bool ok) {
    return ok ? "holds" : "FAILS";
}

// --- The annotated set ---------------------------------------------------------------------

struct AnnotatedSet {
    std::vector<bench::AnnotatedImage> annotations;
    std::vector<cv::Mat> images;
};

AnnotatedSet read_annotated_set(const fs::path& dir) {
    AnnotatedSet set;
    set.annotations = bench::read_annotations(dir / "annotations.json");
    for (const bench::AnnotatedImage& a : set.annotations) {
        set.images.push_back(read_image(dir / "images" / a.file));
        if (set.images.back().cols != a.width || set.images.back().rows != a.height) {
            throw std::runtime_error(a.file + " is not the size its annotation gives");
        }
    }
    return set;
}

struct SetScore {
    int images = 0;
    int found = 0;
    bench::PckCount pck;
};

void print_set_score(const char* name, const SetScore& s) {
    std::printf("    %-8s found %2d/%d (%5.1f %%)  PCK@0.2 %6.2f %% (%d of %d points)\n", name,
                s.found, s.images, 100.0 * s.found / std::max(s.images, 1), s.pck.percent(),
                s.pck.hits, s.pck.points);
}

// A results file of MediaPipe Pose on the same images, scored alike; nothing when it is missing.
std::optional<SetScore> score_results_file(const AnnotatedSet& set, const fs::path& file) {
    if (!fs::exists(file)) {
        return std::nullopt;
    }
    const std::vector<bench::ReferencePose> results = bench::read_reference(file);
    SetScore s;
    for (const bench::AnnotatedImage& a : set.annotations) {
        const auto r =
            std::find_if(results.begin(), results.end(),
                         [&](const bench::ReferencePose& p) { return p.file == a.file; });
        if (r == results.end()) {
            throw std::runtime_error(file.string() + " has no entry for " + a.file);
        }
        ++s.images;
        s.found += r->found;
        s.pck += bench::pck(a, bench::landmarks_of(*r), bench::kPckAlpha);
    }
    return s;
}

SetScore score_set(const AnnotatedSet& set, pose::BlazePoseDetector& detector) {
    SetScore s;
    for (std::size_t i = 0; i < set.images.size(); ++i) {
        const auto prediction = landmarks_of(detector, set.images[i]);
        ++s.images;
        s.found += prediction.has_value();
        s.pck += bench::pck(set.annotations[i], prediction, bench::kPckAlpha);
    }
    return s;
}

// --- The test photos -------------------------------------------------------------------------

struct PhotoSet {
    std::vector<bench::ReferencePose> references;
    std::vector<cv::Mat> images;
};

PhotoSet read_photos(const fs::path& reference, const fs::path& dir) {
    PhotoSet set;
    set.references = bench::read_reference(reference);
    for (const bench::ReferencePose& r : set.references) {
        set.images.push_back(read_image(dir / r.file));
    }
    return set;
}

bench::ImageLandmarks run_photos(const PhotoSet& set, pose::BlazePoseDetector& detector) {
    bench::ImageLandmarks out;
    for (const cv::Mat& image : set.images) {
        out.push_back(landmarks_of(detector, image));
    }
    return out;
}

void print_photo_score(const char* name, const bench::PhotoScore& s) {
    std::printf(
        "    %-15s found alike %d/%d  median %.4f  p95 %.4f  worst %.4f  worst image median "
        "%.4f  (%zu landmarks)\n",
        name, s.found_alike, s.images, percentile(s.pooled, 0.5), percentile(s.pooled, 0.95),
        percentile(s.pooled, 1.0), s.worst_image_median, s.pooled.size());
}

// --- The videos ------------------------------------------------------------------------------

struct Video {
    fs::path file;
    std::vector<cv::Mat> frames;
    std::vector<std::int64_t> times_us;
};

Video decode(const fs::path& file) {
    Video v{file, {}, {}};
    auto device = motion::open_video_source(file.string(), /*loop=*/false, /*paced=*/false);
    if (!device->is_opened()) {
        throw std::runtime_error("cannot open the video " + file.string());
    }
    while (!device->at_end()) {
        cv::Mat frame;
        if (!device->read(frame) || frame.empty()) {
            if (device->at_end()) {
                break;
            }
            continue;
        }
        v.frames.push_back(frame);
        v.times_us.push_back(
            device->frame_time_us().value_or(v.times_us.empty() ? 0 : v.times_us.back() + 33'333));
    }
    if (v.frames.empty()) {
        throw std::runtime_error("no frame could be read from " + file.string());
    }
    return v;
}

struct VideoRun {
    std::vector<int> regions;  // the vector's position, frame by frame
    int found = 0;             // frames with a person (the vector's first number)
    double cpu_ms_per_frame = 0;
};

// With `brighter`, every pixel value one grey level up (saturating): float against that is how
// steady the region codes of the video are under a change no one would see.
VideoRun run_video(const Video& video, pose::LandmarkModel model, Precision precision,
                   bool brighter = false) {
    std::unique_ptr<motion::PoseDetector> detector =
        motion::make_pose_detector(detector_options(model, precision, /*static_mode=*/false));
    detector->set_drawing(false);
    VideoRun run;
    const double start = process_cpu_ms();
    cv::Mat lifted;
    for (std::size_t i = 0; i < video.frames.size(); ++i) {
        if (brighter) {
            cv::add(video.frames[i], cv::Scalar::all(1), lifted);
        }
        const motion::FrameAnalysis a =
            motion::analyse_frame(brighter ? lifted : video.frames[i], *detector, video.times_us[i],
                                  {}, motion::Drawing::kNone);
        run.regions.push_back(a.vector.position);
        run.found += a.vector.bbox_on != 0;
    }
    run.cpu_ms_per_frame = (process_cpu_ms() - start) / static_cast<double>(video.frames.size());
    return run;
}

// --- The run ---------------------------------------------------------------------------------

struct Inputs {
    std::optional<AnnotatedSet> ground_truth;
    PhotoSet photos;
    std::vector<Video> videos;
};

// Measures one model and prints its figures; true when every gate holds.
bool measure(pose::LandmarkModel model, const Inputs& in) {
    const std::string_view name = pose::landmark_model_file(model).name;
    std::printf("\nlandmark model %.*s (one inference thread)\n", static_cast<int>(name.size()),
                name.data());
    std::vector<std::string> failed;

    std::unique_ptr<pose::BlazePoseDetector> detectors[2];
    for (int p = 0; p < 2; ++p) {
        detectors[p] = static_detector(model, kPrecisions[p]);
    }

    if (in.ground_truth) {
        std::printf("  annotated set, static mode:\n");
        SetScore s[2];
        for (int p = 0; p < 2; ++p) {
            s[p] = score_set(*in.ground_truth, *detectors[p]);
            print_set_score(std::string(pose::precision_name(kPrecisions[p])).c_str(), s[p]);
        }
        const bool found_ok = bench::found_gate_holds(s[0].found, s[1].found);
        const double drop = s[0].pck.percent() - s[1].pck.percent();
        const bool pck_ok = bench::pck_gate_holds(s[0].pck.percent(), s[1].pck.percent());
        std::printf("    gate: found may not drop: %s (%+d images)\n", holds(found_ok),
                    s[1].found - s[0].found);
        std::printf("    gate: PCK@0.2 drops by at most %.1f points: %s (%+.2f points)\n",
                    bench::kMaxPckDrop, holds(pck_ok), -drop);
        if (!found_ok) {
            failed.emplace_back("found rate");
        }
        if (!pck_ok) {
            failed.emplace_back("PCK@0.2");
        }
    }

    // MediaPipe's results are of the full model, and the model test's bounds are for it. The
    // other two models are held to the same bounds against their own float landmarks.
    const bool against_mediapipe = model == pose::LandmarkModel::kFull;
    std::printf("  test photos, distances in fractions of the diagonal:\n");
    bench::ImageLandmarks ph[2];
    for (int p = 0; p < 2; ++p) {
        ph[p] = run_photos(in.photos, *detectors[p]);
    }
    const std::vector<bench::ReferencePose>& mediapipe = in.photos.references;
    const bench::PhotoScore to_mediapipe[2] = {bench::score_photos(mediapipe, ph[0]),
                                               bench::score_photos(mediapipe, ph[1])};
    const bench::PhotoScore to_float =
        bench::score_photos(bench::with_landmarks_of(mediapipe, ph[0]), ph[1]);
    print_photo_score("float-MediaPipe", to_mediapipe[0]);
    print_photo_score("int8-MediaPipe", to_mediapipe[1]);
    print_photo_score("int8-float", to_float);
    const bench::PhotoScore& gated = against_mediapipe ? to_mediapipe[1] : to_float;
    const bench::LandmarkBounds bounds;
    std::printf(
        "    gate: %s within the model test's bounds (found alike, median <= %.4f, p95 <= %.2f, "
        "each image's median <= %.2f, each landmark <= %.2f): %s\n",
        against_mediapipe ? "int8 to MediaPipe's results"
                          : "int8 to float (MediaPipe's results are the full model's)",
        bounds.pooled_median, bounds.pooled_p95, bounds.image_median, bounds.single,
        holds(gated.within(bounds)));
    if (!gated.within(bounds)) {
        failed.emplace_back("test photos");
    }

    std::printf("  region code, tracked, as the headless engine analyses each frame:\n");
    for (const Video& v : in.videos) {
        VideoRun r[2];
        for (int p = 0; p < 2; ++p) {
            r[p] = run_video(v, model, kPrecisions[p]);
        }
        const VideoRun lifted = run_video(v, model, Precision::kFloat, /*brighter=*/true);
        const std::size_t frames = v.frames.size();
        const std::size_t with_region = static_cast<std::size_t>(
            std::count_if(r[0].regions.begin(), r[0].regions.end(),
                          [](int code) { return code != motion::kNoRegion; }));
        const double share = bench::same_share(r[0].regions, r[1].regions);
        const double steady = bench::same_share(r[0].regions, lifted.regions);
        const bool ok = bench::region_gate_holds(share);
        const auto count = [frames](double percent) {
            return std::llround(percent * static_cast<double>(frames) / 100.0);
        };
        std::printf(
            "    %-22s %3zu frames: same region %3lld (%5.1f %%), gate >= %.0f %%: %s; float: a "
            "person in %d, a region in %zu; CPU per frame float %.2f ms, int8 %.2f ms\n",
            v.file.filename().string().c_str(), frames, count(share), share,
            bench::kMinRegionAgreement, holds(ok), r[0].found, with_region, r[0].cpu_ms_per_frame,
            r[1].cpu_ms_per_frame);
        std::printf(
            "    %-22s float against float one grey level brighter: same region %lld (%.1f %%), "
            "for scale\n",
            "", count(steady), steady);
        if (!ok) {
            failed.push_back("regions of " + v.file.filename().string());
        }
    }

    std::string verdict = "int8 holds every gate";
    if (!failed.empty()) {
        verdict = "int8 fails:";
        for (const std::string& f : failed) {
            verdict += " " + f + (&f == &failed.back() ? "" : ",");
        }
    }
    std::printf("  verdict %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                verdict.c_str());
    return failed.empty();
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "precision_gates: %s\nusage: precision_gates [--model lite|full|heavy]... "
                 "[--ground-truth DIR] [--photos DIR] [--reference FILE] [--video FILE]...\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::printf(
                "usage: precision_gates [--model lite|full|heavy]... [--ground-truth DIR] "
                "[--photos DIR] [--reference FILE] [--video FILE]...\n");
            return 0;
        }
        if (i + 1 >= argc) {
            return usage(("missing a value after " + std::string(arg)).c_str());
        }
        const char* value = argv[++i];
        if (arg == "--model") {
            const auto model = pose::parse_landmark_model(value);
            if (!model) {
                return usage("--model must be lite, full or heavy");
            }
            o.models.push_back(*model);
        } else if (arg == "--ground-truth") {
            o.ground_truth = value;
        } else if (arg == "--photos") {
            o.photos = value;
        } else if (arg == "--reference") {
            o.reference = value;
        } else if (arg == "--video") {
            o.videos.emplace_back(value);
        } else {
            return usage(("unknown option " + std::string(arg)).c_str());
        }
    }
    if (o.models.empty()) {
        o.models = {pose::LandmarkModel::kLite, pose::LandmarkModel::kFull,
                    pose::LandmarkModel::kHeavy};
    }
    if (o.videos.empty()) {
        o.videos = {QUORVANE_BENCH_DEMO_CLIP, QUORVANE_BENCH_PACKAGED_VIDEO};
    }

    Inputs in;
    try {
        if (!o.ground_truth.empty()) {
            in.ground_truth = read_annotated_set(o.ground_truth);
        }
        in.photos = read_photos(o.reference, o.photos);
        for (const fs::path& v : o.videos) {
            in.videos.push_back(decode(v));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "precision_gates: %s (the photos and the movie: bash "
                     "scripts/fetch-fixtures.sh; the demo clip: the build)\n",
                     e.what());
        return 2;
    }

    if (in.ground_truth) {
        std::printf("annotated set %s: %zu images; MediaPipe Pose's own results scored alike:\n",
                    o.ground_truth.string().c_str(), in.ground_truth->annotations.size());
        for (const char* file : {"reference.json", "reference-cpu.json"}) {
            try {
                if (const auto s = score_results_file(*in.ground_truth, o.ground_truth / file)) {
                    print_set_score(file, *s);
                }
            } catch (const std::exception& e) {
                std::printf("    %s: not scored: %s\n", file, e.what());
            }
        }
    }

    bool all = true;
    try {
        for (const pose::LandmarkModel m : o.models) {
            all = measure(m, in) && all;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "precision_gates: %s\n", e.what());
        return 2;
    }
    std::printf("\n%s\n", all ? "every gate holds" : "a gate fails");
    return all ? 0 : 1;
}
