#pragma once
// UDP datagrams on 127.0.0.1 for the tests, through the product's own socket code (the
// listener's UdpListener, with its Winsock branch on Windows). Link quorvane_listen_tool.

#include <string>
#include <vector>

#include "udp_listener.h"

namespace quorvane::test {

// A UDP socket bound to a port of 127.0.0.1 (0: one of the system's choosing) that collects
// datagrams.
class UdpReceiver {
  public:
    // drain() returns once no datagram has come for `quiet_ms` (0: only what is waiting now).
    explicit UdpReceiver(int port = 0, int quiet_ms = 200) : quiet_ms_(quiet_ms) {
        std::string error;
        bound_ = listener_.bind_loopback(port, error);
    }
    bool bound() const { return bound_; }
    int port() const { return listener_.port(); }
    std::vector<std::string> drain() {
        std::vector<std::string> got;
        std::string payload;
        std::string error;
        while (bound_ &&
               listener_.receive(quiet_ms_, payload, error) == tools::UdpListener::Wait::kDatagram) {
            got.push_back(payload);
        }
        return got;
    }

  private:
    tools::UdpListener listener_;
    int quiet_ms_;
    bool bound_ = false;
};

}  // namespace quorvane::test
