#pragma once
// Shared by the listener's process tests: starting the listener and reading its lines.

#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/udp_receiver.h"

namespace quorvane::test {

constexpr int kTimeoutMs = 15000;
inline const std::string kListening = "quorvane-listen: listening on 127.0.0.1:";

// Starts the listener on a port of the system's choosing and returns that port (0 when the
// listening line did not come).
inline int start_listener(ChildProcess& listener) {
    const std::string line = listener.wait_for_err_line(kListening, kTimeoutMs);
    return line.empty() ? 0 : std::stoi(line.substr(kListening.size()));
}

inline std::vector<std::string> listener_args(std::vector<std::string> options) {
    options.insert(options.begin(), {QUORVANE_LISTEN_TOOL, "--port", "0"});
    return options;
}

// The summary line's fields, or an empty match when it is missing.
// `err` must outlive the match.
inline std::smatch summary_of(const std::string& err) {
    static const std::regex kSummary(
        R"(summary: datagrams=(\d+) rate_hz=([\d.]+|n/a) max_gap_ms=([\d.]+|n/a) invalid=(\d+) )"
        R"(seconds=[\d.]+)");
    std::smatch m;
    std::regex_search(err, m, kSummary);
    return m;
}

}  // namespace quorvane::test
