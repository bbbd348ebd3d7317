#pragma once

#include <string>

class QPushButton;

namespace quorvane::launcher {

enum class ButtonRole {
    kStartCamera,
    kStopCamera,
    kStartMotion,
    kStopMotion,
    kStartGame,
    kTogglePath,
    kSelectPath,
};

// How one button looks on one platform. Empty strings and zero sizes mean "the toolkit's
// default".
struct ButtonStyle {
    std::string background;  // colour name or #RRGGBB
    std::string foreground;
    int font_points = 0;  // Helvetica at this size when non-zero
    bool borderless = false;
    int width_pixels = 0;
    int width_chars = 0;  // in widths of the digit 0 of the button's font
};

// The styling table: macOS shows colours on every button, borderless, with widths in pixels;
// other systems keep the standard look except for the coloured motion, toggle and path buttons.
ButtonStyle button_style(ButtonRole role, bool macos);

// True when the operating system is macOS (kernel "Darwin").
bool running_on_macos();

// The style sheet text for a style (empty for the default look).
std::string button_style_sheet(const ButtonStyle& style);

// Applies the platform's styling for `role` to `button`; safe to call again.
void apply_button_style(QPushButton* button, ButtonRole role, bool macos = running_on_macos());

}  // namespace quorvane::launcher
