// The capture worker stopped while its camera is stuck in a read: once the read returns, the
// camera is let go of at once, before the frame in hand is analysed, so that the preview can
// have it back; that frame is still emitted in full, exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faulty_camera.h"
#include "tests/support/udp_receiver.h"
#include "motion/line_sink.h"
#include "motion/motion_capture.h"
#include "test_support.h"

namespace quorvane::faults {
namespace {

using namespace std::chrono_literals;
using launcher::test::wait_until;

// A pose pass that waits while `hold` is set; finds nobody.
class HeldDetector final : public motion::PoseDetector {
  public:
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool hold = false;
        int entered = 0;
    };
    explicit HeldDetector(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    cv::Mat pose_pass(const cv::Mat& bgr) override {
        std::unique_lock lock(gate_->m);
        ++gate_->entered;
        gate_->cv.notify_all();
        gate_->cv.wait(lock, [&] { return !gate_->hold; });
        return bgr.clone();
    }
    motion::LandmarkQuery landmark_query(const cv::Mat&) override { return {}; }

  private:
    std::shared_ptr<Gate> gate_;
};


TEST(CaptureStop, CameraStuckInReadIsReleasedAsSoonAsTheReadReturns) {
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    const motion::LineSink previous_sink = motion::set_line_sink([&](std::string_view line) {
        std::lock_guard lock(lines_mutex);
        lines.emplace_back(line);
    });
    FaultyCameraAtZero camera;
    quorvane::test::UdpReceiver receiver;
    auto gate = std::make_shared<HeldDetector::Gate>();
    std::atomic<int> callbacks{0};
    camera.state->set(&FaultyCameraState::stuck, true);
    auto capture = std::make_shared<motion::MotionCapture>(
        camera.opener(), 0, "127.0.0.1", receiver.port(), [&](cv::Mat) { ++callbacks; },
        [gate] { return std::make_unique<HeldDetector>(gate); });
    std::thread worker([capture] { capture->start(); });

    ASSERT_TRUE(wait_until([&] { return camera.state->stuck_now() == 1; }));
    {
        std::lock_guard lock(gate->m);
        gate->hold = true;
    }
    capture->stop();
    camera.state->set(&FaultyCameraState::stuck, false);  // the read returns with a frame
    {
        std::unique_lock lock(gate->m);
        ASSERT_TRUE(gate->cv.wait_for(lock, 5s, [&] { return gate->entered == 1; }));
    }
    // The frame is being analysed; the camera is free already.
    EXPECT_EQ(camera.state->holders_now(), 0);
    EXPECT_EQ(camera.state->releases_now(), 1);
    {
        std::lock_guard lock(gate->m);
        gate->hold = false;
    }
    gate->cv.notify_all();
    worker.join();
    motion::set_line_sink(previous_sink);

    // That frame was handled in full, once; nothing more was read.
    EXPECT_EQ(lines, std::vector<std::string>{"[0 99 0 0 0 0]"});
    EXPECT_EQ(receiver.drain(), std::vector<std::string>{"[0 99 0 0 0 0]"});
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(camera.state->reads.load(), 1);
    EXPECT_EQ(camera.state->releases_now(), 1);
}

}  // namespace
}  // namespace quorvane::faults
