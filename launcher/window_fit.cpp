#include "launcher/window_fit.h"

#include <algorithm>

namespace quorvane::launcher {

int fitted_window_height(int available_height) {
    if (available_height <= 0) {
        return kWindowHeight;  // no screen known: the full size
    }
    return std::clamp(available_height - kWindowFrameAllowance, kMinVideoHeight + 160,
                      kWindowHeight);
}

}  // namespace quorvane::launcher
