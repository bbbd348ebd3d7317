#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "pose/onednn/builder.h"
#include "pose/onednn/depthwise_kernel.h"
#include "pose/onednn/threading.h"
#include "pose/quantization.h"

namespace quorvane::pose::onednn {

using dnnl::memory;
using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

// The ADD that may be computed as this convolution's post-op: the convolution's output is
// read by that ADD alone, and the ADD's other operand exists already.
int Builder::fusable_add(int conv_out, int& other) {
    if (consumers[static_cast<std::size_t>(conv_out)] != 1) {
        return -1;
    }
    for (int j = 0; j < static_cast<int>(g.ops.size()); ++j) {
        const GraphOp& c = g.ops[static_cast<std::size_t>(j)];
        if (std::find(c.inputs.begin(), c.inputs.end(), conv_out) == c.inputs.end()) {
            continue;
        }
        if (c.code != kAdd || c.inputs.size() != 2 || fused[static_cast<std::size_t>(j)]) {
            return -1;
        }
        other = c.inputs[0] == conv_out ? c.inputs[1] : c.inputs[0];
        if (other < 0 || other == conv_out || tensor(other).is_constant || buffer_of(other) < 0 ||
            tensor(other).shape != tensor(conv_out).shape ||
            tensor(c.outputs[0]).shape != tensor(conv_out).shape ||
            tensor(c.outputs[0]).is_constant) {
            return -1;
        }
        return j;
    }
    return -1;
}

Builder::ConvGeometry Builder::conv_geometry(const GraphOp& op, int k, bool depthwise) {
    ConvGeometry c;
    const int t_in = activation_input(op, k, 0, 4);
    c.src = t_in;
    Pads extra;
    const std::vector<int> in = tensor(t_in).shape;  // includes any folded PAD
    if (pending_pad[static_cast<std::size_t>(t_in)].active) {
        extra = pending_pad[static_cast<std::size_t>(t_in)].pads;
        c.src = pending_pad[static_cast<std::size_t>(t_in)].source;
    }
    const GraphTensor& w = constant(op, k, 1, true);
    if (w.shape.size() != 4) {
        fail(where(op, k) + ": weights must be 4-D, got " + shape_text(w.shape));
    }
    c.kh = w.shape[1];
    c.kw = w.shape[2];
    c.cin = in[3];
    c.cout = depthwise ? w.shape[3] : w.shape[0];
    if (depthwise
            ? (w.shape[0] != 1 || static_cast<std::int64_t>(c.cin) * op.depth_multiplier != c.cout)
            : w.shape[3] != c.cin) {
        fail(where(op, k) + ": weights " + shape_text(w.shape) + " do not fit the input " +
             shape_text(in));
    }
    c.out = {in[0], window_output(in[1], c.kh, op.stride_h, op.dilation_h, op.same_padding),
             window_output(in[2], c.kw, op.stride_w, op.dilation_w, op.same_padding), c.cout};
    if (c.out[1] <= 0 || c.out[2] <= 0) {
        fail(where(op, k) + ": the kernel is larger than the input");
    }
    expect_output(op, k, c.out);
    c.pads = extra;
    if (op.same_padding) {
        const int th = same_pad_total(in[1], c.out[1], c.kh, op.stride_h, op.dilation_h);
        const int tw = same_pad_total(in[2], c.out[2], c.kw, op.stride_w, op.dilation_w);
        c.pads.top += th / 2;
        c.pads.bottom += th - th / 2;
        c.pads.left += tw / 2;
        c.pads.right += tw - tw / 2;
    }
    return c;
}

Builder::ConvPostOps Builder::conv_post_ops(const GraphOp& op, int k, const std::vector<int>& out) {
    ConvPostOps p;
    p.add = fusable_add(op.outputs[0], p.other);
    p.ops = with_activation(dnnl::post_ops(), op.activation);
    p.what = where(op, k);
    p.result = op.outputs[0];
    if (p.add >= 0) {
        const GraphOp& a = g.ops[static_cast<std::size_t>(p.add)];
        p.ops.append_binary(dnnl::algorithm::binary_add, nhwc_desc(out));
        p.ops = with_activation(p.ops, a.activation);
        p.what += " + " + where(a, p.add);
        p.result = a.outputs[0];
    }
    return p;
}

bool Builder::add_depthwise_kernel(const GraphOp& op, int k, const ConvGeometry& c) {
    int other = -1;
    if (kernel_isa.empty() || c.kh != c.kw || op.stride_h != op.stride_w ||
        op.dilation_h != op.dilation_w ||
        !depthwise_kernel_fits(c.cout, c.kh, op.stride_h, op.depth_multiplier, op.dilation_h) ||
        fusable_add(op.outputs[0], other) >= 0) {
        return false;
    }
    const GraphTensor& w = tensor(op.inputs[1]);
    const int bias_t = op.inputs.size() > 2 ? op.inputs[2] : -1;
    Step s;
    s.kind = StepKind::kDepthwise;
    s.src = buffer_of(c.src);
    s.in_shape = tensor(c.src).shape;
    s.out_shape = c.out;
    s.pads = c.pads;
    s.kernel = c.kh;
    s.stride = op.stride_h;
    s.weights = w.values;  // [1, kh, kw, C]: the kernel's order
    if (bias_t >= 0) {
        const GraphTensor& b = constant(op, k, 2, true);
        if (b.values.size() != static_cast<std::size_t>(c.cout)) {
            fail(where(op, k) + ": bias " + b.name + " has " + std::to_string(b.values.size()) +
                 " values for " + std::to_string(c.cout) + " channels");
        }
        s.bias = b.values;
    } else {
        s.bias.assign(static_cast<std::size_t>(c.cout), 0.0f);
    }
    switch (op.activation) {
        case Activation::kNone:
            s.low = -std::numeric_limits<float>::infinity();
            s.high = std::numeric_limits<float>::infinity();
            break;
        case Activation::kRelu:
            s.low = 0;
            s.high = std::numeric_limits<float>::infinity();
            break;
        case Activation::kRelu6:
            s.low = 0;
            s.high = 6;
            break;
    }
    release(op.inputs[1]);
    if (bias_t >= 0) {
        release(bias_t);
    }
    s.dst = define(op.outputs[0]);
    const std::uint64_t macs = static_cast<std::uint64_t>(count(c.out)) * c.kh * c.kw;
    program.steps.push_back(std::move(s));
    program.infos.push_back({where(op, k),
                             "quorvane_dw:" + kernel_isa,
                             macs,
                             "depthwise " + std::to_string(c.kh) + "x" + std::to_string(c.kw),
                             {},
                             false});
    read_done(c.src);
    return true;
}

int Builder::fusable_depthwise(const GraphOp& op, const ConvGeometry& c) {
    const int out = op.outputs[0];
    if (c.kh != 1 || c.kw != 1 || op.stride_h != 1 || op.stride_w != 1 || c.pads.any() ||
        consumers[static_cast<std::size_t>(out)] != 1 || is_pending_pad(out) ||
        std::find(output_tensors.begin(), output_tensors.end(), out) != output_tensors.end()) {
        return -1;
    }
    for (int j = 0; j < static_cast<int>(g.ops.size()); ++j) {
        const GraphOp& d = g.ops[static_cast<std::size_t>(j)];
        if (d.inputs.empty() || d.inputs[0] != out) {
            continue;
        }
        int other = -1;
        const bool fits =
            d.code == kDepthwiseConv2D && !fused[static_cast<std::size_t>(j)] && d.same_padding &&
            d.stride_h == 1 && d.stride_w == 1 && d.dilation_h == 1 && d.dilation_w == 1 &&
            d.depth_multiplier == 1 && d.inputs.size() >= 2 && d.inputs[1] >= 0 &&
            tensor(d.inputs[1]).is_constant &&
            tensor(d.inputs[1]).shape == std::vector<int>{1, 3, 3, c.cout} &&
            tensor(d.outputs[0]).shape == c.out && fusable_add(d.outputs[0], other) < 0;
        return fits ? j : -1;
    }
    return -1;
}

bool Builder::add_conv_with_depthwise(const GraphOp& op, int k, const ConvGeometry& c, int dw_k) {
    const GraphOp& d = g.ops[static_cast<std::size_t>(dw_k)];
    const GraphTensor& w = tensor(op.inputs[1]);
    const GraphTensor& dw_w = constant(d, dw_k, 1, true);
    const int bias_t = op.inputs.size() > 2 ? op.inputs[2] : -1;
    const int dw_bias_t = d.inputs.size() > 2 ? d.inputs[2] : -1;
    const auto bias_values = [&](const GraphOp& o, int ok, int t) {
        if (t < 0) {
            return std::vector<float>(static_cast<std::size_t>(c.cout), 0.0f);
        }
        const GraphTensor& b = constant(o, ok, 2, true);
        if (b.values.size() != static_cast<std::size_t>(c.cout)) {
            fail(where(o, ok) + ": bias " + b.name + " has " + std::to_string(b.values.size()) +
                 " values for " + std::to_string(c.cout) + " channels");
        }
        return b.values;
    };
    const std::vector<float> bias = bias_values(op, k, bias_t);
    const std::vector<float> dw_bias = bias_values(d, dw_k, dw_bias_t);

    dnnl::post_ops po = with_activation(dnnl::post_ops(), op.activation);
    po.append_dw(dt::f32, dt::f32, dt::f32, 3, 1, 1);
    po = with_activation(po, d.activation);
    dnnl::primitive_attr attr;
    attr.set_post_ops(po);
    const memory::desc src_md = nhwc_desc(tensor(c.src).shape);
    const memory::desc dst_md = nhwc_desc(c.out);
    const memory::desc bias_md({c.cout}, dt::f32, tag::a);
    // Made for one thread, on a network of any: oneDNN pairs the two only where the 1x1's
    // output outgrows the cache of the threads it is made for, and a pair made for one thread
    // computes the same on every network, so that more threads keep giving the outputs of one.
    dnnl::convolution_forward::primitive_desc pd;
    dnnl::convolution_forward primitive;
    try {
        const Concurrency one(1);
        pd = dnnl::convolution_forward::primitive_desc(
            engine, dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, src_md,
            memory::desc({c.cout, c.cin, 1, 1}, dt::f32, tag::any), bias_md, dst_md, {1, 1}, {0, 0},
            {0, 0}, attr);
        if (is_jit_implementation(pd.impl_info_str())) {
            primitive = dnnl::convolution_forward(pd);
        }
    } catch (const dnnl::error&) {
        return false;  // no implementation takes the pair
    }
    // Where the 1x1's output fits the cache oneDNN offers only its reference pairing (the two
    // convolutions one after the other); those stay two primitives.
    if (!primitive || pd.dst_desc() != dst_md) {
        return false;
    }
    const int arg_dw_w = DNNL_ARG_ATTR_POST_OP_DW | DNNL_ARG_WEIGHTS;
    const int arg_dw_b = DNNL_ARG_ATTR_POST_OP_DW | DNNL_ARG_BIAS;
    const memory::desc dw_w_md = pd.query_md(dnnl::query::exec_arg_md, arg_dw_w);
    const memory::desc dw_b_md = pd.query_md(dnnl::query::exec_arg_md, arg_dw_b);
    const int w_c = add_constant(memory::desc({c.cout, c.cin, 1, 1}, dt::f32, tag::ohwi), w.values,
                                 pd.weights_desc());
    const int b_c = add_constant(bias_md, bias, pd.bias_desc());
    const int dw_w_c =
        add_constant(memory::desc({c.cout, 1, 1, 3, 3}, dt::f32, tag::hwigo), dw_w.values, dw_w_md);
    const int dw_b_c = add_constant(bias_md, dw_bias, dw_b_md);
    for (const int t : {op.inputs[1], bias_t, d.inputs[1], dw_bias_t}) {
        release(t);
    }
    fused[static_cast<std::size_t>(dw_k)] = true;
    std::vector<Arg> args;
    args.push_back({DNNL_ARG_SRC, src_md, buffer_of(c.src), -1});
    args.push_back({DNNL_ARG_WEIGHTS, pd.weights_desc(), -1, w_c});
    args.push_back({DNNL_ARG_BIAS, pd.bias_desc(), -1, b_c});
    args.push_back({arg_dw_w, dw_w_md, -1, dw_w_c});
    args.push_back({arg_dw_b, dw_b_md, -1, dw_b_c});
    args.push_back({DNNL_ARG_DST, dst_md, define(d.outputs[0]), -1});
    const std::uint64_t macs =
        static_cast<std::uint64_t>(count(c.out)) * (static_cast<std::uint64_t>(c.cin) + 9);
    add_primitive(where(op, k) + " + " + where(d, dw_k), primitive, pd, std::move(args), macs,
                  "convolution 1x1 + depthwise 3x3");
    observe_last_step(c.src, buffer_of(c.src));
    read_done(c.src);
    return true;
}

void Builder::add_conv(const GraphOp& op, int k, bool depthwise) {
    const ConvGeometry c = conv_geometry(op, k, depthwise);
    if (depthwise && add_depthwise_kernel(op, k, c)) {
        return;
    }
    if (!depthwise && add_int8_conv(op, k, c)) {
        return;
    }
    if (!depthwise) {
        const int dw_k = fusable_depthwise(op, c);
        if (dw_k >= 0 && add_conv_with_depthwise(op, k, c, dw_k)) {
            return;
        }
    }
    const GraphTensor& w = tensor(op.inputs[1]);

    // Weights in TFLite's layout: OHWI, or [1,H,W,C*m] for depthwise (groups of m).
    const int bias_t = op.inputs.size() > 2 ? op.inputs[2] : -1;
    memory::desc user_w =
        depthwise ? memory::desc({c.cin, op.depth_multiplier, 1, c.kh, c.kw}, dt::f32, tag::hwigo)
                  : memory::desc({c.cout, c.cin, c.kh, c.kw}, dt::f32, tag::ohwi);
    std::vector<float> zero_bias;
    if (bias_t >= 0) {
        const GraphTensor& b = constant(op, k, 2, true);
        if (b.values.size() != static_cast<std::size_t>(c.cout)) {
            fail(where(op, k) + ": bias " + b.name + " has " + std::to_string(b.values.size()) +
                 " values for " + std::to_string(c.cout) + " channels");
        }
    } else {
        zero_bias.assign(static_cast<std::size_t>(c.cout), 0.0f);
    }

    // Post-ops: the convolution's activation, then a following ADD and its activation.
    const ConvPostOps post = conv_post_ops(op, k, c.out);
    dnnl::primitive_attr attr;
    attr.set_post_ops(post.ops);

    const memory::desc src_md = nhwc_desc(tensor(c.src).shape);
    const memory::desc dst_md = nhwc_desc(c.out);
    const memory::desc w_any =
        depthwise ? memory::desc({c.cin, op.depth_multiplier, 1, c.kh, c.kw}, dt::f32, tag::any)
                  : memory::desc({c.cout, c.cin, c.kh, c.kw}, dt::f32, tag::any);
    const memory::desc bias_md({c.cout}, dt::f32, tag::a);
    dnnl::convolution_forward::primitive_desc pd(
        engine, dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, src_md,
        w_any, bias_md, dst_md, {op.stride_h, op.stride_w}, {op.dilation_h - 1, op.dilation_w - 1},
        {c.pads.top, c.pads.left}, {c.pads.bottom, c.pads.right}, attr);
    const int w_c = add_constant(user_w, w.values, pd.weights_desc());
    const int b_c =
        add_constant(bias_md, bias_t >= 0 ? tensor(bias_t).values : zero_bias, pd.bias_desc());
    release(op.inputs[1]);
    if (bias_t >= 0) {
        release(bias_t);
    }

    std::vector<Arg> args;
    args.push_back({DNNL_ARG_SRC, src_md, buffer_of(c.src), -1});
    args.push_back({DNNL_ARG_WEIGHTS, pd.weights_desc(), -1, w_c});
    args.push_back({DNNL_ARG_BIAS, pd.bias_desc(), -1, b_c});
    if (post.add >= 0) {
        const int index = op.activation == Activation::kNone ? 0 : 1;
        args.push_back({DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1, dst_md,
                        buffer_of(post.other), -1});
    }
    const int dst_b = define(post.result);
    args.push_back({DNNL_ARG_DST, dst_md, dst_b, -1});
    const std::uint64_t macs = static_cast<std::uint64_t>(count(c.out)) * c.kh * c.kw *
                               static_cast<std::uint64_t>(depthwise ? 1 : c.cin);
    const std::string kind = std::string(depthwise ? "depthwise " : "convolution ") +
                             std::to_string(c.kh) + "x" + std::to_string(c.kw);
    add_primitive(post.what, dnnl::convolution_forward(pd), pd, std::move(args), macs, kind);
    if (!depthwise) {
        observe_last_step(c.src, buffer_of(c.src));
        program.infos.back().decoded = decoded(post.result);
    }
    read_done(c.src);
    if (post.add >= 0) {
        fused[static_cast<std::size_t>(post.add)] = true;
        // The convolution's own output never exists; the ADD's reads are done here.
        read_done(post.other);
    }
}

bool Builder::add_int8_conv(const GraphOp& op, int k, const ConvGeometry& c) {
    if (quantization.precision != Precision::kInt8) {
        return false;
    }
    int other = -1;
    const int add = fusable_add(op.outputs[0], other);
    if (decoded(op.outputs[0]) ||
        (add >= 0 && decoded(g.ops[static_cast<std::size_t>(add)].outputs[0]))) {
        return false;  // what the engine decodes stays float
    }
    const GraphTensor& in = tensor(c.src);
    const auto found = quantization.input_ranges.find(in.name);
    if (found == quantization.input_ranges.end()) {
        return false;
    }
    const float range = found->second;
    if (!(range > 0) || !std::isfinite(range)) {
        fail(where(op, k) + ": the calibrated range " + std::to_string(range) + " of " + in.name +
             " is not a positive number");
    }
    const GraphTensor& w = tensor(op.inputs[1]);
    const int bias_t = op.inputs.size() > 2 ? op.inputs[2] : -1;
    std::vector<float> bias(static_cast<std::size_t>(c.cout), 0.0f);
    if (bias_t >= 0) {
        const GraphTensor& b = constant(op, k, 2, true);
        if (b.values.size() != static_cast<std::size_t>(c.cout)) {
            fail(where(op, k) + ": bias " + b.name + " has " + std::to_string(b.values.size()) +
                 " values for " + std::to_string(c.cout) + " channels");
        }
        bias = b.values;
    }
    QuantizedWeights qw;
    try {
        qw = quantize_per_channel(w.values, c.cout);
    } catch (const std::invalid_argument& e) {
        fail(where(op, k) + ": weights " + w.name + ": " + e.what());
    }

    // The input made 8-bit: unsigned where it cannot be negative (a finer step, and no
    // compensation for a signed source), signed otherwise; values beyond the range saturate.
    const bool unsigned_src = non_negative(c.src);
    if (!unsigned_src && !int8_takes_signed_inputs()) {
        return false;
    }
    const dt src_dt = unsigned_src ? dt::u8 : dt::s8;
    const float src_scale = activation_scale(range, unsigned_src);
    const std::vector<int>& s = in.shape;
    const memory::desc f32_md = nhwc_desc(s);
    const memory::desc q_md({s[0], s[3], s[1], s[2]}, src_dt, tag::nhwc);
    const memory::desc scale_md({1}, dt::f32, tag::a);
    dnnl::primitive_attr q_attr;
    q_attr.set_scales_mask(DNNL_ARG_DST, 0);
    const dnnl::reorder::primitive_desc q_pd(engine, f32_md, engine, q_md, q_attr);
    const int scale_c = add_constant(scale_md, std::vector<float>{src_scale}, scale_md);
    const int q_b = plan.allocate((count(s) + 3) / 4, 1);
    if (q_b < 0) {
        fail("the model's activations need more than " + std::to_string(plan.max_bytes() >> 20) +
             " MB");
    }
    std::vector<Arg> q_args;
    q_args.push_back({DNNL_ARG_FROM, f32_md, buffer_of(c.src), -1});
    q_args.push_back({DNNL_ARG_TO, q_md, q_b, -1});
    q_args.push_back({DNNL_ARG_ATTR_SCALES | DNNL_ARG_DST, scale_md, -1, scale_c});
    add_primitive("quantize " + in.name + " for " + where(op, k), dnnl::reorder(q_pd), q_pd,
                  std::move(q_args), 0, "quantize");
    observe_last_step(c.src, buffer_of(c.src));
    program.infos.back().int8 = true;
    read_done(c.src);  // the convolution reads the 8-bit copy

    const ConvPostOps post = conv_post_ops(op, k, c.out);
    dnnl::primitive_attr attr;
    attr.set_post_ops(post.ops);
    attr.set_scales_mask(DNNL_ARG_SRC, 0);
    attr.set_scales_mask(DNNL_ARG_WEIGHTS, 1 << 0);  // per output channel
    const memory::desc dst_md = nhwc_desc(c.out);
    const memory::desc user_w({c.cout, c.cin, c.kh, c.kw}, dt::s8, tag::ohwi);
    const memory::desc w_any({c.cout, c.cin, c.kh, c.kw}, dt::s8, tag::any);
    const memory::desc bias_md({c.cout}, dt::f32, tag::a);
    const memory::desc w_scale_md({c.cout}, dt::f32, tag::a);
    const dnnl::convolution_forward::primitive_desc pd(
        engine, dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, q_md,
        w_any, bias_md, dst_md, {op.stride_h, op.stride_w}, {op.dilation_h - 1, op.dilation_w - 1},
        {c.pads.top, c.pads.left}, {c.pads.bottom, c.pads.right}, attr);
    const int w_c = add_constant(user_w, qw.values.data(), pd.weights_desc());
    const int b_c = add_constant(bias_md, bias, pd.bias_desc());
    const int w_scale_c = add_constant(w_scale_md, qw.scales, w_scale_md);
    // The float weights go now: only the 8-bit ones (in oneDNN's layout) stay.
    release(op.inputs[1]);
    if (bias_t >= 0) {
        release(bias_t);
    }

    std::vector<Arg> args;
    args.push_back({DNNL_ARG_SRC, q_md, q_b, -1});
    args.push_back({DNNL_ARG_WEIGHTS, pd.weights_desc(), -1, w_c});
    args.push_back({DNNL_ARG_BIAS, pd.bias_desc(), -1, b_c});
    args.push_back({DNNL_ARG_ATTR_SCALES | DNNL_ARG_SRC, scale_md, -1, scale_c});
    args.push_back({DNNL_ARG_ATTR_SCALES | DNNL_ARG_WEIGHTS, w_scale_md, -1, w_scale_c});
    if (post.add >= 0) {
        const int index = op.activation == Activation::kNone ? 0 : 1;
        args.push_back({DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1, dst_md,
                        buffer_of(post.other), -1});
    }
    args.push_back({DNNL_ARG_DST, dst_md, define(post.result), -1});
    const std::uint64_t macs =
        static_cast<std::uint64_t>(count(c.out)) * c.kh * c.kw * static_cast<std::uint64_t>(c.cin);
    add_primitive(post.what, dnnl::convolution_forward(pd), pd, std::move(args), macs,
                  "convolution " + std::to_string(c.kh) + "x" + std::to_string(c.kw));
    program.infos.back().input = in.name;
    program.infos.back().int8 = true;
    plan.read_done(q_b);
    if (post.add >= 0) {
        fused[static_cast<std::size_t>(post.add)] = true;
        read_done(post.other);
    }
    return true;
}

}  // namespace quorvane::pose::onednn
