// The int8 path on small pieces: the quantizer's per-channel scales on hand-made weights, and a
// small model written by the test run with int8 convolutions against its float self.
#include "pose/quantization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pose/onednn_network.h"
#include "pose/tflite_model.h"
#include "tests/support/portable.h"
#include "tiny_model.h"

namespace quorvane::pose::testing {
namespace {

namespace fs = std::filesystem;

TEST(QuantizePerChannel, EachChannelsLargestMagnitudeBecomes127) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        int channels;
        std::vector<float> scales;
        std::vector<int> values;
    };
    const Case cases[] = {
        {"one channel, its largest magnitude negative",
         {0.5f, -1.27f, 0.01f, 1.0f},
         1,
         {0.01f},
         {50, -127, 1, 100}},
        {"channels with their own scales; an all-zero channel gets scale 1",
         {2.54f, -0.3f, 0.0f, 0.0f, -0.0f, 0.0f, 0.1f, 0.127f, -0.05f},
         3,
         {0.02f, 1.0f, 0.001f},
         {127, -15, 0, 0, 0, 0, 100, 127, -50}},
        {"values that round to nearest, not toward zero",
         {1.27f, 0.019f, -0.016f, 0.004f},
         1,
         {0.01f},
         {127, 2, -2, 0}},
    };
    for (const Case& c : cases) {
        const QuantizedWeights q = quantize_per_channel(c.weights, c.channels);
        ASSERT_EQ(q.scales.size(), c.scales.size()) << c.what;
        for (std::size_t i = 0; i < c.scales.size(); ++i) {
            EXPECT_NEAR(q.scales[i], c.scales[i], 1e-6f * c.scales[i])
                << c.what << ", channel " << i;
        }
        ASSERT_EQ(q.values.size(), c.values.size()) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(q.values[i], c.values[i]) << c.what << ", value " << i;
        }
    }
}

TEST(QuantizePerChannel, RefusesWeightsThatDoNotSplitOrAreNotFinite) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        int channels;
    };
    const Case cases[] = {
        {"5 values in 2 channels", {1, 2, 3, 4, 5}, 2},
        {"no channel", {1, 2}, 0},
        {"a NaN", {1, std::numeric_limits<float>::quiet_NaN()}, 1},
        {"an infinity", {-std::numeric_limits<float>::infinity(), 1}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(quantize_per_channel(c.weights, c.channels), std::invalid_argument) << c.what;
    }
}

TEST(ActivationScale, UnsignedTensorsTake255StepsAndSignedOnes127) {
    EXPECT_FLOAT_EQ(activation_scale(6.0f, true), 6.0f / 255.0f);
    EXPECT_FLOAT_EQ(activation_scale(6.0f, false), 6.0f / 127.0f);
    EXPECT_FLOAT_EQ(activation_scale(25.4f, false), 0.2f);
}

std::vector<float> random_values(std::size_t n, unsigned seed, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// input (signed) -> 1x1 "a" (no activation: signed) -> 1x1 "b" with ReLU (unsigned) -> 3x3 "c"
// + ADD of "b" -> "sum" -> 1x1 "out", the graph's output (decoded: stays float).
std::vector<std::uint8_t> int8_model() {
    TinyModel m;
    auto& fbb = m.fbb();
    const int in = m.tensor({1, 6, 6, 3}, "input_1");
    const auto conv = [&](int src, int cin, int cout, int k, const std::string& name,
                          tfl::ActivationFunctionType act, unsigned seed) {
        const auto count = static_cast<std::size_t>(cout * k * k * cin);
        const int w = m.constant({cout, k, k, cin},
                                 random_values(count, seed, 2.0f / static_cast<float>(k * k * cin)),
                                 name + "_w");
        const int b = m.constant(
            {cout}, random_values(static_cast<std::size_t>(cout), seed + 1, 0.1f), name + "_b");
        const int out = m.tensor({1, 6, 6, cout}, name);
        m.op(3, {src, w, b}, {out}, tfl::BuiltinOptions_Conv2DOptions,
             tfl::CreateConv2DOptions(fbb, tfl::Padding_SAME, 1, 1, act).Union());
        return out;
    };
    const int a = conv(in, 3, 16, 1, "a", tfl::ActivationFunctionType_NONE, 1);
    const int b = conv(a, 16, 16, 1, "b", tfl::ActivationFunctionType_RELU, 3);
    const int c = conv(b, 16, 16, 3, "c", tfl::ActivationFunctionType_NONE, 5);
    const int sum = m.tensor({1, 6, 6, 16}, "sum");
    m.op(0, {c, b}, {sum});
    const int out = conv(sum, 16, 4, 1, "out", tfl::ActivationFunctionType_NONE, 7);
    return m.finish({in}, {out});
}

double relative_rms(const cv::Mat& want, const cv::Mat& got) {
    return cv::norm(want, got, cv::NORM_L2) / cv::norm(want, cv::NORM_L2);
}

class Int8Network : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = fs::temp_directory_path() /
                ("quorvane_int8_" + std::to_string(quorvane::test::process_id()) + ".tflite");
        write_file(file_, int8_model());
        input_ = cv::Mat(6, 6, CV_32FC3);
        cv::RNG rng(7);
        rng.fill(input_, cv::RNG::UNIFORM, -1.0, 1.0);
    }
    void TearDown() override { fs::remove(file_); }

    fs::path file_;
    cv::Mat input_;
};

TEST_F(Int8Network, DenseConvolutionsWithARangeRunInInt8CloseToFloat) {
    LoadedModel flt = load_tflite_model(file_);
    // Each dense convolution's input range, as the calibration tool takes them.
    std::map<std::string, float> ranges;
    flt.network->set_input_observer([&](const std::string& t, const float* v, std::size_t n) {
        float& r = ranges[t];
        for (std::size_t i = 0; i < n; ++i) {
            r = std::max(r, std::fabs(v[i]));
        }
    });
    const cv::Mat want = run_model(flt, input_).at("out");
    flt.network->set_input_observer({});
    ASSERT_EQ(ranges.size(), 4u);
    for (const char* t : {"input_1", "a", "b", "sum"}) {
        EXPECT_GT(ranges[t], 0.0f) << t;
    }

    NetworkQuantization q;
    q.precision = Precision::kInt8;
    q.input_ranges = ranges;
    LoadedModel int8 = load_tflite_model(file_, {}, {}, 1, q);
    std::map<std::string, bool> int8_by_input;
    for (const PrimitiveInfo& p : int8.network->primitives()) {
        if (p.kind.rfind("convolution", 0) == 0) {
            int8_by_input[p.input] = p.int8;
            EXPECT_EQ(p.decoded, p.input == "sum") << p.what;
        }
    }
    // "out" writes the graph's output: it stays float although its input has a range.
    const std::map<std::string, bool> expected = {
        {"input_1", true}, {"a", true}, {"b", true}, {"sum", false}};
    EXPECT_EQ(int8_by_input, expected);
    const double error = relative_rms(want, run_model(int8, input_).at("out"));
    std::printf("int8 against float: relative RMS difference %.5f\n", error);
    // Measured 0.0030 (AVX2 with VNNI) to 0.0045 (AVX2 without, whose signed inputs take half
    // the weights' steps). A signed input taken as unsigned loses its negative half: 0.28.
    EXPECT_LT(error, 0.015);
    EXPECT_GT(error, 0.0) << "nothing was quantized";

    // The same ranges in a float network change nothing.
    q.precision = Precision::kFloat;
    LoadedModel again = load_tflite_model(file_, {}, {}, 1, q);
    EXPECT_EQ(cv::norm(want, run_model(again, input_).at("out"), cv::NORM_INF), 0.0);
    for (const PrimitiveInfo& p : again.network->primitives()) {
        EXPECT_FALSE(p.int8) << p.what;
    }
}

TEST_F(Int8Network, ARangeThatIsNotAPositiveNumberIsAModelError) {
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
        NetworkQuantization q;
        q.precision = Precision::kInt8;
        q.input_ranges["a"] = bad;
        try {
            load_tflite_model(file_, {}, {}, 1, q);
            ADD_FAILURE() << "range " << bad << " was taken";
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find("calibrated range"), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace quorvane::pose::testing
