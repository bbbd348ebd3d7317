// The capture states: the buttons each state offers and where each press leads.
#include "launcher/capture_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::launcher {
namespace {

TEST(CaptureState, ButtonTable) {
    using S = CaptureState;
    struct Row {
        S state;
        ButtonStates want;
    };
    // start camera, stop camera, start motion, stop motion, start game
    const std::vector<Row> rows = {
        {S::kNoPreview, {true, false, false, false, false}},
        {S::kNoPreviewReopen, {true, false, true, false, false}},
        {S::kPreview, {false, true, true, false, false}},
        {S::kMotionCapture, {false, false, false, true, false}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(button_states(r.state), r.want) << state_name(r.state);
    }
}

TEST(CaptureState, TransitionTable) {
    using S = CaptureState;
    using E = CaptureEvent;
    const EventConditions ok{true, true};
    const EventConditions no_entry{false, true};
    const EventConditions no_device{true, false};
    const EventConditions no_capture{true, true, false};
    struct Row {
        S from;
        E event;
        EventConditions when;
        std::optional<S> to;
    };
    const std::vector<Row> rows = {
        {S::kNoPreview, E::kStartCamera, ok, S::kPreview},
        {S::kNoPreviewReopen, E::kStartCamera, ok, S::kPreview},
        {S::kNoPreview, E::kStartCamera, no_device, S::kNoPreview},
        {S::kNoPreviewReopen, E::kStartCamera, no_device, S::kNoPreviewReopen},
        {S::kNoPreview, E::kStartCamera, no_entry, S::kNoPreview},
        {S::kNoPreviewReopen, E::kStartMotion, ok, S::kNoPreviewReopen},
        {S::kNoPreview, E::kStartMotion, ok, S::kNoPreview},
        {S::kPreview, E::kStopCamera, ok, S::kNoPreview},
        {S::kPreview, E::kStartMotion, ok, S::kMotionCapture},
        {S::kPreview, E::kStartMotion, no_entry, S::kNoPreview},
        {S::kPreview, E::kStartMotion, no_capture, S::kNoPreview},
        {S::kNoPreview, E::kStartCamera, no_capture, S::kPreview},
        {S::kMotionCapture, E::kStopMotion, no_capture, S::kPreview},
        {S::kMotionCapture, E::kStopMotion, ok, S::kPreview},
        {S::kMotionCapture, E::kStopMotion, no_entry, S::kNoPreviewReopen},
        {S::kMotionCapture, E::kStopMotion, no_device, S::kNoPreviewReopen},
        // Events that the state's buttons do not offer change nothing.
        {S::kMotionCapture, E::kStartCamera, ok, S::kMotionCapture},
        {S::kMotionCapture, E::kStopCamera, ok, S::kMotionCapture},
        {S::kPreview, E::kStartCamera, ok, S::kPreview},
        {S::kPreview, E::kStopMotion, ok, S::kPreview},
        {S::kNoPreview, E::kStopMotion, ok, S::kNoPreview},
        {S::kNoPreview, E::kWindowClosed, ok, std::nullopt},
        {S::kPreview, E::kWindowClosed, ok, std::nullopt},
        {S::kMotionCapture, E::kWindowClosed, ok, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(next_state(r.from, r.event, r.when), r.to)
            << state_name(r.from) << " event " << static_cast<int>(r.event);
    }
}

TEST(CaptureState, EveryReachableStateOffersAWayBack) {
    // From every state the buttons it enables lead back to a preview eventually, so the player
    // is never stuck.
    using S = CaptureState;
    for (S state : {S::kNoPreview, S::kNoPreviewReopen, S::kPreview, S::kMotionCapture}) {
        const ButtonStates b = button_states(state);
        EXPECT_TRUE(b.start_camera || b.stop_camera || b.stop_motion) << state_name(state);
        if (b.start_camera) {
            EXPECT_EQ(next_state(state, CaptureEvent::kStartCamera, {}), S::kPreview);
        }
    }
}

}  // namespace
}  // namespace quorvane::launcher
