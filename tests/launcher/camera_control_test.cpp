// The window's camera control on the offscreen platform, with scripted cameras and a scripted
// pose detector: preview, motion capture with real datagrams on 127.0.0.1:5005, position
// confirmation and the switch back to the preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/camera_app.h"
#include "launcher/capture_state.h"
#include "launcher/display_fit.h"
#include "motion/line_sink.h"
#include "motion/motion_capture.h"
#include "pose/model_error.h"
#include "tests/launcher/window_widgets.h"
#include "tests/support/files.h"
#include "tests/support/landmarks.h"
#include "tests/support/line_capture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scripted_camera.h"
#include "tests/support/scripted_detector.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/wait.h"

namespace quorvane::launcher {
namespace {

using namespace std::chrono_literals;
namespace kit = quorvane::test;
using kit::CameraScript;
using kit::is_vector_line;
using kit::pump_for;
using kit::pump_until;
using kit::ScriptedCameras;

constexpr const char* kGreen = "#008000";
constexpr const char* kRed = "#ff0000";

std::vector<std::string> without_vectors(std::vector<std::string> lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), is_vector_line), lines.end());
    return lines;
}

class CameraControlTest : public ::testing::Test {
  protected:
    // The window's widgets, by name.
    test::WindowWidgets ui() const { return test::WindowWidgets(*app_); }
    // The controller behind the window.
    LauncherController& ctl() const { return app_->controller(); }

    // `watch`, when given, is told of every device the window opens, before the opening.
    void make_app(std::map<int, CameraScript> cameras = {{0, {}}, {1, {1280, 720}}},
                  std::function<void(int index)> watch = {}) {
        cameras_ = std::make_unique<ScriptedCameras>(std::move(cameras));
        root_ = new QMainWindow;
        motion::CaptureOpener opener = cameras_->opener();
        if (watch) {
            opener = [opener, watch](int index) {
                watch(index);
                return opener(index);
            };
        }
        app_ = std::make_unique<CameraApp>(root_, std::move(opener), logo_dir_.path());
        // A player with the left hand on cell 21 while `touching_` is on; nobody otherwise.
        ctl().set_pose_detector_factory(kit::switched_detector(kit::hand_on_cell_21(), touching_));
        ctl().set_monitor_observer([this](const std::string& line) {
            std::lock_guard lock(seen_mutex_);
            seen_by_detector_.push_back(line);
        });
        root_->show();
        QApplication::processEvents();  // laid out and shown
        app_->update_log();
    }

    void TearDown() override {
        if (app_) {
            std::weak_ptr<motion::MotionCapture> worker = ctl().motion_capture();
            if (const auto run = worker.lock()) {
                run->stop();
            }
            app_.reset();
            // The worker holds the last reference until its loop has ended.
            kit::wait_until([&] { return worker.expired(); });
        }
        cameras_.reset();
    }

    // The log panel after a run of its pump, which takes everything logged so far.
    std::vector<std::string> log_lines() {
        QApplication::processEvents();
        app_->update_log();
        const QString text = ui().log_text->toPlainText();
        std::vector<std::string> lines;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            lines.push_back(line.toStdString());
        }
        return lines;
    }
    // Lines logged after the first `from` lines.
    std::vector<std::string> log_since(size_t from) {
        auto lines = log_lines();
        return {lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end()};
    }
    bool log_has(const std::string& line) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    ButtonStates buttons() const {
        return {ui().start_button->isEnabled(), ui().stop_button->isEnabled(),
                ui().start_motion_button->isEnabled(), ui().stop_motion_button->isEnabled(),
                ui().start_game_button->isEnabled()};
    }
    std::string banner() const { return ui().instruction_label->text().toStdString(); }
    std::string banner_colour() const { return label_text_colour(ui().instruction_label); }
    std::string step_colour(int i) const {
        return label_text_colour(ui().step_labels.at(static_cast<size_t>(i)));
    }
    QImage shown() const {
        const QPixmap pixmap = ui().video_label->pixmap();
        return pixmap.isNull() ? QImage() : pixmap.toImage();
    }

    // Prints `line` as the engine would and waits until the position detector has had it and
    // the UI thread has applied its result. The monitor hands lines over in order, one at a
    // time: once a marker printed after the line has reached the observer, the detector is done
    // with the line and its result is queued on the UI thread, which then runs it.
    void print_and_settle(const std::string& printed) {
        const std::string marker = "settled " + std::to_string(++settled_);
        motion::print_line(printed);
        motion::print_line(marker);
        ASSERT_TRUE(pump_until([&] {
            std::lock_guard lock(seen_mutex_);
            return std::find(seen_by_detector_.begin(), seen_by_detector_.end(), marker) !=
                   seen_by_detector_.end();
        })) << printed;
        {
            std::lock_guard lock(seen_mutex_);
            const auto at = std::find(seen_by_detector_.begin(), seen_by_detector_.end(), marker);
            ASSERT_NE(at, seen_by_detector_.begin());
            EXPECT_EQ(*(at - 1), trim(printed)) << "what the monitor handed over";
        }
        QCoreApplication::sendPostedEvents();
    }

    void start_camera_and_wait() {
        ui().start_button->click();
        ASSERT_TRUE(pump_until([&] { return !shown().isNull(); }));
    }

    kit::TempDir logo_dir_{"nologo"};
    std::unique_ptr<ScriptedCameras> cameras_;
    QMainWindow* root_ = nullptr;
    std::unique_ptr<CameraApp> app_;
    std::shared_ptr<std::atomic<bool>> touching_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex seen_mutex_;
    std::vector<std::string> seen_by_detector_;
    int settled_ = 0;
};

TEST_F(CameraControlTest, PreviewShowsMirroredFittedFramesAfterTheirDiagnostics) {
    make_app();
    const size_t before = log_lines().size();
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));
    start_camera_and_wait();
    // A second frame, 10 ms after the first.
    ASSERT_TRUE(pump_until([&] {
        const auto since = log_since(before);
        return std::count(since.begin(), since.end(), "摄像头分辨率: 640.0x480.0") > 1;
    }));

    const auto lines = log_since(before);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "摄像头分辨率: 640.0x480.0");
    int lw = 0;
    int lh = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "显示标签大小: %dx%d", &lw, &lh), 2) << lines[1];
    EXPECT_GT(lw, 0);
    EXPECT_GT(lh, 0);
    EXPECT_EQ(lines[2], "当前帧大小: 640x480");
    const FitSize first_fit = fit_to_area(lw, lh, 640, 480);
    EXPECT_EQ(lines[3], "缩放后大小: " + std::to_string(first_fit.width) + "x" +
                            std::to_string(first_fit.height));
    EXPECT_EQ(lines[4], "Camera started.");
    // Four diagnostics for every further frame.
    EXPECT_GT(std::count(lines.begin(), lines.end(), lines[0]), 1);

    // The newest frame is fitted to the video area as it is now.
    pump_for(100ms);
    const FitSize fit =
        fit_to_area(ui().video_label->width(), ui().video_label->height(), 640, 480);
    const QImage image = shown();
    EXPECT_EQ(image.width(), fit.width);
    EXPECT_EQ(image.height(), fit.height);
    // The camera's left half is blue: mirrored, it is on the right; red is on the left.
    const QColor left = image.pixelColor(image.width() / 4, image.height() / 2);
    const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 50);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 50);

    EXPECT_EQ(buttons(), button_states(CaptureState::kPreview));
    EXPECT_EQ(banner(), "Step 3: Please start Motion Capture");
    EXPECT_EQ(banner_colour(), kRed);
    EXPECT_EQ(step_colour(1), kGreen);

    const size_t mark = log_lines().size();
    ui().stop_button->click();
    EXPECT_TRUE(ui().video_label->pixmap().isNull());
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));
    EXPECT_EQ(banner(), "Step 1: Please select camera from the dropdown list");
    EXPECT_EQ(step_colour(1), kGreen);  // stays green
    auto after = log_since(mark);
    // A frame may have been in flight when the button was pressed; then nothing more.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "Camera stopped.");
    pump_for(100ms);
    EXPECT_EQ(log_lines().back(), "Camera stopped.");
    EXPECT_FALSE(ctl().has_preview());
}

TEST_F(CameraControlTest, PreviewFollowsTheWindowHeight) {
    make_app({{0, {1280, 720}}});
    start_camera_and_wait();
    root_->resize(500, 1100);
    pump_for(200ms);
    const FitSize fit =
        fit_to_area(ui().video_label->width(), ui().video_label->height(), 1280, 720);
    ASSERT_TRUE(pump_until([&] { return shown().height() == fit.height; }));
    EXPECT_EQ(shown().width(), fit.width);
}

TEST_F(CameraControlTest, CameraThatDeliversNothingEntersPreviewQuietly) {
    make_app();
    cameras_->set(0, CameraScript{.delivers = false});
    const size_t before = log_lines().size();
    ui().start_button->click();
    pump_for(200ms);
    EXPECT_EQ(log_since(before), (std::vector<std::string>{"Camera started."}));
    EXPECT_TRUE(shown().isNull());
    EXPECT_EQ(buttons(), button_states(CaptureState::kPreview));
    EXPECT_GT(cameras_->counts(0).opens, 1);  // discovery's probe, then the preview
}

TEST_F(CameraControlTest, StartCameraWithoutSelectionOrDevice) {
    make_app();
    ui().camera_listbox->clearSelection();
    size_t before = log_lines().size();
    ui().start_button->click();
    pump_for(50ms);
    EXPECT_TRUE(log_since(before).empty());
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));

    ui().camera_listbox->setCurrentRow(1);
    cameras_->set(1, CameraScript{.opens = false});
    before = log_lines().size();
    const std::string banner_before = banner();
    ui().start_button->click();
    EXPECT_EQ(log_since(before), (std::vector<std::string>{"Failed to open the selected camera."}));
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));
    EXPECT_EQ(banner(), banner_before);
    EXPECT_FALSE(ctl().has_preview());
}

TEST_F(CameraControlTest, MotionCaptureStreamsVectorsConfirmsAndReturnsToPreview) {
    kit::UdpReceiver game = kit::game_port();
    ASSERT_TRUE(game.bound()) << "127.0.0.1:5005 is taken";
    make_app();
    start_camera_and_wait();
    const size_t before = log_lines().size();

    ui().start_motion_button->click();
    ASSERT_NE(ctl().motion_capture(), nullptr);
    EXPECT_FALSE(ctl().has_preview());  // never both
    EXPECT_TRUE(ctl().motion_capture_active());
    EXPECT_EQ(buttons(), button_states(CaptureState::kMotionCapture));
    EXPECT_EQ(banner(), "Step 4: Please adjust your position");
    EXPECT_EQ(step_colour(2), kGreen);

    // Nobody in view: 99 vectors, the red banner, "Start Game" stays off.
    ASSERT_TRUE(pump_until([&] { return log_has("[0 99 0 0 0 0]"); }));
    ASSERT_TRUE(
        pump_until([&] { return banner() == "Step 4: Please stand in the correct position"; }));
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    EXPECT_EQ(step_colour(3), kRed);
    // The worker's first vector lines may overtake the messages logged after its start.
    auto lines = without_vectors(log_since(before));
    auto it = std::find(lines.begin(), lines.end(), "Camera stopped.");
    ASSERT_GE(lines.end() - it, 4);
    EXPECT_EQ(std::vector<std::string>(it, it + 4),
              (std::vector<std::string>{"Camera stopped.", "Motion capture started.",
                                        "Please stand in the correct position.",
                                        "Waiting for position confirmation..."}));
    EXPECT_EQ(it + 4, lines.end());  // then only vector lines
    // The annotated frames are shown; the engine mirrored them (red on the left).
    ASSERT_TRUE(pump_until([&] { return !shown().isNull(); }));
    const QImage frame = shown();
    EXPECT_GT(frame.pixelColor(frame.width() / 4, frame.height() / 2).red(), 200);

    // The player touches a region.
    touching_->store(true);
    ASSERT_TRUE(pump_until([&] {
        return banner() == "Step 4: Current position is appropriate. Prepare to start the game";
    }));
    EXPECT_EQ(banner_colour(), kGreen);
    EXPECT_TRUE(ui().start_game_button->isEnabled());
    EXPECT_EQ(step_colour(3), kGreen);
    EXPECT_TRUE(ctl().step4_completed());
    // The coaching line is a label over the foot of the video area, in green for a touch; the
    // frame itself carries only what the pose pass drew.
    QLabel* coaching = ui().video_label->findChild<QLabel*>(QStringLiteral("coaching_label"));
    ASSERT_NE(coaching, nullptr);
    ASSERT_TRUE(
        pump_until([&] { return coaching->text() == QStringLiteral("upper torso, left"); }));
    EXPECT_TRUE(coaching->isVisible());
    EXPECT_EQ(label_text_colour(coaching), "#50e650");
    EXPECT_EQ(coaching->geometry().bottom(), ui().video_label->height() - 1);

    // Every vector line went to the game as one datagram, with exactly its text.
    const auto datagrams = game.drain();
    ASSERT_FALSE(datagrams.empty());
    const auto all = log_lines();
    for (const std::string& d : datagrams) {
        EXPECT_TRUE(d == "[0 99 0 0 0 0]" || d.rfind("[1 21 ", 0) == 0) << d;
    }
    EXPECT_NE(std::find_if(all.begin(), all.end(),
                           [](const std::string& l) { return l.rfind("[1 21 ", 0) == 0; }),
              all.end());

    // Back to the preview.
    std::weak_ptr<motion::MotionCapture> worker = ctl().motion_capture();
    const size_t mark = log_lines().size();
    ui().stop_motion_button->click();
    EXPECT_EQ(ctl().motion_capture(), nullptr);
    EXPECT_FALSE(ctl().motion_capture_active());
    EXPECT_TRUE(ctl().has_preview());
    EXPECT_EQ(buttons(), button_states(CaptureState::kPreview));
    EXPECT_EQ(banner(), "Step 3: Please start Motion Capture");
    EXPECT_EQ(step_colour(3), kGreen);
    EXPECT_FALSE(coaching->isVisible());  // no coaching line over the preview
    ASSERT_TRUE(kit::wait_until([&] { return worker.expired(); }));
    lines = without_vectors(log_since(mark));
    it = std::find(lines.begin(), lines.end(), "Motion capture stopped.");
    ASSERT_NE(it, lines.end());
    ASSERT_GE(lines.end() - it, 8);
    EXPECT_EQ(std::vector<std::string>(it, it + 8),
              (std::vector<std::string>{
                  "Motion capture stopped.", "Camera restarting...", "______________________",
                  "摄像头分辨率: 640.0x480.0", lines[static_cast<size_t>(it - lines.begin()) + 4],
                  "当前帧大小: 640x480", lines[static_cast<size_t>(it - lines.begin()) + 6],
                  "Camera started."}));
    // At most the frame in hand when the stop came is emitted after it.
    const auto after_stop = log_since(mark);
    const auto stop_message =
        std::find(after_stop.begin(), after_stop.end(), "Motion capture stopped.");
    EXPECT_LE(std::count_if(stop_message, after_stop.end(), is_vector_line), 1);
    // The game hears no more datagrams.
    game.drain();
    pump_for(150ms);
    EXPECT_TRUE(game.drain().empty());
}

TEST_F(CameraControlTest, PositionConfirmationSequences) {
    make_app();
    cameras_->set(0, CameraScript{.delivers = false});  // no engine vectors: the test prints them
    ui().start_button->click();
    ui().start_motion_button->click();
    ASSERT_TRUE(ctl().motion_capture_active());
    const std::string start_banner = banner();
    EXPECT_EQ(start_banner, "Step 4: Please adjust your position");

    // Lines that are not vectors of six or more numbers change nothing.
    for (const char* line : {"[1 21 1]", "[1, 21, 1, 1, 0.5, 0.4]", "Camera 0 - 640x480"}) {
        print_and_settle(line);
        EXPECT_EQ(banner(), start_banner) << line;
        EXPECT_FALSE(ui().start_game_button->isEnabled()) << line;
    }

    print_and_settle("[0 99 0 0 0 0]");
    EXPECT_EQ(banner(), "Step 4: Please stand in the correct position");
    EXPECT_EQ(banner_colour(), kRed);
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    EXPECT_EQ(step_colour(3), kRed);

    print_and_settle("  [1 21 1 1 0.5 0.4]  ");  // the monitor trims it
    EXPECT_EQ(banner(), "Step 4: Current position is appropriate. Prepare to start the game");
    EXPECT_EQ(banner_colour(), kGreen);
    EXPECT_TRUE(ui().start_game_button->isEnabled());
    EXPECT_EQ(step_colour(3), kGreen);

    print_and_settle("[0 99 0 0 0 0]");
    EXPECT_EQ(banner(), "Step 4: Please stand in the correct position");
    EXPECT_EQ(banner_colour(), kRed);
    EXPECT_TRUE(ui().start_game_button->isEnabled());  // granted once, kept
    EXPECT_EQ(step_colour(3), kGreen);

    // Stopped: lines are ignored, even confirming ones.
    ui().stop_motion_button->click();
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    const std::string stopped_banner = banner();
    print_and_settle("[1 2 1 1 0.5 0.4]");
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    EXPECT_EQ(banner(), stopped_banner);

    // Restarted: step 4 stays green, "Start Game" waits for the next confirming line.
    ui().start_motion_button->click();
    ASSERT_TRUE(ctl().motion_capture_active());
    EXPECT_EQ(step_colour(3), kGreen);
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    print_and_settle("[0 99. 0 0 0 0]");
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    print_and_settle("1 2 3 4 5 6 7");
    EXPECT_TRUE(ui().start_game_button->isEnabled());
    EXPECT_EQ(banner_colour(), kGreen);
}

TEST_F(CameraControlTest, AConfirmationStillOnItsWayWhenMotionCaptureStopsChangesNothing) {
    make_app();
    cameras_->set(0, CameraScript{.delivers = false});  // no engine vectors
    ui().start_button->click();
    ui().start_motion_button->click();
    ASSERT_TRUE(ctl().motion_capture_active());
    // The monitor has read a confirming line; what it means waits for the UI thread, and the
    // player stops motion capture first.
    app_->detect_log_pattern("[1 21 1 1 0.5 0.4]");
    ui().stop_motion_button->click();
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_FALSE(ui().start_game_button->isEnabled());
    EXPECT_EQ(banner(), "Step 3: Please start Motion Capture");  // the preview's, reopened
    EXPECT_EQ(banner_colour(), kRed);
    EXPECT_EQ(step_colour(3), kRed);
    EXPECT_FALSE(ctl().step4_completed());
    EXPECT_EQ(buttons(), button_states(CaptureState::kPreview));
}

TEST_F(CameraControlTest, MonitorHandsTheLogToThePositionDetectorEveryTenthOfASecond) {
    make_app();
    // Each tick is logged while the previous one is being handed over, so it goes with the next
    // hand-over: the gaps between arrivals are the monitor's period plus however late its sleep
    // ended. Sleeps never end early, and the shortest of a dozen gaps is the period itself.
    struct Ticks {
        std::mutex m;
        std::vector<std::chrono::steady_clock::time_point> arrivals;
    };
    constexpr size_t kTicks = 12;
    auto ticks = std::make_shared<Ticks>();
    CameraApp* app = app_.get();
    ctl().set_monitor_observer([ticks, app](const std::string& line) {
        if (line.rfind("tick ", 0) != 0) {
            return;
        }
        std::lock_guard lock(ticks->m);
        ticks->arrivals.push_back(std::chrono::steady_clock::now());
        if (ticks->arrivals.size() < kTicks) {
            app->log("tick " + std::to_string(ticks->arrivals.size()));
        }
    });
    app_->log("tick 0");
    const auto arrived = [&] {
        std::lock_guard lock(ticks->m);
        return ticks->arrivals.size() == kTicks;
    };
    ASSERT_TRUE(kit::wait_until(arrived, 20s));
    ctl().set_monitor_observer({});
    std::chrono::steady_clock::duration shortest = std::chrono::hours(1);
    for (size_t i = 1; i < kTicks; ++i) {
        shortest = std::min(shortest, ticks->arrivals[i] - ticks->arrivals[i - 1]);
    }
    const auto shortest_ms = std::chrono::duration<double, std::milli>(shortest).count();
    EXPECT_GE(shortest_ms, 100.0);
    EXPECT_LT(shortest_ms, 150.0);
}

TEST_F(CameraControlTest, PreviewReopensATenthOfASecondAfterMotionCaptureWasStopped) {
    // When the window opens camera 0, relative to the moment the test pressed the stop.
    struct Opens {
        std::mutex m;
        std::vector<std::chrono::steady_clock::time_point> at;
    };
    auto opens = std::make_shared<Opens>();
    make_app({{0, {}}}, [opens](int index) {
        if (index == 0) {
            std::lock_guard lock(opens->m);
            opens->at.push_back(std::chrono::steady_clock::now());
        }
    });
    start_camera_and_wait();
    ui().start_motion_button->click();
    ASSERT_NE(ctl().motion_capture(), nullptr);
    ASSERT_TRUE(pump_until([&] { return !shown().isNull(); }));
    const auto stop_pressed = std::chrono::steady_clock::now();
    ui().stop_motion_button->click();
    ASSERT_TRUE(ctl().has_preview());
    std::chrono::steady_clock::time_point reopened;
    {
        std::lock_guard lock(opens->m);
        ASSERT_FALSE(opens->at.empty());
        reopened = opens->at.back();
    }
    // The worker has that long to finish its frame and let go of the camera; the player waits
    // no longer than that, and the time it takes to log the switch.
    const auto waited_ms =
        std::chrono::duration<double, std::milli>(reopened - stop_pressed).count();
    EXPECT_GE(waited_ms, 100.0);
    EXPECT_LT(waited_ms, 1000.0);
}

TEST_F(CameraControlTest, AFrameHandedOverAfterTheStopIsNeverShown) {
    make_app();
    start_camera_and_wait();
    ui().start_motion_button->click();
    ASSERT_TRUE(pump_until([&] { return !shown().isNull(); }));
    ui().stop_motion_button->click();
    // A late frame from the worker: all green.
    app_->update_motion_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 255, 0)));
    pump_for(200ms);
    const QImage image = shown();
    ASSERT_FALSE(image.isNull());
    EXPECT_LT(image.pixelColor(image.width() / 2, image.height() / 2).green(), 100);
}

TEST_F(CameraControlTest, MotionCaptureWithoutModelsSaysWhatToDoAndLetsThePlayerGoOn) {
    make_app();
    ctl().set_pose_detector_factory([]() -> std::unique_ptr<motion::PoseDetector> {
        throw pose::ModelError("pose model file missing: assets/models/pose_detection.tflite");
    });
    start_camera_and_wait();
    const size_t before = log_lines().size();
    ui().start_motion_button->click();
    EXPECT_EQ(ctl().motion_capture(), nullptr);
    EXPECT_FALSE(ctl().motion_capture_active());
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));
    const auto lines = log_since(before);
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Motion capture could not start") != std::string::npos &&
               l.find("pose_detection.tflite") != std::string::npos;
    });
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_NE((failed + 1)->find("fetch-models.sh"), std::string::npos);
    // The player can go on: the preview starts again.
    start_camera_and_wait();
    EXPECT_EQ(buttons(), button_states(CaptureState::kPreview));
}

TEST_F(CameraControlTest, MotionCaptureOnACameraThatDoesNotOpen) {
    make_app();
    start_camera_and_wait();
    cameras_->set(0, CameraScript{.opens = false});
    ui().start_motion_button->click();
    ASSERT_TRUE(pump_until([&] { return log_has("Failed to open the camera with index 0"); }));
    EXPECT_EQ(buttons(), button_states(CaptureState::kMotionCapture));
    EXPECT_TRUE(shown().isNull());
    EXPECT_EQ(banner(), "Step 4: Please adjust your position");
    // "Stop Motion Capture" leads back; the camera still does not open.
    ui().stop_motion_button->click();
    EXPECT_TRUE(log_has("Failed to open the selected camera."));
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreviewReopen));
    EXPECT_EQ(banner(), "Step 3: Please Start Motion Capture");
    // Pressing "Start Motion Capture" now does nothing; "Start Camera" tries again.
    ui().start_motion_button->click();
    EXPECT_EQ(ctl().motion_capture(), nullptr);
    cameras_->set(0, CameraScript{});
    start_camera_and_wait();
    EXPECT_EQ(buttons(), button_states(CaptureState::kPreview));
}

TEST_F(CameraControlTest, EveryPressMovesTheWindowAlongTheStateTable) {
    make_app();
    using E = CaptureEvent;
    const motion::PoseDetectorFactory working =
        kit::switched_detector(kit::hand_on_cell_21(), touching_);
    const auto failing = []() -> std::unique_ptr<motion::PoseDetector> {
        throw std::runtime_error("pose model file missing");
    };
    struct Step {
        const char* what;
        E event;
        EventConditions when;
        std::function<void()> before;  // sets up the conditions
    };
    const auto camera_opens = [this](bool opens) {
        cameras_->set(0, CameraScript{.opens = opens});
    };
    const std::vector<Step> steps = {
        {"start", E::kStartCamera, {}, [] {}},
        {"stop", E::kStopCamera, {}, [] {}},
        {"start, camera fails",
         E::kStartCamera,
         {.device_opens = false},
         [&] { camera_opens(false); }},
        {"start again", E::kStartCamera, {}, [&] { camera_opens(true); }},
        {"motion", E::kStartMotion, {}, [] {}},
        {"start in motion capture", E::kStartCamera, {}, [] {}},
        {"stop motion, reopen fails",
         E::kStopMotion,
         {.device_opens = false},
         [&] { camera_opens(false); }},
        {"motion without a preview", E::kStartMotion, {}, [] {}},
        {"start after the failed reopen", E::kStartCamera, {}, [&] { camera_opens(true); }},
        {"motion, detector fails",
         E::kStartMotion,
         {.capture_starts = false},
         [&] { ctl().set_pose_detector_factory(failing); }},
        {"start after the failed motion start",
         E::kStartCamera,
         {},
         [&] { ctl().set_pose_detector_factory(working); }},
        {"motion with nothing selected",
         E::kStartMotion,
         {.entry_selected = false},
         [&] { ui().camera_listbox->clearSelection(); }},
        {"start with nothing selected", E::kStartCamera, {.entry_selected = false}, [] {}},
        {"start, selected again",
         E::kStartCamera,
         {},
         [&] { ui().camera_listbox->setCurrentRow(0); }},
        {"motion again", E::kStartMotion, {}, [] {}},
        {"stop motion", E::kStopMotion, {}, [] {}},
    };
    EXPECT_EQ(ctl().capture_state(), CaptureState::kNoPreview);
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));
    for (const Step& step : steps) {
        const CaptureState from = ctl().capture_state();
        step.before();
        // The handlers themselves, so that a press the buttons do not offer is tried as well.
        switch (step.event) {
            case E::kStartCamera:
                app_->start_camera();
                break;
            case E::kStopCamera:
                app_->stop_camera();
                break;
            case E::kStartMotion:
                app_->start_motion_capture();
                break;
            case E::kStopMotion:
                app_->stop_motion_capture();
                break;
            case E::kWindowClosed:
                break;
        }
        const std::optional<CaptureState> want = next_state(from, step.event, step.when);
        ASSERT_TRUE(want.has_value()) << step.what;
        EXPECT_EQ(ctl().capture_state(), *want) << step.what << " from " << state_name(from);
        EXPECT_EQ(buttons(), button_states(*want)) << step.what << " from " << state_name(from);
        EXPECT_EQ(ctl().has_preview(), *want == CaptureState::kPreview) << step.what;
        EXPECT_EQ(ctl().motion_capture() != nullptr, *want == CaptureState::kMotionCapture)
            << step.what;
    }
    EXPECT_EQ(ctl().capture_state(), CaptureState::kPreview);
}

TEST_F(CameraControlTest, SelectionChosenAtEachStartIsUsed) {
    make_app();
    start_camera_and_wait();
    ui().camera_listbox->setCurrentRow(1);
    const int opens_before = cameras_->counts(1).opens;
    ui().start_motion_button->click();
    ASSERT_NE(ctl().motion_capture(), nullptr);
    EXPECT_EQ(ctl().motion_capture()->camera_index, 1);
    EXPECT_EQ(cameras_->counts(1).opens, opens_before + 1);
    ui().camera_listbox->setCurrentRow(0);
    ui().stop_motion_button->click();
    ASSERT_TRUE(pump_until([&] { return log_has("摄像头分辨率: 640.0x480.0"); }));

    // "Start Motion Capture" with nothing selected only closes the preview.
    ui().camera_listbox->clearSelection();
    ui().start_motion_button->click();
    EXPECT_EQ(ctl().motion_capture(), nullptr);
    EXPECT_FALSE(ctl().has_preview());
    EXPECT_EQ(buttons(), button_states(CaptureState::kNoPreview));
    EXPECT_EQ(banner(), "Step 1: Please select camera from the dropdown list");
}

}  // namespace
}  // namespace quorvane::launcher
