#pragma once

#include <string>
#include <string_view>

namespace quorvane::motion {

// Where the game listens for the motion vectors: the destination of the engine's datagrams
// unless a caller names another (the headless engine's --host and --port), and the listener's
// default port.
inline constexpr const char* kGameHost = "127.0.0.1";
inline constexpr int kGamePort = 5005;

// An unbound, unconnected IPv4 datagram socket; the system picks the source port at the first
// send. Sends never block the caller for long and their failures are returned, not thrown.
class UdpSender {
  public:
    UdpSender();
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool is_open() const;
    // Sends `payload` as one datagram to host:port (host is a dotted IPv4 address or a name).
    // Returns false when the datagram could not be handed to the system.
    bool send_to(const std::string& host, int port, std::string_view payload);

  private:
    long long handle_;  // SOCKET on Windows, file descriptor elsewhere; -1 when not open
    std::string cached_host_;
    int cached_port_ = -1;
    unsigned char cached_addr_[16] = {};  // sockaddr_in of the last destination
    bool cached_ok_ = false;
};

// Why host:port cannot be the destination of the datagrams, or empty when it can. `host` must be
// a dotted IPv4 address (four numbers from 0 to 255) or a name that resolves to one; host:port,
// IPv6 addresses and names without an IPv4 address are refused, and so is any address the
// system will not send to (a broadcast address, an unreachable network): a socket is connected
// to it for a trial, and nothing is sent.
std::string ipv4_destination_problem(const std::string& host, int port);

}  // namespace quorvane::motion
