#include "launcher/wrapping_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "launcher/fonts.h"

namespace quorvane::launcher {

WrappingLabel::WrappingLabel(const QString& text, int wrap_width, QWidget* parent)
    : QLabel(text, parent), wrap_width_(wrap_width) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);  // tells the layouts that the height follows the width
}

QStringList WrappingLabel::shown_lines(int width) const {
    return wrap_lines(text(), font(), std::max(1, width));
}

int WrappingLabel::extra_width() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

int WrappingLabel::extra_height() const {
    const QMargins m = contentsMargins();
    return m.top() + m.bottom() + 2 * margin();
}

int WrappingLabel::text_height(int text_width) const {
    return static_cast<int>(shown_lines(text_width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize WrappingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int longest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        longest = std::max(longest, metrics.horizontalAdvance(line));
    }
    const int text_width = std::min(longest + 1, wrap_width_);
    return {text_width + extra_width(), text_height(text_width) + extra_height()};
}

QSize WrappingLabel::minimumSizeHint() const {
    return sizeHint();
}

int WrappingLabel::heightForWidth(int width) const {
    return text_height(std::min(width - extra_width(), wrap_width_)) + extra_height();
}

void WrappingLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics metrics(font());
    const QStringList lines = shown_lines(std::min(area.width(), wrap_width_));
    const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
    int y = area.top();
    if (alignment() & Qt::AlignVCenter) {
        y += std::max(0, (area.height() - height) / 2);
    }
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    for (const QString& line : lines) {
        painter.drawText(area.left(), y + metrics.ascent(), line);
        y += metrics.lineSpacing();
    }
}

}  // namespace quorvane::launcher
