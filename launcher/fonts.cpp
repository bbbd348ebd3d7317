#include "launcher/fonts.h"

#include <QTextLayout>
#include <QTextOption>

namespace quorvane::launcher {

QFont helvetica(int points, bool bold, bool italic) {
    QFont font(QStringLiteral("Helvetica"), points);
    font.setFamilies(
        {QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QStringList wrap_lines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.push_back(paragraph.mid(line.textStart(), line.textLength()));
            any = true;
        }
        layout.endLayout();
        if (!any) {
            lines.push_back(QString());
        }
    }
    return lines;
}

QFont font_fitting_lines(QFont font, const QStringList& texts, int width, int max_lines) {
    auto fits = [&](const QFont& f) {
        for (const QString& text : texts) {
            if (wrap_lines(text, f, width).size() > max_lines) {
                return false;
            }
        }
        return true;
    };
    while (font.pointSize() > 6 && !fits(font)) {
        font.setPointSize(font.pointSize() - 1);
    }
    return font;
}

}  // namespace quorvane::launcher
