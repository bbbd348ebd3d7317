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
        {"[0 99 0 0 0 0]", O::kNotConfirmed},
        {"[1 21 1 1 0.5 0.4]", O::kConfirmed},
        {"[ 1.   21.    1.    1.    0.5   0.25]", O::kConfirmed},
        {"[[0 3 0 0 0 0]]", O::kConfirmed},
        {"1 2 3 4 5 6 7", O::kConfirmed},  // more than six: the second number counts
        {"[1 21 1]", O::kIgnore},
        {"[1, 21, 1, 1, 0.5, 0.4]", O::kIgnore},
        {"Camera 0 - 640x480", O::kIgnore},
        // 99 as a real number in any notation
        {"[0 99. 0 0 0 0]", O::kNotConfirmed},
        {"[0 99.0 0 0 0 0]", O::kNotConfirmed},
        {"[0 +99 0 0 0 0]", O::kNotConfirmed},
        {"[0 9.9e1 0 0 0 0]", O::kNotConfirmed},
        {"[0 990E-1 0 0 0 0]", O::kNotConfirmed},
        {"0\t99\t0\t0\t0\t0", O::kNotConfirmed},
        {"[0 -99 0 0 0 0]", O::kConfirmed},
        {"[0 .5 0 0 0 0]", O::kConfirmed},
        {"[0 99.5 0 0 0 0]", O::kConfirmed},
        // reals beyond a double's range are numbers too: they never make a line be ignored
        {"[0 99 1e-400 0 1e999 0]", O::kNotConfirmed},
        {"[0 99 0 0 -1e999 -0.5e-99999999999999999999]", O::kNotConfirmed},
        {"[0 1e999 0 0 0 0]", O::kConfirmed},
        {"[0 1e-400 0 0 0 0]", O::kConfirmed},
        {"[0 99e99999999999999999999999 0 0 0 0]", O::kConfirmed},
        // brackets of either kind, any number, only at the ends
        {"][0 99 0 0 0 0][", O::kNotConfirmed},
        {"[[[0 2 0 0 0 0", O::kConfirmed},
        {"[0 2 0 0 [0] 0]", O::kIgnore},
        // nothing but decimal reals
        {"[0 inf 0 0 0 0]", O::kIgnore},
        {"[0 nan 0 0 0 0]", O::kIgnore},
        {"[0 0x63 0 0 0 0]", O::kIgnore},
        {"[0 99e 0 0 0 0]", O::kIgnore},
        {"[0 . 0 0 0 0]", O::kIgnore},
        {"[0 99 0 0 0 0]x", O::kIgnore},
        {"[0 99 0 0 0 0] [1 2 3 4 5 6]", O::kIgnore},
        {"[]", O::kIgnore},
        {"[1 2 3 4 5]", O::kIgnore},
        {"Motion capture started.", O::kIgnore},
        {"摄像头分辨率: 640.0x480.0", O::kIgnore},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_position_line(c.line), c.want) << c.line;
    }
}

TEST(PositionDetector, ReadsTheEnginesOwnVectorText) {
    motion::MotionVector none;  // start values: region 99
    EXPECT_EQ(classify_position_line(motion::to_vector_text(none)), PositionOutcome::kNotConfirmed);
    motion::MotionVector touched{1, 2, 1, 1, 0.4321, -1.0};
    EXPECT_EQ(classify_position_line(motion::to_vector_text(touched)), PositionOutcome::kConfirmed);
}

}  // namespace
}  // namespace quorvane::launcher
