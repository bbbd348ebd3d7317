#include "pose/int8_calibration.h"

#include <string>

namespace quorvane::pose {

const std::vector<Int8CalibrationEntry>& int8_calibration_table() {
    static const std::vector<Int8CalibrationEntry> table = {
#include "pose/int8_calibration_table.inc"
    };
    return table;
}

NetworkQuantization network_quantization(Precision precision, std::string_view model_sha256) {
    NetworkQuantization q;
    q.precision = precision;
    if (precision == Precision::kFloat) {
        return q;
    }
    for (const Int8CalibrationEntry& e : int8_calibration_table()) {
        if (e.model_sha256 == model_sha256) {
            q.input_ranges.emplace(std::string(e.input), e.range);
        }
    }
    return q;
}

}  // namespace quorvane::pose
