#pragma once

#include <QImage>
#include <QWidget>

namespace quorvane::launcher {

// The large self-view: a window of its own, resizable, that shows the same frames as the video
// area, as large as it is, with their proportions kept. F11 (or a double-click) switches full
// screen on and off; Esc or the window's close button closes it. It only keeps the newest frame.
class SelfView final : public QWidget {
  public:
    explicit SelfView(QWidget* owner);

    // Shows `rgb` (RGB888) from the next repaint on.
    void show_frame(const QImage& rgb);
    void clear_frame();
    void toggle_full_screen();
    const QImage& frame() const { return frame_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QImage frame_;
};

}  // namespace quorvane::launcher
