#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faulty_camera.h"
#include "launcher/camera_app.h"
#include "launcher/capture_state.h"
#include "motion/line_sink.h"
#include "motion/motion_capture.h"
#include "scripted_pose.h"
#include "test_support.h"

namespace quorvane::faults {

using namespace std::chrono_literals;

inline void pump_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
}

inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return launcher::test::wait_until(done, timeout, [] { QApplication::processEvents(); });
}

inline bool is_vector_line(const std::string& line) {
    return !line.empty() && line.front() == '[';
}

// The real window on the offscreen platform with one faulty camera as index 0.
class FaultWindowTest : public ::testing::Test {
  protected:
    // `scripted_detector`: a detector that finds nobody; otherwise the real one.
    void make_app(bool scripted_detector = true) {
        root_ = new QMainWindow;
        app_ = std::make_unique<launcher::CameraApp>(root_, camera_.opener(), logo_dir_.path());
        if (scripted_detector) {
            app_->pose_detector_factory = [touching = touching_] {
                return std::make_unique<launcher::test::SwitchablePose>(touching);
            };
        }
        root_->show();
        pump_for(150ms);
    }

    void TearDown() override {
        if (app_) {
            std::weak_ptr<motion::MotionCapture> worker = app_->motion_capture;
            if (app_->motion_capture) {
                app_->motion_capture->stop();
            }
            app_->motion_capture.reset();
            camera_.state->set(&FaultyCameraState::stuck, false);
            launcher::test::wait_until([&] { return worker.expired(); });
            app_.reset();
        }
    }

    // The log panel's lines as they are now.
    std::vector<std::string> panel_lines() const {
        std::vector<std::string> lines;
        for (const QString& line : app_->log_text->toPlainText().split(QLatin1Char('\n'))) {
            lines.push_back(line.toStdString());
        }
        return lines;
    }
    // The log panel's lines after a run of its pump, which takes everything logged so far.
    std::vector<std::string> log_lines() {
        QApplication::processEvents();
        app_->update_log();
        return panel_lines();
    }
    bool log_has(const std::string& line) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    long vector_lines() {
        const auto lines = log_lines();
        return std::count_if(lines.begin(), lines.end(), is_vector_line);
    }
    // A line printed from another thread reaches the panel by the pump's own timer: the UI
    // thread's timers run.
    bool ui_responds(const std::string& marker) {
        std::thread([marker] { motion::print_line(marker); }).join();
        return pump_until(
            [&] {
                const auto lines = panel_lines();
                return std::find(lines.begin(), lines.end(), marker) != lines.end();
            },
            2s);
    }
    launcher::ButtonStates buttons() const {
        return {app_->start_button->isEnabled(), app_->stop_button->isEnabled(),
                app_->start_motion_button->isEnabled(), app_->stop_motion_button->isEnabled(),
                app_->start_game_button->isEnabled()};
    }
    void start_motion_capture_and_wait_for_vectors() {
        app_->start_button->click();
        ASSERT_NE(app_->cap, nullptr);
        app_->start_motion_button->click();
        ASSERT_NE(app_->motion_capture, nullptr);
        ASSERT_TRUE(pump_until([&] { return vector_lines() >= 3; }));
    }

    FaultyCameraAtZero camera_;
    std::shared_ptr<std::atomic<bool>> touching_ = std::make_shared<std::atomic<bool>>(false);
    launcher::test::TempDir logo_dir_{"nologo"};
    QMainWindow* root_ = nullptr;
    std::unique_ptr<launcher::CameraApp> app_;
};

}  // namespace quorvane::faults
