// The launcher's controller on its own: no window, no widget library (this test links QtCore
// only). A recording view stands in for the window; scripted cameras and a scripted detector for
// the world. Binds 127.0.0.1:5005 while motion capture runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/banner.h"
#include "launcher/launcher_controller.h"
#include "motion/motion_capture.h"
#include "motion/resources.h"
#include "tests/support/files.h"
#include "tests/support/landmarks.h"
#include "tests/support/scripted_camera.h"
#include "tests/support/scripted_detector.h"
#include "tests/support/wait.h"

namespace quorvane::launcher {
namespace {

namespace fs = std::filesystem;
namespace kit = quorvane::test;
using namespace std::chrono_literals;

// Everything the controller asked of its window, newest last.
struct RecordedView {
    std::vector<std::pair<std::string, std::string>> banners;
    std::vector<std::pair<int, std::string>> steps;
    ButtonStates buttons;
    int frames = 0;
    FitSize last_fit;
    int clears = 0;
    std::vector<std::pair<std::string, std::string>> boxes;  // title, text
    std::optional<fs::path> next_pick;
    std::string path_display;
    Caption caption;

    LauncherView view() {
        LauncherView v;
        v.banner = [this](const std::string& t, const std::string& c) {
            banners.emplace_back(t, c);
        };
        v.step = [this](int i, const std::string& c) { steps.emplace_back(i, c); };
        v.buttons = [this](const ButtonStates& b) { buttons = b; };
        v.frame = [this](const cv::Mat&, FitSize fitted) {
            ++frames;
            last_fit = fitted;
        };
        v.clear_video = [this] { ++clears; };
        v.caption = [this](const Caption& c) { caption = c; };
        v.video_area_size = [] { return FitSize{500, 300}; };
        v.game_path = [this](const std::string& text) { path_display = text; };
        v.warning_box = [this](const std::string& t, const std::string& x) {
            boxes.emplace_back(t, x);
        };
        v.error_box = [this](const std::string& t, const std::string& x) {
            boxes.emplace_back(t, x);
        };
        v.pick_file = [this](const std::string&) { return next_pick; };
        return v;
    }
};

void pump() {
    QCoreApplication::processEvents();
}

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        controller_ = std::make_unique<LauncherController>(&owner_, cameras_.opener());
        controller_->set_view(view_.view());
        controller_->set_pose_detector_factory(
            kit::switched_detector(kit::hand_on_cell_21(), touching_));
        controller_->start_monitor();
    }
    void TearDown() override {
        std::weak_ptr<motion::MotionCapture> worker = controller_->motion_capture();
        if (const auto run = worker.lock()) {
            run->stop();
        }
        controller_.reset();
        kit::wait_until([&] { return worker.expired(); });
    }
    std::vector<std::string> logged() {
        std::vector<std::string> lines;
        for (auto& line : controller_->log_queue().take_all()) {
            lines.push_back(std::move(line));
        }
        return lines;
    }

    kit::ScriptedCameras cameras_{{{0, {}}, {1, {1280, 720}}}};
    std::shared_ptr<std::atomic<bool>> touching_ = std::make_shared<std::atomic<bool>>(false);
    QObject owner_;
    RecordedView view_;
    std::unique_ptr<LauncherController> controller_;
};

TEST_F(ControllerTest, DiscoveryAndSelectionDriveTheFirstSteps) {
    EXPECT_EQ(controller_->get_camera_list(),
              (std::vector<std::string>{"Camera 0 - 640x480", "Camera 1 - 1280x720"}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"Camera 0 - 640x480", "Camera 1 - 1280x720"}));
    controller_->on_camera_select("Camera 1 - 1280x720");
    EXPECT_EQ(controller_->banner_text(), kStartCameraBanner);
    EXPECT_EQ(controller_->step_colours()[0], "green");
    EXPECT_EQ(view_.steps.back(), (std::pair<int, std::string>{0, "green"}));
    // No selection: nothing changes.
    controller_->update_instruction_label("Step 4: Please adjust your position");
    controller_->on_camera_select(std::nullopt);
    EXPECT_EQ(controller_->banner_text(), kStandCorrectlyBanner);
}

TEST_F(ControllerTest, PreviewMotionCaptureAndBackFollowTheStateTable) {
    controller_->on_camera_select("Camera 1 - 1280x720");
    controller_->start_camera();
    EXPECT_EQ(controller_->capture_state(), CaptureState::kPreview);
    EXPECT_TRUE(controller_->has_preview());
    EXPECT_EQ(view_.buttons, button_states(CaptureState::kPreview));
    EXPECT_EQ(controller_->banner_text(), kStartMotionBanner);
    // The first preview frame came at once, fitted to the 500 x 300 area: 1280x720 -> 500x281.
    EXPECT_GE(view_.frames, 1);
    EXPECT_EQ(view_.last_fit, (FitSize{500, 281}));
    ASSERT_TRUE(kit::wait_until([&] { return view_.frames >= 3; }, 5s, pump));

    controller_->start_motion_capture();
    EXPECT_EQ(controller_->capture_state(), CaptureState::kMotionCapture);
    ASSERT_NE(controller_->motion_capture(), nullptr);
    EXPECT_TRUE(controller_->motion_capture_active());
    EXPECT_FALSE(controller_->has_preview());
    EXPECT_EQ(controller_->banner_text(), kAdjustPositionBanner);
    EXPECT_EQ(controller_->step_colours()[2], "green");

    // The engine's vector lines reach the position detector through the monitor worker.
    controller_->install_logger();
    touching_->store(true);
    ASSERT_TRUE(kit::wait_until([&] { return controller_->step4_completed(); }, 10s, pump));
    EXPECT_TRUE(controller_->buttons().start_game);
    EXPECT_EQ(controller_->banner_text(), kPositionConfirmedBanner);
    EXPECT_EQ(controller_->banner_colour(), "green");
    // The coaching line comes with the frames, for the window to show beside them.
    ASSERT_TRUE(kit::wait_until(
        [&] {
            return view_.caption == Caption{"upper torso, left", true};
        },
        10s, pump));

    controller_->stop_motion_capture();
    EXPECT_EQ(controller_->capture_state(), CaptureState::kPreview);
    EXPECT_FALSE(controller_->buttons().start_game);
    EXPECT_TRUE(controller_->step4_completed());  // never taken back
    EXPECT_TRUE(view_.caption.text.empty());      // no coaching line over the preview
}

TEST_F(ControllerTest, PositionLinesOutsideMotionCaptureAreIgnored) {
    controller_->detect_log_pattern("[1 21 1 1 0.5 0.4]");
    pump();
    EXPECT_FALSE(controller_->step4_completed());
    EXPECT_FALSE(controller_->buttons().start_game);
}

TEST_F(ControllerTest, GamePathIsPickedAndAMissingGameIsReported) {
    kit::TempDir dir("controller");
    view_.next_pick = std::nullopt;  // cancelled
    const fs::path before = controller_->game_path();
    controller_->select_game_path();
    EXPECT_EQ(controller_->game_path(), before);
    EXPECT_TRUE(view_.path_display.empty());  // the display was never touched

    view_.next_pick = dir.path() / "missing" / "Quorvane.app";
    controller_->select_game_path();
    EXPECT_EQ(controller_->game_path(), *view_.next_pick);
    EXPECT_EQ(view_.path_display, view_.next_pick->string());
    const auto picked = logged();
    EXPECT_NE(std::find(picked.begin(), picked.end(),
                        "Game path updated to: " + view_.next_pick->string()),
              picked.end());
    controller_->start_game();
    EXPECT_EQ(controller_->game_path(),
              *view_.next_pick / "Contents" / "MacOS" / "Ostrilux");  // the bundle's executable
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].first, "File Not Found");
    EXPECT_EQ(view_.path_display, view_.next_pick->string());  // the display keeps the bundle
}

TEST_F(ControllerTest, AFailedStartSaysWhatHelpsForWhatFailed) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* message;
        bool fetch_advised;
    };
    const std::vector<Case> cases = {
        {"model missing",
         [] { throw pose::ModelError("pose_detection.tflite: model file is missing"); },
         "pose_detection.tflite: model file is missing", true},
        {"model unreadable",
         [] { throw motion::ModelAccessError("cannot read the pose model m: permission denied"); },
         "cannot read the pose model m: permission denied", false},
        {"no thread", [] { throw std::runtime_error("cannot start a thread"); },
         "cannot start a thread", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller_->set_pose_detector_factory([raise = c.raise]() {
            raise();
            return std::unique_ptr<motion::PoseDetector>();
        });
        controller_->on_camera_select("Camera 0 - 640x480");
        controller_->start_camera();
        ASSERT_EQ(controller_->capture_state(), CaptureState::kPreview);
        logged();
        controller_->start_motion_capture();
        EXPECT_EQ(controller_->motion_capture(), nullptr);
        EXPECT_EQ(controller_->capture_state(), CaptureState::kNoPreview);
        const auto lines = logged();
        const auto failed = std::find(lines.begin(), lines.end(),
                                      std::string("Motion capture could not start: ") + c.message);
        ASSERT_NE(failed, lines.end());
        ASSERT_NE(failed + 1, lines.end());
        const std::string& advice = *(failed + 1);
        EXPECT_EQ(advice.find(motion::model_fetch_command()) != std::string::npos, c.fetch_advised)
            << advice;
        EXPECT_NE(advice.find("the camera and motion capture again"), std::string::npos) << advice;
    }
}

TEST_F(ControllerTest, NothingReachesTheViewAfterTheClose) {
    controller_->on_camera_select("Camera 0 - 640x480");
    controller_->start_camera();
    controller_->close();
    EXPECT_FALSE(controller_->has_preview());
    EXPECT_FALSE(controller_->is_open());
    const int frames = view_.frames;
    const size_t banners = view_.banners.size();
    controller_->start_camera();
    kit::wait_until([] { return false; }, 100ms, pump);
    EXPECT_EQ(view_.frames, frames);
    EXPECT_EQ(view_.banners.size(), banners);
}

}  // namespace
}  // namespace quorvane::launcher

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
