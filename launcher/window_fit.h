#pragma once

namespace quorvane::launcher {

inline constexpr int kWindowWidth = 500;
inline constexpr int kWindowHeight = 850;
// The video area never gets less than this while the part above it scrolls.
inline constexpr int kMinVideoHeight = 200;
// Room left for the window manager's title bar and borders when the window is fitted.
inline constexpr int kWindowFrameAllowance = 40;

// The height of the window's content for a screen whose available height (without task bars)
// is `available_height` logical pixels: 850 where it fits, otherwise what the screen leaves,
// never less than what the video area and a few rows of controls need.
int fitted_window_height(int available_height);

}  // namespace quorvane::launcher
