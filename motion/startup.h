#pragma once

#include <string>

namespace quorvane::motion {

// Called with the camera's failure line just before the start-up ends the process (status 0),
// after the line has been printed; a program without a terminal can show it to the player.
using StartupFailureNotice = void (*)(const std::string& line, const std::string& index_text);

// The engine start-up at process entry: working directory of an installed package, the
// start-up lines, and the check that the start-up camera opens. A first argument that is not a
// whole number is a video file or stream that stands in for camera 0. Returns the checked
// camera index; when the device does not open the process ends with exit status 0.
// `notice`, when given, is told about that failure first.
int run_engine_startup(int argc, char** argv, StartupFailureNotice notice = nullptr);

}  // namespace quorvane::motion
