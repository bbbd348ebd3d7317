#pragma once

#include <QLabel>
#include <QStringList>

namespace quorvane::launcher {

// A label that shows its text as plain text, never as markup, in lines of at most `wrap_width`
// pixels: broken at word boundaries and, for a word longer than that (a path without spaces),
// inside the word. Its natural width is that of its longest line up to the wrap width.
class WrappingLabel : public QLabel {
  public:
    WrappingLabel(const QString& text, int wrap_width, QWidget* parent = nullptr);

    // The lines the label shows when its text area is `width` pixels wide.
    QStringList shown_lines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int extra_width() const;
    int extra_height() const;
    int text_height(int text_width) const;

    int wrap_width_;
};

}  // namespace quorvane::launcher
