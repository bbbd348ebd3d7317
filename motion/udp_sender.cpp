#include "motion/udp_sender.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorvane::motion {
namespace {

#ifdef _WIN32
struct WinsockInit {
    WinsockInit() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    bool ok = false;
};
bool ensure_sockets() {
    static WinsockInit init;
    return init.ok;
}
constexpr long long kInvalid = static_cast<long long>(INVALID_SOCKET);
#else
bool ensure_sockets() {
    return true;
}
constexpr long long kInvalid = -1;
#endif

static_assert(sizeof(sockaddr_in) <= 16, "sockaddr_in must fit the cached address");

bool resolve_ipv4(const std::string& host, int port, sockaddr_in& out) {
    if (port < 0 || port > 65535) {
        return false;
    }
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<unsigned short>(port));
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool dotted_numbers(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::string socket_error_text() {
#ifdef _WIN32
    return "error " + std::to_string(WSAGetLastError());
#else
    return std::strerror(errno);
#endif
}

}  // namespace

std::string ipv4_destination_problem(const std::string& host, int port) {
    const std::string named = "--host '" + host + "': ";
    if (host.empty()) {
        return "--host needs an IPv4 address or a host name";
    }
    if (host.find(':') != std::string::npos) {
        in6_addr v6{};
        if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
            return named + "an IPv6 address; the datagrams go over IPv4, give an IPv4 address";
        }
        return named + "give the host alone and the port with --port";
    }
    if (host.find_first_of(" \t\r\n") != std::string::npos) {
        return named + "a host name has no spaces";
    }
    sockaddr_in addr{};
    if (dotted_numbers(host)) {
        if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
            return named + "not an IPv4 address (four numbers from 0 to 255, such as 127.0.0.1)";
        }
    }
    if (!ensure_sockets()) {
        return "the system's sockets cannot be used";
    }
    if (!resolve_ipv4(host, port, addr)) {
        return named + "the name does not resolve to an IPv4 address; check it, or give an address";
    }
#ifdef _WIN32
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return "cannot create a UDP socket: " + socket_error_text();
    }
    const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    const std::string why = connected ? std::string() : socket_error_text();
    ::closesocket(s);
#else
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return "cannot create a UDP socket: " + socket_error_text();
    }
    // Connecting a datagram socket sends nothing: it only asks the system for a route.
    const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    const std::string why = connected ? std::string() : socket_error_text();
    ::close(s);
#endif
    if (!connected) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        return named + "datagrams cannot be sent to " + text + " (" + why +
               "; a broadcast address or an unreachable network)";
    }
    return {};
}

UdpSender::UdpSender() : handle_(kInvalid) {
    if (!ensure_sockets()) {
        return;
    }
#ifdef _WIN32
    handle_ = static_cast<long long>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
#else
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
#endif
}

UdpSender::~UdpSender() {
    if (handle_ == kInvalid) {
        return;
    }
#ifdef _WIN32
    ::closesocket(static_cast<SOCKET>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
}

bool UdpSender::is_open() const {
    return handle_ != kInvalid;
}

bool UdpSender::send_to(const std::string& host, int port, std::string_view payload) {
    if (handle_ == kInvalid) {
        return false;
    }
    if (host != cached_host_ || port != cached_port_) {
        sockaddr_in addr{};
        cached_ok_ = resolve_ipv4(host, port, addr);
        std::memcpy(cached_addr_, &addr, sizeof addr);
        cached_host_ = host;
        cached_port_ = port;
    }
    if (!cached_ok_) {
        return false;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, cached_addr_, sizeof addr);
#ifdef _WIN32
    const int sent =
        ::sendto(static_cast<SOCKET>(handle_), payload.data(), static_cast<int>(payload.size()), 0,
                 reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
#else
    // MSG_DONTWAIT: a full send buffer drops this datagram instead of stalling the worker.
    // An unconnected socket never reports an earlier ICMP "port unreachable" on a later send.
    const ssize_t sent = ::sendto(static_cast<int>(handle_), payload.data(), payload.size(),
                                  MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
#endif
    return sent >= 0 && static_cast<size_t>(sent) == payload.size();
}

}  // namespace quorvane::motion
