#pragma once

#include <mutex>
#include <opencv2/core.hpp>

namespace quorvane::launcher {

// The newest analysed frame of one motion capture run, waiting for the UI thread. A frame put
// while another waits unshown replaces it, so the UI thread only ever shows the newest one and
// never works through a backlog. One slot per run, so that a frame of an earlier run can never
// be shown in a later one. Any thread.
class PendingFrameSlot {
  public:
    // Stores `frame` in place of whatever waits. True when the caller must queue a take on the
    // UI thread: none is queued yet since the last take.
    bool put(cv::Mat frame);
    // The waiting frame (empty when there is none); the next put queues a take again.
    cv::Mat take();

  private:
    std::mutex mutex_;
    cv::Mat frame_;
    bool take_queued_ = false;
};

}  // namespace quorvane::launcher
