// The capture worker stopped while its camera is stuck in a read: once the read returns, the
// camera is let go of at once, before the frame in hand is analysed, so that the preview can
// have it back; that frame is still emitted in full, exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "motion/motion_capture.h"
#include "tests/support/line_capture.h"
#include "tests/support/scripted_camera.h"
#include "tests/support/scripted_detector.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/wait.h"

namespace quorvane::faults {
namespace {

using namespace std::chrono_literals;
namespace kit = quorvane::test;

TEST(CaptureStop, CameraStuckInReadIsReleasedAsSoonAsTheReadReturns) {
    kit::LineCapture lines;
    // Camera 0, stuck in its first read; like a real camera, one device at a time.
    kit::ScriptedCameras camera({{0, {.stuck = true, .exclusive = true}}});
    kit::UdpReceiver receiver;
    auto gate = std::make_shared<kit::PoseGate>();
    std::atomic<int> callbacks{0};
    auto capture = std::make_shared<motion::MotionCapture>(
        camera.opener(), 0, "127.0.0.1", receiver.port(), [&](cv::Mat) { ++callbacks; },
        kit::nobody_detector(gate));
    std::thread worker([capture] { capture->start(); });

    ASSERT_TRUE(kit::wait_until([&] { return camera.counts(0).stuck_reads == 1; }));
    gate->set_hold(true);
    capture->stop();
    camera.set(0, {.exclusive = true});  // the read returns with a frame
    ASSERT_TRUE(gate->wait_entered(1, 5s));
    // The frame is being analysed; the camera is free already.
    EXPECT_EQ(camera.counts(0).open_now, 0);
    EXPECT_EQ(camera.counts(0).releases, 1);
    gate->set_hold(false);
    worker.join();

    // That frame was handled in full, once; nothing more was read.
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"[0 99 0 0 0 0]"});
    EXPECT_EQ(receiver.drain(), std::vector<std::string>{"[0 99 0 0 0 0]"});
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(camera.counts(0).reads, 1);
    EXPECT_EQ(camera.counts(0).releases, 1);
}

}  // namespace
}  // namespace quorvane::faults
