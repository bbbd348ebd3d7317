#pragma once

#include <cstddef>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "pose/onednn_network.h"

// What a built network runs: its steps in order, each reading and writing buffers of the
// activation arena (numbered as the liveness plan numbered them), and the constants they use.
namespace quorvane::pose::onednn {

struct Pads {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool any() const { return top || left || bottom || right; }
};

// Argument of a step: a oneDNN argument id bound to an arena buffer or a constant memory.
struct Arg {
    int id = 0;
    dnnl::memory::desc desc;
    int buffer = -1;    // arena buffer, or
    int constant = -1;  // index into Program::constants
};

enum class StepKind { kPrimitive, kCopyPad, kConcat, kDepthToSpace, kDepthwise };

struct Step {
    StepKind kind = StepKind::kPrimitive;
    dnnl::primitive primitive;
    std::vector<Arg> args;
    std::unordered_map<int, dnnl::memory> bound;  // filled once the arena exists
    // Plain data movement (sizes in floats), run by kernels.h.
    int src = -1, dst = -1;
    std::vector<int> srcs;
    std::vector<int> in_shape, out_shape;
    Pads pads;
    int block = 0;                   // depth-to-space block; for a PAD, the channels before
    std::vector<std::size_t> chunk;  // concatenation: floats per outer index for each input
    std::size_t outer = 0;
    // The hand-written depthwise convolution (depthwise_kernel.h): its filter, bias, window
    // and the clamp of its activation.
    std::vector<float> weights, bias;
    int kernel = 0, stride = 1;
    float low = 0, high = 0;
    // A dense convolution's input (or the quantization of one) that a run's observer is shown
    // before the step runs: its tensor's name, buffer and float count; -1: none.
    std::string observed;
    int observed_buffer = -1;
    std::size_t observed_count = 0;
};

struct ProgramOutput {
    std::string name;
    std::vector<int> shape;
    int buffer;
};

struct Program {
    std::vector<dnnl::memory> constants;
    std::vector<Step> steps;
    std::vector<PrimitiveInfo> infos;  // one per computing step (primitive or kDepthwise)
    std::vector<std::size_t> offsets;  // each buffer's offset in the arena, in bytes
    std::size_t arena_bytes = 0;
    int input_buffer = -1;
    std::vector<int> input_shape;
    std::vector<ProgramOutput> outputs;
};

// A program's buffers in an arena that starts at `base`.
struct ArenaView {
    float* base = nullptr;
    const std::vector<std::size_t>* offsets = nullptr;

    float* at(int buffer) const {
        return base + (*offsets)[static_cast<std::size_t>(buffer)] / sizeof(float);
    }
};

}  // namespace quorvane::pose::onednn
