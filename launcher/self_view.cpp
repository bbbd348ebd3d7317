#include "launcher/self_view.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace quorvane::launcher {

SelfView::SelfView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setWindowTitle(QStringLiteral("Camera Selector - Self View"));
    setMinimumSize(320, 240);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("F11 or double-click: full screen. Esc: close."));
}

QSize SelfView::sizeHint() const {
    // Most of the screen, in the camera's usual 4:3.
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) {
        return {960, 720};
    }
    const QRect area = s->availableGeometry();
    const int height = area.height() * 4 / 5;
    return {std::min(area.width() * 9 / 10, height * 4 / 3), height};
}

void SelfView::show_frame(const QImage& rgb) {
    frame_ = rgb;
    update();
}

void SelfView::clear_frame() {
    frame_ = QImage();
    update();
}

void SelfView::toggle_full_screen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void SelfView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Waiting for the camera..."));
        return;
    }
    // Fitted like the video area, and drawn at the screen's own pixels: the painter maps the
    // logical rectangle onto device pixels, so nothing is scaled twice.
    QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

void SelfView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_F11 || event->key() == Qt::Key_F) {
        toggle_full_screen();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelfView::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
    toggle_full_screen();
}

}  // namespace quorvane::launcher
