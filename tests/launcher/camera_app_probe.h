#pragma once

#include <QPixmap>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "launcher/camera_app.h"

namespace quorvane::launcher::test {

// The window's private widgets and state, for its tests: probe(app).step_labels and so on.
struct CameraAppProbe {
    explicit CameraAppProbe(CameraApp& app)
        : step4_completed(app.step4_completed),
          log_queue(app.log_queue),
          monitor_queue(app.monitor_queue),
          game_path(app.game_path),
          tutorial_steps(app.tutorial_steps),
          logo_image(app.logo_image),
          logo_photo(app.logo_photo),
          logger(app.logger),
          window_grid(app.grid),
          window_column(app.window_column),
          controls_scroll(app.controls_scroll),
          tutorial_frame(app.tutorial_frame),
          canvas(app.canvas),
          scrollbar(app.scrollbar),
          scrollable_frame(app.scrollable_frame),
          step_labels(app.step_labels),
          game_path_frame(app.game_path_frame),
          collapse_frame(app.collapse_frame),
          path_instruction_label(app.path_instruction_label),
          select_path_button(app.select_path_button),
          path_label(app.path_label),
          log_title(app.log_title),
          logo_label(app.logo_label),
          camera_label(app.camera_label),
          log_timer(app.log_timer) {}

    bool& step4_completed;
    std::shared_ptr<MessageQueue>& log_queue;
    std::shared_ptr<MessageQueue>& monitor_queue;
    std::string& game_path;
    std::vector<std::string>& tutorial_steps;
    cv::Mat& logo_image;
    QPixmap& logo_photo;
    std::shared_ptr<Logger>& logger;

    QGridLayout*& window_grid;  // the grid of the controls above the video area
    QVBoxLayout*& window_column;
    QScrollArea*& controls_scroll;
    QGroupBox*& tutorial_frame;
    QScrollArea*& canvas;
    QScrollBar*& scrollbar;
    QWidget*& scrollable_frame;
    std::vector<QLabel*>& step_labels;
    QFrame*& game_path_frame;
    QFrame*& collapse_frame;
    QLabel*& path_instruction_label;
    QPushButton*& select_path_button;
    QLabel*& path_label;
    QLabel*& log_title;
    QLabel*& logo_label;
    QLabel*& camera_label;
    QTimer*& log_timer;
};

inline CameraAppProbe probe(CameraApp& app) {
    return CameraAppProbe(app);
}
// The tests only read through a probe of a window they hold as const.
inline CameraAppProbe probe(const CameraApp& app) {
    return CameraAppProbe(const_cast<CameraApp&>(app));
}

}  // namespace quorvane::launcher::test
