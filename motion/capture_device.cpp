#include "motion/capture_device.h"

#include <chrono>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <thread>
#include <utility>

namespace quorvane::motion {
namespace {

class VideoCaptureDevice final : public CaptureDevice {
  public:
    VideoCaptureDevice(cv::VideoCapture capture, bool loop, bool paced, std::string reopen_path)
        : capture_(std::move(capture)), loop_(loop), reopen_path_(std::move(reopen_path)) {
        if (paced && capture_.isOpened()) {
            const double fps = capture_.get(cv::CAP_PROP_FPS);
            if (fps > 0 && fps < 1000) {
                period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(1.0 / fps));
            }
        }
    }

    bool is_opened() const override { return capture_.isOpened(); }

    bool read(cv::Mat& frame) override {
        if (!capture_.isOpened()) {
            return false;
        }
        pace();
        if (capture_.read(frame) && !frame.empty()) {
            return true;
        }
        if (!loop_ || reopen_path_.empty()) {
            ended_ = !reopen_path_.empty();
            return false;
        }
        // End of the file: start again from the first frame, as a camera never runs dry.
        if (!capture_.set(cv::CAP_PROP_POS_FRAMES, 0) || !capture_.read(frame) || frame.empty()) {
            capture_.open(reopen_path_);
            if (!capture_.isOpened() || !capture_.read(frame) || frame.empty()) {
                return false;
            }
        }
        return true;
    }

    double frame_width() const override { return capture_.get(cv::CAP_PROP_FRAME_WIDTH); }
    double frame_height() const override { return capture_.get(cv::CAP_PROP_FRAME_HEIGHT); }
    double frame_rate() const override { return capture_.get(cv::CAP_PROP_FPS); }
    void release() override { capture_.release(); }
    bool at_end() const override { return ended_; }

  private:
    void pace() {
        if (period_.count() == 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (next_ > now) {
            std::this_thread::sleep_until(next_);
            next_ += period_;
        } else {
            next_ = now + period_;
        }
    }

    cv::VideoCapture capture_;
    bool loop_;
    std::string reopen_path_;
    bool ended_ = false;
    std::chrono::steady_clock::duration period_{0};
    std::chrono::steady_clock::time_point next_{};
};

class ClosedDevice final : public CaptureDevice {
  public:
    bool is_opened() const override { return false; }
    bool read(cv::Mat&) override { return false; }
    double frame_width() const override { return 0; }
    double frame_height() const override { return 0; }
    void release() override {}
};

std::mutex& opener_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

CaptureOpener& current_opener() {
    static auto* o = new CaptureOpener;
    return *o;
}

}  // namespace

std::unique_ptr<CaptureDevice> open_camera(int index) {
    // As given, negative indices included: OpenCV takes -1 for "any camera".
    cv::VideoCapture capture;
    capture.open(index);
    return std::make_unique<VideoCaptureDevice>(std::move(capture), false, false, std::string{});
}

std::unique_ptr<CaptureDevice> open_video_source(const std::string& path, bool loop, bool paced) {
    cv::VideoCapture capture;
    capture.open(path);
    return std::make_unique<VideoCaptureDevice>(std::move(capture), loop, paced, path);
}

std::unique_ptr<CaptureDevice> closed_device() {
    return std::make_unique<ClosedDevice>();
}

std::unique_ptr<CaptureDevice> open_capture_device(int index) {
    CaptureOpener opener;
    {
        std::lock_guard lock(opener_mutex());
        opener = current_opener();
    }
    std::unique_ptr<CaptureDevice> device = opener ? opener(index) : open_camera(index);
    return device ? std::move(device) : closed_device();
}

CaptureOpener set_capture_opener(CaptureOpener opener) {
    std::lock_guard lock(opener_mutex());
    return std::exchange(current_opener(), std::move(opener));
}

void use_video_as_camera(const std::string& path) {
    set_capture_opener([path](int index) -> std::unique_ptr<CaptureDevice> {
        if (index != 0) {
            return closed_device();
        }
        return open_video_source(path, /*loop=*/true, /*paced=*/true);
    });
}

}  // namespace quorvane::motion
