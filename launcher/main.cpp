// The launcher's process entry: engine start-up, then the "Camera Selector" window.

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <opencv2/core/utils/logger.hpp>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "launcher/camera_app.h"
#include "motion/line_sink.h"
#include "motion/pose_detector.h"
#include "motion/startup.h"
#include "motion/udp_sender.h"

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "unknown"
#endif

namespace {

const std::string kUsage =
    "Usage: quorvane-launcher [CAMERA]\n"
    "Opens the \"Camera Selector\" window, which leads the player through camera, preview,\n"
    "motion capture, position and game start. Motion vectors go as UDP datagrams to\n" +
    std::string(quorvane::motion::kGameHost) + ":" + std::to_string(quorvane::motion::kGamePort) +
    ".\n"
    "\n"
    "  CAMERA     the camera to check at start-up: a camera index (default 0), or a video\n"
    "             file or stream (rtsp://, http://, ...) that stands in for camera 0 and loops\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "In the window, a double-click on the video (or F11) opens a large view of yourself.\n"
    "QUORVANE_MODEL_DIR names another folder with the pose models.\n";

// Test hook: QUORVANE_TEST_CLOSE_AFTER_MS=<ms> makes the window report its camera list on the
// real standard output and then close itself through the ordinary close request, so tests can
// run the real program without a person at the window.
void arm_test_close(quorvane::launcher::CameraApp& app) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVANE_TEST_CLOSE_AFTER_MS", &ok);
    if (!ok || ms < 0) {
        return;
    }
    // QUORVANE_TEST_PRESS=start_camera,start_motion,... presses those buttons first, 300 ms
    // apart (also toggle_path, and self_view or self_view_full, which open the self-view); the
    // state reached is reported before the close.
    const QStringList presses =
        qEnvironmentVariable("QUORVANE_TEST_PRESS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < presses.size(); ++i) {
        QTimer::singleShot(static_cast<int>(300 * (i + 1)), app.root, [&app, name = presses[i]] {
            if (name == QLatin1String("self_view") || name == QLatin1String("self_view_full")) {
                app.open_self_view(name == QLatin1String("self_view_full"));
                return;
            }
            QPushButton* button = name == QLatin1String("toggle_path")    ? app.toggle_button
                                  : name == QLatin1String("start_camera") ? app.start_button
                                  : name == QLatin1String("stop_camera")  ? app.stop_button
                                  : name == QLatin1String("start_motion") ? app.start_motion_button
                                  : name == QLatin1String("stop_motion")  ? app.stop_motion_button
                                                                          : nullptr;
            if (button != nullptr) {
                button->click();
            }
        });
    }
    QTimer::singleShot(ms, app.root, [&app] {
        // QUORVANE_TEST_SCREENSHOT=PREFIX: the whole screen as PREFIX.png, the window alone as
        // PREFIX-window.png and the self-view, when it is open, as PREFIX-self-view.png (the
        // documentation's screenshots).
        const QString shot = qEnvironmentVariable("QUORVANE_TEST_SCREENSHOT");
        if (!shot.isEmpty()) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                screen->grabWindow(0).save(shot + QStringLiteral(".png"));
            }
            const bool saved = app.root->grab().save(shot + QStringLiteral("-window.png"));
            quorvane::motion::write_stdout_line(saved ? "test hook: screenshot saved"
                                                      : "test hook: screenshot not saved");
            if (!app.self_view.isNull() && app.self_view->isVisible()) {
                app.self_view->grab().save(shot + QStringLiteral("-self-view.png"));
            }
        }
        const char* state = app.motion_capture ? "motion capture"
                            : app.cap          ? "preview"
                                               : "no preview";
        quorvane::motion::write_stdout_line(std::string("test hook: state: ") + state);
        for (int i = 0; i < app.camera_listbox->count(); ++i) {
            quorvane::motion::write_stdout_line("test hook: camera list: " +
                                                app.camera_listbox->item(i)->text().toStdString());
        }
        app.root->close();
    });
}

// Test hook: QUORVANE_TEST_START_GAME_AFTER_MS=<ms> presses "Start Game" at that time, the way
// the player does once the position is confirmed; it reports on the real standard output whether
// the button could be pressed.
void arm_test_start_game(quorvane::launcher::CameraApp& app) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVANE_TEST_START_GAME_AFTER_MS", &ok);
    if (!ok || ms < 0) {
        return;
    }
    QTimer::singleShot(ms, app.root, [&app] {
        if (!app.start_game_button->isEnabled()) {
            quorvane::motion::write_stdout_line("test hook: start game disabled");
            return;
        }
        quorvane::motion::write_stdout_line("test hook: start game pressed");
        app.start_game_button->click();
    });
}

// Test hook: QUORVANE_TEST_BUSY_WORKER=1 starts a detached thread that prints a vector line
// every millisecond for as long as the process lives, the way a capture worker does, so tests
// can check that closing the window still ends the process at once and cleanly.
void start_test_busy_worker() {
    if (qEnvironmentVariableIntValue("QUORVANE_TEST_BUSY_WORKER") != 1) {
        return;
    }
    std::thread([] {
        for (long long i = 0;; ++i) {
            quorvane::motion::print_line("[1 " + std::to_string(i % 23) + " 1 1 0.5 0.4]");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
}

// Test hook: QUORVANE_TEST_LOG_STATS_MS=<ms> writes the log panel's size (characters and lines)
// to the real standard output every <ms>, so a long run can tell the panel's own growth apart
// from the rest of the process's memory (scripts/soak.sh).
void arm_test_log_stats(quorvane::launcher::CameraApp& app) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVANE_TEST_LOG_STATS_MS", &ok);
    if (!ok || ms <= 0) {
        return;
    }
    auto* timer = new QTimer(app.root);
    QObject::connect(timer, &QTimer::timeout, app.root, [&app] {
        if (!app.window_alive()) {
            return;
        }
        const QTextDocument* doc = app.log_text->document();
        quorvane::motion::write_stdout_line("test hook: log panel: chars " +
                                            std::to_string(doc->characterCount()) + " lines " +
                                            std::to_string(doc->blockCount()));
    });
    timer->start(ms);
}

// Test hook: QUORVANE_TEST_HOLD_ANALYSIS=1 gives motion capture a pose detector whose pose pass
// announces itself on the real standard output and then never returns, so tests can close the
// window while the capture worker is in the middle of a frame's analysis.
class HeldPoseDetector final : public quorvane::motion::PoseDetector {
  public:
    cv::Mat pose_pass(const cv::Mat& /*bgr*/) override {
        quorvane::motion::write_stdout_line("test hook: analysis held");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    quorvane::motion::LandmarkQuery landmark_query(const cv::Mat&) override { return {}; }
};

void arm_test_held_analysis(quorvane::launcher::CameraApp& app) {
    if (qEnvironmentVariableIntValue("QUORVANE_TEST_HOLD_ANALYSIS") != 1) {
        return;
    }
    app.pose_detector_factory = [] { return std::make_unique<HeldPoseDetector>(); };
}

// True when the program has a terminal that shows what it prints: a standard stream that is a
// terminal, or a controlling terminal (a script started from one). Started from a desktop entry
// or a file manager, it has neither.
bool attached_to_terminal() {
    if (qEnvironmentVariableIntValue("QUORVANE_TEST_NO_TERMINAL") == 1) {
        return false;
    }
#if defined(_WIN32)
    // A GUI-subsystem program never gets a console of its own. A terminal or a script that
    // reads its output hands it standard handles (a console, a file, a pipe); Explorer and the
    // desktop give it none.
    const auto has_stream = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
               GetFileType(handle) != FILE_TYPE_UNKNOWN;
    };
    return GetConsoleWindow() != nullptr || has_stream(STD_OUTPUT_HANDLE) ||
           has_stream(STD_ERROR_HANDLE);
#else
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO)) {
        return true;
    }
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
    if (tty >= 0) {
        ::close(tty);
        return true;
    }
    return false;
#endif
}

// Whether a window could reach anyone: not on the offscreen or minimal platforms, and on Linux
// only with a display to show it on.
bool can_show_a_box() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIntValue("QUORVANE_TEST_NO_TERMINAL") == 1) {
        return true;  // tests: the offscreen box closes itself
    }
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
        return false;
    }
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

// Started without a terminal and without a camera, the printed line would reach nobody: the
// same failure, with what to try, also in an error box. The process then ends with status 0.
void show_startup_failure(const std::string& line, const std::string& index_text) {
    if (attached_to_terminal() || !can_show_a_box()) {
        return;
    }
    int argc = 1;
    char name[] = "quorvane-launcher";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const QString text =
        QString::fromStdString(line) +
        QStringLiteral(
            ".\n\nWhat to try:\n"
            "- start the launcher with another camera index (quorvane-launcher 1);\n"
            "- close other programs that use the camera (video calls, browser tabs), then start "
            "it again;\n"
            "- without a camera, play a video file instead (quorvane-launcher clip.mp4).");
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Camera Selector"),
                    QStringLiteral("The camera with index %1 could not be opened.")
                        .arg(QString::fromStdString(index_text)),
                    QMessageBox::Ok);
    box.setInformativeText(text);
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVANE_TEST_CLOSE_AFTER_MS", &ok);
    if (ok && ms >= 0) {
        QTimer::singleShot(ms, &box, [&box] {
            const QString shot = qEnvironmentVariable("QUORVANE_TEST_SCREENSHOT");
            if (!shot.isEmpty()) {
                box.grab().save(shot + QStringLiteral("-box.png"));
            }
            quorvane::motion::write_stdout_line(
                "test hook: box: " + box.windowTitle().toStdString() + ": " +
                box.text().toStdString() + " | " +
                box.informativeText().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
            box.accept();
        });
    }
    box.exec();
    // The program ends here, as after its window: without static destructors, which on Windows
    // wait for what the platform plugin left running once the box's application is gone.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the start-up, which would take any other first argument for a video file.
    if (argc > 1 && argv[1] != nullptr) {
        const std::string_view first = argv[1];
        if (first == "--help" || first == "-h") {
            std::fputs(kUsage.c_str(), stdout);
            return 0;
        }
        if (first == "--version") {
            std::printf("quorvane-launcher %s\n", QUORVANE_VERSION);
            return 0;
        }
    }
    // OpenCV's own messages (a video backend that cannot open the file: "CAP_IMAGES: can't find
    // starting number") would reach the player's console and log; OPENCV_LOG_LEVEL still turns
    // them back on.
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    quorvane::motion::run_engine_startup(argc, argv, &show_startup_failure);

    QApplication application(argc, argv);
#ifdef _WIN32
    // Windows has no Helvetica, the window's face; Windows itself substitutes Arial for it.
    // Liberation Sans has Arial's metrics (Wine has it where Arial is not installed).
    QFont::insertSubstitutions(QStringLiteral("Helvetica"),
                               {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
#endif
    auto* root = new QMainWindow;
    // The window is destroyed by on_closing; that ends the UI loop.
    QObject::connect(root, &QObject::destroyed, &application, &QCoreApplication::quit);
    // Lives until the process ends: background threads may still hand lines to its log.
    auto* app = new quorvane::launcher::CameraApp(root, quorvane::motion::default_capture_opener());
    arm_test_close(*app);
    arm_test_log_stats(*app);
    arm_test_held_analysis(*app);
    arm_test_start_game(*app);
    start_test_busy_worker();
    root->show();
    application.exec();

    // End without waiting for the monitor or a capture worker and without static destructors,
    // which could run under a worker that is still inside a frame.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
