#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "pose/model_error.h"
#include "pose/quantization.h"

// Loads a TFLite pose model (pose_detection.tflite, pose_landmark_full.tflite) for inference.
//
// The flatbuffer is verified, float16 and sparse constants are folded into float32 weights, and
// the graph is built as a oneDNN network in its own NHWC layout (onednn_network.h); every output
// is handed back in the file's own NHWC layout by run_model().
namespace quorvane::pose {

class OnednnNetwork;

struct TensorInfo {
    // Tensor name in the .tflite file, and its shape there (NHWC for images), e.g.
    // {1, 224, 224, 3}.
    std::string name;
    std::vector<int> shape;
};

struct LoadedModel {
    std::shared_ptr<OnednnNetwork> network;  // one caller at a time
    TensorInfo input;                        // e.g. "input_1", {1, 224, 224, 3}
    std::vector<TensorInfo> outputs;  // in the file's output order, named as run_model() names them
    std::filesystem::path file;       // the file it was loaded from (for messages)
};

// Reads, verifies and converts `file`. When `expected_sha256` (lower-case hex) is given, the file's
// SHA-256 must match it. When `outputs` names some of the file's outputs, only those are kept
// (in the file's order) and the network computes only what they need: leaving out the landmark
// model's segmentation output "Identity_2" saves its upsampling branch. Throws ModelError; a
// damaged file never crashes the process. `threads` is the network's inference thread count
// (OnednnNetwork; 1: the calling thread only), `quantization` which convolutions run in int8.
LoadedModel load_tflite_model(const std::filesystem::path& file,
                              std::string_view expected_sha256 = {},
                              const std::vector<std::string>& outputs = {}, int threads = 1,
                              const NetworkQuantization& quantization = {});

// The same from the file's bytes already in memory; `label` stands for the file name in messages
// and in LoadedModel::file.
LoadedModel load_tflite_model_from_bytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                         std::string_view expected_sha256 = {},
                                         const std::vector<std::string>& outputs = {},
                                         int threads = 1,
                                         const NetworkQuantization& quantization = {});

// Runs the network on one image in the model's input layout: rows x cols = the input's H x W,
// CV_32FC3, channels in the model's order (RGB) and already scaled to the model's range.
//
// Returns every output by its tensor name. Each value is a contiguous CV_32F cv::Mat whose dims
// are exactly the TFLite shape (an N-d Mat; a 2-D shape gives an ordinary rows x cols Mat) and
// whose elements are in TFLite's row-major NHWC order. For the pose models:
//   pose_detection.tflite:
//     "Identity"   1x2254x12    raw box and keypoint regressors per anchor
//     "Identity_1" 1x2254x1     raw score logits per anchor
//   pose_landmark_full.tflite:
//     "Identity"   1x195        39 landmarks x (x, y, z, visibility, presence)
//     "Identity_1" 1x1          pose flag (already a probability)
//     "Identity_2" 1x256x256x1  segmentation logits
//     "Identity_3" 1x64x64x39   heatmap logits (H, W, landmark)
//     "Identity_4" 1x117        39 world landmarks x (x, y, z)
// Element (0, i, j) of a 3-D output is at `m.ptr<float>()[i * shape[2] + j]`; for the heatmap,
// element (0, y, x, k) is at `m.ptr<float>()[(y * 64 + x) * 39 + k]`.
// Throws ModelError if the input has the wrong size or type.
std::map<std::string, cv::Mat> run_model(LoadedModel& model, const cv::Mat& input_hwc);

// The thread count to give cv::setNumThreads() beside these models. The loader itself never
// changes OpenCV's thread setting. The models run on the calling thread and OpenCV only prepares
// their inputs (letterbox and crop, about half a millisecond each): 1, so that no pool is woken
// for them.
int recommended_inference_threads();

}  // namespace quorvane::pose
