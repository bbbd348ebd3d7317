// The preview's fit of a frame into the video area and the size lines it prints.
#include "launcher/display_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace quorvane::launcher
