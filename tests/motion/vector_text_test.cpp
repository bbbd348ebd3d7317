#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "motion/motion_vector.h"

namespace quorvane::motion {
namespace {

TEST(VectorText, WritesWholeNumbersPlainAndHandFieldsShortest) {
    struct Case {
        MotionVector v;
        const char* text;
    };
    const Case cases[] = {
        {{}, "[0 99 0 0 0 0]"},
        {{1, 99, 0, 0, 0, 0}, "[1 99 0 0 0 0]"},
        {{1, 21, 1, 1, 0.4422, 0.6042}, "[1 21 1 1 0.4422 0.6042]"},
        {{1, 2, 0, 0, -1.0, -1.0}, "[1 2 0 0 -1 -1]"},
        {{1, 0, 1, 1, 1.0, 0.0}, "[1 0 1 1 1 0]"},
        {{1, 25, 1, 1, 0.0312, 0.0063}, "[1 25 1 1 0.0312 0.0063]"},
        // Neighbouring fields that differ, each way round: a field written in its neighbour's
        // place shows here.
        {{1, 20, 0, 1, 0.5, 0.25}, "[1 20 0 1 0.5 0.25]"},
        {{1, 3, 1, 0, -1.0, -1.0}, "[1 3 1 0 -1 -1]"},
        {{0, 99, 1, 0, 0.0, 0.0}, "[0 99 1 0 0 0]"},
        {{1, 22, 0, 1, 0.125, 0.875}, "[1 22 0 1 0.125 0.875]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_vector_text(c.v), c.text);
    }
}

TEST(VectorText, EveryValueReadsBackExactly) {
    // Six different values, so that each must come back in its own place.
    const MotionVector v{1, 23, 0, 1, 0.4531, 0.575};
    const auto numbers = parse_vector_numbers(to_vector_text(v));
    ASSERT_TRUE(numbers.has_value());
    EXPECT_EQ(*numbers, (std::vector<double>{1, 23, 0, 1, 0.4531, 0.575}));
}

TEST(VectorReader, ReadsTheLinesTheLauncherSees) {
    struct Case {
        const char* line;
        std::optional<std::vector<double>> numbers;
    };
    const Case cases[] = {
        {"[0 99 0 0 0 0]", std::vector<double>{0, 99, 0, 0, 0, 0}},
        {"[1 21 1 1 0.5 0.4]", std::vector<double>{1, 21, 1, 1, 0.5, 0.4}},
        {"[ 1.   21.    1.    1.    0.5   0.25]", std::vector<double>{1, 21, 1, 1, 0.5, 0.25}},
        {"[[0 3 0 0 0 0]]", std::vector<double>{0, 3, 0, 0, 0, 0}},
        {"][1 2 3 4 5 6][", std::vector<double>{1, 2, 3, 4, 5, 6}},
        {"1 2 3 4 5 6 7", std::vector<double>{1, 2, 3, 4, 5, 6, 7}},
        {"[1 21 1]", std::vector<double>{1, 21, 1}},
        {"[-1.0 +2 .5 99. 1e3 2.5E-2]", std::vector<double>{-1, 2, 0.5, 99, 1000, 0.025}},
        {"[1, 21, 1, 1, 0.5, 0.4]", std::nullopt},
        {"Camera 0 - 640x480", std::nullopt},
        {"[1 inf 0 0 0 0]", std::nullopt},
        {"[1 nan 0 0 0 0]", std::nullopt},
        {"[1 0x10 0 0 0 0]", std::nullopt},
        {"[1 . 0 0 0 0]", std::nullopt},
        {"[1 1e 0 0 0 0]", std::nullopt},
        {"[1 - 0 0 0 0]", std::nullopt},
        {"[ [0 3 0 0 0 0]", std::nullopt},  // only brackets are stripped, not spaces between
        // beyond a double's range: the infinity or zero that strtod gives, sign kept
        {"[1 1e999 -1e999 1e-400 -0.001e-400 2e-324]",
         std::vector<double>{1, HUGE_VAL, -HUGE_VAL, 0, -0.0, 0}},
        {"[1 923.4e306 0.0001e99999999999999999999 1 0 0]",
         std::vector<double>{1, HUGE_VAL, HUGE_VAL, 1, 0, 0}},
        {"[1 1.7976931348623157e308 4e-324 0 0 0]",
         std::vector<double>{1, 1.7976931348623157e308, 4e-324, 0, 0, 0}},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto numbers = parse_vector_numbers(c.line, &why);
        EXPECT_EQ(numbers, c.numbers) << c.line;
        if (!c.numbers) {
            EXPECT_FALSE(why.empty()) << c.line;
        }
    }
}

}  // namespace
}  // namespace quorvane::motion
