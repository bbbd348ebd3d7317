#include "launcher/button_style.h"

#include <QFont>
#include <QFontMetrics>
#include <QPushButton>
#include <QString>
#include <QSysInfo>

#include "launcher/fonts.h"

namespace quorvane::launcher {

ButtonStyle button_style(ButtonRole role, bool macos) {
    constexpr const char* kGo = "#2E8B57";
    constexpr const char* kHalt = "#CD5C5C";
    if (macos) {
        switch (role) {
            case ButtonRole::kStartCamera:
            case ButtonRole::kStartMotion:
            case ButtonRole::kStartGame:
                return {kGo, "white", 0, true, 0, 0};
            case ButtonRole::kStopCamera:
            case ButtonRole::kStopMotion:
                return {kHalt, "white", 0, true, 0, 0};
            case ButtonRole::kTogglePath:
                return {"#666666", "white", 0, true, 200, 0};
            case ButtonRole::kSelectPath:
                return {"white", "black", 0, true, 100, 0};
        }
    }
    switch (role) {
        case ButtonRole::kStartMotion:
            return {kGo, "white", 10, false, 0, 0};
        case ButtonRole::kStopMotion:
            return {kHalt, "white", 10, false, 0, 0};
        case ButtonRole::kTogglePath:
            return {"#666666", "white", 10, false, 0, 25};
        case ButtonRole::kSelectPath:
            return {"#007AFF", "white", 10, false, 0, 10};
        case ButtonRole::kStartCamera:
        case ButtonRole::kStopCamera:
        case ButtonRole::kStartGame:
            break;
    }
    return {};
}

bool running_on_macos() {
    return QSysInfo::kernelType().compare(QStringLiteral("darwin"), Qt::CaseInsensitive) == 0;
}

std::string button_style_sheet(const ButtonStyle& style) {
    if (style.background.empty() && style.foreground.empty()) {
        return {};
    }
    std::string sheet = "QPushButton {";
    if (!style.background.empty()) {
        sheet += " background-color: " + style.background + ";";
    }
    if (!style.foreground.empty()) {
        sheet += " color: " + style.foreground + ";";
    }
    // A coloured button draws its own face; keep a visible edge unless it is borderless.
    sheet += style.borderless ? " border: none;" : " border: 1px solid #505050;";
    sheet += " padding: 4px 8px; }";
    // The keyboard focus shows as a thick amber edge, visible on every one of the colours; the
    // padding gives up what the edge takes, so the button keeps its size.
    sheet += style.borderless
                 ? " QPushButton:focus { border: 3px solid #FFC20E; padding: 1px 5px; }"
                 : " QPushButton:focus { border: 3px solid #FFC20E; padding: 2px 6px; }";
    // A disabled button keeps its colour and greys its text.
    sheet += " QPushButton:disabled { color: #A3A3A3; }";
    return sheet;
}

void apply_button_style(QPushButton* button, ButtonRole role, bool macos) {
    const ButtonStyle style = button_style(role, macos);
    if (style.font_points > 0) {
        button->setFont(helvetica(style.font_points));
    }
    button->setStyleSheet(QString::fromStdString(button_style_sheet(style)));
    if (style.width_pixels > 0) {
        button->setMinimumWidth(style.width_pixels);
    } else if (style.width_chars > 0) {
        const QFontMetrics metrics(button->font());
        // Room for the characters plus the face's padding; longer texts may widen the button.
        button->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * style.width_chars +
                                16);
    }
}

}  // namespace quorvane::launcher
