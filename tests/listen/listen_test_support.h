#pragma once
// Shared by the listener's process tests: a UDP socket on 127.0.0.1 and the listener's lines.

#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "motion/udp_sender.h"
#include "udp_listener.h"

namespace quorvane::test {

constexpr int kTimeoutMs = 15000;
inline const std::string kListening = "quorvane-listen: listening on 127.0.0.1:";

// A UDP socket on 127.0.0.1 through the product's own socket code (Winsock on Windows); with
// bind_it it holds a port of the system's choosing.
class Socket {
  public:
    explicit Socket(bool bind_it = false) {
        if (bind_it) {
            std::string error;
            holder_.bind_loopback(0, error);
        }
    }
    int port() const { return holder_.port(); }
    bool send(int port, const std::string& payload) {
        return sender_.send_to("127.0.0.1", port, payload);
    }

  private:
    tools::UdpListener holder_;
    motion::UdpSender sender_;
};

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
