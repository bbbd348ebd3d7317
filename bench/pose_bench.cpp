// Times the pose detector at 640x480: the landmark model's time by kind of layer, the CPU per
// analysed frame of a video, each stage of the pipeline and whole frames, tracked and with
// detection, with 1 and 2 OpenCV threads (which prepare the inputs) and with 1, 2 and 4
// inference threads (each model's oneDNN network), then the process's peak memory. Every figure
// is wall time unless called CPU; "cpu" is the process's CPU time (all threads) per run, the
// mean over the runs. The model stages and whole frames also show their ratio to the compute
// floor: the multiply-accumulates of the outputs the pipeline reads over one core's FMA peak,
// measured in the same run with the vector width oneDNN uses (ONEDNN_MAX_CPU_ISA=AVX2 limits it
// to 256 bits).
//
//   pose_bench [image] [runs] [--video clip] [--frames N] [--layers] [--quick]
//
// Defaults: pool_640x480.png of bash scripts/fetch-fixtures.sh, 50 runs. The video's frames go
// through one detector as the headless engine's do (decoded one by one, each passed at its own
// time); without --video the benchmark writes a clip of its own: the image panned slowly over N
// frames (default 60). --layers lists every primitive of the landmark model with its time;
// --quick stops after the floor, the layer kinds and the video. The layer kinds and the video
// run twice, float and int8 (pose/quantization.h), and a table gives both side by side: the
// landmark model's time, the CPU per analysed frame and its ratio to the (float) floor. The rest
// runs in the engine's default precision (pose::kDefaultPrecision).
//
// QUORVANE_POSE_MODEL=lite|full|heavy picks the landmark model (default full).
//
// For figures "on N cores" pin the process to N idle cores: taskset -c 10-14 build/bin/pose_bench
#include <immintrin.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "motion/capture_device.h"
#include "motion/resources.h"
#include "pose/anchors.h"
#include "pose/blazepose_detector.h"
#include "pose/detection_decoder.h"
#include "pose/image_crop.h"
#include "pose/int8_calibration.h"
#include "pose/landmark_decoder.h"
#include "pose/letterbox.h"
#include "pose/model_files.h"
#include "pose/nms.h"
#include "pose/onednn_network.h"
#include "pose/roi.h"
#include "pose/skeleton_drawing.h"

#ifndef QUORVANE_BENCH_IMAGE
#define QUORVANE_BENCH_IMAGE "pool_640x480.png"
#endif

namespace {

using namespace quorvane::pose;
using Clock = std::chrono::steady_clock;

struct Figures {
    double median, p90;
    double cpu;  // mean CPU time of all threads per run; negative: not available
};

// The process's CPU time (all threads) in milliseconds, negative where it cannot be read.
double process_cpu_ms() {
#if defined(CLOCK_PROCESS_CPUTIME_ID)
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
#endif
    return -1;
}

Figures time_it(int runs, const std::function<void()>& body) {
    for (int i = 0; i < 3; ++i) {
        body();  // warm-up
    }
    std::vector<double> ms;
    const double cpu_start = process_cpu_ms();
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double cpu_end = process_cpu_ms();
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)],
            cpu_start < 0 ? -1 : (cpu_end - cpu_start) / runs};
}

// The compute floor of the current run, in milliseconds per stage (0: the stage has none).
void row(const char* name, Figures f, double floor_ms = 0) {
    std::printf("  %-34s %8.2f ms median %8.2f ms p90", name, f.median, f.p90);
    if (f.cpu >= 0) {
        std::printf(" %8.2f ms cpu", f.cpu);
    }
    if (floor_ms > 0) {
        std::printf(" %6.2fx floor", f.median / floor_ms);
    }
    std::printf("\n");
}

// Multiply-accumulates per second of one core: independent FMA chains, enough to cover the
// FMA latency on two ports, best of several tries.
template <typename Body>
double best_rate(Body body, double macs_per_call) {
    double best = 0;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        volatile float sink = body();
        (void)sink;
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, macs_per_call / s);
    }
    return best;
}

constexpr long kFmaIterations = 4'000'000;

// Twelve accumulators named one by one, so that each stays in a register.
#define QUORVANE_FMA_CHAINS(V, FMA, SET1, ADD)                                              \
    V a0 = SET1(1.00f), a1 = SET1(1.01f), a2 = SET1(1.02f), a3 = SET1(1.03f);               \
    V a4 = SET1(1.04f), a5 = SET1(1.05f), a6 = SET1(1.06f), a7 = SET1(1.07f);               \
    V a8 = SET1(1.08f), a9 = SET1(1.09f), a10 = SET1(1.10f), a11 = SET1(1.11f);             \
    const V b = SET1(0.9999f), c = SET1(0.0001f);                                           \
    for (long i = 0; i < kFmaIterations; ++i) {                                             \
        a0 = FMA(a0, b, c), a1 = FMA(a1, b, c), a2 = FMA(a2, b, c), a3 = FMA(a3, b, c);     \
        a4 = FMA(a4, b, c), a5 = FMA(a5, b, c), a6 = FMA(a6, b, c), a7 = FMA(a7, b, c);     \
        a8 = FMA(a8, b, c), a9 = FMA(a9, b, c), a10 = FMA(a10, b, c), a11 = FMA(a11, b, c); \
    }                                                                                       \
    const V sum = ADD(ADD(ADD(ADD(a0, a1), ADD(a2, a3)), ADD(ADD(a4, a5), ADD(a6, a7))),    \
                      ADD(ADD(a8, a9), ADD(a10, a11)))

__attribute__((target("avx512f"))) float fma_chains_512() {
    QUORVANE_FMA_CHAINS(__m512, _mm512_fmadd_ps, _mm512_set1_ps, _mm512_add_ps);
    float out[16];
    _mm512_storeu_ps(out, sum);
    return out[0] + out[15];
}

__attribute__((target("avx2,fma"))) float fma_chains_256() {
    QUORVANE_FMA_CHAINS(__m256, _mm256_fmadd_ps, _mm256_set1_ps, _mm256_add_ps);
    float out[8];
    _mm256_storeu_ps(out, sum);
    return out[0] + out[7];
}

// The peak for the widest vectors oneDNN runs here (GMAC/s), and their width in bits.
std::pair<double, int> fma_peak() {
    const auto isa = dnnl::get_effective_cpu_isa();
    const bool wide =
        isa == dnnl::cpu_isa::avx512_core || isa == dnnl::cpu_isa::avx512_core_vnni ||
        isa == dnnl::cpu_isa::avx512_core_bf16 || isa == dnnl::cpu_isa::avx512_core_fp16 ||
        isa == dnnl::cpu_isa::avx512_core_amx || isa == dnnl::cpu_isa::avx10_1_512_amx_fp16;
    const double calls = static_cast<double>(kFmaIterations) * 12;
    if (wide && __builtin_cpu_supports("avx512f")) {
        return {best_rate(fma_chains_512, calls * 16) / 1e9, 512};
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return {best_rate(fma_chains_256, calls * 8) / 1e9, 256};
    }
    return {0, 0};
}

// Multiply-accumulates of one run of a model's kept outputs (counted on a oneDNN build of it).
double model_macs(const std::filesystem::path& file, const std::vector<std::string>& outputs) {
    const LoadedModel m = load_tflite_model(file, {}, outputs);
    return static_cast<double>(m.network->multiply_accumulates());
}

std::string peak_memory() {
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return line.substr(6);
        }
    }
#endif
    return " (not available on this system)";
}

std::span<const float> values(const std::map<std::string, cv::Mat>& m, const std::string& name) {
    const cv::Mat& t = m.at(name);
    return {t.ptr<float>(), t.total()};
}

// The landmark model's time by kind of layer: each primitive's median over `runs` timed runs,
// summed by group, with each group's share of the floor's peak.
// Returns the median of the whole run.
double layer_kinds(const LoadedModel& landmark, const cv::Mat& input, int runs, double peak_gmacs,
                   bool list) {
    const OnednnNetwork& net = *landmark.network;
    const auto& prims = net.primitives();
    std::vector<std::vector<double>> ms(prims.size());
    std::vector<double> moving;
    std::vector<double> whole;
    RunTimes times;
    for (int i = 0; i < runs + 3; ++i) {
        const auto start = Clock::now();
        landmark.network->run_timed(input, times);
        const double total =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i < 3) {
            continue;  // warm-up
        }
        for (std::size_t p = 0; p < prims.size(); ++p) {
            ms[p].push_back(times.primitive_ms[p]);
        }
        moving.push_back(times.data_movement_ms);
        whole.push_back(total);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto group_of = [](const PrimitiveInfo& p) -> std::string {
        if (p.kind == "convolution 1x1" || p.kind == "depthwise 3x3" || p.kind == "depthwise 5x5") {
            return p.kind + (p.int8 ? " int8" : "");
        }
        if (p.kind == "quantize") {
            return p.kind;
        }
        if (p.kind.rfind("convolution 1x1 + depthwise", 0) == 0) {
            return p.kind;
        }
        return "rest";
    };
    struct Group {
        double ms = 0;
        double macs = 0;
        int layers = 0;
    };
    std::map<std::string, Group> groups;
    for (std::size_t p = 0; p < prims.size(); ++p) {
        Group& g = groups[group_of(prims[p])];
        const double m = median(ms[p]);
        g.ms += m;
        g.macs += static_cast<double>(prims[p].multiply_accumulates);
        ++g.layers;
        if (list) {
            std::printf("    %7.3f ms %7.2f M MAC  %-22s %-26s %s\n", m,
                        static_cast<double>(prims[p].multiply_accumulates) / 1e6,
                        prims[p].kind.c_str(), prims[p].implementation.c_str(),
                        prims[p].what.c_str());
        }
    }
    groups["rest"].ms += median(moving);
    double sum = 0;
    std::printf(
        "landmark model by kind of layer (%d timed runs, medians; %% of one core's peak):\n", runs);
    for (const auto& [name, g] : groups) {
        sum += g.ms;
        std::printf("  %-34s %8.3f ms %8.1f M MAC %4d primitives", name.c_str(), g.ms, g.macs / 1e6,
                    g.layers);
        if (g.macs > 0 && g.ms > 0 && peak_gmacs > 0) {
            std::printf(" %5.1f %% of peak", 100.0 * g.macs / (g.ms * 1e6 * peak_gmacs));
        }
        std::printf("\n");
    }
    std::printf("  %-34s %8.3f ms (sum of the medians; the run, each step timed: %.3f ms)\n", "all",
                sum, median(whole));
    return median(whole);
}

// A clip of `frames` frames: `image` panned slowly (a few pixels to and fro), as MJPEG in an
// AVI, which every build's video back end reads.
std::string write_clip(const cv::Mat& image, int frames) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("pose_bench_clip_" + std::to_string(Clock::now().time_since_epoch().count()) + ".avi");
    cv::VideoWriter out(path.string(), cv::CAP_OPENCV_MJPEG,
                        cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, image.size());
    if (!out.isOpened()) {
        return {};
    }
    for (int i = 0; i < frames; ++i) {
        const double dx = 12.0 * std::sin(i * 0.1), dy = 4.0 * std::sin(i * 0.07);
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
        cv::Mat frame;
        cv::warpAffine(image, frame, shift, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        out.write(frame);
    }
    return path.string();
}

// CPU per analysed frame of the video at `path`: each frame decoded and passed through one
// detector, the process's CPU time (all threads) from the second frame to the last over the
// frames after the first (which detects and starts the decoder). Decoding alone is measured
// the same way on a second pass over the file.
// Returns that CPU time, negative when the video cannot be read.
double video_cpu(const std::string& path, BlazePoseDetector& detector, int max_frames,
                 double lm_floor) {
    const auto pass = [&](bool analyse, int& frames, int& tracked, double& cpu_ms,
                          double& wall_ms) {
        const auto source = quorvane::motion::open_video_source(path, false, false);
        if (!source->is_opened()) {
            return false;
        }
        detector.reset();
        cv::Mat frame;
        frames = tracked = 0;
        double cpu_start = 0;
        Clock::time_point wall_start;
        std::int64_t t = 0;
        while ((max_frames <= 0 || frames < max_frames) && source->read(frame) && !frame.empty()) {
            if (analyse) {
                detector.pose_pass_at(frame, t += 33'333);
                tracked += frames > 0 && detector.last_result().found &&
                           !detector.last_result().detection_ran;
            }
            if (++frames == 1) {
                cpu_start = process_cpu_ms();
                wall_start = Clock::now();
            }
        }
        cpu_ms = process_cpu_ms() - cpu_start;
        wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - wall_start).count();
        return frames > 1;
    };
    int frames = 0, tracked = 0, decoded = 0, unused = 0;
    double cpu = 0, wall = 0, decode_cpu = 0, decode_wall = 0;
    if (!pass(true, frames, tracked, cpu, wall) ||
        !pass(false, decoded, unused, decode_cpu, decode_wall)) {
        std::fprintf(stderr, "pose_bench: cannot read two frames of %s\n", path.c_str());
        return -1;
    }
    const double per = cpu / (frames - 1);
    std::printf(
        "video %s: %d frames (%d of the %d after the first tracked without a detection)\n"
        "  CPU per analysed frame (decoding included) %.2f ms = %.2fx the landmark floor; wall "
        "%.2f ms\n  of which decoding alone %.2f ms CPU (%.2f ms wall)\n",
        path.c_str(), frames, tracked, frames - 1, per, lm_floor > 0 ? per / lm_floor : 0,
        wall / (frames - 1), decode_cpu / (decoded - 1), decode_wall / (decoded - 1));
    return per;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string video;
    int video_frames = 60;
    bool list_layers = false, quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--video" && i + 1 < argc) {
            video = argv[++i];
        } else if (a == "--frames" && i + 1 < argc) {
            video_frames = std::max(2, std::atoi(argv[++i]));
        } else if (a == "--layers") {
            list_layers = true;
        } else if (a == "--quick") {
            quick = true;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr,
                         "usage: pose_bench [image] [runs] [--video clip] [--frames N] "
                         "[--layers] [--quick]\n");
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    const std::string image_path = !positional.empty() ? positional[0] : QUORVANE_BENCH_IMAGE;
    const int runs = positional.size() > 1 ? std::max(5, std::atoi(positional[1].c_str())) : 50;
    cv::Mat image = cv::imread(image_path);
    if (image.empty()) {
        std::fprintf(stderr, "pose_bench: cannot read %s (run 'bash scripts/fetch-fixtures.sh')\n",
                     image_path.c_str());
        return 2;
    }
    if (image.size() != cv::Size(640, 480)) {
        cv::resize(image, image, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    }
    const auto dir = quorvane::motion::model_dir();
    std::unique_ptr<BlazePoseDetector> pose;
    LandmarkModelFile lm_file = landmark_model_file(LandmarkModel::kFull);
    BlazePoseOptions options;  // the engine's default: video mode, smoothing, one thread
    try {
        if (const char* m = std::getenv("QUORVANE_POSE_MODEL"); m != nullptr && *m != '\0') {
            const auto model = parse_landmark_model(m);
            if (!model) {
                throw ModelError("QUORVANE_POSE_MODEL must be lite, full or heavy");
            }
            options.landmark_model = *model;
        }
        lm_file = landmark_model_file(options.landmark_model);
        pose = load_blazepose_detector(dir, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pose_bench: %s\n", e.what());
        return 2;
    }
    std::printf(
        "pose_bench: %s at 640x480, %d runs per figure, %u hardware threads, "
        "OpenCV on %d thread(s), the models on oneDNN on %d unless said\n",
        image_path.c_str(), runs, std::thread::hardware_concurrency(),
        recommended_inference_threads(), options.inference_threads);
    double det_floor = 0, lm_floor = 0, peak = 0;
    try {
        const auto [fma, bits] = fma_peak();
        peak = fma;
        const double det_macs = model_macs(dir / std::string(kDetectorModelFile), {});
        const double lm_macs = model_macs(dir / std::string(lm_file.file), landmark_outputs_used());
        if (peak > 0) {
            det_floor = det_macs / (peak * 1e6);
            lm_floor = lm_macs / (peak * 1e6);
        }
        std::printf(
            "compute floor: one core's FMA peak %.1f GMAC/s with %d-bit vectors; detector %.1f M "
            "MAC = %.2f ms, landmark model (%s) %.1f M MAC = %.2f ms\n",
            peak, bits, det_macs / 1e6, det_floor, std::string(lm_file.name).c_str(), lm_macs / 1e6,
            lm_floor);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pose_bench: %s\n", e.what());
        return 2;
    }

    // The landmark model by kind of layer, on the crop of the image's person, and a video
    // through the detector the engine uses: in float, then in int8.
    const std::string clip = video.empty() ? write_clip(image, video_frames) : video;
    if (clip.empty()) {
        std::fprintf(stderr, "pose_bench: cannot write a clip\n");
        return 2;
    }
    struct PrecisionFigures {
        Precision precision;
        double landmark_ms = 0, frame_cpu_ms = 0;
    };
    std::vector<PrecisionFigures> side_by_side;
    for (const Precision precision : {Precision::kFloat, Precision::kInt8}) {
        std::printf("--- %s\n", std::string(precision_name(precision)).c_str());
        LoadedModel landmark;
        LoadedModel detector;
        std::unique_ptr<BlazePoseDetector> engine;
        try {
            detector =
                load_tflite_model(dir / std::string(kDetectorModelFile), kDetectorModelSha256, {},
                                  1, network_quantization(precision, kDetectorModelSha256));
            landmark = load_tflite_model(dir / std::string(lm_file.file), lm_file.sha256,
                                         landmark_outputs_used(), 1,
                                         network_quantization(precision, lm_file.sha256));
            BlazePoseOptions in_precision = options;
            in_precision.precision = precision;
            engine = load_blazepose_detector(dir, in_precision);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pose_bench: %s\n", e.what());
            return 2;
        }
        LetterboxPadding pad;
        const auto det_out = run_model(detector, detector_input(image, 224, pad));
        const auto found = weighted_nms(
            decode_detections(values(det_out, "Identity"), values(det_out, "Identity_1"),
                              make_pose_detector_anchors(), 0.5f),
            0.3f);
        if (found.empty()) {
            std::fprintf(stderr, "pose_bench: nobody found in %s\n", image_path.c_str());
            return 2;
        }
        const Detection best = remove_letterbox(found[0], pad);
        const RotatedRoi roi = landmark_roi(best.keypoints[0], best.keypoints[1], 640, 480);
        const cv::Mat crop = landmark_input(image, roi, 256, pad);
        layer_kinds(landmark, crop, runs, peak, list_layers);
        const Figures lm = time_it(runs, [&] { run_model(landmark, crop); });
        row("landmark model", lm, lm_floor);
        const double per = video_cpu(clip, *engine, video.empty() ? 0 : video_frames, lm_floor);
        if (per < 0) {
            return 2;
        }
        side_by_side.push_back({precision, lm.median, per});
    }
    if (video.empty()) {
        std::error_code ec;
        std::filesystem::remove(clip, ec);
    }
    std::printf("float and int8 (landmark floor %.2f ms, float multiply-accumulates):\n", lm_floor);
    std::printf("  %-9s %18s %22s %16s\n", "precision", "landmark model", "CPU per frame",
                "ratio to floor");
    for (const PrecisionFigures& f : side_by_side) {
        std::printf("  %-9s %15.2f ms %19.2f ms %15.2fx\n",
                    std::string(precision_name(f.precision)).c_str(), f.landmark_ms, f.frame_cpu_ms,
                    lm_floor > 0 ? f.frame_cpu_ms / lm_floor : 0);
    }
    if (quick) {
        return 0;
    }

    // Whole frames through the detector the engine uses.
    const auto whole_frames = [&](BlazePoseDetector& detector) {
        std::int64_t t = 1'000'000;
        detector.reset();
        detector.pose_pass_at(image, t);
        row("whole frame, tracked",
            time_it(runs, [&] { detector.pose_pass_at(image, t += 33'333); }), lm_floor);
        if (detector.last_result().detection_ran || !detector.last_result().found) {
            std::printf("  (the tracked run lost the person)\n");
        }
        row("whole frame, with detection",
            time_it(runs,
                    [&] {
                        detector.reset();
                        detector.pose_pass_at(image, t += 33'333);
                    }),
            det_floor + lm_floor);
    };
    for (const int threads : {1, 2}) {
        cv::setNumThreads(threads);
        std::printf("threads=%d\n", threads);
        whole_frames(*pose);
    }
    std::printf("peak memory (VmHWM), one detector after %d frames:%s\n", 4 * (runs + 3) + 2,
                peak_memory().c_str());
    // More inference threads (each model's network), OpenCV on its recommended count.
    cv::setNumThreads(recommended_inference_threads());
    for (const int threads : {2, 4}) {
        BlazePoseOptions more = options;
        more.inference_threads = threads;
        std::unique_ptr<BlazePoseDetector> detector;
        try {
            detector = load_blazepose_detector(dir, more);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pose_bench: %s\n", e.what());
            return 2;
        }
        std::printf("inference threads=%d\n", threads);
        whole_frames(*detector);
    }

    // Stage by stage, on separately loaded models.
    LoadedModel detector;
    LoadedModel landmark;
    try {
        detector = load_tflite_model(dir / std::string(kDetectorModelFile), kDetectorModelSha256);
        landmark = load_tflite_model(dir / std::string(lm_file.file), lm_file.sha256,
                                     landmark_outputs_used());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pose_bench: %s\n", e.what());
        return 2;
    }
    const auto anchors = make_pose_detector_anchors();
    std::map<std::string, cv::Mat> lm_out;
    cv::Mat lm_in;
    cv::Mat det_in;
    for (const int threads : {1, 2}) {
        cv::setNumThreads(threads);
        std::printf("stages, threads=%d\n", threads);
        LetterboxPadding pad;
        row("detector letterbox", time_it(runs, [&] { det_in = detector_input(image, 224, pad); }));
        std::map<std::string, cv::Mat> det_out;
        row("detector model", time_it(runs, [&] { det_out = run_model(detector, det_in); }),
            det_floor);
        std::optional<Detection> best;
        row("detector decode + NMS + region", time_it(runs, [&] {
                auto d =
                    weighted_nms(decode_detections(values(det_out, "Identity"),
                                                   values(det_out, "Identity_1"), anchors, 0.5f),
                                 0.3f);
                best = d.empty() ? std::nullopt : std::optional(remove_letterbox(d[0], pad));
            }));
        if (!best) {
            std::fprintf(stderr, "pose_bench: nobody found in %s\n", image_path.c_str());
            return 2;
        }
        const RotatedRoi roi = landmark_roi(best->keypoints[0], best->keypoints[1], 640, 480);
        row("landmark crop", time_it(runs, [&] { lm_in = landmark_input(image, roi, 256, pad); }));
        row("landmark model", time_it(runs, [&] { lm_out = run_model(landmark, lm_in); }),
            lm_floor);
        row("landmark decode + heatmap + project", time_it(runs, [&] {
                auto lms = decode_landmarks(values(lm_out, "Identity"), 39);
                refine_from_heatmap(lms, values(lm_out, "Identity_3"), 64, 64, 39);
                for (auto& lm : lms) {
                    lm = project_to_image(remove_letterbox(lm, pad), roi);
                }
            }));
        cv::Mat canvas = image.clone();
        row("skeleton drawing",
            time_it(runs, [&] { draw_skeleton(canvas, pose->last_result().landmarks); }));
    }
    // The models alone on more inference threads.
    cv::setNumThreads(recommended_inference_threads());
    for (const int threads : {2, 4}) {
        LoadedModel det, lm;
        try {
            det = load_tflite_model(dir / std::string(kDetectorModelFile), kDetectorModelSha256, {},
                                    threads);
            lm = load_tflite_model(dir / std::string(lm_file.file), lm_file.sha256,
                                   landmark_outputs_used(), threads);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pose_bench: %s\n", e.what());
            return 2;
        }
        std::printf("models, inference threads=%d\n", threads);
        row("detector model", time_it(runs, [&] { run_model(det, det_in); }), det_floor);
        row("landmark model", time_it(runs, [&] { run_model(lm, lm_in); }), lm_floor);
    }
    return 0;
}
