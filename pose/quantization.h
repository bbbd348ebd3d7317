#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pose/precision.h"

// 8-bit integers for the networks' convolutions: weights per output channel, activations with
// one scale per tensor from a calibrated range.
namespace quorvane::pose {

// A convolution's weights as signed 8-bit integers, one scale per output channel: value ~
// q * scales[channel]. q lies in [-127, 127] (symmetric, no zero point), so that -q always fits.
struct QuantizedWeights {
    std::vector<std::int8_t> values;
    std::vector<float> scales;
};

// Quantizes `weights` whose first dimension is the output channel (TFLite's OHWI: each
// channel's values.size() / channels values are consecutive). Each channel's scale maps its
// largest magnitude to 127; an all-zero channel gets scale 1 (its values stay 0). Throws
// std::invalid_argument when the values do not split into `channels` equal parts or one is not
// finite.
QuantizedWeights quantize_per_channel(const std::vector<float>& weights, int channels);

// The scale of an activation whose calibrated range is [0, range] (an unsigned 8-bit tensor:
// range / 255) or [-range, range] (signed: range / 127).
float activation_scale(float range, bool non_negative);

// What a network computes its convolutions in. With kInt8, every convolution whose input tensor
// (by its name in the model file) has a range here runs as an int8 primitive: that input
// quantized with activation_scale() of its range, the weights with quantize_per_channel(), the
// output and everything after it float again. The others, and all of a kFloat network, stay
// float32.
struct NetworkQuantization {
    Precision precision = Precision::kFloat;
    std::map<std::string, float> input_ranges;
};

}  // namespace quorvane::pose
