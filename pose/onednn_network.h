#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "pose/quantization.h"

// A pose model's graph (as read by tflite_graph.h) run on oneDNN primitives.
//
// Every activation stays in TFLite's own NHWC layout, so the input goes in and the outputs come
// out without a layout change. Each convolution (depthwise ones through groups) carries its
// activation and, where the graph allows, the following ADD and that ADD's activation as
// post-ops; a 1x1 convolution read only by a 3x3 depthwise one carries that one too where
// oneDNN has a JIT implementation for the pair. Where oneDNN runs 256-bit vectors the
// depthwise convolutions run our own kernel instead (onednn/depthwise_kernel.h). All activations
// live in one arena: a tensor's bytes are reused once its last reader has run. The networks of a
// process share that arena (the largest one's size), taking turns: a run of one waits for a run of
// another to end. A network built for one thread (the default) computes on the calling thread only;
// one built for more runs its primitives on the calling thread and a pool of its own workers
// (inference_thread_pool.h), given to oneDNN's thread-pool run-time through the network's stream.
namespace quorvane::pose {

struct Graph;

// One primitive of a built network: what it computes and the implementation oneDNN chose
// for it (its name, e.g. "brg_conv_fwd:avx512_core" or "ref:any").
struct PrimitiveInfo {
    std::string what;  // e.g. "CONV_2D (operator 12) + ADD (operator 13)"
    std::string implementation;
    std::uint64_t multiply_accumulates = 0;  // per run (convolutions; 0 for the others)
    // What kind of layer it is, for grouping times: "convolution 1x1", "depthwise 5x5", ...,
    // "quantize" (an int8 convolution's input made 8-bit), or the primitive's kind for the
    // others ("pooling", "binary", "eltwise", "resampling").
    std::string kind;
    // A dense (not depthwise) convolution's input tensor by its name in the model file, the
    // name its calibrated range goes by (quantization.h); empty for the other steps.
    std::string input;
    bool int8 = false;  // an int8 convolution (or its input's quantization)
    // A convolution whose output is one the engine decodes (a graph output, or reshaped or
    // concatenated into one): it always stays float.
    bool decoded = false;
};

// The wall time of each step of one run, in milliseconds.
struct RunTimes {
    std::vector<double> primitive_ms;  // one per primitives() entry, in order
    double data_movement_ms = 0;       // the hand-written steps (PAD, CONCATENATION, ...)
};

// The most inference threads a network takes.
inline constexpr int kMaxInferenceThreads = 64;

class OnednnNetwork {
  public:
    // Builds the network for `graph`'s outputs. Checks every operator's shapes and constants as
    // it goes; throws ModelError (tflite_model.h) through `label` for anything it cannot run.
    // The graph's constants are moved out of it. `threads` (1 to kMaxInferenceThreads) counts
    // the calling thread: more than 1 starts threads - 1 workers for this network.
    // `quantization` says which convolutions run in int8 (their float weights are dropped once
    // quantized); by default all stay float32.
    OnednnNetwork(Graph& graph, const std::string& label, int threads = 1,
                  const NetworkQuantization& quantization = {});
    ~OnednnNetwork();
    OnednnNetwork(const OnednnNetwork&) = delete;
    OnednnNetwork& operator=(const OnednnNetwork&) = delete;

    // Runs on one H x W CV_32FC3 image (the model's input) and returns each graph output by its
    // tensor name, as a contiguous CV_32F Mat with the TFLite shape (see run_model()). Not
    // thread-safe: one caller at a time (runs of different networks take turns by themselves).
    std::map<std::string, cv::Mat> run(const cv::Mat& input_hwc);
    // The same run, each step timed on its own (for benchmarks: the clock costs a little).
    std::map<std::string, cv::Mat> run_timed(const cv::Mat& input_hwc, RunTimes& times);
    // From now on every run shows `observer` each dense convolution's float input just before
    // the convolution reads it (PrimitiveInfo::input names it): what calibration measures. An
    // empty function shows nothing (the default).
    using InputObserver =
        std::function<void(const std::string& tensor, const float* values, std::size_t count)>;
    void set_input_observer(InputObserver observer);

    const std::vector<PrimitiveInfo>& primitives() const;
    int threads() const;
    std::size_t arena_bytes() const;  // this network's part of the shared activation arena
    // Multiply-accumulates of one run: what the outputs kept at load time need.
    std::uint64_t multiply_accumulates() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether oneDNN's int8 convolutions take a signed 8-bit input at full precision here: with
// VNNI (AVX2 or AVX-512). Without, oneDNN halves the weights' steps for a signed input (so
// that its 16-bit sums cannot overflow), which moved the full model's landmarks by up to 3.2 %
// of the diagonal against 2.0 % without those layers; the networks then keep convolutions with
// a signed input in float (ONEDNN_MAX_CPU_ISA counts).
bool int8_takes_signed_inputs();

// The instruction set oneDNN's kernels use here (after ONEDNN_MAX_CPU_ISA), as that variable
// names it: "AVX2", "AVX2_VNNI", "AVX512_CORE_VNNI", ...; "other" for a set this list lacks.
std::string_view onednn_isa_name();

// True for the names of oneDNN's JIT-generated implementations ("jit:...", "jit_dw:...",
// "brg_conv_fwd:...", "brdgmm_dw:..."), false for reference, GEMM-based and plain C++ ones.
bool is_jit_implementation(std::string_view name);

}  // namespace quorvane::pose
