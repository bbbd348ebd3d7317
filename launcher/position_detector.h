#pragma once

#include <string_view>

namespace quorvane::launcher {

enum class PositionOutcome {
    kIgnore,        // not a vector line, or fewer than six numbers
    kConfirmed,     // the second number is not 99: the left hand touches a body region
    kNotConfirmed,  // the second number is 99: no region touched
};

// Reads one trimmed log line as the position detector does: any number of '[' and ']' stripped
// at both ends, the rest split at whitespace, every piece a decimal real in full, at least six
// numbers; the second one is compared with 99.
PositionOutcome classify_position_line(std::string_view line);

}  // namespace quorvane::launcher
