#include "motion/pose/tflite_model.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "motion/pose/custom_layers.h"
#include "motion/pose/model_files.h"
#include "motion/pose/sha256.h"
#include "motion/pose/tflite_graph.h"

namespace quorvane::pose {
namespace {

// TFLite builtin operator codes handled below (values of the file format).
enum OpCode {
    kAdd = 0,
    kConcatenation = 2,
    kConv2D = 3,
    kDepthwiseConv2D = 4,
    kDepthToSpace = 5,
    kLogistic = 14,
    kMaxPool2D = 17,
    kReshape = 22,
    kResizeBilinear = 23,
    kPad = 34,
};

// Larger files cannot be one of the pose models; refusing them bounds what a wrong path costs.
constexpr std::uintmax_t kMaxModelBytes = 64u << 20;

std::string shape_text(const std::vector<int>& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0)
            s += ",";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& file, const std::string& label) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw ModelError(label + ": model file is missing; fetch the models with `" +
                         std::string(kFetchModelsCommand) + "` in the source folder");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        throw ModelError(label + ": cannot read the model file (" + ec.message() + ")");
    if (size == 0)
        throw ModelError(label + ": model file is empty; fetch it again with `" +
                         std::string(kFetchModelsCommand) + "`");
    if (size > kMaxModelBytes)
        throw ModelError(label + ": file is too large (" + std::to_string(size) +
                         " bytes) to be a pose model");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw ModelError(label + ": cannot read the model file");
    return bytes;
}

// Where a TFLite tensor lives in the OpenCV net. 4-D tensors are kept in OpenCV's NCHW order;
// others keep TFLite's element order.
struct Produced {
    int layer = -1;
    int output = 0;
    bool nchw = false;
};

// Spatial padding of a convolution or pooling window, in TFLite's convention: SAME puts the odd
// extra row/column at the bottom/right.
struct Pads {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool symmetric() const { return top == bottom && left == right; }
};

// Window arithmetic in 64 bits: sizes from a damaged file must not overflow.
int window_output(int in, int kernel, int stride, int dilation, bool same) {
    const std::int64_t effective = (std::int64_t{kernel} - 1) * dilation + 1;
    if (same)
        return static_cast<int>((std::int64_t{in} + stride - 1) / stride);
    return in >= effective ? static_cast<int>((in - effective) / stride + 1) : 0;
}

int same_pad_total(int in, int out, int kernel, int stride, int dilation) {
    const std::int64_t effective = (std::int64_t{kernel} - 1) * dilation + 1;
    const std::int64_t total = (std::int64_t{out} - 1) * stride + effective - in;
    return static_cast<int>(std::clamp<std::int64_t>(total, 0, 1 << 20));
}

class NetBuilder {
  public:
    NetBuilder(Graph& graph, std::string label) : g_(graph), label_(std::move(label)) {
        consumers_.assign(g_.tensors.size(), 0);
        for (const GraphOp& op : g_.ops)
            for (int t : op.inputs)
                if (t >= 0)
                    ++consumers_[static_cast<std::size_t>(t)];
        for (int t : g_.outputs)
            ++consumers_[static_cast<std::size_t>(t)];
        produced_.resize(g_.tensors.size());
        pending_pad_.resize(g_.tensors.size());
    }

    LoadedModel build() {
        if (g_.inputs.size() != 1)
            fail("the model has " + std::to_string(g_.inputs.size()) + " inputs, expected 1");
        const GraphTensor& in = tensor(g_.inputs[0]);
        if (in.shape.size() != 4 || in.shape[0] != 1 || in.shape[3] != 3 || in.is_constant)
            fail("unexpected input shape " + shape_text(in.shape) + ", expected [1,H,W,3]");
        if (g_.outputs.empty())
            fail("the model has no outputs");

        LoadedModel model;
        model.input = {in.name.empty() ? "input" : in.name, in.shape};
        net_.setInputsNames({model.input.name});
        used_names_.insert(model.input.name);
        produced_[static_cast<std::size_t>(g_.inputs[0])] = {0, 0, true};

        for (std::size_t k = 0; k < g_.ops.size(); ++k)
            add_op(g_.ops[k], static_cast<int>(k));

        for (int t : g_.outputs) {
            const Produced& p = produced_[static_cast<std::size_t>(t)];
            if (p.layer <= 0)
                fail("output tensor " + tensor(t).name + " is not computed by the graph");
            model.outputs.push_back({net_.getLayer(p.layer)->name, tensor(t).shape});
            if (p.nchw != (tensor(t).shape.size() == 4))
                fail("output tensor " + tensor(t).name + " has an unsupported layout");
        }
        model.net = std::move(net_);
        return model;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ModelError(label_ + ": " + what);
    }

    GraphTensor& tensor(int t) { return g_.tensors[static_cast<std::size_t>(t)]; }

    std::string where(const GraphOp& op, int k) const {
        return operator_name(op.code) + " (operator " + std::to_string(k) + ")";
    }

    std::string unique_name(const std::string& base) {
        std::string name = base.empty() ? "layer" : base;
        for (int i = 1; used_names_.count(name) > 0; ++i)
            name = base + "#" + std::to_string(i);
        used_names_.insert(name);
        return name;
    }

    // The computed (non-constant) 4-D input tensor `t` of an operator, with its producer.
    const Produced& activation_input(const GraphOp& op, int k, int t, std::size_t rank) {
        if (t < 0)
            fail(where(op, k) + " lacks an input");
        const GraphTensor& in = tensor(t);
        if (in.is_constant)
            fail(where(op, k) + " has a constant data input, which is not supported");
        const Produced& p = produced_[static_cast<std::size_t>(t)];
        if (p.layer < 0 && !pending_pad_[static_cast<std::size_t>(t)].active)
            fail(where(op, k) + " reads tensor " + in.name + " before it is computed");
        if (rank != 0 && in.shape.size() != rank)
            fail(where(op, k) + " expects a " + std::to_string(rank) + "-D input, got " +
                 shape_text(in.shape));
        return p;
    }

    void expect_output(const GraphOp& op, int k, const std::vector<int>& shape) {
        const GraphTensor& out = tensor(op.outputs[0]);
        if (out.is_constant)
            fail(where(op, k) + " writes to a constant tensor");
        if (out.shape != shape)
            fail(where(op, k) + ": output " + out.name + " has shape " + shape_text(out.shape) +
                 ", expected " + shape_text(shape));
    }

    int add_layer(const std::string& name, const std::string& type, cv::dnn::LayerParams& params,
                  const std::vector<Produced>& inputs) {
        params.name = name;
        params.type = type;
        const int id = net_.addLayer(name, type, params);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            net_.connect(inputs[i].layer, inputs[i].output, id, static_cast<int>(i));
        return id;
    }

    // Adds the fused activation (if any) after `id` and records the op's output tensor.
    void finish(const GraphOp& op, int id, bool nchw) {
        const std::string out_name = tensor(op.outputs[0]).name;
        if (op.activation != Activation::kNone) {
            cv::dnn::LayerParams p;
            std::string type = "ReLU";
            if (op.activation == Activation::kRelu6) {
                type = "ReLU6";
                p.set("min_value", 0.0f);
                p.set("max_value", 6.0f);
            }
            id = add_layer(unique_name(out_name), type, p, {{id, 0, nchw}});
        }
        produced_[static_cast<std::size_t>(op.outputs[0])] = {id, 0, nchw};
    }

    // Name for the main layer of an op: the output tensor's name, unless an activation follows.
    std::string main_name(const GraphOp& op) {
        const std::string& n = tensor(op.outputs[0]).name;
        return unique_name(op.activation == Activation::kNone ? n : n + "/pre_act");
    }

    const GraphTensor& constant(const GraphOp& op, int k, std::size_t input, bool floats) {
        if (op.inputs.size() <= input || op.inputs[input] < 0)
            fail(where(op, k) + " lacks input " + std::to_string(input));
        const GraphTensor& t = tensor(op.inputs[input]);
        if (!t.is_constant || (floats ? t.values.empty() : t.ints.empty()))
            fail(where(op, k) + ": input " + t.name + " must be a constant " +
                 (floats ? "float" : "int32") + " tensor");
        if ((floats ? t.values.size() : t.ints.size()) != element_count(t.shape, label_))
            fail(where(op, k) + ": constant " + t.name + " does not match its shape");
        return t;
    }

    // Frees a constant's values once its last consumer has taken what it needs.
    void release(int t) {
        if (t < 0)
            return;
        GraphTensor& c = tensor(t);
        if (--consumers_[static_cast<std::size_t>(t)] > 0)
            return;
        std::vector<float>().swap(c.values);
    }

    cv::Mat bias_blob(const GraphOp& op, int k, int channels) {
        cv::Mat b(1, channels, CV_32F, cv::Scalar(0));
        if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
            const GraphTensor& t = constant(op, k, 2, true);
            if (t.values.size() != static_cast<std::size_t>(channels))
                fail(where(op, k) + ": bias " + t.name + " has " + std::to_string(t.values.size()) +
                     " values for " + std::to_string(channels) + " channels");
            std::copy(t.values.begin(), t.values.end(), b.ptr<float>());
            release(op.inputs[2]);
        }
        return b;
    }

    // Resolves a PAD folded into this window op: returns the real input and adds its padding.
    Produced window_input(const GraphOp& op, int k, std::vector<int>& in_shape, Pads& extra) {
        const int t = op.inputs[0];
        const Produced& p = activation_input(op, k, t, 4);
        in_shape = tensor(t).shape;
        const PendingPad& pad = pending_pad_[static_cast<std::size_t>(t)];
        if (!pad.active)
            return p;
        extra = pad.pads;
        return produced_[static_cast<std::size_t>(pad.source)];
    }

    Pads window_pads(const GraphOp& op, const std::vector<int>& in, const std::vector<int>& out,
                     int kh, int kw, const Pads& extra) {
        Pads pads = extra;
        if (op.same_padding) {
            const int th = same_pad_total(in[1], out[1], kh, op.stride_h, op.dilation_h);
            const int tw = same_pad_total(in[2], out[2], kw, op.stride_w, op.dilation_w);
            pads.top += th / 2;
            pads.bottom += th - th / 2;
            pads.left += tw / 2;
            pads.right += tw - tw / 2;
        }
        return pads;
    }

    static void set_window(cv::dnn::LayerParams& p, const GraphOp& op, int kh, int kw,
                           const Pads& pads, bool same, bool dilation) {
        p.set("kernel_h", kh);
        p.set("kernel_w", kw);
        p.set("stride_h", op.stride_h);
        p.set("stride_w", op.stride_w);
        if (dilation) {
            p.set("dilation_h", op.dilation_h);
            p.set("dilation_w", op.dilation_w);
        }
        if (pads.symmetric()) {
            p.set("pad_h", pads.top);
            p.set("pad_w", pads.left);
        } else if (same) {
            // OpenCV's convolution refuses explicit asymmetric pads; its SAME mode computes
            // exactly TFLite's split (extra row/column at the bottom/right).
            p.set("pad_mode", "SAME");
        }
    }

    void add_conv(const GraphOp& op, int k, bool depthwise) {
        std::vector<int> in;
        Pads extra;
        const Produced src = window_input(op, k, in, extra);
        const GraphTensor& w = constant(op, k, 1, true);
        if (w.shape.size() != 4)
            fail(where(op, k) + ": weights must be 4-D, got " + shape_text(w.shape));
        const int kh = w.shape[1], kw = w.shape[2];
        const int cin = in[3];
        const int cout = depthwise ? w.shape[3] : w.shape[0];
        if (depthwise ? (w.shape[0] != 1 || cout != std::int64_t{cin} * op.depth_multiplier)
                      : w.shape[3] != cin)
            fail(where(op, k) + ": weights " + shape_text(w.shape) + " do not fit the input " +
                 shape_text(in));
        // `in` is the shape after any folded PAD, so it already includes `extra`.
        const int ih = in[1], iw = in[2];
        const std::vector<int> out = {
            in[0], window_output(ih, kh, op.stride_h, op.dilation_h, op.same_padding),
            window_output(iw, kw, op.stride_w, op.dilation_w, op.same_padding), cout};
        if (out[1] <= 0 || out[2] <= 0)
            fail(where(op, k) + ": the kernel is larger than the input");
        expect_output(op, k, out);
        const Pads pads = window_pads(op, {in[0], ih, iw, cin}, out, kh, kw, extra);
        if (!pads.symmetric() && (extra.top || extra.left || extra.bottom || extra.right))
            fail(where(op, k) + ": explicit and SAME padding combine asymmetrically");

        const bool custom = depthwise && op.depth_multiplier == 1 && op.dilation_h == 1 &&
                            op.dilation_w == 1 && ((kh == 5 && kw == 5) || (kh == 3 && kw == 3));
        // Weights: OHWI -> OIHW, depthwise [1,H,W,C] -> [C,1,H,W].
        const int wsize[4] = {cout, depthwise ? 1 : cin, kh, kw};
        cv::Mat weights(4, wsize, CV_32F);
        float* dst = weights.ptr<float>();
        const float* srcw = w.values.data();
        for (int o = 0; o < cout; ++o)
            for (int i = 0; i < wsize[1]; ++i)
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x)
                        *dst++ = depthwise ? srcw[(y * kw + x) * cout + o]
                                           : srcw[((o * kh + y) * kw + x) * cin + i];
        release(op.inputs[1]);
        cv::dnn::LayerParams p;
        p.blobs = {weights, bias_blob(op, k, cout)};
        const std::string name = custom ? unique_name(tensor(op.outputs[0]).name) : main_name(op);
        int id;
        if (custom) {
            p.set("kernel_h", kh);
            p.set("kernel_w", kw);
            p.set("stride_h", op.stride_h);
            p.set("stride_w", op.stride_w);
            p.set("pad_t", pads.top);
            p.set("pad_l", pads.left);
            p.set("pad_b", pads.bottom);
            p.set("pad_r", pads.right);
            p.set("activation", op.activation == Activation::kNone   ? 0
                                : op.activation == Activation::kRelu ? 1
                                                                     : 2);
            id = add_layer(name, kDepthwiseLayerType, p, {src});
            produced_[static_cast<std::size_t>(op.outputs[0])] = {id, 0, true};
            return;
        }
        set_window(p, op, kh, kw, pads, op.same_padding, true);
        p.set("num_output", cout);
        p.set("group", depthwise ? cin : 1);
        p.set("bias_term", true);
        id = add_layer(name, "Convolution", p, {src});
        finish(op, id, true);
    }

    void add_max_pool(const GraphOp& op, int k) {
        std::vector<int> in;
        Pads extra;
        const Produced src = window_input(op, k, in, extra);
        if (extra.top || extra.left || extra.bottom || extra.right)
            fail(where(op, k) + ": unexpected folded padding");
        const std::vector<int> out = {
            in[0], window_output(in[1], op.filter_h, op.stride_h, 1, op.same_padding),
            window_output(in[2], op.filter_w, op.stride_w, 1, op.same_padding), in[3]};
        if (out[1] <= 0 || out[2] <= 0)
            fail(where(op, k) + ": the window is larger than the input");
        expect_output(op, k, out);
        const Pads pads = window_pads(op, in, out, op.filter_h, op.filter_w, {});
        cv::dnn::LayerParams p;
        p.set("pool", "max");
        p.set("ceil_mode", false);
        set_window(p, op, op.filter_h, op.filter_w, pads, op.same_padding, false);
        const std::string name = main_name(op);
        finish(op, add_layer(name, "Pooling", p, {src}), true);
    }

    void add_add(const GraphOp& op, int k) {
        if (op.inputs.size() != 2)
            fail(where(op, k) + " needs two inputs");
        const Produced a = activation_input(op, k, op.inputs[0], 0);
        const Produced b = activation_input(op, k, op.inputs[1], 0);
        const std::vector<int>& shape = tensor(op.inputs[0]).shape;
        if (tensor(op.inputs[1]).shape != shape || a.nchw != b.nchw)
            fail(where(op, k) + ": broadcasting " + shape_text(shape) + " + " +
                 shape_text(tensor(op.inputs[1]).shape) + " is not supported");
        expect_output(op, k, shape);
        cv::dnn::LayerParams p;
        p.set("operation", "sum");
        const std::string name = main_name(op);
        finish(op, add_layer(name, "Eltwise", p, {a, b}), a.nchw);
    }

    void add_pad(const GraphOp& op, int k) {
        const Produced src = activation_input(op, k, op.inputs[0], 0);
        const std::vector<int>& in = tensor(op.inputs[0]).shape;
        const GraphTensor& pads = constant(op, k, 1, false);
        if (pads.ints.size() != 2 * in.size())
            fail(where(op, k) + ": paddings " + shape_text(pads.shape) + " do not fit the input " +
                 shape_text(in));
        std::vector<int> out = in;
        for (std::size_t d = 0; d < in.size(); ++d) {
            const int before = pads.ints[2 * d], after = pads.ints[2 * d + 1];
            if (before < 0 || after < 0 || before > 4096 || after > 4096)
                fail(where(op, k) + ": invalid padding " + std::to_string(before) + "/" +
                     std::to_string(after));
            out[d] += before + after;
        }
        expect_output(op, k, out);
        const int out_t = op.outputs[0];
        // A symmetric spatial PAD feeding a single VALID convolution becomes its padding.
        const GraphOp* consumer = nullptr;
        for (const GraphOp& other : g_.ops)
            if (std::find(other.inputs.begin(), other.inputs.end(), out_t) != other.inputs.end())
                consumer = &other;
        const bool spatial_symmetric = in.size() == 4 && src.nchw && pads.ints[0] == 0 &&
                                       pads.ints[1] == 0 && pads.ints[6] == 0 &&
                                       pads.ints[7] == 0 && pads.ints[2] == pads.ints[3] &&
                                       pads.ints[4] == pads.ints[5];
        if (spatial_symmetric && consumers_[static_cast<std::size_t>(out_t)] == 1 &&
            consumer != nullptr && consumer->inputs[0] == out_t && !consumer->same_padding &&
            (consumer->code == kConv2D || consumer->code == kDepthwiseConv2D)) {
            PendingPad& pending = pending_pad_[static_cast<std::size_t>(out_t)];
            pending.active = true;
            pending.source = op.inputs[0];
            pending.pads = {pads.ints[2], pads.ints[4], pads.ints[3], pads.ints[5]};
            return;
        }
        // OpenCV's Padding takes before/after pairs in the blob's own dimension order.
        static constexpr int kNhwcToNchw[4] = {0, 3, 1, 2};
        std::vector<int> list;
        for (std::size_t d = 0; d < in.size(); ++d) {
            const std::size_t from = src.nchw ? static_cast<std::size_t>(kNhwcToNchw[d]) : d;
            list.push_back(pads.ints[2 * from]);
            list.push_back(pads.ints[2 * from + 1]);
        }
        cv::dnn::LayerParams p;
        p.set("paddings", cv::dnn::DictValue::arrayInt(list.data(), static_cast<int>(list.size())));
        p.set("value", 0.0f);
        const std::string name = unique_name(tensor(out_t).name);
        produced_[static_cast<std::size_t>(out_t)] = {add_layer(name, "Padding", p, {src}), 0,
                                                      src.nchw};
    }

    void add_resize(const GraphOp& op, int k) {
        const Produced src = activation_input(op, k, op.inputs[0], 4);
        const std::vector<int>& in = tensor(op.inputs[0]).shape;
        const GraphTensor& size = constant(op, k, 1, false);
        if (size.ints.size() != 2 || size.ints[0] <= 0 || size.ints[1] <= 0)
            fail(where(op, k) + ": invalid output size");
        if (op.align_corners)
            fail(where(op, k) + ": align_corners is not supported");
        expect_output(op, k, {in[0], size.ints[0], size.ints[1], in[3]});
        cv::dnn::LayerParams p;
        p.set("interpolation", "bilinear");
        p.set("height", size.ints[0]);
        p.set("width", size.ints[1]);
        p.set("align_corners", false);
        p.set("half_pixel_centers", op.half_pixel_centers);
        const std::string name = unique_name(tensor(op.outputs[0]).name);
        produced_[static_cast<std::size_t>(op.outputs[0])] = {add_layer(name, "Resize", p, {src}),
                                                              0, true};
    }

    Produced permute(const Produced& src, const std::string& base, std::vector<int> order) {
        cv::dnn::LayerParams p;
        p.set("order", cv::dnn::DictValue::arrayInt(order.data(), static_cast<int>(order.size())));
        return {add_layer(unique_name(base), "Permute", p, {src}), 0, !src.nchw};
    }

    void add_reshape(const GraphOp& op, int k) {
        Produced src = activation_input(op, k, op.inputs[0], 0);
        const std::vector<int>& in = tensor(op.inputs[0]).shape;
        const std::vector<int>& out = tensor(op.outputs[0]).shape;
        if (element_count(in, label_) != element_count(out, label_))
            fail(where(op, k) + " cannot reshape " + shape_text(in) + " to " + shape_text(out));
        if (tensor(op.outputs[0]).is_constant)
            fail(where(op, k) + " writes to a constant tensor");
        const std::string& out_name = tensor(op.outputs[0]).name;
        // Flattening follows TFLite's NHWC element order, so bring the data back to it first.
        if (src.nchw)
            src = permute(src, out_name + "/to_nhwc", {0, 2, 3, 1});
        cv::dnn::LayerParams p;
        std::vector<int> dims = out;
        p.set("dim", cv::dnn::DictValue::arrayInt(dims.data(), static_cast<int>(dims.size())));
        const bool to_nchw = out.size() == 4;
        const std::string name = unique_name(to_nchw ? out_name + "/nhwc" : out_name);
        Produced r{add_layer(name, "Reshape", p, {src}), 0, false};
        if (to_nchw)
            r = permute(r, out_name, {0, 3, 1, 2});
        produced_[static_cast<std::size_t>(op.outputs[0])] = r;
    }

    void add_logistic(const GraphOp& op, int k) {
        const Produced src = activation_input(op, k, op.inputs[0], 0);
        expect_output(op, k, tensor(op.inputs[0]).shape);
        cv::dnn::LayerParams p;
        const std::string name = unique_name(tensor(op.outputs[0]).name);
        produced_[static_cast<std::size_t>(op.outputs[0])] = {add_layer(name, "Sigmoid", p, {src}),
                                                              0, src.nchw};
    }

    void add_concat(const GraphOp& op, int k) {
        std::vector<Produced> inputs;
        const std::vector<int>& first = tensor(op.inputs[0]).shape;
        const int rank = static_cast<int>(first.size());
        const int axis = op.axis < 0 ? op.axis + rank : op.axis;
        if (axis < 0 || axis >= rank)
            fail(where(op, k) + ": invalid axis " + std::to_string(op.axis));
        std::vector<int> out = first;
        out[static_cast<std::size_t>(axis)] = 0;
        for (int t : op.inputs) {
            inputs.push_back(activation_input(op, k, t, static_cast<std::size_t>(rank)));
            const std::vector<int>& s = tensor(t).shape;
            for (int d = 0; d < rank; ++d)
                if (d != axis &&
                    s[static_cast<std::size_t>(d)] != first[static_cast<std::size_t>(d)])
                    fail(where(op, k) + ": inputs " + shape_text(first) + " and " + shape_text(s) +
                         " do not fit");
            if (out[static_cast<std::size_t>(axis)] > (1 << 26))
                fail(where(op, k) + ": the concatenation is too large");
            out[static_cast<std::size_t>(axis)] += s[static_cast<std::size_t>(axis)];
            if (inputs.back().nchw != inputs.front().nchw)
                fail(where(op, k) + ": inputs in different layouts are not supported");
        }
        expect_output(op, k, out);
        static constexpr int kNhwcToNchwAxis[4] = {0, 2, 3, 1};
        cv::dnn::LayerParams p;
        p.set("axis", inputs.front().nchw ? kNhwcToNchwAxis[axis] : axis);
        const std::string name = main_name(op);
        finish(op, add_layer(name, "Concat", p, inputs), inputs.front().nchw);
    }

    void add_depth_to_space(const GraphOp& op, int k) {
        const Produced src = activation_input(op, k, op.inputs[0], 4);
        const std::vector<int>& in = tensor(op.inputs[0]).shape;
        const int b = op.block_size;
        if (b <= 0 || b > 64 || in[3] % (b * b) != 0)
            fail(where(op, k) + ": block size " + std::to_string(b) + " does not fit " +
                 shape_text(in));
        expect_output(op, k, {in[0], in[1] * b, in[2] * b, in[3] / (b * b)});
        cv::dnn::LayerParams p;
        p.set("block_size", b);
        const std::string name = unique_name(tensor(op.outputs[0]).name);
        produced_[static_cast<std::size_t>(op.outputs[0])] = {
            add_layer(name, kDepthToSpaceLayerType, p, {src}), 0, true};
    }

    void add_op(const GraphOp& op, int k) {
        if (produced_[static_cast<std::size_t>(op.outputs[0])].layer >= 0 ||
            pending_pad_[static_cast<std::size_t>(op.outputs[0])].active)
            fail(where(op, k) + " writes tensor " + tensor(op.outputs[0]).name + " a second time");
        switch (op.code) {
            case kConv2D:
                return add_conv(op, k, false);
            case kDepthwiseConv2D:
                return add_conv(op, k, true);
            case kMaxPool2D:
                return add_max_pool(op, k);
            case kAdd:
                return add_add(op, k);
            case kPad:
                return add_pad(op, k);
            case kResizeBilinear:
                return add_resize(op, k);
            case kReshape:
                return add_reshape(op, k);
            case kLogistic:
                return add_logistic(op, k);
            case kConcatenation:
                return add_concat(op, k);
            case kDepthToSpace:
                return add_depth_to_space(op, k);
            default:
                fail("unsupported operator " + operator_name(op.code));
        }
    }

    struct PendingPad {
        bool active = false;
        int source = -1;
        Pads pads;
    };

    Graph& g_;
    std::string label_;
    cv::dnn::Net net_;
    std::vector<int> consumers_;
    std::vector<Produced> produced_;
    std::vector<PendingPad> pending_pad_;
    std::set<std::string> used_names_;
};

// NCHW blob [1,C,H,W] -> contiguous Mat with dims [1,H,W,C]; other blobs are copied into the
// TFLite shape unchanged.
cv::Mat to_tflite_layout(const cv::Mat& blob, const std::vector<int>& shape, bool nchw) {
    cv::Mat out = shape.size() == 2 ? cv::Mat(shape[0], shape[1], CV_32F)
                                    : cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F);
    const cv::Mat src = blob.isContinuous() ? blob : blob.clone();
    if (!nchw) {
        std::copy(src.ptr<float>(), src.ptr<float>() + out.total(), out.ptr<float>());
        return out;
    }
    const int n = shape[0], h = shape[1], w = shape[2], c = shape[3];
    const float* s = src.ptr<float>();
    float* d = out.ptr<float>();
    for (int b = 0; b < n; ++b)
        for (int ch = 0; ch < c; ++ch)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    d[((static_cast<std::size_t>(b) * h + y) * w + x) * c + ch] = *s++;
    return out;
}

bool blob_matches(const cv::Mat& blob, const std::vector<int>& shape, bool nchw) {
    std::vector<int> want = shape;
    if (nchw)
        want = {shape[0], shape[3], shape[1], shape[2]};
    if (blob.type() != CV_32F)
        return false;
    if (blob.dims == static_cast<int>(want.size())) {
        for (int d = 0; d < blob.dims; ++d)
            if (blob.size[d] != want[static_cast<std::size_t>(d)])
                return false;
        return true;
    }
    return false;
}

std::map<std::string, cv::Mat> run_net(LoadedModel& model, const cv::Mat& input_hwc,
                                       const std::vector<bool>& nchw) {
    const std::vector<int>& shape = model.input.shape;
    if (input_hwc.empty() || input_hwc.type() != CV_32FC3 || input_hwc.rows != shape[1] ||
        input_hwc.cols != shape[2])
        throw ModelError(model.file.string() + ": input must be a " + std::to_string(shape[1]) +
                         "x" + std::to_string(shape[2]) + " CV_32FC3 image");
    const cv::Mat blob = cv::dnn::blobFromImage(input_hwc);
    std::vector<cv::String> names;
    for (const TensorInfo& o : model.outputs)
        names.push_back(o.name);
    std::vector<cv::Mat> blobs;
    try {
        model.net.setInput(blob, model.input.name);
        model.net.forward(blobs, names);
    } catch (const cv::Exception& e) {
        throw ModelError(model.file.string() + ": inference failed: " + e.what());
    }
    std::map<std::string, cv::Mat> out;
    for (std::size_t i = 0; i < model.outputs.size(); ++i) {
        if (i >= blobs.size() || !blob_matches(blobs[i], model.outputs[i].shape, nchw[i]))
            throw ModelError(model.file.string() + ": output " + model.outputs[i].name +
                             " does not have the shape " + shape_text(model.outputs[i].shape));
        out[model.outputs[i].name] = to_tflite_layout(blobs[i], model.outputs[i].shape, nchw[i]);
    }
    return out;
}

// NetBuilder keeps every 4-D tensor in NCHW order and every other one in TFLite order.
std::vector<bool> layouts_of(const LoadedModel& model) {
    std::vector<bool> nchw;
    for (const TensorInfo& o : model.outputs)
        nchw.push_back(o.shape.size() == 4);
    return nchw;
}

// Keeps only the outputs named in `keep` (in the file's order) and the operators they need.
void keep_outputs(Graph& g, const std::vector<std::string>& keep, const std::string& label) {
    if (keep.empty())
        return;
    for (const std::string& name : keep)
        if (std::none_of(g.outputs.begin(), g.outputs.end(), [&](int t) {
                return g.tensors[static_cast<std::size_t>(t)].name == name;
            }))
            throw ModelError(label + ": the model has no output named " + name);
    std::vector<int> outputs;
    for (int t : g.outputs)
        if (std::find(keep.begin(), keep.end(), g.tensors[static_cast<std::size_t>(t)].name) !=
            keep.end())
            outputs.push_back(t);
    std::vector<bool> needed(g.tensors.size(), false);
    for (int t : outputs)
        needed[static_cast<std::size_t>(t)] = true;
    std::vector<GraphOp> ops;
    for (auto it = g.ops.rbegin(); it != g.ops.rend(); ++it) {
        if (!needed[static_cast<std::size_t>(it->outputs[0])])
            continue;
        for (int t : it->inputs)
            if (t >= 0)
                needed[static_cast<std::size_t>(t)] = true;
        ops.push_back(std::move(*it));
    }
    std::reverse(ops.begin(), ops.end());
    g.ops = std::move(ops);
    g.outputs = std::move(outputs);
}

}  // namespace

LoadedModel load_tflite_model(const std::filesystem::path& file, std::string_view expected_sha256,
                              const std::vector<std::string>& outputs) {
    const std::string label = file.string();
    return load_tflite_model_from_bytes(read_file(file, label), label, expected_sha256, outputs);
}

LoadedModel load_tflite_model_from_bytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                         std::string_view expected_sha256,
                                         const std::vector<std::string>& outputs) {
    if (!expected_sha256.empty()) {
        const std::string actual = sha256_hex(bytes.data(), bytes.size());
        if (actual != expected_sha256)
            throw ModelError(label + ": wrong SHA-256 " + actual + " (expected " +
                             std::string(expected_sha256) +
                             "); the file is damaged or a different "
                             "version: fetch it again with `" +
                             std::string(kFetchModelsCommand) + "`");
    }
    register_custom_layers();
    try {
        Graph graph = read_tflite_graph(std::move(bytes), label);
        keep_outputs(graph, outputs, label);
        NetBuilder builder(graph, label);
        LoadedModel model = builder.build();
        model.file = label;
        model.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        model.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // One run on a blank input lets OpenCV allocate everything now and checks that the
        // network really produces the file's output shapes.
        const std::vector<int>& s = model.input.shape;
        run_net(model, cv::Mat(s[1], s[2], CV_32FC3, cv::Scalar::all(0)), layouts_of(model));
        return model;
    } catch (const cv::Exception& e) {
        throw ModelError(label + ": cannot build the network: " + e.what());
    } catch (const std::bad_alloc&) {
        throw ModelError(label + ": out of memory while loading the model");
    }
}

std::map<std::string, cv::Mat> run_model(LoadedModel& model, const cv::Mat& input_hwc) {
    return run_net(model, input_hwc, layouts_of(model));
}

// Median run_model() times, ms, on a 2-core slice of an AMD EPYC (taskset -c 2,3):
//   threads            1      2      3      4
//   pose_detection   11.9   10.7   12.0   11.5
//   pose_landmark    16.7   13.7   15.1   13.1
// Two threads are 10-18% faster than one; more threads than cores are slower again. On four
// free cores four threads reach 8.2 / 9.7 ms, but the game, the capture worker and the window
// share the machine, so the engine stays at two.
int recommended_inference_threads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 1u, 2u));
}

}  // namespace quorvane::pose
