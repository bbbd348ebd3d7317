// Calibrates the pose models' int8 convolutions and writes pose/int8_calibration_table.inc.
//
//   quorvane_calibrate_int8 --photos DIR --clip FILE [--models DIR] [--out FILE]
//                           [--max-error X]
//
// It runs the real pipeline in float (pose_tracker.h) on every photo in DIR (each also mirrored,
// as the engine mirrors its camera frames; each photo on its own, as --static does) and on every
// frame of the clip (tracked, as a camera is), and records what each network is fed: the
// largest magnitude of every dense convolution's input, and the networks' own inputs (the
// detector's letterboxed frames, the landmark model's crops). Then, for each convolution on
// its own, it builds the network with only that one in int8 and measures how far the outputs the
// engine reads move on those inputs: the relative RMS difference, the largest over the outputs.
// A convolution whose error is above --max-error (default 0.01) stays float; the others go in
// the table. The report (each layer's error, and the error of the table's layers together) goes
// to standard error. Status 2 for a bad command line, 1 when a model or the media cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <vector>

#include "motion/resources.h"
#include "motion/video_file.h"
#include "pose/blazepose_detector.h"
#include "pose/model_files.h"
#include "pose/onednn_network.h"
#include "pose/pose_tracker.h"
#include "pose/tflite_model.h"
#include "pose/utf8_path.h"

namespace {

using quorvane::pose::LoadedModel;
using quorvane::pose::NetworkQuantization;
using quorvane::pose::OnednnNetwork;
using quorvane::pose::Precision;

// Inputs kept per network for measuring the layers: enough to cover the set, bounded in memory
// (a landmark crop is 768 KB in float).
constexpr std::size_t kMaxInputs = 96;

struct Options {
    std::filesystem::path photos, clip, models, out;
    double max_error = 0.01;
};

// One model file being calibrated.
struct Calibration {
    std::string file;
    std::string_view sha256;
    std::vector<std::string> outputs;  // the outputs the engine reads (empty: all)
    LoadedModel model;
    std::map<std::string, float> range;  // by convolution input
    std::vector<cv::Mat> inputs;
    std::size_t seen = 0;  // network runs observed

    void observe(const std::string& tensor, const float* v, std::size_t n) {
        float largest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            largest = std::max(largest, std::fabs(v[i]));
        }
        float& r = range[tensor];
        r = std::max(r, largest);
        if (tensor == model.input.name) {
            ++seen;
            const std::vector<int>& s = model.input.shape;
            if (inputs.size() < kMaxInputs) {
                cv::Mat m(s[1], s[2], CV_32FC3);
                std::copy(v, v + n, m.ptr<float>());
                inputs.push_back(m);
            }
        }
    }
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "quorvane_calibrate_int8: %s\nusage: quorvane_calibrate_int8 --photos DIR "
                 "--clip FILE [--models DIR] [--out FILE] [--max-error X]\n",
                 why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    o.models = quorvane::motion::model_dir();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            usage(a + " needs a value");
        }
        const std::string v = argv[++i];
        if (a == "--photos") {
            o.photos = quorvane::pose::path_from_utf8(v);
        } else if (a == "--clip") {
            o.clip = quorvane::pose::path_from_utf8(v);
        } else if (a == "--models") {
            o.models = quorvane::pose::path_from_utf8(v);
        } else if (a == "--out") {
            o.out = quorvane::pose::path_from_utf8(v);
        } else if (a == "--max-error") {
            char* end = nullptr;
            o.max_error = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(o.max_error >= 0)) {
                usage("--max-error takes a number of at least 0, not " + v);
            }
        } else {
            usage("unknown option " + a);
        }
    }
    if (o.photos.empty() || o.clip.empty()) {
        usage("--photos and --clip are needed");
    }
    return o;
}

LoadedModel load(const Options& o, const Calibration& c, const NetworkQuantization& q = {}) {
    return quorvane::pose::load_tflite_model(o.models / c.file, c.sha256, c.outputs, 1, q);
}

// The photos, sorted by path so that every run sees them in the same order.
std::vector<std::filesystem::path> photo_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg")) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The pipeline in float on every photo and clip frame, with both networks observed.
void feed(const Options& o, Calibration& detector, Calibration& landmark) {
    const auto watch = [](Calibration& c) {
        c.model.network->set_input_observer(
            [&c](const std::string& t, const float* v, std::size_t n) { c.observe(t, v, n); });
    };
    watch(detector);
    watch(landmark);
    std::int64_t t = 0;
    quorvane::pose::PoseTrackerOptions still;
    still.static_image_mode = true;
    quorvane::pose::PoseTracker photos(detector.model, landmark.model, still);
    for (const auto& file : photo_files(o.photos)) {
        const cv::Mat bgr = cv::imread(quorvane::pose::path_to_utf8(file), cv::IMREAD_COLOR);
        if (bgr.empty()) {
            throw quorvane::pose::ModelError("cannot read the photo " +
                                             quorvane::pose::path_to_utf8(file));
        }
        cv::Mat mirrored;
        cv::flip(bgr, mirrored, 1);
        photos.process(bgr, t += 33333);
        photos.process(mirrored, t += 33333);
    }
    quorvane::pose::PoseTracker video(detector.model, landmark.model);
    const auto cap = quorvane::motion::open_video_file(quorvane::pose::path_to_utf8(o.clip));
    if (!cap->is_opened()) {
        throw quorvane::pose::ModelError("cannot open the clip " +
                                         quorvane::pose::path_to_utf8(o.clip));
    }
    cv::Mat frame, mirrored;
    int frames = 0;
    while (cap->read(frame)) {
        cv::flip(frame, mirrored, 1);
        video.process(mirrored, t += 66667);
        ++frames;
    }
    if (frames == 0) {
        throw quorvane::pose::ModelError("the clip " + quorvane::pose::path_to_utf8(o.clip) +
                                         " has no frame");
    }
    detector.model.network->set_input_observer({});
    landmark.model.network->set_input_observer({});
    std::fprintf(stderr, "calibration set: %zu photos (each also mirrored), %d clip frames\n",
                 photo_files(o.photos).size(), frames);
}

using Outputs = std::vector<std::map<std::string, cv::Mat>>;

Outputs run_all(LoadedModel& m, const std::vector<cv::Mat>& inputs) {
    Outputs out;
    for (const cv::Mat& in : inputs) {
        out.push_back(quorvane::pose::run_model(m, in));
    }
    return out;
}

// The largest, over the outputs, of the RMS difference relative to the float output's RMS,
// each over all inputs.
double relative_error(const Outputs& ref, const Outputs& got) {
    std::map<std::string, std::pair<double, double>> sums;  // diff^2, ref^2
    for (std::size_t i = 0; i < ref.size(); ++i) {
        for (const auto& [name, r] : ref[i]) {
            const cv::Mat& g = got[i].at(name);
            auto& [d2, r2] = sums[name];
            const float* a = r.ptr<float>();
            const float* b = g.ptr<float>();
            for (std::size_t k = 0; k < r.total(); ++k) {
                d2 += (static_cast<double>(a[k]) - b[k]) * (static_cast<double>(a[k]) - b[k]);
                r2 += static_cast<double>(a[k]) * a[k];
            }
        }
    }
    double worst = 0;
    for (const auto& [name, s] : sums) {
        worst = std::max(worst, s.second > 0 ? std::sqrt(s.first / s.second) : 0.0);
    }
    return worst;
}

// The layers to run in int8, each measured on its own; the report on standard error.
std::map<std::string, float> choose(const Options& o, Calibration& c) {
    const Outputs ref = run_all(c.model, c.inputs);
    std::vector<std::string> candidates;
    for (const quorvane::pose::PrimitiveInfo& p : c.model.network->primitives()) {
        if (!p.input.empty() && !p.decoded &&
            std::find(candidates.begin(), candidates.end(), p.input) == candidates.end()) {
            candidates.push_back(p.input);
        }
    }
    std::fprintf(stderr, "%s: %zu convolutions to measure on %zu inputs (%zu runs seen)\n",
                 c.file.c_str(), candidates.size(), c.inputs.size(), c.seen);
    std::map<std::string, float> chosen;
    for (const std::string& input : candidates) {
        NetworkQuantization q;
        q.precision = Precision::kInt8;
        q.input_ranges[input] = c.range.at(input);
        LoadedModel m = load(o, c, q);
        const double e = relative_error(ref, run_all(m, c.inputs));
        const bool keep = e <= o.max_error;
        std::fprintf(stderr, "  %-6s %-60s range %10.4f  error %.5f\n", keep ? "int8" : "float",
                     input.c_str(), static_cast<double>(c.range.at(input)), e);
        if (keep) {
            chosen[input] = c.range.at(input);
        }
    }
    NetworkQuantization together;
    together.precision = Precision::kInt8;
    together.input_ranges = chosen;
    LoadedModel all = load(o, c, together);
    std::fprintf(stderr, "%s: %zu of %zu in int8; together error %.5f\n", c.file.c_str(),
                 chosen.size(), candidates.size(), relative_error(ref, run_all(all, c.inputs)));
    return chosen;
}

void write_table(
    std::FILE* f,
    const std::vector<std::pair<const Calibration*, std::map<std::string, float>>>& all) {
    std::fprintf(f,
                 "// The int8 convolutions' calibrated input ranges, made by\n"
                 "// quorvane_calibrate_int8 (tools/calibrate_int8.cpp); do not edit. Each entry:\n"
                 "// the model file's SHA-256, the convolution's input tensor, the largest\n"
                 "// magnitude the pipeline fed it on the packaged photos and the demo clip.\n");
    for (const auto& [c, chosen] : all) {
        std::fprintf(f, "// %s\n", c->file.c_str());
        // In the network's order, which the file's order of layers gives.
        for (const quorvane::pose::PrimitiveInfo& p : c->model.network->primitives()) {
            const auto it = chosen.find(p.input);
            if (!p.input.empty() && it != chosen.end() && p.kind.rfind("convolution", 0) == 0) {
                std::fprintf(f, "{\"%.*s\", \"%s\", %.6ef},\n", static_cast<int>(c->sha256.size()),
                             c->sha256.data(), p.input.c_str(), static_cast<double>(it->second));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    try {
        namespace qp = quorvane::pose;
        Calibration detector;
        detector.file = qp::kDetectorModelFile;
        detector.sha256 = qp::kDetectorModelSha256;
        detector.model = load(o, detector);
        std::vector<Calibration> landmarks;
        for (const qp::LandmarkModel m :
             {qp::LandmarkModel::kLite, qp::LandmarkModel::kFull, qp::LandmarkModel::kHeavy}) {
            const qp::LandmarkModelFile lm = qp::landmark_model_file(m);
            if (!std::filesystem::exists(o.models / lm.file)) {
                std::fprintf(stderr, "%.*s: not in %s, left out\n",
                             static_cast<int>(lm.file.size()), lm.file.data(),
                             qp::path_to_utf8(o.models).c_str());
                continue;
            }
            Calibration c;
            c.file = lm.file;
            c.sha256 = lm.sha256;
            c.outputs = qp::landmark_outputs_used();
            c.model = load(o, c);
            landmarks.push_back(std::move(c));
        }
        for (Calibration& c : landmarks) {
            feed(o, detector, c);
        }
        std::vector<std::pair<const Calibration*, std::map<std::string, float>>> all;
        all.emplace_back(&detector, choose(o, detector));
        for (Calibration& c : landmarks) {
            all.emplace_back(&c, choose(o, c));
        }
        std::FILE* f = o.out.empty() ? stdout : std::fopen(qp::path_to_utf8(o.out).c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "quorvane_calibrate_int8: cannot write %s\n",
                         qp::path_to_utf8(o.out).c_str());
            return 1;
        }
        write_table(f, all);
        if (f != stdout && std::fclose(f) != 0) {
            std::fprintf(stderr, "quorvane_calibrate_int8: cannot write %s\n",
                         qp::path_to_utf8(o.out).c_str());
            return 1;
        }
    } catch (const quorvane::pose::ModelError& e) {
        std::fprintf(stderr, "quorvane_calibrate_int8: %s\n", e.what());
        return 1;
    }
    return 0;
}
