// Table tests of the camera control's pure decisions: display fit, preview diagnostics, the
// capture state machine and the reading of vector lines by the position detector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/capture_state.h"
#include "launcher/display_fit.h"
#include "launcher/position_detector.h"
#include "motion/motion_vector.h"

namespace quorvane::launcher {
namespace {

TEST(DisplayFit, KeepsProportionsAndFillsOneSide) {
    struct Case {
        int aw, ah, fw, fh;
        FitSize want;
    };
    const std::vector<Case> cases = {
        {500, 300, 640, 480, {400, 300}},   // wider area: takes its height
        {480, 600, 640, 480, {480, 360}},   // taller area: takes its width
        {500, 400, 1280, 720, {500, 281}},  // 281.25 truncated
        {498, 200, 1280, 720, {355, 200}},  // 355.55 truncated
        {640, 480, 640, 480, {640, 480}},   // equal ratios take the width
        {320, 240, 640, 480, {320, 240}},   // equal ratios, smaller
        {500, 1, 640, 480, {1, 1}},         // 1.33 truncated
        {500, 0, 640, 480, {0, 0}},         // degenerate area: nothing to show
        {0, 0, 640, 480, {0, 0}},          {500, 400, 0, 0, {0, 0}},  // no frame
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_to_area(c.aw, c.ah, c.fw, c.fh), c.want)
            << "area " << c.aw << "x" << c.ah << " frame " << c.fw << "x" << c.fh;
    }
}

TEST(PreviewDiagnostics, PrintsDeviceRealsWithFractionAndSizesAsWholeNumbers) {
    const auto d =
        preview_diagnostics(640, 480, 500, 300, 640, 480, fit_to_area(500, 300, 640, 480));
    EXPECT_EQ(d.camera_resolution, "摄像头分辨率: 640.0x480.0");
    EXPECT_EQ(d.label_size, "显示标签大小: 500x300");
    EXPECT_EQ(d.frame_size, "当前帧大小: 640x480");
    EXPECT_EQ(d.scaled_size, "缩放后大小: 400x300");

    struct Case {
        double value;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{{1280, "1280.0"},
                                           {0, "0.0"},
                                           {1280.5, "1280.5"},
                                           {0.1, "0.1"},
                                           {-1, "-1.0"},
                                           {1e16, "10000000000000000.0"},
                                           {100000, "100000.0"},
                                           {0.0001, "0.0001"},
                                           {1.5e-7, "0.00000015"},
                                           {-2e21, "-2000000000000000000000.0"}}) {
        EXPECT_EQ(format_device_real(c.value), c.want);
    }
}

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

TEST(PositionDetector, ReadsVectorLines) {
    using O = PositionOutcome;
    struct Case {
        const char* line;
        O want;
    };
    const std::vector<Case> cases = {
        {"[0 99 0 0 0 0]", O::not_confirmed},
        {"[1 21 1 1 0.5 0.4]", O::confirmed},
        {"[ 1.   21.    1.    1.    0.5   0.25]", O::confirmed},
        {"[[0 3 0 0 0 0]]", O::confirmed},
        {"1 2 3 4 5 6 7", O::confirmed},  // more than six: the second number counts
        {"[1 21 1]", O::ignore},
        {"[1, 21, 1, 1, 0.5, 0.4]", O::ignore},
        {"Camera 0 - 640x480", O::ignore},
        // 99 as a real number in any notation
        {"[0 99. 0 0 0 0]", O::not_confirmed},
        {"[0 99.0 0 0 0 0]", O::not_confirmed},
        {"[0 +99 0 0 0 0]", O::not_confirmed},
        {"[0 9.9e1 0 0 0 0]", O::not_confirmed},
        {"[0 990E-1 0 0 0 0]", O::not_confirmed},
        {"0\t99\t0\t0\t0\t0", O::not_confirmed},
        {"[0 -99 0 0 0 0]", O::confirmed},
        {"[0 .5 0 0 0 0]", O::confirmed},
        {"[0 99.5 0 0 0 0]", O::confirmed},
        // reals beyond a double's range are numbers too: they never make a line be ignored
        {"[0 99 1e-400 0 1e999 0]", O::not_confirmed},
        {"[0 99 0 0 -1e999 -0.5e-99999999999999999999]", O::not_confirmed},
        {"[0 1e999 0 0 0 0]", O::confirmed},
        {"[0 1e-400 0 0 0 0]", O::confirmed},
        {"[0 99e99999999999999999999999 0 0 0 0]", O::confirmed},
        // brackets of either kind, any number, only at the ends
        {"][0 99 0 0 0 0][", O::not_confirmed},
        {"[[[0 2 0 0 0 0", O::confirmed},
        {"[0 2 0 0 [0] 0]", O::ignore},
        // nothing but decimal reals
        {"[0 inf 0 0 0 0]", O::ignore},
        {"[0 nan 0 0 0 0]", O::ignore},
        {"[0 0x63 0 0 0 0]", O::ignore},
        {"[0 99e 0 0 0 0]", O::ignore},
        {"[0 . 0 0 0 0]", O::ignore},
        {"[0 99 0 0 0 0]x", O::ignore},
        {"[0 99 0 0 0 0] [1 2 3 4 5 6]", O::ignore},
        {"[]", O::ignore},
        {"[1 2 3 4 5]", O::ignore},
        {"Motion capture started.", O::ignore},
        {"摄像头分辨率: 640.0x480.0", O::ignore},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_position_line(c.line), c.want) << c.line;
    }
}

TEST(PositionDetector, ReadsTheEnginesOwnVectorText) {
    motion::MotionVector none;  // start values: region 99
    EXPECT_EQ(classify_position_line(motion::to_vector_text(none)), PositionOutcome::not_confirmed);
    motion::MotionVector touched{1, 2, 1, 1, 0.4321, -1.0};
    EXPECT_EQ(classify_position_line(motion::to_vector_text(touched)), PositionOutcome::confirmed);
}

}  // namespace
}  // namespace quorvane::launcher
