// The oneDNN network of both pose models: every primitive runs a JIT implementation (a fallback
// to a reference or GEMM implementation costs tens of milliseconds per frame), the ADDs are
// fused into their convolutions, and the activations share one arena.
#include "pose/onednn_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "pose/blazepose_detector.h"
#include "pose/int8_calibration.h"
#include "pose/model_files.h"
#include "pose/tflite_graph.h"
#include "pose/tflite_model.h"
#include "reference_executor.h"
#include "require_model.h"

namespace quorvane::pose::testing {
namespace {

TEST(OnednnNetwork, TellsJitImplementationsFromTheOthers) {
    struct Case {
        const char* name;
        bool jit;
    };
    const Case cases[] = {
        {"brg_conv_fwd:avx512_core", true},
        {"jit_1x1:avx2", true},
        {"jit_dw:avx512_core", true},
        {"jit:uni", true},
        {"brdgmm_dw:avx2", true},
        {"ref:any", false},
        {"gemm:jit", false},
        {"ref_fused:any", false},
        {"simple:any", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_jit_implementation(c.name), c.jit) << c.name;
    }
}

struct ModelCase {
    std::string_view file;
    std::vector<std::string> outputs;  // empty: all of them
    int min_fused_adds;                // ADDs computed as a convolution's post-op
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.file << (c.outputs.empty() ? " (all outputs)" : " (the outputs the pipeline reads)");
}

class OnednnModels : public ::testing::TestWithParam<ModelCase> {};

void more_threads_give_the_same_outputs(const ModelCase& c, Precision precision);

// The inputs the table names for a model file: those of the convolutions its int8 network runs
// in int8.
std::set<std::string> int8_entries(std::string_view file) {
    std::set<std::string> inputs;
    for (const Int8CalibrationEntry& e : int8_calibration_table()) {
        if (e.model_sha256 == model_file_sha256(file)) {
            inputs.emplace(e.input);
        }
    }
    return inputs;
}

// On one thread (the default) and on several: oneDNN picks its kernels for the thread count.
// In float and in int8, where every convolution the calibration table names (and the
// quantization of its input) must be JIT too, and the table must name real convolutions.
TEST_P(OnednnModels, EveryPrimitiveIsJitCompiled) {
#if !defined(__x86_64__) && !defined(_M_X64)
    GTEST_SKIP() << "oneDNN's JIT implementations are x86-64 only";
#endif
    const ModelCase& c = GetParam();
    for (const Precision precision : {Precision::kFloat, Precision::kInt8}) {
        for (const int threads : {1, 2, 4}) {
            const LoadedModel m =
                load_tflite_model(require_model(c.file), {}, c.outputs, threads,
                                  network_quantization(precision, model_file_sha256(c.file)));
            ASSERT_TRUE(m.network);
            EXPECT_EQ(m.network->threads(), threads);
            const auto& prims = m.network->primitives();
            ASSERT_FALSE(prims.empty());
            int fused = 0;
            int own = 0;
            std::size_t int8_convolutions = 0;
            std::set<std::string> int8_inputs;
            for (const PrimitiveInfo& p : prims) {
                if (p.int8 && p.kind.rfind("convolution", 0) == 0) {
                    ++int8_convolutions;
                    int8_inputs.insert(p.input);
                }
                // Our own depthwise kernel, compiled ahead of time: with 256-bit vectors only.
                if (p.implementation.rfind("quorvane_dw:", 0) == 0) {
                    EXPECT_EQ(p.implementation, "quorvane_dw:avx2") << p.what;
                    EXPECT_TRUE(p.kind == "depthwise 3x3" || p.kind == "depthwise 5x5") << p.what;
                    ++own;
                    continue;
                }
                EXPECT_TRUE(is_jit_implementation(p.implementation))
                    << p.what << " runs " << p.implementation << " on " << threads << " thread(s)";
                fused += p.what.find("+ ADD") != std::string::npos;
            }
            EXPECT_GE(fused, c.min_fused_adds);
            if (precision == Precision::kFloat) {
                EXPECT_EQ(int8_convolutions, 0u);
            } else {
                // The table names the convolutions of the outputs the pipeline reads; all outputs
                // take the same ones.
                EXPECT_GT(int8_convolutions, 0u)
                    << "the calibration table has nothing for " << c.file;
                const std::set<std::string> entries = int8_entries(c.file);
                if (int8_takes_signed_inputs()) {
                    EXPECT_EQ(int8_inputs, entries);
                } else {
                    // Those with a signed input stay float.
                    EXPECT_TRUE(std::includes(entries.begin(), entries.end(), int8_inputs.begin(),
                                              int8_inputs.end()));
                }
            }
            std::printf(
                "%s, %s, on %d thread(s): %zu primitives (%d of them our own kernel, %zu int8 "
                "convolutions), %d ADDs fused, arena %.2f MB\n",
                std::string(c.file).c_str(), std::string(precision_name(precision)).c_str(),
                threads, prims.size(), own, int8_convolutions, fused,
                static_cast<double>(m.network->arena_bytes()) / (1 << 20));
        }
    }
}

// A network on several threads computes what the one on the calling thread does, run after run
// (a batch that ended before all its parts had run would show as a difference), in float and
// in int8 (whose integer sums do not depend on how the work is split).
TEST_P(OnednnModels, MoreThreadsGiveTheSameOutputs) {
    const ModelCase& c = GetParam();
    for (const Precision precision : {Precision::kFloat, Precision::kInt8}) {
        SCOPED_TRACE(std::string(precision_name(precision)));
        more_threads_give_the_same_outputs(c, precision);
    }
}

void more_threads_give_the_same_outputs(const ModelCase& c, Precision precision) {
    const NetworkQuantization q = network_quantization(precision, model_file_sha256(c.file));
    LoadedModel one = load_tflite_model(require_model(c.file), {}, c.outputs, 1, q);
    LoadedModel four = load_tflite_model(require_model(c.file), {}, c.outputs, 4, q);
    const std::vector<int>& s = one.input.shape;
    cv::Mat in(s[1], s[2], CV_32FC3);
    cv::RNG rng(14);
    rng.fill(in, cv::RNG::UNIFORM, 0.0, 1.0);
    const auto want = run_model(one, in);
    for (int run = 0; run < 3; ++run) {
        const auto got = run_model(four, in);
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [name, w] : want) {
            const cv::Mat& g = got.at(name);
            ASSERT_EQ(g.total(), w.total()) << name;
            const double largest = cv::norm(w, cv::NORM_INF);
            const double worst = cv::norm(g, w, cv::NORM_INF);
            if (run == 0) {
                std::printf(
                    "%s %s, %s: 4 threads differ from 1 by at most %.3g (largest value "
                    "%.4g)\n",
                    std::string(c.file).c_str(), name.c_str(),
                    std::string(precision_name(precision)).c_str(), worst, largest);
            }
            EXPECT_LE(worst, 1e-5 * (1.0 + largest)) << name << ", run " << run;
        }
    }
}

// The networks of a process share one activation arena. A run must not depend on what another
// network left there, and a network loaded later with a larger arena moves it: the first
// network's next run must follow.
TEST(OnednnNetwork, NetworksTakeTurnsOnTheSharedArena) {
    cv::RNG rng(5);
    const auto input = [&rng](const LoadedModel& m) {
        cv::Mat in(m.input.shape[1], m.input.shape[2], CV_32FC3);
        rng.fill(in, cv::RNG::UNIFORM, 0.0, 1.0);
        return in;
    };
    const auto same = [](const std::map<std::string, cv::Mat>& a,
                         const std::map<std::string, cv::Mat>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (const auto& [name, m] : a) {
            if (cv::norm(m, b.at(name), cv::NORM_INF) != 0.0) {
                return false;
            }
        }
        return true;
    };
    LoadedModel small = load_tflite_model(require_model(kDetectorModelFile));
    const cv::Mat small_in = input(small);
    const auto small_alone = run_model(small, small_in);

    // All outputs, so the landmark model's arena is the larger one.
    LoadedModel large = load_tflite_model(require_model(kLandmarkModelFile));
    ASSERT_GT(large.network->arena_bytes(), small.network->arena_bytes());
    const cv::Mat large_in = input(large);
    const auto large_first = run_model(large, large_in);
    EXPECT_TRUE(same(run_model(small, small_in), small_alone));
    EXPECT_TRUE(same(run_model(large, large_in), large_first));

    // Two threads running the two networks at once, a few times over.
    std::atomic<int> differed{0};
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) {
            if (!same(run_model(large, large_in), large_first)) {
                differed.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 5; ++i) {
        if (!same(run_model(small, small_in), small_alone)) {
            differed.fetch_add(1);
        }
    }
    other.join();
    EXPECT_EQ(differed.load(), 0);
}

TEST(OnednnNetwork, ThreadCountOutsideItsRangeIsAModelError) {
    for (const int threads : {0, -1, kMaxInferenceThreads + 1}) {
        try {
            load_tflite_model(require_model(kDetectorModelFile), {}, {}, threads);
            ADD_FAILURE() << threads << " threads were accepted";
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find("inference threads"), std::string::npos)
                << e.what();
        }
    }
}

// A timed run computes what an untimed one does and times every primitive once; each
// convolution says its kind and kernel, and the kinds' multiply-accumulates add up to the
// network's.
TEST_P(OnednnModels, TimedRunsGiveTheSameOutputsAndEveryPrimitivesTime) {
    const ModelCase& c = GetParam();
    LoadedModel m = load_tflite_model(require_model(c.file), {}, c.outputs);
    const std::vector<int>& s = m.input.shape;
    cv::Mat in(s[1], s[2], CV_32FC3);
    cv::RNG rng(3);
    rng.fill(in, cv::RNG::UNIFORM, 0.0, 1.0);
    const auto want = run_model(m, in);
    RunTimes times;
    times.primitive_ms.assign(3, -1.0);  // a previous run's figures are replaced
    const auto got = m.network->run_timed(in, times);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, w] : want) {
        EXPECT_EQ(cv::norm(got.at(name), w, cv::NORM_INF), 0.0) << name;
    }
    const auto& prims = m.network->primitives();
    ASSERT_EQ(times.primitive_ms.size(), prims.size());
    std::map<std::string, std::uint64_t> by_kind;
    double total_ms = 0;
    for (std::size_t i = 0; i < prims.size(); ++i) {
        EXPECT_GE(times.primitive_ms[i], 0.0) << prims[i].what;
        total_ms += times.primitive_ms[i];
        by_kind[prims[i].kind] += prims[i].multiply_accumulates;
        const bool conv = prims[i].what.find("CONV_2D") != std::string::npos;
        const bool dw = prims[i].what.rfind("DEPTHWISE_CONV_2D", 0) == 0;
        EXPECT_EQ(prims[i].kind.rfind(dw ? "depthwise " : "convolution ", 0) == 0, conv)
            << prims[i].what << " is called " << prims[i].kind;
        EXPECT_EQ(prims[i].multiply_accumulates > 0, conv) << prims[i].what;
    }
    EXPECT_GT(total_ms, 0.0);
    std::uint64_t sum = 0;
    for (const auto& [kind, macs] : by_kind) {
        sum += macs;
    }
    EXPECT_EQ(sum, m.network->multiply_accumulates());
    EXPECT_GT(by_kind["convolution 1x1"], m.network->multiply_accumulates() / 2);
    if (c.file != kDetectorModelFile) {
        EXPECT_GT(by_kind["depthwise 5x5"], 0u) << "the landmark models have 5x5 layers";
    }
}

// The arena holds only what is alive at once: far less than every activation side by side.
TEST_P(OnednnModels, ActivationsShareOneArena) {
    const ModelCase& c = GetParam();
    Graph g = read_tflite_graph(read_bytes(require_model(c.file).string()), "model");
    std::size_t all = 0;
    for (const GraphOp& op : g.ops) {
        all += element_count(g.tensors[static_cast<std::size_t>(op.outputs[0])].shape, "model") *
               sizeof(float);
    }
    const LoadedModel m = load_tflite_model(require_model(c.file), {}, c.outputs);
    EXPECT_LT(m.network->arena_bytes() * 4, all)
        << m.network->arena_bytes() << " bytes of arena for " << all << " bytes of activations";
}

INSTANTIATE_TEST_SUITE_P(
    Models, OnednnModels,
    ::testing::Values(ModelCase{kDetectorModelFile, {}, 10},
                      ModelCase{kLandmarkModelFile, landmark_outputs_used(), 10},
                      ModelCase{kLandmarkModelFile, {}, 10},
                      ModelCase{kLandmarkLiteModelFile, landmark_outputs_used(), 10},
                      ModelCase{kLandmarkHeavyModelFile, landmark_outputs_used(), 10}),
    [](const auto& info) {
        std::string name =
            std::string(info.param.file) + (info.param.outputs.empty() ? "" : "_used");
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

}  // namespace
}  // namespace quorvane::pose::testing
