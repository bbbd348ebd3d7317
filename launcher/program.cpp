// The launcher's process: command line, engine start-up, then the "Camera Selector" window.

#include "launcher/program.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QMainWindow>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core/utils/logger.hpp>
#include <string>
#include <string_view>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "launcher/camera_app.h"
#include "launcher/startup_advice.h"
#include "motion/resources.h"
#include "motion/startup.h"
#include "motion/udp_sender.h"
#include "pose/model_files.h"
#include "pose/precision.h"

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "unknown"
#endif

namespace quorvane::launcher {
namespace {

const std::string kUsage =
    "Usage: quorvane-launcher [CAMERA]\n"
    "Opens the \"Camera Selector\" window, which leads the player through camera, preview,\n"
    "motion capture, position and game start. Motion vectors go as UDP datagrams to\n" +
    std::string(motion::kGameHost) + ":" + std::to_string(motion::kGamePort) +
    ".\n"
    "\n"
    "  CAMERA     the camera to check at start-up: a camera index (default 0), or a video\n"
    "             file or stream (rtsp://, http://, ...) that stands in for camera 0 and loops\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "In the window, a double-click on the video (or F11) opens a large view of yourself.\n"
    "\n"
    "Environment:\n"
    "  QUORVANE_POSE_MODEL  the landmark model: lite, full or heavy (full when unset); any\n"
    "                       other value is refused at start-up\n"
    "  QUORVANE_POSE_PRECISION  what the pose models compute in: int8 or float (" +
    std::string(pose::precision_name(pose::kDefaultPrecision)) +
    "\n"
    "                       when unset); any other value is refused at start-up\n"
    "  QUORVANE_MODEL_DIR   another folder with the pose models\n"
    "  OPENCV_LOG_LEVEL     OpenCV's own messages (silent unless set: INFO, DEBUG, ...)\n"
    "  QT_SCALE_FACTOR      Qt's scaling of the window, as for every Qt program\n";

// The hooks of the current run; the engine start-up's failure notice is a plain function.
const ProgramHooks* active_hooks = nullptr;
// The video file or stream given on the command line, or empty for a camera index.
std::string given_source;

// True when the program has a terminal that shows what it prints: a standard stream that is a
// terminal, or a controlling terminal (a script started from one). Started from a desktop entry
// or a file manager, it has neither.
bool attached_to_terminal() {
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
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
        return false;
    }
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

// Started without a terminal and without a camera, the printed line would reach nobody: the
// same failure, with what to try, also in an error box. The process then ends with status 0.
void show_startup_failure(const std::string& /*line*/, const std::string& index_text) {
    if (const std::string why = source_refusal(given_source, current_system()); !why.empty()) {
        std::fprintf(stderr, "quorvane-launcher: %s\n", why.c_str());
    }
    const bool desktop_start = active_hooks != nullptr && active_hooks->as_desktop_start;
    if (!desktop_start && (attached_to_terminal() || !can_show_a_box())) {
        return;
    }
    int argc = 1;
    char name[] = "quorvane-launcher";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const QString text = QString::fromStdString(camera_failure_advice(
        given_source, bundled_clip(motion::packaged_resource_dir(), motion::program_path()),
        current_system()));
    const QString headline = given_source.empty()
                                 ? QStringLiteral("The camera with index %1 could not be opened.")
                                       .arg(QString::fromStdString(index_text))
                                 : QStringLiteral("The video %1 could not be opened.")
                                       .arg(QString::fromStdString(given_source));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Camera Selector"), headline,
                    QMessageBox::Ok);
    box.setInformativeText(text);
    if (active_hooks != nullptr && active_hooks->failure_box_built) {
        active_hooks->failure_box_built(box);
    }
    box.exec();
    // The program ends here, as after its window: without static destructors, which on Windows
    // wait for what the platform plugin left running once the box's application is gone.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

int run_launcher_program(int argc, char** argv, const ProgramHooks& hooks) {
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
    // A landmark model that does not exist would only fail at "Start Motion Capture".
    if (const char* model = std::getenv("QUORVANE_POSE_MODEL");
        model != nullptr && *model != '\0' && !pose::parse_landmark_model(model)) {
        std::fprintf(stderr,
                     "quorvane-launcher: QUORVANE_POSE_MODEL is '%s'; it must be lite, full or "
                     "heavy (or unset, for full)\n",
                     model);
        return 2;
    }
    if (const char* precision = std::getenv("QUORVANE_POSE_PRECISION");
        precision != nullptr && *precision != '\0' && !pose::parse_precision(precision)) {
        std::fprintf(stderr,
                     "quorvane-launcher: QUORVANE_POSE_PRECISION is '%s'; it must be int8 or "
                     "float (or unset, for %s)\n",
                     precision, std::string(pose::precision_name(pose::kDefaultPrecision)).c_str());
        return 2;
    }
    if (argc > 1 && argv[1] != nullptr && !is_camera_index(argv[1])) {
        given_source = argv[1];
    }
    active_hooks = &hooks;
    // OpenCV's own messages (a video backend that cannot open the file: "CAP_IMAGES: can't find
    // starting number") would reach the player's console and log; OPENCV_LOG_LEVEL still turns
    // them back on.
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    motion::run_engine_startup(argc, argv, &show_startup_failure);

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
    auto* app = new CameraApp(root, motion::default_capture_opener());
    if (hooks.window_built) {
        hooks.window_built(*app);
    }
    root->show();
    application.exec();

    // End without waiting for the monitor or a capture worker and without static destructors,
    // which could run under a worker that is still inside a frame.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace quorvane::launcher
