// Helpers of the transport tests: a loopback TCP server and a scripted modem
// behind the serial back end's status-line seam.
#pragma once

#include "framework/event_loop.h"
#include "framework/event_resource.h"
#include "support/event_recorder.h"
#include "support/log_capture.h"
#include "transport/serial_resource.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <utility>
#include <vector>

// A modem whose ring and carrier lines the test sets; the port's data path stays real.
struct Tscripted_modem : Tline_status_source {
    bool read_status(int, int& bits) override {
        bits = lines.load();
        return true;
    }
    void set(Tserial_resource& port, int bit, bool on) {
        if (on)
            lines.fetch_or(bit);
        else
            lines.fetch_and(~bit);
        port.line_status_changed();
    }
    std::atomic<int> lines{0};
};

// A listening socket on loopback with an optional accepted peer; all calls block briefly at most.
class Tloopback_server {
public:
    // family AF_INET or AF_INET6; backlog as for listen().
    explicit Tloopback_server(int family = 2 /* AF_INET */, int backlog = 4, int rcvbuf = 0);
    ~Tloopback_server();
    bool ok() const { return listener >= 0; }
    int port() const { return bound_port; }
    // Waits for a connection (up to timeout_ms); true when one was accepted.
    bool accept_peer(int timeout_ms = 2000);
    bool send(const void* data, std::size_t n);
    // Reads what arrives within timeout_ms, stopping early once at least want bytes are in.
    std::vector<std::uint8_t> receive(std::size_t want, int timeout_ms = 2000);
    void close_peer();
    int peer_fd() const { return peer; }

private:
    int listener = -1;
    int peer = -1;
    int bound_port = 0;
};

using namespace std::chrono_literals;
