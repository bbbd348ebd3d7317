#pragma once

#include <functional>

class QMessageBox;

namespace quorvane::launcher {

class CameraApp;

// What a test driver adds to the launcher's run (tests/launcher/launcher_test_driver.cpp). The
// launcher itself runs with none of them.
struct ProgramHooks {
    // Called once the window is built, just before it is shown.
    std::function<void(CameraApp&)> window_built;
    // Called with the start-up failure box once it is built, just before it is shown.
    std::function<void(QMessageBox&)> failure_box_built;
    // Run as if started from a desktop entry or a file manager: no terminal, and a box can be
    // shown even on the offscreen platform.
    bool as_desktop_start = false;
};

// The launcher program: its command line (--help, --version), the engine start-up (which ends
// the process when the start-up camera does not open), then the "Camera Selector" window until
// it is closed. Returns only after --help and --version (with the exit status); otherwise it ends
// the process itself, with status 0, once the window or the failure box is gone.
int run_launcher_program(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace quorvane::launcher
