#include "launcher/capture_state.h"

namespace quorvane::launcher {

ButtonStates button_states(CaptureState state) {
    switch (state) {
        case CaptureState::no_preview:
            return {.start_camera = true};
        case CaptureState::no_preview_reopen:
            return {.start_camera = true, .start_motion = true};
        case CaptureState::preview:
            return {.stop_camera = true, .start_motion = true};
        case CaptureState::motion_capture:
            return {.stop_motion = true};
    }
    return {};
}

std::optional<CaptureState> next_state(CaptureState state, CaptureEvent event, EventConditions c) {
    const bool opens = c.entry_selected && c.device_opens;
    switch (event) {
        case CaptureEvent::window_closed:
            return std::nullopt;
        case CaptureEvent::start_camera:
            // "Start Camera" is enabled only without a preview or motion capture.
            if (state == CaptureState::no_preview || state == CaptureState::no_preview_reopen) {
                return opens ? CaptureState::preview : state;
            }
            return state;
        case CaptureEvent::stop_camera:
            return state == CaptureState::preview ? CaptureState::no_preview : state;
        case CaptureEvent::start_motion:
            // Only a running preview can hand its camera over to motion capture. The preview
            // closes first, so a start that cannot go on leaves no preview.
            if (state == CaptureState::preview) {
                return c.entry_selected && c.capture_starts ? CaptureState::motion_capture
                                                            : CaptureState::no_preview;
            }
            return state;
        case CaptureEvent::stop_motion:
            if (state == CaptureState::motion_capture) {
                return opens ? CaptureState::preview : CaptureState::no_preview_reopen;
            }
            return state;
    }
    return state;
}

std::string_view state_name(CaptureState state) {
    switch (state) {
        case CaptureState::no_preview:
            return "no preview";
        case CaptureState::no_preview_reopen:
            return "no preview after a failed reopen";
        case CaptureState::preview:
            return "preview";
        case CaptureState::motion_capture:
            return "motion capture";
    }
    return "?";
}

}  // namespace quorvane::launcher
