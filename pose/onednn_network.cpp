#include "pose/onednn_network.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <oneapi/dnnl/dnnl_threadpool.hpp>
#include <system_error>
#include <utility>

#include "pose/onednn/arena.h"
#include "pose/onednn/builder.h"
#include "pose/onednn/depthwise_kernel.h"
#include "pose/onednn/kernels.h"
#include "pose/onednn/program.h"
#include "pose/onednn/threading.h"
#include "pose/tflite_graph.h"
#include "pose/tflite_model.h"

// The network as it runs: the program that onednn/builder.h lowered from the graph, its steps'
// memories bound to the shared arena (onednn/arena.h), its primitives on the network's stream.
namespace quorvane::pose {

bool int8_takes_signed_inputs() {
    // Every instruction set oneDNN names above these has VNNI.
    using isa = dnnl::cpu_isa;
    const isa i = dnnl::get_effective_cpu_isa();
    return i != isa::isa_default && i != isa::sse41 && i != isa::avx && i != isa::avx2 &&
           i != isa::avx512_core;
}

std::string_view onednn_isa_name() {
    using isa = dnnl::cpu_isa;
    switch (dnnl::get_effective_cpu_isa()) {
        case isa::sse41:
            return "SSE41";
        case isa::avx:
            return "AVX";
        case isa::avx2:
            return "AVX2";
        case isa::avx2_vnni:
            return "AVX2_VNNI";
        case isa::avx2_vnni_2:
            return "AVX2_VNNI_2";
        case isa::avx512_core:
            return "AVX512_CORE";
        case isa::avx512_core_vnni:
            return "AVX512_CORE_VNNI";
        case isa::avx512_core_bf16:
            return "AVX512_CORE_BF16";
        default:
            return "other";
    }
}

bool is_jit_implementation(std::string_view name) {
    return name.rfind("jit", 0) == 0 || name.rfind("brg", 0) == 0 || name.rfind("brdgmm", 0) == 0;
}

struct OnednnNetwork::Impl {
    std::string label;
    int threads = 1;
    dnnl::engine engine{dnnl::engine::kind::cpu, 0};
    // More than one thread: the workers, and a stream that runs the primitives on them. One:
    // no pool, and the primitives run on the calling thread.
    std::unique_ptr<onednn::ThreadPool> pool;
    dnnl::stream stream;
    onednn::Program program;
    std::shared_ptr<onednn::SharedArena> shared_arena = onednn::SharedArena::get();
    float* arena = nullptr;  // the shared arena's base that the steps' memories are bound to
    InputObserver observer;

    Impl(std::string l, int n)
        : label(std::move(l)),
          threads(n),
          pool(n > 1 ? std::make_unique<onednn::ThreadPool>(n) : nullptr),
          stream(pool ? dnnl::threadpool_interop::make_stream(engine, pool.get())
                      : dnnl::stream(engine)) {}

    [[noreturn]] void fail(const std::string& what) const { throw ModelError(label + ": " + what); }
    std::size_t count(const std::vector<int>& shape) const { return element_count(shape, label); }
    onednn::ArenaView view() const { return {arena, &program.offsets}; }
    float* at(int buffer) const { return view().at(buffer); }

    void build(Graph& graph, const NetworkQuantization& quantization) {
        program = onednn::Builder(graph, label, engine, stream, true, quantization).build();
        const auto lock = shared_arena->lock();
        arena = shared_arena->base(program.arena_bytes);
        for (onednn::Step& s : program.steps) {
            for (const onednn::Arg& a : s.args) {
                s.bound.emplace(a.id, a.constant >= 0
                                          ? program.constants[static_cast<std::size_t>(a.constant)]
                                          : dnnl::memory(a.desc, engine, at(a.buffer)));
            }
        }
    }

    // Under the arena's lock: the steps' memories on the arena's current base.
    void bind_arena() {
        float* base = shared_arena->base(program.arena_bytes);
        if (base == arena) {
            return;
        }
        arena = base;
        for (onednn::Step& s : program.steps) {
            for (const onednn::Arg& a : s.args) {
                if (a.buffer >= 0) {
                    s.bound.at(a.id).set_data_handle(at(a.buffer));
                }
            }
        }
    }

    std::map<std::string, cv::Mat> run(const cv::Mat& input_hwc, RunTimes* times) {
        const std::vector<int>& shape = program.input_shape;
        if (input_hwc.empty() || input_hwc.type() != CV_32FC3 || input_hwc.rows != shape[1] ||
            input_hwc.cols != shape[2]) {
            fail("input must be a " + std::to_string(shape[1]) + "x" + std::to_string(shape[2]) +
                 " CV_32FC3 image");
        }
        const auto lock = shared_arena->lock();
        bind_arena();
        float* in = at(program.input_buffer);
        const std::size_t row = static_cast<std::size_t>(shape[2]) * 3;
        for (int y = 0; y < shape[1]; ++y) {
            std::memcpy(in + y * row, input_hwc.ptr<float>(y), row * sizeof(float));
        }
        const onednn::ArenaView arena_view = view();
        if (times != nullptr) {
            times->primitive_ms.assign(program.infos.size(), 0.0);
            times->data_movement_ms = 0;
        }
        std::size_t primitive = 0;
        for (onednn::Step& s : program.steps) {
            if (observer && s.observed_buffer >= 0) {
                observer(s.observed, at(s.observed_buffer), s.observed_count);
            }
            const auto start = std::chrono::steady_clock::now();
            switch (s.kind) {
                case onednn::StepKind::kPrimitive:
                    s.primitive.execute(stream, s.bound);
                    break;
                case onednn::StepKind::kCopyPad:
                    onednn::copy_pad(s, arena_view);
                    break;
                case onednn::StepKind::kConcat:
                    onednn::concat(s, arena_view);
                    break;
                case onednn::StepKind::kDepthToSpace:
                    onednn::depth_to_space(s, arena_view);
                    break;
                case onednn::StepKind::kDepthwise:
                    if (pool) {
                        pool->parallel_for(threads, [&](int part, int parts) {
                            onednn::depthwise_conv(s, arena_view, part, parts);
                        });
                    } else {
                        onednn::depthwise_conv(s, arena_view);
                    }
                    break;
            }
            const bool computes =
                s.kind == onednn::StepKind::kPrimitive || s.kind == onednn::StepKind::kDepthwise;
            if (times != nullptr) {
                stream.wait();
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                (computes ? times->primitive_ms[primitive] : times->data_movement_ms) += ms;
            }
            primitive += computes ? 1 : 0;
        }
        stream.wait();
        std::map<std::string, cv::Mat> out;
        for (const onednn::ProgramOutput& o : program.outputs) {
            const std::vector<int>& sh = o.shape;
            cv::Mat m = sh.size() == 2 ? cv::Mat(sh[0], sh[1], CV_32F)
                                       : cv::Mat(static_cast<int>(sh.size()), sh.data(), CV_32F);
            std::memcpy(m.ptr<float>(), at(o.buffer), count(sh) * sizeof(float));
            out[o.name] = m;
        }
        return out;
    }
};

OnednnNetwork::OnednnNetwork(Graph& graph, const std::string& label, int threads,
                             const NetworkQuantization& quantization) {
    if (threads < 1 || threads > kMaxInferenceThreads) {
        throw ModelError(label + ": " + std::to_string(threads) +
                         " inference threads asked for; the network runs on 1 to " +
                         std::to_string(kMaxInferenceThreads));
    }
    try {
        impl_ = std::make_unique<Impl>(label, threads);
        const onednn::Concurrency concurrency(threads);
        impl_->build(graph, quantization);
    } catch (const dnnl::error& e) {
        throw ModelError(label + ": cannot build the oneDNN network: " + e.what());
    } catch (const std::system_error& e) {
        throw ModelError(label + ": cannot start " + std::to_string(threads - 1) +
                         " inference worker threads: " + e.what());
    }
}

OnednnNetwork::~OnednnNetwork() = default;

std::map<std::string, cv::Mat> OnednnNetwork::run(const cv::Mat& input_hwc) {
    try {
        // Some primitives ask at run time too (on the thread that runs them).
        const onednn::Concurrency concurrency(impl_->threads);
        return impl_->run(input_hwc, nullptr);
    } catch (const dnnl::error& e) {
        throw ModelError(impl_->label + ": inference failed: " + e.what());
    }
}

std::map<std::string, cv::Mat> OnednnNetwork::run_timed(const cv::Mat& input_hwc, RunTimes& times) {
    try {
        const onednn::Concurrency concurrency(impl_->threads);
        return impl_->run(input_hwc, &times);
    } catch (const dnnl::error& e) {
        throw ModelError(impl_->label + ": inference failed: " + e.what());
    }
}

void OnednnNetwork::set_input_observer(InputObserver observer) {
    impl_->observer = std::move(observer);
}

const std::vector<PrimitiveInfo>& OnednnNetwork::primitives() const {
    return impl_->program.infos;
}

int OnednnNetwork::threads() const {
    return impl_->threads;
}

std::size_t OnednnNetwork::arena_bytes() const {
    return impl_->program.arena_bytes;
}

std::uint64_t OnednnNetwork::multiply_accumulates() const {
    std::uint64_t n = 0;
    for (const PrimitiveInfo& p : impl_->program.infos) {
        n += p.multiply_accumulates;
    }
    return n;
}

}  // namespace quorvane::pose
