#include "motion/pose/inference_thread_pool.h"

#include <algorithm>
#include <chrono>

namespace quorvane::pose {
namespace {

// How long a thread watches for the next batch (a worker) or for the end of its own (the caller)
// before it sleeps on a condition variable.
constexpr std::chrono::microseconds kWatch{100};

thread_local int tasks_running = 0;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Calls `done` until it returns true or kWatch has passed; true when it did.
template <typename Done>
bool watch(Done done) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
    }
}

struct Running {
    Running() { ++tasks_running; }
    ~Running() { --tasks_running; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

}  // namespace

InferenceThreadPool::InferenceThreadPool(int threads) {
    const int workers = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<std::size_t>(workers));
    try {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        throw;
    }
}

InferenceThreadPool::~InferenceThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

bool InferenceThreadPool::in_parallel() {
    return tasks_running > 0;
}

void InferenceThreadPool::parallel_for(int n, const std::function<void(int, int)>& task) {
    if (n <= 0)
        return;
    if (n == 1 || workers_.empty() || in_parallel()) {
        Running running;
        for (int i = 0; i < n; ++i)
            task(i, n);
        return;
    }
    std::lock_guard batch(batch_mutex_);
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        n_ = n;
        next_.store(0, std::memory_order_relaxed);
        busy_.store(static_cast<int>(workers_.size()), std::memory_order_relaxed);
        batch_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    run_tasks();
    if (!watch([this] { return busy_.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_.load(std::memory_order_acquire) == 0; });
    }
    std::lock_guard lock(mutex_);
    task_ = nullptr;
}

void InferenceThreadPool::run_tasks() {
    Running running;
    for (;;) {
        const int i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= n_)
            return;
        (*task_)(i, n_);
    }
}

void InferenceThreadPool::work() {
    // The count before the first batch, which this thread may start too late to see come.
    unsigned seen = 0;
    for (;;) {
        const auto fresh = [&] { return batch_.load(std::memory_order_acquire) != seen; };
        if (!watch(fresh)) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || fresh(); });
            if (stop_)
                return;
        }
        seen = batch_.load(std::memory_order_acquire);
        run_tasks();
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
    }
}

}  // namespace quorvane::pose
