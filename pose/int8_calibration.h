#pragma once

#include <string_view>
#include <vector>

#include "pose/precision.h"
#include "pose/quantization.h"

// The calibrated activation ranges of the pose models' int8 convolutions, by model file.
//
// int8_calibration_table.inc holds them: made by the calibration tool (tools/calibrate_int8.cpp)
// from what the pipeline feeds each network on the packaged photos and the demo clip, and
// checked by a test that the tool makes the same table again on a CPU with the instruction set
// the table names. A convolution the table does not
// name stays float: the tool leaves out the layers where 8 bits cost accuracy.
namespace quorvane::pose {

struct Int8CalibrationEntry {
    std::string_view model_sha256;  // the model file's SHA-256 (model_files.h)
    std::string_view input;         // the convolution's input tensor, by its name in the file
    float range;                    // the largest magnitude calibrated on that input
};

// Every entry of the table, in its order.
const std::vector<Int8CalibrationEntry>& int8_calibration_table();

// How a network for the model file with this SHA-256 computes: float, or int8 with the table's
// ranges for that file (a file the table does not know runs in float throughout).
NetworkQuantization network_quantization(Precision precision, std::string_view model_sha256);

}  // namespace quorvane::pose
