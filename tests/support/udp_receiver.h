#pragma once
// UDP datagrams on 127.0.0.1 for the tests, through the product's own socket code (the
// listener's UdpListener and the engine's UdpSender, with their Winsock branches on Windows).
// Header only, so that it needs no more than quorvane_listen_tool.

#include <string>
#include <vector>

#include "motion/udp_sender.h"
#include "udp_listener.h"

namespace quorvane::test {

// The port the game listens on, where the launcher's engine sends its vectors.
using motion::kGamePort;

// A UDP socket bound to a port of 127.0.0.1 (0: one of the system's choosing) that collects
// datagrams. Bound and never drained, it holds its port so that nobody else can bind it.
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
        while (bound_ && listener_.receive(quiet_ms_, payload, error) ==
                             tools::UdpListener::Wait::kDatagram) {
            got.push_back(payload);
        }
        return got;
    }

  private:
    tools::UdpListener listener_;
    int quiet_ms_;
    bool bound_ = false;
};

// The socket the game would hold: the game port, drained of what is waiting now.
inline UdpReceiver game_port() {
    return UdpReceiver(kGamePort, 0);
}

// Sends one datagram to 127.0.0.1:`port` from a socket of its own. False when the system
// refused it.
inline bool send_datagram(int port, const std::string& payload) {
    motion::UdpSender sender;
    return sender.send_to("127.0.0.1", port, payload);
}

}  // namespace quorvane::test
