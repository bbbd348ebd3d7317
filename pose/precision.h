#pragma once

#include <optional>
#include <string_view>

namespace quorvane::pose {

// The arithmetic the models' convolutions run in: float32 as the files store them, or 8-bit
// integers with per-channel weight scales and calibrated activation scales.
enum class Precision { kFloat, kInt8 };

// What the engine computes in unless told otherwise (--precision, QUORVANE_POSE_PRECISION).
inline constexpr Precision kDefaultPrecision = Precision::kFloat;

constexpr std::string_view precision_name(Precision p) {
    return p == Precision::kInt8 ? "int8" : "float";
}

// "float" or "int8"; nothing for any other text.
constexpr std::optional<Precision> parse_precision(std::string_view name) {
    for (Precision p : {Precision::kFloat, Precision::kInt8}) {
        if (precision_name(p) == name) {
            return p;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane::pose
