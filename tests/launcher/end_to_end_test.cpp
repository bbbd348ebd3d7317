// The whole flow with the real pose detector: the demo clip (a real person) plays as camera 0,
// the window runs on the offscreen platform, a socket on 127.0.0.1:5005 stands in for the game's
// receiver and a small program for the game itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game_port.h"
#include "launcher/camera_app.h"
#include "motion/capture_device.h"
#include "motion/motion_capture.h"
#include "motion/motion_vector.h"
#include "motion/resources.h"
#include "test_support.h"
#include "tests/launcher/camera_app_probe.h"

namespace quorvane::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool models_present() {
    const fs::path dir = motion::model_dir();
    return fs::exists(dir / "pose_detection.tflite") &&
           fs::exists(dir / "pose_landmark_full.tflite");
}

std::vector<std::string> panel_lines(CameraApp& app) {
    std::vector<std::string> lines;
    for (const QString& l : app.log_text->toPlainText().split(QLatin1Char('\n'))) {
        lines.push_back(l.toStdString());
    }
    return lines;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return test::wait_until(done, timeout, [] { QApplication::processEvents(); });
}

TEST(EndToEnd, APlayerOnTheDemoClipIsConfirmedAndStartsTheGame) {
    if (!models_present()) {
        GTEST_SKIP() << "pose models not found in " << motion::model_dir()
                     << "; run: " << motion::model_fetch_command();
    }
    test::GamePort game;
    ASSERT_TRUE(game.bound()) << "127.0.0.1:5005 is taken";
    test::TempDir dir("e2e");
    const fs::path record = dir.path() / "record.txt";
    qputenv("QUORVANE_TEST_GAME_RECORD", QByteArray::fromStdString(record.string()));
    const fs::path game_exe = dir.path() / "Quorvane.exe";
    fs::copy_file(QUORVANE_FAKE_GAME, game_exe);

    auto* root = new QMainWindow;
    CameraApp app(root, motion::video_as_camera_opener(QUORVANE_DEMO_CLIP), dir.path());
    root->show();
    ASSERT_EQ(app.camera_listbox->count(), 1);
    EXPECT_EQ(app.camera_listbox->item(0)->text(), QStringLiteral("Camera 0 - 640x480"));
    test::probe(app).game_path = game_exe.string();

    // Preview.
    app.start_button->click();
    ASSERT_TRUE(pump_until([&] { return !app.video_label->pixmap().isNull(); }, 10s));
    ASSERT_TRUE(pump_until(
        [&] {
            const auto lines = panel_lines(app);
            return std::find(lines.begin(), lines.end(), "摄像头分辨率: 640.0x480.0") !=
                   lines.end();
        },
        5s));

    // Motion capture until the position is confirmed.
    app.start_motion_button->click();
    ASSERT_NE(app.motion_capture, nullptr) << panel_lines(app).back();
    const bool confirmed = pump_until(
        [&] { return app.start_game_button->isEnabled() && test::probe(app).step4_completed; },
        45s);
    // A few more seconds of the clip, to see which regions the hand touches.
    pump_until([] { return false; }, 3s);
    std::map<int, int> regions;
    for (const std::string& line : panel_lines(app)) {
        const auto numbers = motion::parse_vector_numbers(line);
        if (line.rfind('[', 0) == 0 && numbers && numbers->size() == 6) {
            ++regions[static_cast<int>((*numbers)[1])];
        }
    }
    for (const auto& [region, count] : regions) {
        std::printf("region %d: %d vector lines\n", region, count);
    }
    ASSERT_TRUE(confirmed) << "no confirming vector";
    EXPECT_EQ(app.instruction_label->text().toStdString(),
              "Step 4: Current position is appropriate. Prepare to start the game");
    EXPECT_GT(regions[2], 0) << "the left hand on the left thigh (region 2)";

    // The datagrams are the printed vector texts.
    const auto datagrams = game.drain();
    ASSERT_FALSE(datagrams.empty());
    for (const std::string& d : datagrams) {
        const auto numbers = motion::parse_vector_numbers(d);
        ASSERT_TRUE(numbers && numbers->size() == 6) << d;
    }

    // The game starts and the capture goes on.
    app.start_game_button->click();
    ASSERT_TRUE(test::wait_until([&] { return !test::read_lines(record).empty(); }));
    EXPECT_EQ(test::read_lines(record).front(), "1\t" + game_exe.string());
    EXPECT_TRUE(app.motion_capture_active);

    // Back to the preview: "Start Game" is off again.
    std::weak_ptr<motion::MotionCapture> worker = app.motion_capture;
    app.stop_motion_button->click();
    EXPECT_FALSE(app.start_game_button->isEnabled());
    EXPECT_NE(app.cap, nullptr);
    EXPECT_EQ(app.instruction_label->text().toStdString(), "Step 3: Please start Motion Capture");
    ASSERT_TRUE(test::wait_until([&] { return worker.expired(); }, 10s));
}

}  // namespace
}  // namespace quorvane::launcher
