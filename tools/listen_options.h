#pragma once

#include <optional>
#include <span>
#include <string>

#include "motion/udp_sender.h"

namespace quorvane::tools {

// Command line of the datagram listener.
struct ListenOptions {
    int port = motion::kGamePort;    // 0: the system chooses one (named in the first line)
    std::optional<long long> count;  // end after this many datagrams
    std::optional<double> seconds;   // end this long after the socket is bound
    bool time = false;               // prefix each line with its arrival time
    bool help = false;
    bool version = false;
};

struct ParsedListenOptions {
    ListenOptions options;
    std::string error;  // empty when the command line is good
};

// Reads the arguments after the program name; values follow their option as the next argument
// or after '=' (--port=5006).
ParsedListenOptions parse_listen_options(std::span<const std::string> args);

// The --help text.
std::string listen_usage();

// How long the next wait for a datagram may last, in milliseconds: `poll_ms`, or less so that
// the wait ends when the time limit `seconds` has passed (`elapsed` seconds after the start).
// 0 once the limit has passed; never negative, whatever limit the options accept.
int next_wait_ms(std::optional<double> seconds, double elapsed, int poll_ms);

}  // namespace quorvane::tools
