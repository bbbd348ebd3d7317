// The position detector's reading of the vector lines the monitor hands over.
#include "launcher/position_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion/motion_vector.h"

namespace quorvane::launcher {
namespace {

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
