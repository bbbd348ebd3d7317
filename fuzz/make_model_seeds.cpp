// Writes the model loader's seed corpus: small models built with the loader tests' builder, one
// per kind of operator the loader converts. Usage: fuzz_make_model_seeds OUTPUT_FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tiny_model.h"

namespace {

using namespace quorvane::pose;
using quorvane::pose::testing::TinyModel;

std::vector<float> values(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// Convolution, depthwise convolution (SAME, stride 2), concatenation, depth-to-space.
std::vector<std::uint8_t> conv_model() {
    TinyModel m;
    auto& fbb = m.fbb();
    const int in = m.tensor({1, 4, 4, 3}, "input_1");
    const int dw_w = m.constant({1, 3, 3, 3}, values(27, 1), "dw_w");
    const int dw_b = m.constant({3}, values(3, 2), "dw_b");
    const int dw = m.tensor({1, 2, 2, 3}, "dw");
    m.op(4, {in, dw_w, dw_b}, {dw}, tfl::BuiltinOptions_DepthwiseConv2DOptions,
         tfl::CreateDepthwiseConv2DOptions(fbb, tfl::Padding_SAME, 2, 2, 1,
                                           tfl::ActivationFunctionType_RELU6)
             .Union());
    const int c_w = m.constant({1, 1, 1, 3}, values(3, 3), "conv_w");
    const int c_b = m.constant({1}, values(1, 4), "conv_b");
    const int conv = m.tensor({1, 2, 2, 1}, "conv");
    m.op(3, {in, c_w, c_b}, {conv}, tfl::BuiltinOptions_Conv2DOptions,
         tfl::CreateConv2DOptions(fbb, tfl::Padding_SAME, 2, 2).Union());
    const int cat = m.tensor({1, 2, 2, 4}, "cat");
    m.op(2, {dw, conv}, {cat}, tfl::BuiltinOptions_ConcatenationOptions,
         tfl::CreateConcatenationOptions(fbb, 3).Union());
    const int d2s = m.tensor({1, 4, 4, 1}, "d2s");
    m.op(5, {cat}, {d2s}, tfl::BuiltinOptions_DepthToSpaceOptions,
         tfl::CreateDepthToSpaceOptions(fbb, 2).Union());
    return m.finish({in}, {d2s});
}

// PAD folded into a VALID convolution, ADD, max pooling, sigmoid, reshape.
std::vector<std::uint8_t> pad_pool_model() {
    TinyModel m;
    auto& fbb = m.fbb();
    const int in = m.tensor({1, 4, 4, 3}, "input_1");
    const int pads = m.int_constant({4, 2}, {0, 0, 1, 1, 1, 1, 0, 0}, "pads");
    const int padded = m.tensor({1, 6, 6, 3}, "padded");
    m.op(34, {in, pads}, {padded});
    const int w = m.constant({3, 3, 3, 3}, values(81, 5), "w");
    const int conv = m.tensor({1, 4, 4, 3}, "conv");
    m.op(3, {padded, w, -1}, {conv}, tfl::BuiltinOptions_Conv2DOptions,
         tfl::CreateConv2DOptions(fbb, tfl::Padding_VALID, 1, 1, tfl::ActivationFunctionType_RELU)
             .Union());
    const int sum = m.tensor({1, 4, 4, 3}, "sum");
    m.op(0, {conv, in}, {sum}, tfl::BuiltinOptions_AddOptions, tfl::CreateAddOptions(fbb).Union());
    const int pool = m.tensor({1, 2, 2, 3}, "pool");
    m.op(17, {sum}, {pool}, tfl::BuiltinOptions_Pool2DOptions,
         tfl::CreatePool2DOptions(fbb, tfl::Padding_VALID, 2, 2, 2, 2).Union());
    const int sig = m.tensor({1, 2, 2, 3}, "sig");
    m.op(14, {pool}, {sig});
    const int shape = m.int_constant({2}, {1, 12}, "shape");
    const int flat = m.tensor({1, 12}, "flat");
    m.op(22, {sig, shape}, {flat});
    return m.finish({in}, {flat, pool});
}

// Half-pixel bilinear resize and an unpadded PAD that stays a layer.
std::vector<std::uint8_t> resize_model() {
    TinyModel m;
    auto& fbb = m.fbb();
    const int in = m.tensor({1, 2, 2, 3}, "input_1");
    const int size = m.int_constant({2}, {4, 4}, "size");
    const int up = m.tensor({1, 4, 4, 3}, "up");
    m.op(23, {in, size}, {up}, tfl::BuiltinOptions_ResizeBilinearOptions,
         tfl::CreateResizeBilinearOptions(fbb, false, true).Union());
    const int pads = m.int_constant({4, 2}, {0, 0, 0, 1, 1, 0, 0, 0}, "pads");
    const int padded = m.tensor({1, 5, 5, 3}, "padded");
    m.op(34, {up, pads}, {padded});
    return m.finish({in}, {padded});
}

template <typename T>
std::vector<std::uint8_t> raw_bytes(const std::vector<T>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// The two ways the pose models store weights: float16 through DEQUANTIZE, and a sparse constant
// (one CSR dimension, int32 segments and uint8 indices) through DENSIFY.
std::vector<std::uint8_t> stored_weights_model() {
    TinyModel m;
    auto& fbb = m.fbb();
    const int in = m.tensor({1, 2, 2, 3}, "input_1");
    // Half-precision 0.5, -0.25, 1.0.
    const int half =
        m.raw_constant({1, 1, 1, 3}, tfl::TensorType_FLOAT16,
                       raw_bytes(std::vector<std::uint16_t>{0x3800, 0xb400, 0x3c00}), "w_half");
    const int w = m.tensor({1, 1, 1, 3}, "w");
    m.op(6, {half}, {w});
    const int a = m.tensor({1, 2, 2, 1}, "a");
    m.op(3, {in, w, -1}, {a}, tfl::BuiltinOptions_Conv2DOptions,
         tfl::CreateConv2DOptions(fbb, tfl::Padding_VALID, 1, 1).Union());

    // Dense [2,1,1,3] = {0.5, 0, -1, 0, 2, 0}: rows [0, 2) and [2, 3) of the last dimension.
    const auto segments =
        tfl::CreateInt32Vector(fbb, fbb.CreateVector(std::vector<std::int32_t>{0, 2, 3}));
    const auto indices =
        tfl::CreateUint8Vector(fbb, fbb.CreateVector(std::vector<std::uint8_t>{0, 2, 1}));
    std::vector<flatbuffers::Offset<tfl::DimensionMetadata>> dims = {
        tfl::CreateDimensionMetadata(fbb, tfl::DimensionType_DENSE, 2),
        tfl::CreateDimensionMetadata(fbb, tfl::DimensionType_DENSE, 1),
        tfl::CreateDimensionMetadata(fbb, tfl::DimensionType_DENSE, 1),
        tfl::CreateDimensionMetadata(fbb, tfl::DimensionType_SPARSE_CSR, 0,
                                     tfl::SparseIndexVector_Int32Vector, segments.Union(),
                                     tfl::SparseIndexVector_Uint8Vector, indices.Union())};
    const auto sparsity = tfl::CreateSparsityParameters(
        fbb, fbb.CreateVector(std::vector<std::int32_t>{0, 1, 2, 3}), 0, fbb.CreateVector(dims));
    const int sparse =
        m.raw_constant({2, 1, 1, 3}, tfl::TensorType_FLOAT32,
                       raw_bytes(std::vector<float>{0.5f, -1.0f, 2.0f}), "w_sparse", sparsity);
    const int dense = m.tensor({2, 1, 1, 3}, "w_dense");
    m.op(124, {sparse}, {dense});
    const int b = m.tensor({1, 2, 2, 2}, "b");
    m.op(3, {in, dense, -1}, {b}, tfl::BuiltinOptions_Conv2DOptions,
         tfl::CreateConv2DOptions(fbb, tfl::Padding_VALID, 1, 1).Union());
    return m.finish({in}, {a, b});
}

// Small files that describe huge work, which the reader refuses: a wide reshape into a depthwise
// convolution whose channels times depth multiplier overflowed an int, and a chain of sigmoids
// whose buffers together would take half a gigabyte.
std::vector<std::uint8_t> depthwise_channels_model() {
    TinyModel m;
    auto& fbb = m.fbb();
    const int in = m.tensor({1, 1024, 1024, 3}, "input_1");
    const int flat = m.tensor({1, 1, 1, 3 * 1024 * 1024}, "flat");
    m.op(22, {in}, {flat});
    const int w = m.constant({1, 1, 1, 1}, {1.0f}, "w");
    const int out = m.tensor({1, 1, 1, 1}, "out");
    m.op(4, {flat, w, -1}, {out}, tfl::BuiltinOptions_DepthwiseConv2DOptions,
         tfl::CreateDepthwiseConv2DOptions(fbb, tfl::Padding_VALID, 1, 1, 1024).Union());
    return m.finish({in}, {out});
}

std::vector<std::uint8_t> graph_size_model() {
    TinyModel m;
    int last = m.tensor({1, 2048, 2048, 3}, "input_1");
    const int first = last;
    for (int i = 0; i < 8; ++i) {
        const int next = m.tensor({1, 2048, 2048, 3}, "sigmoid_" + std::to_string(i));
        m.op(14, {last}, {next});
        last = next;
    }
    return m.finish({first}, {last});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    quorvane::pose::testing::write_file((dir / "conv.tflite").string(), conv_model());
    quorvane::pose::testing::write_file((dir / "pad_pool.tflite").string(), pad_pool_model());
    quorvane::pose::testing::write_file((dir / "resize.tflite").string(), resize_model());
    quorvane::pose::testing::write_file((dir / "stored_weights.tflite").string(),
                                        stored_weights_model());
    quorvane::pose::testing::write_file((dir / "crash_depthwise_channels.tflite").string(),
                                        depthwise_channels_model());
    quorvane::pose::testing::write_file((dir / "crash_graph_size.tflite").string(),
                                        graph_size_model());
    return 0;
}
