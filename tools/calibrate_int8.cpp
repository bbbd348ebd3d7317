// Calibrates the pose models' int8 convolutions and writes pose/int8_calibration_table.inc.
//
//   quorvane_calibrate_int8 --photos DIR --clip FILE [--models DIR] [--out FILE | --check FILE]
//                           [--max-error X] [--landmark-models lite,full,heavy]
//
// It runs the real pipeline in float (pose_tracker.h) on every photo in DIR (each also mirrored,
// as the engine mirrors its camera frames; each photo on its own, as --static does) and on every
// frame of the clip (mirrored, tracked as a camera's frames are, and also each on its own as with
// --static, so that the detector sees every frame), and records what each network is
// fed: the magnitudes of every dense convolution's input, and the networks' own inputs (the
// detector's letterboxed frames, the landmark model's crops). The detector is calibrated on
// what it is fed beside the full landmark model, whichever landmark models are calibrated.
//
// Then, for each convolution on its own, it builds the network with only that one in int8 and
// measures how far the outputs the engine reads move: the relative RMS difference, the largest
// over the outputs. Each is tried with its input's largest magnitude as the range and with the
// magnitudes that all but 1e-5, 1e-4 and 1e-3 of its values stay within (saturating the rest),
// and keeps the range that moves the outputs least (on every other input). Then the layers join
// one by one, in the order of their error over their multiply-accumulates (the most work for
// the least accuracy first): a layer joins while the error of all that have joined,
// together on every input, stays within --max-error (default 0.02); the others stay float. The
// table holds the ones that joined, for the detector and the landmark models named by
// --landmark-models (default all three; one whose file is missing is left out).
//
// The report (each layer's range and error alone, and the error of the table's layers together)
// goes to standard error. Status 2 for a bad command line, 1 when a model or the media cannot be
// read or (--check) the table differs from what it would write, 3 where int8 convolutions do not
// take signed inputs at full precision (no VNNI: onednn_network.h), which would measure other
// networks than the ones the table is for, and (--check) where oneDNN runs another instruction set
// than the one the table was made with.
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
    std::filesystem::path check;  // a table to compare with instead of writing one
    double max_error = 0.02;
    std::vector<std::string> landmark_models = {"lite", "full", "heavy"};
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
                 "--clip FILE [--models DIR] [--out FILE | --check FILE] [--max-error X] "
                 "[--landmark-models lite,full,heavy]\n",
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
        } else if (a == "--check") {
            o.check = quorvane::pose::path_from_utf8(v);
        } else if (a == "--landmark-models") {
            o.landmark_models.clear();
            for (std::size_t start = 0; start <= v.size();) {
                const std::size_t end = std::min(v.find(',', start), v.size());
                const std::string name = v.substr(start, end - start);
                if (!quorvane::pose::parse_landmark_model(name)) {
                    usage("--landmark-models lists lite, full or heavy, not '" + name + "'");
                }
                o.landmark_models.push_back(name);
                start = end + 1;
            }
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
// The detector is observed only when `observe_detector`: it is calibrated on one pipeline's
// inputs (the full landmark model's), whichever landmark models are calibrated.
void feed(const Options& o, Calibration& detector, Calibration& landmark, bool observe_detector) {
    const auto watch = [](Calibration& c) {
        c.model.network->set_input_observer(
            [&c](const std::string& t, const float* v, std::size_t n) { c.observe(t, v, n); });
    };
    if (observe_detector) {
        watch(detector);
    }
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
    // Each frame tracked, as a camera's are, and detected on its own, as --static does: the
    // detector runs on every frame only so.
    cv::Mat frame, mirrored;
    int frames = 0;
    while (cap->read(frame)) {
        cv::flip(frame, mirrored, 1);
        video.process(mirrored, t += 66667);
        photos.process(mirrored, t);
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

// Bins of the histogram of each input's magnitudes, over [0, its largest].
constexpr int kBins = 4096;
// The ranges tried for each input: its largest magnitude, and the magnitudes that these shares
// of its values do not exceed (clipping the rare large values gives the others a finer step).
constexpr double kShares[] = {1e-5, 1e-4, 1e-3};

std::map<std::string, float> choose(const Options& o, Calibration& c) {
    std::map<std::string, std::vector<double>> histograms;
    c.model.network->set_input_observer([&](const std::string& t, const float* v, std::size_t n) {
        std::vector<double>& h = histograms[t];
        h.resize(kBins);
        const double top = c.range.at(t);
        for (std::size_t i = 0; i < n; ++i) {
            const double bin = top > 0 ? std::fabs(v[i]) / top * kBins : 0;
            h[static_cast<std::size_t>(std::clamp(bin, 0.0, kBins - 1.0))] += 1;
        }
    });
    const Outputs ref = run_all(c.model, c.inputs);
    c.model.network->set_input_observer({});
    const auto ranges_to_try = [&](const std::string& t) {
        std::vector<float> r = {c.range.at(t)};
        const std::vector<double>& h = histograms.at(t);
        double total = 0;
        for (const double n : h) {
            total += n;
        }
        for (const double share : kShares) {
            double above = 0;
            int bin = kBins - 1;
            while (bin > 0 && above + h[static_cast<std::size_t>(bin)] <= share * total) {
                above += h[static_cast<std::size_t>(bin)];
                --bin;
            }
            const auto clipped = static_cast<float>(c.range.at(t) * (bin + 1) / kBins);
            if (clipped > 0 && std::find(r.begin(), r.end(), clipped) == r.end()) {
                r.push_back(clipped);
            }
        }
        return r;
    };
    std::vector<std::string> candidates;
    for (const quorvane::pose::PrimitiveInfo& p : c.model.network->primitives()) {
        if (!p.input.empty() && !p.decoded &&
            std::find(candidates.begin(), candidates.end(), p.input) == candidates.end()) {
            candidates.push_back(p.input);
        }
    }
    std::fprintf(stderr, "%s: %zu convolutions to measure on %zu inputs (%zu runs seen)\n",
                 c.file.c_str(), candidates.size(), c.inputs.size(), c.seen);
    // Each layer on its own, on every other input: the range that moves the outputs least.
    std::vector<cv::Mat> half;
    Outputs half_ref;
    for (std::size_t i = 0; i < c.inputs.size(); i += 2) {
        half.push_back(c.inputs[i]);
        half_ref.push_back(ref[i]);
    }
    struct Layer {
        std::string input;
        float range;
        double error;
        double macs;  // of the convolutions reading the input
    };
    std::map<std::string, double> macs;
    for (const quorvane::pose::PrimitiveInfo& p : c.model.network->primitives()) {
        if (!p.input.empty()) {
            macs[p.input] += static_cast<double>(p.multiply_accumulates);
        }
    }
    std::vector<Layer> layers;
    for (const std::string& input : candidates) {
        Layer best{input, 0, 0, macs[input]};
        for (const float range : ranges_to_try(input)) {
            NetworkQuantization q;
            q.precision = Precision::kInt8;
            q.input_ranges[input] = range;
            LoadedModel m = load(o, c, q);
            const auto& prims = m.network->primitives();
            if (std::none_of(prims.begin(), prims.end(), [&](const auto& p) {
                    return p.int8 && p.input == input && p.kind.rfind("convolution", 0) == 0;
                })) {
                throw quorvane::pose::ModelError(
                    c.file + ": the convolution reading " + input +
                    " does not run in int8 here (a signed input without VNNI?): calibrate on a "
                    "CPU with AVX2 VNNI or AVX-512 VNNI");
            }
            const double e = relative_error(half_ref, run_all(m, half));
            if (best.range == 0 || e < best.error) {
                best.range = range;
                best.error = e;
            }
        }
        layers.push_back(best);
    }
    // Then together, those that cost the least accuracy for the work they take first: a layer
    // joins while the outputs of all that have joined stay within --max-error of float.
    std::vector<Layer> order = layers;
    std::stable_sort(order.begin(), order.end(), [](const Layer& a, const Layer& b) {
        return a.error * b.macs < b.error * a.macs;
    });
    std::map<std::string, float> chosen;
    double together = 0;
    for (const Layer& l : order) {
        NetworkQuantization q;
        q.precision = Precision::kInt8;
        q.input_ranges = chosen;
        q.input_ranges[l.input] = l.range;
        LoadedModel m = load(o, c, q);
        const double e = relative_error(ref, run_all(m, c.inputs));
        if (e <= o.max_error) {
            chosen = q.input_ranges;
            together = e;
        }
    }
    for (const Layer& l : layers) {
        std::fprintf(stderr, "  %-6s %-60s range %10.4f of %10.4f  alone %.5f  %7.2f M MAC\n",
                     chosen.count(l.input) ? "int8" : "float", l.input.c_str(),
                     static_cast<double>(l.range), static_cast<double>(c.range.at(l.input)),
                     l.error, l.macs / 1e6);
    }
    std::fprintf(stderr, "%s: %zu of %zu in int8; together error %.5f\n", c.file.c_str(),
                 chosen.size(), candidates.size(), together);
    return chosen;
}

// The table's line that names the instruction set it was made with. Which layers stay float, and
// some ranges, follow from int8 results that differ between oneDNN's kernels for one instruction
// set and another, so only a run with the same set can make the same table.
constexpr std::string_view kIsaLine = "// instruction set: ";

void write_table(
    std::FILE* f, const Options& o,
    const std::vector<std::pair<const Calibration*, std::map<std::string, float>>>& all) {
    std::fprintf(
        f,
        "// The int8 convolutions' calibrated input ranges, made by quorvane_calibrate_int8\n"
        "// (tools/calibrate_int8.cpp) with --max-error %g; do not edit. Each entry: the model\n"
        "// file's SHA-256, the convolution's input tensor, and the range of its 8-bit values.\n"
        "// Measured on what the pipeline feeds the networks on the photos of\n"
        "// scripts/fetch-fixtures.sh (from Debian's package kphotoalbum 5.9.1-1, GNU GPL 2 or\n"
        "// later: tests/data/README.md) and on the demo clip the build makes from one of them\n"
        "// (cmake/DemoClip.cmake). Figures derived from those photos, not the photos.\n",
        o.max_error);
    const std::string_view isa = quorvane::pose::onednn_isa_name();
    std::fprintf(f, "%.*s%.*s\n", static_cast<int>(kIsaLine.size()), kIsaLine.data(),
                 static_cast<int>(isa.size()), isa.data());
    for (const auto& [c, chosen] : all) {
        std::fprintf(f, "// %s\n", c->file.c_str());
        // In the network's order, which the file's order of layers gives; an input that two
        // convolutions read, once.
        std::set<std::string> written;
        for (const quorvane::pose::PrimitiveInfo& p : c->model.network->primitives()) {
            const auto it = chosen.find(p.input);
            if (!p.input.empty() && it != chosen.end() && p.kind.rfind("convolution", 0) == 0 &&
                written.insert(p.input).second) {
                std::fprintf(f, "{\"%.*s\", \"%s\", %.6ef},\n", static_cast<int>(c->sha256.size()),
                             c->sha256.data(), p.input.c_str(), static_cast<double>(it->second));
            }
        }
    }
}

}  // namespace

using Chosen = std::vector<std::pair<const Calibration*, std::map<std::string, float>>>;

// Compares what this run chose with the table in `path` (its entries for the files calibrated
// here): the same convolutions, and ranges within a relative 1e-3 (float sums of another
// instruction set round otherwise). Prints each difference; 0 when there is none, else 1.
int check_table(const std::filesystem::path& path, const Chosen& all) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "quorvane_calibrate_int8: cannot read %s\n",
                     quorvane::pose::path_to_utf8(path).c_str());
        return 1;
    }
    std::map<std::string, std::map<std::string, float>> table;  // by SHA-256, then input
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{\"", 0) != 0) {
            continue;
        }
        const std::size_t a = line.find('"', 2);
        const std::size_t b = line.find('"', a + 1);
        const std::size_t c = line.find('"', b + 1);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos) {
            std::fprintf(stderr, "%s: cannot read the line %s\n",
                         quorvane::pose::path_to_utf8(path).c_str(), line.c_str());
            return 1;
        }
        table[line.substr(2, a - 2)][line.substr(b + 1, c - b - 1)] =
            std::strtof(line.c_str() + c + 2, nullptr);
    }
    int differences = 0;
    for (const auto& [cal, chosen] : all) {
        const std::map<std::string, float>& had = table[std::string(cal->sha256)];
        for (const auto& [input, range] : chosen) {
            const auto it = had.find(input);
            if (it == had.end()) {
                std::fprintf(stderr, "%s: %s is int8 now but not in the table\n", cal->file.c_str(),
                             input.c_str());
                ++differences;
            } else if (std::fabs(it->second - range) > 1e-3f * range) {
                std::fprintf(stderr, "%s: %s has range %g now, %g in the table\n",
                             cal->file.c_str(), input.c_str(), static_cast<double>(range),
                             static_cast<double>(it->second));
                ++differences;
            }
        }
        for (const auto& [input, range] : had) {
            if (chosen.count(input) == 0) {
                std::fprintf(stderr, "%s: %s is in the table but stays float now\n",
                             cal->file.c_str(), input.c_str());
                ++differences;
            }
        }
        std::fprintf(stderr, "%s: %zu int8 convolutions, %zu in the table\n", cal->file.c_str(),
                     chosen.size(), had.size());
    }
    if (differences > 0) {
        std::fprintf(stderr,
                     "quorvane_calibrate_int8: %d differences from %s: make it again (see "
                     "pose/int8_calibration.h)\n",
                     differences, quorvane::pose::path_to_utf8(path).c_str());
        return 1;
    }
    return 0;
}

// The instruction set the table in `path` names (kIsaLine); empty when it names none.
std::string table_isa(const std::filesystem::path& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kIsaLine, 0) == 0) {
            return line.substr(kIsaLine.size());
        }
    }
    return {};
}

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!quorvane::pose::int8_takes_signed_inputs()) {
        std::fprintf(stderr,
                     "quorvane_calibrate_int8: int8 calibration needs VNNI (AVX2 VNNI or AVX-512 "
                     "VNNI), which this CPU (or ONEDNN_MAX_CPU_ISA) does not offer\n");
        return 3;
    }
    if (!o.check.empty()) {
        const std::string made_with = table_isa(o.check);
        const std::string_view isa = quorvane::pose::onednn_isa_name();
        if (made_with != isa) {
            std::fprintf(
                stderr,
                "quorvane_calibrate_int8: %s was made with %s, this run has %.*s, which "
                "may choose otherwise: not compared\n",
                quorvane::pose::path_to_utf8(o.check).c_str(),
                made_with.empty() ? "an instruction set it does not name" : made_with.c_str(),
                static_cast<int>(isa.size()), isa.data());
            return 3;
        }
    }
    try {
        namespace qp = quorvane::pose;
        Calibration detector;
        detector.file = qp::kDetectorModelFile;
        detector.sha256 = qp::kDetectorModelSha256;
        detector.model = load(o, detector);
        std::vector<Calibration> landmarks;
        for (const std::string& name : o.landmark_models) {
            const qp::LandmarkModelFile lm =
                qp::landmark_model_file(*qp::parse_landmark_model(name));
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
        const qp::LandmarkModelFile full = qp::landmark_model_file(qp::LandmarkModel::kFull);
        const auto with_full =
            std::find_if(landmarks.begin(), landmarks.end(),
                         [&](const Calibration& c) { return c.file == full.file; });
        if (with_full == landmarks.end()) {
            Calibration c;
            c.file = full.file;
            c.sha256 = full.sha256;
            c.outputs = qp::landmark_outputs_used();
            c.model = load(o, c);
            feed(o, detector, c, true);
        }
        const Calibration* feeds_detector = with_full == landmarks.end() ? nullptr : &*with_full;
        for (Calibration& c : landmarks) {
            feed(o, detector, c, &c == feeds_detector);
        }
        Chosen all;
        all.emplace_back(&detector, choose(o, detector));
        for (Calibration& c : landmarks) {
            all.emplace_back(&c, choose(o, c));
        }
        if (!o.check.empty()) {
            return check_table(o.check, all);
        }
        std::FILE* f = o.out.empty() ? stdout : std::fopen(qp::path_to_utf8(o.out).c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "quorvane_calibrate_int8: cannot write %s\n",
                         qp::path_to_utf8(o.out).c_str());
            return 1;
        }
        write_table(f, o, all);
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
