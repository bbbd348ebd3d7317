#include "pose/onednn/builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pose/model_error.h"
#include "pose/onednn/depthwise_kernel.h"

namespace quorvane::pose::onednn {

using dnnl::memory;
using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

int window_output(int in, int kernel, int stride, int dilation, bool same) {
    const std::int64_t effective = (std::int64_t{kernel} - 1) * dilation + 1;
    if (same) {
        return static_cast<int>((std::int64_t{in} + stride - 1) / stride);
    }
    return in >= effective ? static_cast<int>((in - effective) / stride + 1) : 0;
}

int same_pad_total(int in, int out, int kernel, int stride, int dilation) {
    const std::int64_t effective = (std::int64_t{kernel} - 1) * dilation + 1;
    const std::int64_t total = (std::int64_t{out} - 1) * stride + effective - in;
    return static_cast<int>(std::clamp<std::int64_t>(total, 0, 1 << 20));
}

memory::desc nhwc_desc(const std::vector<int>& s) {
    return memory::desc({s[0], s[3], s[1], s[2]}, dt::f32, tag::nhwc);
}

memory::desc flat_desc(std::size_t count) {
    return memory::desc({static_cast<memory::dim>(count)}, dt::f32, tag::a);
}

dnnl::post_ops with_activation(dnnl::post_ops po, Activation a) {
    if (a == Activation::kRelu) {
        po.append_eltwise(dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
    } else if (a == Activation::kRelu6) {
        po.append_eltwise(dnnl::algorithm::eltwise_clip, 0.0f, 6.0f);
    }
    return po;
}

namespace {

// oneDNN's widest vectors here are 512 bits (ONEDNN_MAX_CPU_ISA may hold it to fewer).
bool onednn_runs_512_bits() {
    using isa = dnnl::cpu_isa;
    const isa i = dnnl::get_effective_cpu_isa();
    return i == isa::avx512_core || i == isa::avx512_core_vnni || i == isa::avx512_core_bf16 ||
           i == isa::avx512_core_fp16 || i == isa::avx512_core_amx ||
           i == isa::avx10_1_512_amx_fp16;
}

}  // namespace

Builder::Builder(Graph& graph, std::string l, const dnnl::engine& e, dnnl::stream& s,
                 bool own_kernels, NetworkQuantization q)
    : label(std::move(l)),
      g(graph),
      engine(e),
      stream(s),
      // Where oneDNN runs 512-bit vectors its own depthwise primitive is the faster one.
      kernel_isa(own_kernels && !onednn_runs_512_bits() ? depthwise_kernel_isa() : std::string{}),
      quantization(std::move(q)) {}

void Builder::fail(const std::string& what) const {
    throw ModelError(label + ": " + what);
}

std::string Builder::where(const GraphOp& op, int k) const {
    return operator_name(op.code) + " (operator " + std::to_string(k) + ")";
}

int Builder::define(int t) {
    if (values[static_cast<std::size_t>(t)] >= 0 || is_pending_pad(t)) {
        fail("tensor " + tensor(t).name + " is written a second time");
    }
    const int b = plan.allocate(count(tensor(t).shape), consumers[static_cast<std::size_t>(t)]);
    if (b < 0) {
        fail("the model's activations need more than " + std::to_string(plan.max_bytes() >> 20) +
             " MB");
    }
    values[static_cast<std::size_t>(t)] = b;
    pin_if_output(t);
    return b;
}

void Builder::pin_if_output(int t) {
    if (std::find(output_tensors.begin(), output_tensors.end(), t) != output_tensors.end()) {
        plan.pin(buffer_of(t));
    }
}

int Builder::activation_input(const GraphOp& op, int k, std::size_t i, std::size_t rank) {
    if (op.inputs.size() <= i || op.inputs[i] < 0) {
        fail(where(op, k) + " lacks an input");
    }
    const int t = op.inputs[i];
    const GraphTensor& in = tensor(t);
    if (in.is_constant) {
        fail(where(op, k) + " has a constant data input, which is not supported");
    }
    if (buffer_of(t) < 0 && !is_pending_pad(t)) {
        fail(where(op, k) + " reads tensor " + in.name + " before it is computed");
    }
    if (rank != 0 && in.shape.size() != rank) {
        fail(where(op, k) + " expects a " + std::to_string(rank) + "-D input, got " +
             shape_text(in.shape));
    }
    return t;
}

void Builder::expect_output(const GraphOp& op, int k, const std::vector<int>& shape) {
    const GraphTensor& out = tensor(op.outputs[0]);
    if (out.is_constant) {
        fail(where(op, k) + " writes to a constant tensor");
    }
    if (out.shape != shape) {
        fail(where(op, k) + ": output " + out.name + " has shape " + shape_text(out.shape) +
             ", expected " + shape_text(shape));
    }
}

const GraphTensor& Builder::constant(const GraphOp& op, int k, std::size_t input, bool floats) {
    if (op.inputs.size() <= input || op.inputs[input] < 0) {
        fail(where(op, k) + " lacks input " + std::to_string(input));
    }
    const GraphTensor& t = tensor(op.inputs[input]);
    if (!t.is_constant || (floats ? t.values.empty() : t.ints.empty())) {
        fail(where(op, k) + ": input " + t.name + " must be a constant " +
             (floats ? "float" : "int32") + " tensor");
    }
    if ((floats ? t.values.size() : t.ints.size()) != count(t.shape)) {
        fail(where(op, k) + ": constant " + t.name + " does not match its shape");
    }
    return t;
}

void Builder::release(int t) {
    if (t < 0 || --consumers[static_cast<std::size_t>(t)] > 0) {
        return;
    }
    std::vector<float>().swap(tensor(t).values);
}

namespace {

std::string kind_name(dnnl::primitive::kind k) {
    switch (k) {
        case dnnl::primitive::kind::pooling:
            return "pooling";
        case dnnl::primitive::kind::binary:
            return "binary";
        case dnnl::primitive::kind::eltwise:
            return "eltwise";
        case dnnl::primitive::kind::resampling:
            return "resampling";
        case dnnl::primitive::kind::convolution:
            return "convolution";
        default:
            return "other";
    }
}

}  // namespace

int Builder::add_constant(const memory::desc& user, const std::vector<float>& v,
                          const memory::desc& want) {
    return add_constant(user, static_cast<const void*>(v.data()), want);
}

int Builder::add_constant(const memory::desc& user, const void* data, const memory::desc& want) {
    memory src(user, engine, const_cast<void*>(data));
    memory dst(want, engine);
    if (user == want) {
        std::memcpy(dst.get_data_handle(), data, user.get_size());
    } else {
        dnnl::reorder(src, dst).execute(stream, src, dst);
        stream.wait();
    }
    program.constants.push_back(dst);
    return static_cast<int>(program.constants.size()) - 1;
}

void Builder::add_primitive(const std::string& what, const dnnl::primitive& p,
                            const dnnl::primitive_desc_base& pd, std::vector<Arg> args,
                            std::uint64_t macs, std::string kind) {
    Step s;
    s.primitive = p;
    s.args = std::move(args);
    program.steps.push_back(std::move(s));
    if (kind.empty()) {
        kind = kind_name(pd.get_kind());
    }
    program.infos.push_back({what, pd.impl_info_str(), macs, std::move(kind), {}, false});
}

void Builder::observe_last_step(int t, int buffer) {
    Step& s = program.steps.back();
    s.observed = tensor(t).name;
    s.observed_buffer = buffer;
    s.observed_count = count(tensor(t).shape);
    program.infos.back().input = tensor(t).name;
}

void Builder::find_decoded() {
    decoded_.assign(g.tensors.size(), false);
    for (const int t : output_tensors) {
        decoded_[static_cast<std::size_t>(t)] = true;
    }
    for (auto op = g.ops.rbegin(); op != g.ops.rend(); ++op) {
        if ((op->code != kReshape && op->code != kConcatenation) || op->outputs.empty() ||
            op->outputs[0] < 0 || !decoded_[static_cast<std::size_t>(op->outputs[0])]) {
            continue;
        }
        const std::size_t n = op->code == kReshape ? 1 : op->inputs.size();
        for (std::size_t i = 0; i < n && i < op->inputs.size(); ++i) {
            if (op->inputs[i] >= 0) {
                decoded_[static_cast<std::size_t>(op->inputs[i])] = true;
            }
        }
    }
}

void Builder::find_non_negative() {
    non_negative_.assign(g.tensors.size(), false);
    const auto all_inputs = [&](const GraphOp& op, std::size_t n) {
        if (op.inputs.size() < n) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (op.inputs[i] < 0 || !non_negative_[static_cast<std::size_t>(op.inputs[i])]) {
                return false;
            }
        }
        return true;
    };
    // File order is the order of computation: every input is settled before its readers.
    for (const GraphOp& op : g.ops) {
        bool yes = op.activation != Activation::kNone;
        switch (op.code) {
            case kLogistic:
                yes = true;
                break;
            case kMaxPool2D:
            case kReshape:
            case kDepthToSpace:
            case kResizeBilinear:
            case kPad:  // pads with zeros
                yes = yes || all_inputs(op, 1);
                break;
            case kConcatenation:
                yes = yes || all_inputs(op, op.inputs.size());
                break;
            default:
                break;
        }
        for (const int t : op.outputs) {
            if (t >= 0 && yes) {
                non_negative_[static_cast<std::size_t>(t)] = true;
            }
        }
    }
}

Program Builder::build() {
    if (g.inputs.size() != 1) {
        fail("the model has " + std::to_string(g.inputs.size()) + " inputs, expected 1");
    }
    const int input_tensor = g.inputs[0];
    const GraphTensor& in = tensor(input_tensor);
    if (in.shape.size() != 4 || in.shape[0] != 1 || in.shape[3] != 3 || in.is_constant) {
        fail("unexpected input shape " + shape_text(in.shape) + ", expected [1,H,W,3]");
    }
    if (g.outputs.empty()) {
        fail("the model has no outputs");
    }

    consumers.assign(g.tensors.size(), 0);
    for (const GraphOp& op : g.ops) {
        for (int t : op.inputs) {
            if (t >= 0) {
                ++consumers[static_cast<std::size_t>(t)];
            }
        }
    }
    values.assign(g.tensors.size(), -1);
    find_non_negative();
    pending_pad.resize(g.tensors.size());
    fused.assign(g.ops.size(), false);
    for (int t : g.outputs) {
        output_tensors.push_back(t);
    }
    find_decoded();
    program.input_buffer = define(input_tensor);

    for (std::size_t k = 0; k < g.ops.size(); ++k) {
        if (fused[k]) {
            continue;
        }
        const GraphOp& op = g.ops[k];
        const int ki = static_cast<int>(k);
        switch (op.code) {
            case kConv2D:
                add_conv(op, ki, false);
                break;
            case kDepthwiseConv2D:
                add_conv(op, ki, true);
                break;
            case kMaxPool2D:
                add_max_pool(op, ki);
                break;
            case kAdd:
                add_add(op, ki);
                break;
            case kPad:
                add_pad(op, ki);
                break;
            case kResizeBilinear:
                add_resize(op, ki);
                break;
            case kReshape:
                add_reshape(op, ki);
                break;
            case kLogistic:
                add_logistic(op, ki);
                break;
            case kConcatenation:
                add_concat(op, ki);
                break;
            case kDepthToSpace:
                add_depth_to_space(op, ki);
                break;
            default:
                fail("unsupported operator " + operator_name(op.code));
        }
    }
    for (int t : output_tensors) {
        if (buffer_of(t) < 0) {
            fail("output tensor " + tensor(t).name + " is not computed by the graph");
        }
    }
    program.input_shape = tensor(input_tensor).shape;
    for (int t : output_tensors) {
        program.outputs.push_back({tensor(t).name, tensor(t).shape, buffer_of(t)});
    }
    program.offsets = plan.offsets();
    program.arena_bytes = plan.arena_bytes();
    return std::move(program);
}

}  // namespace quorvane::pose::onednn
