#pragma once

#include <cstddef>
#include <cstdint>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <vector>

#include "pose/onednn/liveness.h"
#include "pose/onednn/program.h"
#include "pose/quantization.h"
#include "pose/tflite_graph.h"

// Lowers a pose model's graph to the program a network runs. The operators are taken in file
// order; each lowering checks its operator's shapes and constants, plans its output's buffer and
// appends its step. Shared here and in builder.cpp; the lowerings by kind in lower_conv.cpp
// (convolutions with their fused activations and ADDs), lower_primitives.cpp (the other
// operators that become one oneDNN primitive) and lower_data.cpp (the data movement: PAD,
// RESHAPE, CONCATENATION, DEPTH_TO_SPACE).
namespace quorvane::pose::onednn {

// The operators the network builds, by the schema's codes.
inline constexpr auto kAdd = tfl::BuiltinOperator_ADD;
inline constexpr auto kConcatenation = tfl::BuiltinOperator_CONCATENATION;
inline constexpr auto kConv2D = tfl::BuiltinOperator_CONV_2D;
inline constexpr auto kDepthwiseConv2D = tfl::BuiltinOperator_DEPTHWISE_CONV_2D;
inline constexpr auto kDepthToSpace = tfl::BuiltinOperator_DEPTH_TO_SPACE;
inline constexpr auto kLogistic = tfl::BuiltinOperator_LOGISTIC;
inline constexpr auto kMaxPool2D = tfl::BuiltinOperator_MAX_POOL_2D;
inline constexpr auto kReshape = tfl::BuiltinOperator_RESHAPE;
inline constexpr auto kResizeBilinear = tfl::BuiltinOperator_RESIZE_BILINEAR;
inline constexpr auto kPad = tfl::BuiltinOperator_PAD;

// The arenas of the real models take 3.7-9.3 MB (all outputs of the full model); a damaged file
// must not make us reserve more than this.
inline constexpr std::size_t kMaxArenaBytes = std::size_t{64} << 20;

// Output size of a window (kernel or pool) along one axis, TFLite's SAME or VALID.
int window_output(int in, int kernel, int stride, int dilation, bool same);
// TFLite's SAME padding along one axis, before and after together (the extra one goes after).
int same_pad_total(int in, int out, int kernel, int stride, int dilation);
// NHWC shape [N,H,W,C] as oneDNN's logical dims {N,C,H,W} in the nhwc format.
dnnl::memory::desc nhwc_desc(const std::vector<int>& s);
dnnl::memory::desc flat_desc(std::size_t count);
// `po` with TFLite's fused activation `a` appended.
dnnl::post_ops with_activation(dnnl::post_ops po, Activation a);

class Builder {
  public:
    // Constants are reordered into oneDNN's layouts on `stream`. Throws ModelError through
    // `label` for anything the network cannot run.
    // `own_kernels` lets the depthwise convolutions run the hand-written kernel where it is
    // the faster (depthwise_kernel.h); `quantization` says which convolutions run in int8.
    Builder(Graph& graph, std::string label, const dnnl::engine& engine, dnnl::stream& stream,
            bool own_kernels = false, NetworkQuantization quantization = {});

    // Builds the program for the graph's outputs; the graph's float constants are freed as
    // they are taken. Call once.
    Program build();

  private:
    // A PAD folded into the convolution that reads it: its input and its padding.
    struct PendingPad {
        bool active = false;
        int source = -1;
        Pads pads;
    };

    // A convolution's shapes, checked: its source tensor (before a folded PAD), kernel, channels,
    // output and padding (a folded PAD's and SAME's together).
    struct ConvGeometry {
        int src = -1;
        int kh = 0, kw = 0, cin = 0, cout = 0;
        std::vector<int> out;
        Pads pads;
    };
    // A convolution's post-ops: its activation, then the ADD it computes (when it can) and that
    // ADD's activation; the tensor it writes, and what the primitive is called.
    struct ConvPostOps {
        int add = -1;    // the fused ADD operator, or -1
        int other = -1;  // that ADD's other operand
        dnnl::post_ops ops;
        std::string what;
        int result = -1;
    };

    [[noreturn]] void fail(const std::string& what) const;
    GraphTensor& tensor(int t) { return g.tensors[static_cast<std::size_t>(t)]; }
    std::string where(const GraphOp& op, int k) const;
    std::size_t count(const std::vector<int>& shape) const { return element_count(shape, label); }

    // --- buffers: tensor t's bytes in the arena
    int define(int t);  // output tensor `t` of a step, in a new buffer
    int buffer_of(int t) const { return values[static_cast<std::size_t>(t)]; }
    void read_done(int t) { plan.read_done(buffer_of(t)); }
    void pin_if_output(int t);  // a graph output's bytes must survive to the end of the run
    bool is_pending_pad(int t) const { return pending_pad[static_cast<std::size_t>(t)].active; }

    // --- checks and helpers shared by the operators
    int activation_input(const GraphOp& op, int k, std::size_t i, std::size_t rank);
    void expect_output(const GraphOp& op, int k, const std::vector<int>& shape);
    const GraphTensor& constant(const GraphOp& op, int k, std::size_t input, bool floats);
    void release(int t);  // frees a float constant once its last reader has taken it
    // A oneDNN memory holding `v` (in `user`'s layout) in the layout `want`.
    int add_constant(const dnnl::memory::desc& user, const std::vector<float>& v,
                     const dnnl::memory::desc& want);
    int add_constant(const dnnl::memory::desc& user, const void* data,
                     const dnnl::memory::desc& want);
    void add_primitive(const std::string& what, const dnnl::primitive& p,
                       const dnnl::primitive_desc_base& pd, std::vector<Arg> args,
                       std::uint64_t macs = 0, std::string kind = {});

    // --- the operators (lower_*.cpp)
    int fusable_add(int conv_out, int& other);
    ConvGeometry conv_geometry(const GraphOp& op, int k, bool depthwise);
    ConvPostOps conv_post_ops(const GraphOp& op, int k, const std::vector<int>& out);
    void add_conv(const GraphOp& op, int k, bool depthwise);
    // The convolution as an int8 primitive reading its input quantized with `range`
    // (quantization.h); false (and nothing added) where its input has no calibrated range.
    bool add_int8_conv(const GraphOp& op, int k, const ConvGeometry& c);
    // Whether tensor t holds no negative value: the output of a ReLU (or ReLU6), a LOGISTIC,
    // or of data movement and max pooling over such tensors.
    bool non_negative(int t) const { return non_negative_[static_cast<std::size_t>(t)]; }
    void find_non_negative();
    // Whether tensor t is a graph output or reaches one through RESHAPE and CONCATENATION
    // only: a value the engine decodes.
    bool decoded(int t) const { return decoded_[static_cast<std::size_t>(t)]; }
    void find_decoded();
    // The last step added reads tensor t (in buffer `buffer`) as a dense convolution's input:
    // what a run's observer sees (OnednnNetwork::run_observed).
    void observe_last_step(int t, int buffer);
    // The depthwise convolution on the hand-written kernel; false (and nothing added) where
    // that kernel does not take it.
    bool add_depthwise_kernel(const GraphOp& op, int k, const ConvGeometry& c);
    // The 3x3 depthwise convolution that alone reads this 1x1 convolution's output, computed
    // as its post-op (oneDNN's append_dw: stride 1, SAME padding); -1 where there is none.
    int fusable_depthwise(const GraphOp& op, const ConvGeometry& c);
    // The 1x1 convolution and that depthwise one as one primitive; false (and nothing added)
    // where oneDNN has no JIT implementation for the pair (it takes it only where the 1x1's
    // output outgrows the cache).
    bool add_conv_with_depthwise(const GraphOp& op, int k, const ConvGeometry& c, int dw_k);
    void add_max_pool(const GraphOp& op, int k);
    void add_add(const GraphOp& op, int k);
    void add_logistic(const GraphOp& op, int k);
    void add_resize(const GraphOp& op, int k);
    void add_pad(const GraphOp& op, int k);
    void add_reshape(const GraphOp& op, int k);
    void add_concat(const GraphOp& op, int k);
    void add_depth_to_space(const GraphOp& op, int k);

    std::string label;
    Graph& g;
    const dnnl::engine& engine;
    dnnl::stream& stream;
    LivenessPlan plan{kMaxArenaBytes};
    std::vector<int> values;     // each tensor's buffer; -1 before it is computed
    std::vector<int> consumers;  // operator inputs reading each tensor; a constant's falls as
                                 // its readers take it
    std::vector<bool> fused;     // ADD operators computed by a convolution's post-ops
    std::vector<PendingPad> pending_pad;
    std::vector<int> output_tensors;
    Program program;
    std::string kernel_isa;  // the hand-written kernels' instruction set; empty: not used
    NetworkQuantization quantization;
    std::vector<bool> non_negative_;
    std::vector<bool> decoded_;
};

}  // namespace quorvane::pose::onednn
