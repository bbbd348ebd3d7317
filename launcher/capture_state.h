#pragma once

#include <optional>
#include <string_view>

namespace quorvane::launcher {

// The camera control's states. A preview and a motion capture never exist together.
enum class CaptureState {
    kNoPreview,        // at start, after "Stop Camera", after a motion start with no selection
    kNoPreviewReopen,  // no preview after "Stop Motion Capture" could not reopen the preview
    kPreview,
    kMotionCapture,
};

// Enabled state of the five capture buttons in a state. The window applies this table on every
// change of state. In motion_capture "Start Game" is the value on entry: the position detector
// enables it later.
struct ButtonStates {
    bool start_camera = false;
    bool stop_camera = false;
    bool start_motion = false;
    bool stop_motion = false;
    bool start_game = false;
    bool operator==(const ButtonStates&) const = default;
};

ButtonStates button_states(CaptureState state);

enum class CaptureEvent { kStartCamera, kStopCamera, kStartMotion, kStopMotion, kWindowClosed };

// What is true of the world when an event arrives.
struct EventConditions {
    bool entry_selected = true;  // the camera list has a selected entry
    bool device_opens = true;    // the preview device opens (again)
    bool capture_starts = true;  // motion capture's camera hand-over and pose detector succeed
};

// The state after `event` in `state`; nullopt when the window is closed (the process ends).
// Events that a state's buttons do not offer leave it unchanged.
std::optional<CaptureState> next_state(CaptureState state, CaptureEvent event,
                                       EventConditions conditions);

std::string_view state_name(CaptureState state);

}  // namespace quorvane::launcher
