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
        {S::no_preview, {true, false, false, false, false}},
        {S::no_preview_reopen, {true, false, true, false, false}},
        {S::preview, {false, true, true, false, false}},
        {S::motion_capture, {false, false, false, true, false}},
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
        {S::no_preview, E::start_camera, ok, S::preview},
        {S::no_preview_reopen, E::start_camera, ok, S::preview},
        {S::no_preview, E::start_camera, no_device, S::no_preview},
        {S::no_preview_reopen, E::start_camera, no_device, S::no_preview_reopen},
        {S::no_preview, E::start_camera, no_entry, S::no_preview},
        {S::no_preview_reopen, E::start_motion, ok, S::no_preview_reopen},
        {S::no_preview, E::start_motion, ok, S::no_preview},
        {S::preview, E::stop_camera, ok, S::no_preview},
        {S::preview, E::start_motion, ok, S::motion_capture},
        {S::preview, E::start_motion, no_entry, S::no_preview},
        {S::preview, E::start_motion, no_capture, S::no_preview},
        {S::no_preview, E::start_camera, no_capture, S::preview},
        {S::motion_capture, E::stop_motion, no_capture, S::preview},
        {S::motion_capture, E::stop_motion, ok, S::preview},
        {S::motion_capture, E::stop_motion, no_entry, S::no_preview_reopen},
        {S::motion_capture, E::stop_motion, no_device, S::no_preview_reopen},
        // Events that the state's buttons do not offer change nothing.
        {S::motion_capture, E::start_camera, ok, S::motion_capture},
        {S::motion_capture, E::stop_camera, ok, S::motion_capture},
        {S::preview, E::start_camera, ok, S::preview},
        {S::preview, E::stop_motion, ok, S::preview},
        {S::no_preview, E::stop_motion, ok, S::no_preview},
        {S::no_preview, E::window_closed, ok, std::nullopt},
        {S::preview, E::window_closed, ok, std::nullopt},
        {S::motion_capture, E::window_closed, ok, std::nullopt},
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
    for (S state : {S::no_preview, S::no_preview_reopen, S::preview, S::motion_capture}) {
        const ButtonStates b = button_states(state);
        EXPECT_TRUE(b.start_camera || b.stop_camera || b.stop_motion) << state_name(state);
        if (b.start_camera) {
            EXPECT_EQ(next_state(state, CaptureEvent::start_camera, {}), S::preview);
        }
    }
}

}  // namespace
}  // namespace quorvane::launcher
