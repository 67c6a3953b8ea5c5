/*
 * Holds one listening socket and at most one accepted peer. The constructor binds to loopback on a
 * port the kernel picks and reads that port back. accept_peer replaces any earlier peer, and send
 * and receive then act on that peer. The destructor closes both.
 */
#include "transport/transport_test_helpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Tloopback_server::Tloopback_server(int family, int backlog, int rcvbuf) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // A zeroed address leaves the port at 0, so bind takes a free port and getsockname reports it.
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    // On any failure the socket is closed and listener stays -1, so ok() returns false.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    bound_port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    listener = fd;
}

Tloopback_server::~Tloopback_server() {
    close_peer();
    if (listener >= 0) ::close(listener);
}

bool Tloopback_server::accept_peer(int timeout_ms) {
    pollfd pfd{listener, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) return false;
    // Only one peer is kept, so an earlier connection is closed before the new one replaces it.
    close_peer();
    peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return peer >= 0;
}

bool Tloopback_server::send(const void* data, std::size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. Partial writes
        // are looped until every byte is out.
        const ssize_t k = ::send(peer, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

std::vector<std::uint8_t> Tloopback_server::receive(std::size_t want, int timeout_ms) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < want) {
        // The time left is recomputed on each pass, so all the waits together stay within
        // timeout_ms. For example, with 2000 ms and 1500 used, the next poll waits 500.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd pfd{peer, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
        std::uint8_t buf[4096];
        const ssize_t k = ::recv(peer, buf, sizeof buf, 0);
        // A result of 0 means the peer closed. The bytes gathered so far are returned, possibly
        // fewer than want, and one read of up to 4096 bytes can also overshoot it.
        if (k <= 0) break;
        out.insert(out.end(), buf, buf + k);
    }
    return out;
}

void Tloopback_server::close_peer() {
    if (peer >= 0) ::close(peer);
    peer = -1;
}
