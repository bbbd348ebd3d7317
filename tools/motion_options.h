#pragma once

#include <optional>
#include <span>
#include <string>

#include "motion/udp_sender.h"
#include "pose/precision.h"

namespace quorvane::tools {

// Command line of the headless engine.
struct MotionOptions {
    std::string source = "0";  // camera index, video file or stream, image, or image folder
    bool static_mode = false;
    std::string model = "full";  // landmark model: lite, full or heavy
    int threads = 1;             // inference threads of each model
    // what the models compute in: int8 or float
    std::string precision{pose::precision_name(pose::kDefaultPrecision)};
    std::string host = motion::kGameHost;
    int port = motion::kGamePort;
    std::optional<long long> max_frames;
    std::string landmarks_out;  // empty: none
    std::string annotated_out;  // video of the annotated frames; empty: none
    bool stats = false;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    MotionOptions options;
    std::string error;  // empty when the command line is good
};

// Reads the arguments after the program name. Options take their value as the next argument or
// after '=' (--port=5006).
ParsedOptions parse_motion_options(std::span<const std::string> args);

// The --help text.
std::string motion_usage();

}  // namespace quorvane::tools
