// quorvane-launcher-test-driver: the launcher program with test hooks, so tests and scripts can
// run the real program without a person at the window. Never installed or packaged. Takes the
// launcher's command line; the hooks come from the environment:
//
//   QUORVANE_TEST_CLOSE_AFTER_MS=<ms>  at <ms>: report the state reached and the camera list on
//                                      standard output, then close the window through the
//                                      ordinary close request; also closes the start-up failure
//                                      box at <ms>, reporting its texts
//   QUORVANE_TEST_PRESS=a,b,...        with the above: press those buttons first, 300 ms apart
//                                      (start_camera, stop_camera, start_motion, stop_motion,
//                                      toggle_path; self_view or self_view_full open the
//                                      self-view; start_game runs "Start Game" even while
//                                      the button is disabled)
//   QUORVANE_TEST_SCREENSHOT=PREFIX    with the above: PREFIX.png (the screen), PREFIX-window.png,
//                                      PREFIX-self-view.png when it is open, PREFIX-box.png
//   QUORVANE_TEST_START_GAME_AFTER_MS=<ms>  press "Start Game" at <ms> and report whether it
//                                      could be pressed
//   QUORVANE_TEST_LOG_STATS_MS=<ms>    report the log panel's characters and lines, and the heap
//                                      in use (glibc: malloc's bytes in use), every <ms>
//   QUORVANE_TEST_MEASURE_LOG_LINES=N  before anything else, measure what one line of a log
//                                      panel costs on the heap: N vector lines appended to a
//                                      scratch panel like the window's, as its pump does
//   QUORVANE_TEST_BUSY_WORKER=1        a thread that prints a vector line every millisecond
//   QUORVANE_TEST_HOLD_ANALYSIS=1      motion capture with a pose pass that never returns
//   QUORVANE_TEST_NO_TERMINAL=1        run as if started from a desktop entry (no terminal)
//
// Every report is a line on the real standard output that starts with "test hook: ".

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "launcher/camera_app.h"
#include "launcher/program.h"
#include "launcher/self_view.h"
#include "motion/line_sink.h"
#include "motion/pose_detector.h"
#include "tests/launcher/window_widgets.h"
#include "tests/support/heap.h"

namespace {

using quorvane::launcher::CameraApp;
using quorvane::launcher::test::WindowWidgets;  // the window's widgets, by name
using quorvane::motion::write_stdout_line;

// The value of a millisecond variable; -1 when it is not set or not a whole number >= 0.
int env_ms(const char* name) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(name, &ok);
    return ok && ms >= 0 ? ms : -1;
}

bool env_on(const char* name) {
    return qEnvironmentVariableIntValue(name) == 1;
}

void arm_presses(CameraApp& app) {
    const QStringList presses =
        qEnvironmentVariable("QUORVANE_TEST_PRESS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < presses.size(); ++i) {
        QTimer::singleShot(
            static_cast<int>(300 * (i + 1)), WindowWidgets(app).root, [&app, name = presses[i]] {
                if (name == QLatin1String("start_game")) {
                    // Whether or not "Start Game" is enabled yet: what it does with the game path.
                    app.start_game();
                    return;
                }
                if (name == QLatin1String("self_view") || name == QLatin1String("self_view_full")) {
                    app.open_self_view(name == QLatin1String("self_view_full"));
                    return;
                }
                QPushButton* button =
                    name == QLatin1String("toggle_path")    ? WindowWidgets(app).toggle_button
                    : name == QLatin1String("start_camera") ? WindowWidgets(app).start_button
                    : name == QLatin1String("stop_camera")  ? WindowWidgets(app).stop_button
                    : name == QLatin1String("start_motion") ? WindowWidgets(app).start_motion_button
                    : name == QLatin1String("stop_motion")  ? WindowWidgets(app).stop_motion_button
                                                            : nullptr;
                if (button != nullptr) {
                    button->click();
                } else {
                    write_stdout_line("test hook: no button " + name.toStdString());
                }
            });
    }
}

const char* state_name(const CameraApp& app) {
    return app.controller().motion_capture() ? "motion capture"
           : app.controller().has_preview()  ? "preview"
                                             : "no preview";
}

void arm_close(CameraApp& app, int ms) {
    arm_presses(app);
    QTimer::singleShot(ms, WindowWidgets(app).root, [&app] {
        const QString shot = qEnvironmentVariable("QUORVANE_TEST_SCREENSHOT");
        if (!shot.isEmpty()) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                screen->grabWindow(0).save(shot + QStringLiteral(".png"));
            }
            const bool saved =
                WindowWidgets(app).root->grab().save(shot + QStringLiteral("-window.png"));
            write_stdout_line(saved ? "test hook: screenshot saved"
                                    : "test hook: screenshot not saved");
            if (!WindowWidgets(app).self_view.isNull() &&
                WindowWidgets(app).self_view->isVisible()) {
                WindowWidgets(app).self_view->grab().save(shot + QStringLiteral("-self-view.png"));
            }
        }
        write_stdout_line(std::string("test hook: state: ") + state_name(app));
        for (int i = 0; i < WindowWidgets(app).camera_listbox->count(); ++i) {
            write_stdout_line("test hook: camera list: " +
                              WindowWidgets(app).camera_listbox->item(i)->text().toStdString());
        }
        WindowWidgets(app).root->close();
    });
}

void arm_start_game(CameraApp& app, int ms) {
    QTimer::singleShot(ms, WindowWidgets(app).root, [&app] {
        if (!WindowWidgets(app).start_game_button->isEnabled()) {
            write_stdout_line("test hook: start game disabled");
            return;
        }
        write_stdout_line("test hook: start game pressed");
        WindowWidgets(app).start_game_button->click();
    });
}

// Prints a vector line every millisecond for as long as the process lives, the way a capture
// worker does: closing the window must still end the process at once and cleanly.
void start_busy_worker() {
    std::thread([] {
        for (long long i = 0;; ++i) {
            quorvane::motion::print_line("[1 " + std::to_string(i % 23) + " 1 1 0.5 0.4]");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
}

// The log panel's size and the heap, so a long run can tell the panel's own growth apart from
// the rest of the process's memory (scripts/soak.sh).
void arm_log_stats(CameraApp& app, int ms) {
    auto* timer = new QTimer(WindowWidgets(app).root);
    QObject::connect(timer, &QTimer::timeout, WindowWidgets(app).root, [&app] {
        if (!app.window_alive()) {
            return;
        }
        const QTextDocument* doc = WindowWidgets(app).log_text->document();
        write_stdout_line("test hook: log panel: chars " + std::to_string(doc->characterCount()) +
                          " lines " + std::to_string(doc->blockCount()) + " heap " +
                          std::to_string(quorvane::test::heap_in_use()));
    });
    timer->start(ms);
}

// What one line of the log panel costs on the heap: `lines` vector lines appended to a shown
// scratch panel set up like the window's (no undo history, no block limit, the same height),
// three lines per append as the pump takes a camera's 30 frames a second every 100 ms.
void measure_log_line_cost(int lines) {
    int argc = 1;
    char name[] = "quorvane-launcher-test-driver";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    auto* panel = new QPlainTextEdit;
    panel->setUndoRedoEnabled(false);
    panel->setMaximumBlockCount(0);
    panel->resize(490, 90);
    panel->show();
    QApplication::processEvents();
    const long long before = quorvane::test::heap_in_use();
    for (int i = 0; i < lines; i += 3) {
        QStringList batch;
        for (int j = 0; j < 3; ++j) {
            batch.push_back(QStringLiteral("[1 %1 1 1 0.4%2 0.6%3]")
                                .arg((i + j) % 23)
                                .arg((i + j) % 1000, 3, 10, QLatin1Char('0'))
                                .arg((i * 7 + j) % 1000, 3, 10, QLatin1Char('0')));
        }
        panel->setReadOnly(false);
        panel->appendPlainText(batch.join(QLatin1Char('\n')));
        panel->setReadOnly(true);
        QScrollBar* bar = panel->verticalScrollBar();
        bar->setValue(bar->maximum());
        if (i % 300 == 0) {
            QApplication::processEvents();  // painted, as the window is
        }
    }
    QApplication::processEvents();
    const long long after = quorvane::test::heap_in_use();
    const int chars = panel->document()->characterCount();
    write_stdout_line(
        "test hook: log line cost: " + std::to_string(static_cast<double>(after - before) / lines) +
        " B/line (" + std::to_string(lines) + " lines, " + std::to_string(chars) + " characters)");
    delete panel;
}

// A pose pass that announces itself and never returns: the window closes while the capture
// worker is in the middle of a frame's analysis.
class HeldPoseDetector final : public quorvane::motion::PoseDetector {
  public:
    cv::Mat pose_pass(const cv::Mat& /*bgr*/) override {
        write_stdout_line("test hook: analysis held");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    quorvane::motion::LandmarkQuery landmark_query(const cv::Mat& /*bgr*/) override { return {}; }
};

void arm_box_close(QMessageBox& box, int ms) {
    QTimer::singleShot(ms, &box, [&box] {
        const QString shot = qEnvironmentVariable("QUORVANE_TEST_SCREENSHOT");
        if (!shot.isEmpty()) {
            box.grab().save(shot + QStringLiteral("-box.png"));
        }
        write_stdout_line(
            "test hook: box: " + box.windowTitle().toStdString() + ": " + box.text().toStdString() +
            " | " +
            box.informativeText().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
        box.accept();
    });
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::launcher::ProgramHooks hooks;
    const int close_ms = env_ms("QUORVANE_TEST_CLOSE_AFTER_MS");
    const int start_game_ms = env_ms("QUORVANE_TEST_START_GAME_AFTER_MS");
    const int log_stats_ms = env_ms("QUORVANE_TEST_LOG_STATS_MS");
    if (const int lines = env_ms("QUORVANE_TEST_MEASURE_LOG_LINES"); lines > 0) {
        measure_log_line_cost(lines);
    }
    const bool busy_worker = env_on("QUORVANE_TEST_BUSY_WORKER");
    const bool hold_analysis = env_on("QUORVANE_TEST_HOLD_ANALYSIS");
    hooks.as_desktop_start = env_on("QUORVANE_TEST_NO_TERMINAL");
    hooks.window_built = [=](CameraApp& app) {
        if (close_ms >= 0) {
            arm_close(app, close_ms);
        }
        if (start_game_ms >= 0) {
            arm_start_game(app, start_game_ms);
        }
        if (log_stats_ms > 0) {
            arm_log_stats(app, log_stats_ms);
        }
        if (hold_analysis) {
            app.controller().set_pose_detector_factory(
                [] { return std::make_unique<HeldPoseDetector>(); });
        }
        if (busy_worker) {
            start_busy_worker();
        }
    };
    if (close_ms >= 0) {
        hooks.failure_box_built = [=](QMessageBox& box) { arm_box_close(box, close_ms); };
    }
    return quorvane::launcher::run_launcher_program(argc, argv, hooks);
}
