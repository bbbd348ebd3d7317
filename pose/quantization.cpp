#include "pose/quantization.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvane::pose {

QuantizedWeights quantize_per_channel(const std::vector<float>& weights, int channels) {
    if (channels <= 0 || weights.size() % static_cast<std::size_t>(channels) != 0) {
        throw std::invalid_argument(std::to_string(weights.size()) + " weights do not split into " +
                                    std::to_string(channels) + " output channels");
    }
    const std::size_t per = weights.size() / static_cast<std::size_t>(channels);
    QuantizedWeights q;
    q.values.resize(weights.size());
    q.scales.resize(static_cast<std::size_t>(channels));
    for (std::size_t c = 0; c < q.scales.size(); ++c) {
        const float* w = weights.data() + c * per;
        float largest = 0;
        for (std::size_t i = 0; i < per; ++i) {
            if (!std::isfinite(w[i])) {
                throw std::invalid_argument("weight " + std::to_string(c * per + i) +
                                            " is not finite");
            }
            largest = std::max(largest, std::fabs(w[i]));
        }
        const float scale = largest > 0 ? largest / 127.0f : 1.0f;
        q.scales[c] = scale;
        for (std::size_t i = 0; i < per; ++i) {
            const float v = std::clamp(std::nearbyint(w[i] / scale), -127.0f, 127.0f);
            q.values[c * per + i] = static_cast<std::int8_t>(v);
        }
    }
    return q;
}

float activation_scale(float range, bool non_negative) {
    return range / (non_negative ? 255.0f : 127.0f);
}

}  // namespace quorvane::pose
