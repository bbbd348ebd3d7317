#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The worker threads of a network that runs on more than one thread (onednn_network.h hands this
// pool to oneDNN as its thread pool).
//
// parallel_for(n, task) calls task(i, n) once for every i in [0, n), on the calling thread and
// the workers, and returns when every call has returned. A worker that has finished a batch
// watches for the next one for a few tens of microseconds before it sleeps: a network's
// primitives follow each other that closely, and waking a sleeping thread costs more than most
// primitives take. Between frames the workers sleep.
namespace quorvane::pose {

class InferenceThreadPool {
  public:
    // `threads` counts the calling thread: threads - 1 workers are started (none for 1).
    explicit InferenceThreadPool(int threads);
    ~InferenceThreadPool();
    InferenceThreadPool(const InferenceThreadPool&) = delete;
    InferenceThreadPool& operator=(const InferenceThreadPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // One batch at a time: callers of one pool take turns. Inside a task (on any thread),
    // a further parallel_for runs its calls one after the other on that thread.
    void parallel_for(int n, const std::function<void(int, int)>& task);

    // True while the calling thread runs a task of any pool.
    static bool in_parallel();

  private:
    void work();
    void run_tasks();  // takes indices of the current batch until none is left

    std::mutex batch_mutex_;  // one batch at a time
    std::mutex mutex_;        // guards the fields below that are not atomic
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int, int)>* task_ = nullptr;
    int n_ = 0;
    std::atomic<int> next_{0};
    std::atomic<unsigned> batch_{0};
    std::atomic<int> busy_{0};  // workers still in the current batch
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quorvane::pose
