#include "launcher/capture_state.h"

namespace quorvane::launcher {

ButtonStates button_states(CaptureState state) {
    switch (state) {
        case CaptureState::kNoPreview:
            return {.start_camera = true};
        case CaptureState::kNoPreviewReopen:
            return {.start_camera = true, .start_motion = true};
        case CaptureState::kPreview:
            return {.stop_camera = true, .start_motion = true};
        case CaptureState::kMotionCapture:
            return {.stop_motion = true};
    }
    return {};
}

std::optional<CaptureState> next_state(CaptureState state, CaptureEvent event, EventConditions c) {
    const bool opens = c.entry_selected && c.device_opens;
    switch (event) {
        case CaptureEvent::kWindowClosed:
            return std::nullopt;
        case CaptureEvent::kStartCamera:
            // "Start Camera" is enabled only without a preview or motion capture.
            if (state == CaptureState::kNoPreview || state == CaptureState::kNoPreviewReopen) {
                return opens ? CaptureState::kPreview : state;
            }
            return state;
        case CaptureEvent::kStopCamera:
            return state == CaptureState::kPreview ? CaptureState::kNoPreview : state;
        case CaptureEvent::kStartMotion:
            // Only a running preview can hand its camera over to motion capture. The preview
            // closes first, so a start that cannot go on leaves no preview.
            if (state == CaptureState::kPreview) {
                return c.entry_selected && c.capture_starts ? CaptureState::kMotionCapture
                                                            : CaptureState::kNoPreview;
            }
            return state;
        case CaptureEvent::kStopMotion:
            if (state == CaptureState::kMotionCapture) {
                return opens ? CaptureState::kPreview : CaptureState::kNoPreviewReopen;
            }
            return state;
    }
    return state;
}

std::string_view state_name(CaptureState state) {
    switch (state) {
        case CaptureState::kNoPreview:
            return "no preview";
        case CaptureState::kNoPreviewReopen:
            return "no preview after a failed reopen";
        case CaptureState::kPreview:
            return "preview";
        case CaptureState::kMotionCapture:
            return "motion capture";
    }
    return "?";
}

}  // namespace quorvane::launcher
