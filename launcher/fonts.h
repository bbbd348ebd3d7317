#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace quorvane::launcher {

// "Helvetica" at `points`, falling back to its metric twins (Liberation Sans on Linux, Arial on
// Windows) where Helvetica itself is not installed, so texts take the width they were sized for.
QFont helvetica(int points, bool bold = false, bool italic = false);

// The lines `text` takes at `width` pixels in `font`, broken at word boundaries and, for a word
// longer than a line, inside it. Line breaks in the text end a line. Empty text: one empty line.
QStringList wrap_lines(const QString& text, const QFont& font, int width);

// `font` at the largest point size, at most its own, at which every text of `texts` takes at
// most `max_lines` lines at `width` pixels; never below 6 points.
QFont font_fitting_lines(QFont font, const QStringList& texts, int width, int max_lines);

}  // namespace quorvane::launcher
