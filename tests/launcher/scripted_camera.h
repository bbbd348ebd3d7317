#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>

#include "motion/capture_device.h"

namespace quorvane::launcher::test {

// How one scripted camera behaves.
struct CameraScript {
    int width = 640;
    int height = 480;
    bool opens = true;
    bool delivers = true;                     // false: opens, but every read fails
    std::chrono::milliseconds frame_time{8};  // each read waits this long, like a camera
};

// A camera that delivers frames whose left half is blue and right half red (BGR), so that a
// mirrored picture shows red on the left. Reads wait `frame_time`.
class ScriptedCamera : public motion::CaptureDevice {
  public:
    explicit ScriptedCamera(CameraScript script) : script_(script), open_(script.opens) {}

    bool is_opened() const override { return open_; }
    bool read(cv::Mat& frame) override {
        std::this_thread::sleep_for(script_.frame_time);
        if (!open_ || !script_.delivers) {
            return false;
        }
        frame = cv::Mat(script_.height, script_.width, CV_8UC3, cv::Scalar(0, 0, 255));
        frame(cv::Rect(0, 0, script_.width / 2, script_.height)).setTo(cv::Scalar(255, 0, 0));
        return true;
    }
    double frame_width() const override { return open_ ? script_.width : 0; }
    double frame_height() const override { return open_ ? script_.height : 0; }
    void release() override { open_ = false; }

  private:
    CameraScript script_;
    bool open_;
};

// Scripted cameras by index, opened with opener(); other indices do not open. The scripts can
// be changed while a window holds the opener (from the test thread).
class ScriptedCameras {
  public:
    explicit ScriptedCameras(std::map<int, CameraScript> scripts)
        : state_(std::make_shared<State>()) {
        state_->scripts = std::move(scripts);
    }

    motion::CaptureOpener opener() const {
        return [state = state_](int index) {
            std::lock_guard lock(state->mutex);
            ++state->opens[index];
            const auto it = state->scripts.find(index);
            if (it == state->scripts.end()) {
                return motion::closed_device();
            }
            return std::unique_ptr<motion::CaptureDevice>(new ScriptedCamera(it->second));
        };
    }

    void set(int index, CameraScript script) {
        std::lock_guard lock(state_->mutex);
        state_->scripts[index] = script;
    }
    int opens(int index) const {
        std::lock_guard lock(state_->mutex);
        return state_->opens[index];
    }

  private:
    struct State {
        std::mutex mutex;
        std::map<int, CameraScript> scripts;
        std::map<int, int> opens;
    };
    std::shared_ptr<State> state_;
};

}  // namespace quorvane::launcher::test
