#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>

#include "motion/capture_device.h"

namespace quorvane::faults {

// One physical camera whose faults a test switches on while it runs. Like a real camera it
// can be held by one opener at a time: an open while another device still holds it fails.
struct FaultyCameraState {
    std::mutex m;
    std::condition_variable cv;
    bool present = true;     // false: unplugged; opens fail, an open device reports closed
    bool delivering = true;  // false: reads fail at once (a camera that stopped sending)
    bool stuck = false;      // true: a read waits until this is cleared (a camera stuck in read)
    int holders = 0;         // devices open on this camera now
    int releases = 0;
    int stuck_reads = 0;  // reads waiting in `stuck` now
    std::atomic<long> reads{0};
    int reopens = 0;  // reopen() calls

    void set(bool FaultyCameraState::*field, bool value) {
        {
            std::lock_guard lock(m);
            this->*field = value;
        }
        cv.notify_all();
    }
    int holders_now() {
        std::lock_guard lock(m);
        return holders;
    }
    int releases_now() {
        std::lock_guard lock(m);
        return releases;
    }
    int stuck_now() {
        std::lock_guard lock(m);
        return stuck_reads;
    }
};

class FaultyCamera final : public motion::CaptureDevice {
  public:
    explicit FaultyCamera(std::shared_ptr<FaultyCameraState> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->m);
        open_ = state_->present && state_->holders == 0;
        if (open_) {
            ++state_->holders;
        }
    }
    ~FaultyCamera() override { release(); }

    bool is_opened() const override {
        std::lock_guard lock(state_->m);
        return open_ && state_->present;
    }
    bool read(cv::Mat& frame) override {
        ++state_->reads;
        {
            std::unique_lock lock(state_->m);
            if (state_->stuck) {
                ++state_->stuck_reads;
                state_->cv.wait(lock, [&] { return !state_->stuck; });
                --state_->stuck_reads;
            }
            if (!open_ || !state_->present || !state_->delivering) {
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(8));  // about a camera's rate
        frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 80, 120));
        return true;
    }
    double frame_width() const override { return 640; }
    double frame_height() const override { return 480; }
    void release() override {
        std::lock_guard lock(state_->m);
        if (open_) {
            open_ = false;
            --state_->holders;
            ++state_->releases;
        }
    }
    // As a real camera: let go, then open again if it is plugged in and nobody else holds it.
    bool reopen() override {
        release();
        std::lock_guard lock(state_->m);
        ++state_->reopens;
        open_ = state_->present && state_->holders == 0;
        if (open_) {
            ++state_->holders;
        }
        return open_;
    }

  private:
    std::shared_ptr<FaultyCameraState> state_;
    bool open_ = false;
};

// One faulty camera as index 0, opened with opener(); no other index opens. A read still stuck
// when the object goes is let go of.
class FaultyCameraAtZero {
  public:
    FaultyCameraAtZero() : state(std::make_shared<FaultyCameraState>()) {}
    ~FaultyCameraAtZero() { state->set(&FaultyCameraState::stuck, false); }
    FaultyCameraAtZero(const FaultyCameraAtZero&) = delete;
    FaultyCameraAtZero& operator=(const FaultyCameraAtZero&) = delete;

    motion::CaptureOpener opener() const {
        return [state = state](int index) -> std::unique_ptr<motion::CaptureDevice> {
            if (index != 0) {
                return motion::closed_device();
            }
            return std::make_unique<FaultyCamera>(state);
        };
    }

    std::shared_ptr<FaultyCameraState> state;
};

}  // namespace quorvane::faults
