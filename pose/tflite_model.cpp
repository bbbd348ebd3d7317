#include "pose/tflite_model.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "pose/model_files.h"
#include "pose/onednn_network.h"
#include "pose/sha256.h"
#include "pose/tflite_graph.h"
#include "pose/utf8_path.h"

namespace quorvane::pose {
namespace {

// Larger files cannot be one of the pose models; refusing them bounds what a wrong path costs.
constexpr std::uintmax_t kMaxModelBytes = 64u << 20;

std::vector<std::uint8_t> read_file(const std::filesystem::path& file, const std::string& label) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        throw ModelError(label + ": model file is missing; fetch the models with `" +
                         std::string(kFetchModelsCommand) + "` in the source folder");
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        throw ModelError(label + ": cannot read the model file (" + ec.message() + ")");
    }
    if (size == 0) {
        throw ModelError(label + ": model file is empty; fetch it again with `" +
                         std::string(kFetchModelsCommand) + "`");
    }
    if (size > kMaxModelBytes) {
        throw ModelError(label + ": file is too large (" + std::to_string(size) +
                         " bytes) to be a pose model");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        throw ModelError(label + ": cannot read the model file");
    }
    return bytes;
}

// Keeps only the outputs named in `keep` (all when empty) and the operators they need.
void keep_outputs(Graph& g, const std::vector<std::string>& keep, const std::string& label) {
    if (keep.empty()) {
        return;
    }
    for (const std::string& name : keep) {
        if (std::none_of(g.outputs.begin(), g.outputs.end(), [&](int t) {
                return g.tensors[static_cast<std::size_t>(t)].name == name;
            })) {
            throw ModelError(label + ": the model has no output named " + name);
        }
    }
    std::vector<int> outputs;
    for (int t : g.outputs) {
        if (std::find(keep.begin(), keep.end(), g.tensors[static_cast<std::size_t>(t)].name) !=
            keep.end()) {
            outputs.push_back(t);
        }
    }
    std::vector<bool> needed(g.tensors.size(), false);
    for (int t : outputs) {
        needed[static_cast<std::size_t>(t)] = true;
    }
    std::vector<GraphOp> ops;
    for (auto it = g.ops.rbegin(); it != g.ops.rend(); ++it) {
        if (!needed[static_cast<std::size_t>(it->outputs[0])]) {
            continue;
        }
        for (int t : it->inputs) {
            if (t >= 0) {
                needed[static_cast<std::size_t>(t)] = true;
            }
        }
        ops.push_back(std::move(*it));
    }
    std::reverse(ops.begin(), ops.end());
    g.ops = std::move(ops);
    g.outputs = std::move(outputs);
}

}  // namespace

LoadedModel load_tflite_model(const std::filesystem::path& file, std::string_view expected_sha256,
                              const std::vector<std::string>& outputs, int threads,
                              const NetworkQuantization& quantization) {
    const std::string label = path_to_utf8(file);
    return load_tflite_model_from_bytes(read_file(file, label), label, expected_sha256, outputs,
                                        threads, quantization);
}

LoadedModel load_tflite_model_from_bytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                         std::string_view expected_sha256,
                                         const std::vector<std::string>& outputs, int threads,
                                         const NetworkQuantization& quantization) {
    if (!expected_sha256.empty()) {
        const std::string actual = sha256_hex(bytes.data(), bytes.size());
        if (actual != expected_sha256) {
            throw ModelError(label + ": wrong SHA-256 " + actual + " (expected " +
                             std::string(expected_sha256) +
                             "); the file is damaged or a different "
                             "version: fetch it again with `" +
                             std::string(kFetchModelsCommand) + "`");
        }
    }
    try {
        Graph graph = read_tflite_graph(std::move(bytes), label);
        keep_outputs(graph, outputs, label);
        LoadedModel model;
        model.file = label;
        // The network checks the input and every operator before anything below reads them.
        model.network = std::make_shared<OnednnNetwork>(graph, label, threads, quantization);
        const GraphTensor& in = graph.tensors[static_cast<std::size_t>(graph.inputs[0])];
        model.input = {in.name.empty() ? "input" : in.name, in.shape};
        for (int t : graph.outputs) {
            model.outputs.push_back({graph.tensors[static_cast<std::size_t>(t)].name,
                                     graph.tensors[static_cast<std::size_t>(t)].shape});
        }
        const std::vector<int>& s = model.input.shape;
        model.network->run(cv::Mat(s[1], s[2], CV_32FC3, cv::Scalar::all(0)));
        return model;
    } catch (const std::bad_alloc&) {
        throw ModelError(label + ": out of memory while loading the model");
    }
}

std::map<std::string, cv::Mat> run_model(LoadedModel& model, const cv::Mat& input_hwc) {
    if (!model.network) {
        throw ModelError(path_to_utf8(model.file) + ": the model is not loaded");
    }
    return model.network->run(input_hwc);
}

int recommended_inference_threads() {
    return 1;
}

}  // namespace quorvane::pose
