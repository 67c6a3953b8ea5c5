/*
 * Connects a Tstation_simulator to one TCP connection at a time, or to a pseudo-terminal whose
 * slave is reached through a symlink, and shapes that line as the options ask. run is a
 * single-threaded poll loop. Bytes read from the session go to the simulator, directly or through
 * the from_pc delay queue. The simulator's output leaves through serve_output, limited by a baud
 * credit, the pseudo-terminal queue limit, the to_pc latency queue and the disconnect byte count.
 * Each new session resets the simulator's session state. A TCP hang-up closes the socket, whereas
 * a pseudo-terminal is replaced by a fresh pair and the link is re-pointed.
 */
#include "simulator/station_server.h"

#include "framework/host_port.h"
#include "transport/serial_resource.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "address:port", IPv6 addresses in brackets. Built with snprintf: gcc 12 reports a false
// -Wrestrict on the equivalent std::string concatenation in optimised builds.
std::string join_endpoint(const char* address, unsigned port, bool ipv6) {
    // The buffer holds the longest IPv6 text plus the brackets, colon and port digits.
    char line[INET6_ADDRSTRLEN + 16];
    std::snprintf(line, sizeof line, ipv6 ? "[%s]:%u" : "%s:%u", address, port);
    return std::string(line);
}

// The steady clock does not move when the wall clock is set, so due times and pacing are not
// disturbed.
std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Bytes allowed to wait in the pseudo-terminal for the PC: a few frames, like a UART's FIFO and
// driver buffer.
constexpr int PTY_QUEUE_LIMIT = 256;
// How soon a full pseudo-terminal queue is looked at again.
constexpr int PTY_QUEUE_POLL_MS = 2;

// Bytes the delay line holds towards the PC at most, like a socket buffer: an unpaced line with
// a latency must not turn a long stream into memory at once.
constexpr std::size_t IN_FLIGHT_LIMIT = 64 * 1024;

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

Tstation_server::Tstation_server(Tstation_simulator& sim, const Tsimulator_options& o)
    : simulator(sim), options(o) {}

// While a pseudo-terminal is in use, session_fd is its master, which pty itself owns; that is why
// only a socket is closed here.
Tstation_server::~Tstation_server() {
    if (listen_fd >= 0) close(listen_fd);
    if (session_fd >= 0 && !pty) close(session_fd);
    close_probe();
    pty.reset();
    if (!pty_link.empty()) {
        // Remove the link only while it still points at our slave.
        char target[PATH_MAX];
        // readlink does not add a terminator, so exactly n bytes are compared with the slave path.
        const ssize_t n = readlink(pty_link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == pty_slave)
            unlink(pty_link.c_str());
    }
}

// Tries each address getaddrinfo returns and keeps the first one that both binds and listens. If
// none does, error holds the last failure. An empty host passes nullptr, which with AI_PASSIVE
// means the wildcard address. AI_NUMERICSERV requires the port to be numeric.
bool Tstation_server::listen_tcp(const std::string& host_port, std::string& endpoint,
                                 std::string& error) {
    Thost_port endpoint_text;
    if (!split_host_port(host_port, endpoint_text)) {
        error = "--tcp wants HOST:PORT";
        return false;
    }
    const std::string& host = endpoint_text.host;
    const std::string& port = endpoint_text.port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve \"" + host_port + "\": " + gai_strerror(rc);
        return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        // SO_REUSEADDR lets a restarted station bind a port that still has connections in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 4) == 0) {
            listen_fd = fd;
            break;
        }
        error = errno_text("cannot listen");
        close(fd);
    }
    freeaddrinfo(found);
    if (listen_fd < 0) {
        if (error.empty()) error = "cannot listen on \"" + host_port + "\"";
        return false;
    }
    // Non-blocking, so the accept4 in run returns at once if the pending connection has gone.
    set_nonblocking(listen_fd);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    char text[INET6_ADDRSTRLEN] = "";
    unsigned bound_port = 0;
    if (bound.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        bound_port = ntohs(in->sin_port);
        endpoint = join_endpoint(text, bound_port, false);
    } else {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        bound_port = ntohs(in6->sin6_port);
        endpoint = join_endpoint(text, bound_port, true);
    }
    return true;
}

// The master becomes session_fd. slave_probe is a read-only handle on the slave that lets
// hears_line_rate read its termios and line_room read its FIONREAD queue. If that open fails,
// slave_probe is -1 and both checks stop limiting. An existing path that is not a symlink is left
// untouched and reported as an error.
bool Tstation_server::create_pty(std::string& error) {
    pty = std::make_unique<Tpseudo_terminal>();
    if (!pty->is_open() || !pty->hold_slave()) {
        error = errno_text("cannot create a pseudo-terminal");
        pty.reset();
        return false;
    }
    set_nonblocking(pty->master_fd());
    session_fd = pty->master_fd();
    pty_slave = pty->slave_path();
    slave_probe = open(pty_slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // lstat rather than stat, so an old link whose target has vanished is still found and
    // replaced.
    if (lstat(pty_link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = "\"" + pty_link + "\" exists and is not a symbolic link";
            return false;
        }
        unlink(pty_link.c_str());
    }
    if (symlink(pty_slave.c_str(), pty_link.c_str()) != 0) {
        error = errno_text(("cannot create the link \"" + pty_link + "\"").c_str());
        return false;
    }
    return true;
}

bool Tstation_server::open_pty(const std::string& link, std::string& slave_path,
                               std::string& error) {
    pty_link = link;
    if (!create_pty(error)) return false;
    slave_path = pty_slave;
    // Opening the pseudo-terminal counts as the first session, because no accept follows on this
    // path.
    ++session_count;
    simulator.reset_session();
    return true;
}

// Drops the bytes queued in both directions and the per-session send count, so nothing from the
// old session reaches the next one.
void Tstation_server::close_session() {
    if (session_fd >= 0 && !pty) close(session_fd);
    session_fd = -1;
    sent_in_session = 0;
    to_pc.clear();
    from_pc.clear();
    to_pc_bytes = 0;
    simulator.reset_session();
    if (pty) {
        // A pseudo-terminal hangs up: the pair is replaced and the link points at the new one.
        close_probe();
        pty.reset();
        std::string error;
        if (create_pty(error)) ++session_count;
    }
}

void Tstation_server::close_probe() {
    if (slave_probe >= 0) close(slave_probe);
    slave_probe = -1;
}

// Compares the output speed set on the slave with line_baud. An unknown rate in speed_for, or a
// tcgetattr failure, counts as heard, so input is then never discarded.
bool Tstation_server::hears_line_rate() const {
    if (options.line_baud == 0 || slave_probe < 0) return true;
    speed_t expected{};
    termios tio{};
    if (!speed_for(options.line_baud, expected) || tcgetattr(slave_probe, &tio) != 0) return true;
    return cfgetospeed(&tio) == expected;
}

// Example: with 100 bytes queued the room is 156. Right after a write, pty_hold_until_ms gives 0
// for the rest of that millisecond. When the probe or the ioctl fails, room is unlimited.
std::size_t Tstation_server::line_room(std::uint64_t now) const {
    if (slave_probe < 0) return SIZE_MAX;
    if (now < pty_hold_until_ms) return 0;
    int queued = 0;
    if (ioctl(slave_probe, FIONREAD, &queued) != 0) return SIZE_MAX;
    return queued >= PTY_QUEUE_LIMIT ? 0 : static_cast<std::size_t>(PTY_QUEUE_LIMIT - queued);
}

// Returns -1 when output is unpaced or empty. Otherwise it returns the milliseconds until the
// credit covers up to 16 bytes, with a minimum of 1. Example: 9600 baud is 960 bytes per second;
// with no credit and 16 or more bytes waiting, (16 − 0) × 1000 / 960 gives 16 ms.
int Tstation_server::pace_wait_ms(std::uint64_t now) {
    if (options.baud_pace == 0 || simulator.output_size() == 0) return -1;
    const double rate = options.baud_pace / 10.0; // bytes per second
    const double want = std::min<double>(16.0, static_cast<double>(simulator.output_size()));
    const double have = credit + (static_cast<double>(now - credit_time_ms) * rate / 1000.0);
    if (have >= want) return 0;
    return std::max(1, static_cast<int>((want - have) * 1000.0 / rate));
}

// With no latency, writes straight to the session. Otherwise it queues at most IN_FLIGHT_LIMIT −
// to_pc_bytes bytes, due at now plus latency_ms. A full queue reports EAGAIN, as a full socket
// would, so serve_output stops.
ssize_t Tstation_server::emit(const std::uint8_t* bytes, std::size_t n, std::uint64_t now) {
    if (options.latency_ms == 0) return write(session_fd, bytes, n);
    n = std::min(n, IN_FLIGHT_LIMIT - to_pc_bytes);
    if (n == 0) {
        errno = EAGAIN;
        return -1;
    }
    to_pc.push_back({now + options.latency_ms, std::vector<std::uint8_t>(bytes, bytes + n)});
    to_pc_bytes += n;
    return static_cast<ssize_t>(n);
}

// Sends the due chunks in order and trims a partly written chunk from the front. Returns false
// only after a failed or zero-length write has closed the session.
bool Tstation_server::flush_to_pc(std::uint64_t now) {
    while (session_fd >= 0 && !to_pc.empty() && to_pc.front().due_ms <= now) {
        auto& front = to_pc.front().bytes;
        const std::size_t allowed = std::min(front.size(), line_room(now));
        if (allowed == 0) return true;
        const ssize_t n = write(session_fd, front.data(), allowed);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            close_session();
            return false;
        }
        if (slave_probe >= 0) pty_hold_until_ms = now + 1;
        to_pc_bytes -= static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) == front.size())
            to_pc.pop_front();
        else
            front.erase(front.begin(), front.begin() + n);
    }
    return true;
}

void Tstation_server::deliver_from_pc(std::uint64_t now) {
    while (session_fd >= 0 && !from_pc.empty() && from_pc.front().due_ms <= now) {
        const Tin_flight chunk = std::move(from_pc.front());
        from_pc.pop_front();
        simulator.receive(chunk.bytes.data(), chunk.bytes.size(), now);
    }
}

// Each queue is appended with now plus the same latency, and now never falls. Each front is
// therefore its queue's earliest due time. The result is 0 when overdue and -1 when both queues
// are empty.
int Tstation_server::latency_wait_ms(std::uint64_t now) const {
    int wait = -1;
    for (const auto* queue : {&to_pc, &from_pc}) {
        if (queue->empty()) continue;
        const std::uint64_t due = queue->front().due_ms;
        const int w = due > now ? static_cast<int>(due - now) : 0;
        wait = wait < 0 ? w : std::min(wait, w);
    }
    return wait;
}

// Due delayed bytes go first, then new output. Each pass is clipped by the baud credit, the
// pseudo-terminal room when there is no latency queue, and the bytes left before disconnect_after.
void Tstation_server::serve_output(std::uint64_t now) {
    if (!flush_to_pc(now)) return;
    while (session_fd >= 0 && simulator.output_size() > 0) {
        std::size_t allowed = simulator.output_size();
        if (options.baud_pace) {
            const double rate = options.baud_pace / 10.0;
            // The budget never holds more than 20 ms of line time: an idle line does not burst.
            const double cap = std::max(64.0, rate * 0.02);
            credit =
                std::min(cap, credit + static_cast<double>(now - credit_time_ms) * rate / 1000.0);
            credit_time_ms = now;
            allowed = std::min(allowed, static_cast<std::size_t>(credit));
            if (allowed == 0) return;
        }
        // With a latency, the pseudo-terminal room is applied later, in flush_to_pc, when the
        // delayed bytes are written.
        if (options.latency_ms == 0) allowed = std::min(allowed, line_room(now));
        if (allowed == 0) return;
        // Clipping stops exactly at the limit. Example: with disconnect_after 1000 and 990 bytes
        // sent, at most 10 more go out, and then the session closes.
        if (options.disconnect_after)
            allowed = static_cast<std::size_t>(
                std::min<std::uint64_t>(allowed, options.disconnect_after - sent_in_session));
        const ssize_t n = emit(simulator.output(), allowed, now);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            close_session();
            return;
        }
        simulator.consume_output(static_cast<std::size_t>(n));
        sent_in_session += static_cast<std::uint64_t>(n);
        if (slave_probe >= 0 && options.latency_ms == 0) pty_hold_until_ms = now + 1;
        if (options.baud_pace) credit -= static_cast<double>(n);
        if (options.disconnect_after && sent_in_session >= options.disconnect_after) {
            close_session();
            return;
        }
        // Lets the simulator refill its output as bytes leave, so a block-transfer stream keeps
        // the line busy within one call.
        simulator.poll(now); // top up the stream as the line drains
    }
    flush_to_pc(now);
}

void Tstation_server::run(const std::atomic<bool>& stop) {
    credit_time_ms = now_ms();
    std::uint8_t buffer[4096];
    while (!stop.load()) {
        std::uint64_t now = now_ms();
        simulator.poll(now);

        pollfd fds[1];
        int nfds = 0;
        bool line_full = false;
        // The listening socket is polled only while there is no session, which limits the server
        // to one connection at a time.
        if (session_fd < 0 && listen_fd >= 0) {
            fds[0] = {listen_fd, POLLIN, 0};
            nfds = 1;
        } else if (session_fd >= 0) {
            short events = POLLIN;
            const int pace = pace_wait_ms(now);
            if (options.latency_ms != 0) {
                // Paced output goes to the delay line; only due bytes wait for the socket.
                if (!to_pc.empty() && to_pc.front().due_ms <= now) {
                    if (line_room(now) > 0)
                        events |= POLLOUT;
                    else
                        line_full = true;
                }
            } else if (simulator.output_size() > 0 && pace <= 0) {
                if (line_room(now) > 0)
                    events |= POLLOUT;
                else
                    line_full = true;
            }
            fds[0] = {session_fd, events, 0};
            nfds = 1;
        }
        // The cap is 100 ms. When the pseudo-terminal queue is full it drops to 2 ms, because
        // nothing signals that the PC has drained the slave.
        int timeout = line_full ? PTY_QUEUE_POLL_MS : 100;
        if (const auto deadline = simulator.next_deadline())
            timeout =
                std::min<int>(timeout, *deadline > now ? static_cast<int>(*deadline - now) : 0);
        if (const int pace = pace_wait_ms(now); pace > 0) timeout = std::min(timeout, pace);
        if (const int due = latency_wait_ms(now); due >= 0) timeout = std::min(timeout, due);

        const int ready = poll(fds, static_cast<nfds_t>(nfds), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        now = now_ms();
        deliver_from_pc(now);
        // A time-out still serves output, because pacing credit and latency due times advance
        // without any fd event.
        if (nfds == 0 || ready == 0) {
            serve_output(now);
            continue;
        }
        if (fds[0].fd == listen_fd) {
            if (fds[0].revents & POLLIN) {
                const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    const int one = 1;
                    // TCP_NODELAY lets small frames leave immediately instead of waiting to be
                    // merged.
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    session_fd = fd;
                    sent_in_session = 0;
                    ++session_count;
                    simulator.reset_session();
                }
            }
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(session_fd, buffer, sizeof buffer);
            if (n > 0 && !hears_line_rate()) {
                // Sent at another rate: lost, as a UART set to the wrong rate loses it.
            } else if (n > 0 && options.latency_ms != 0) {
                from_pc.push_back(
                    {now + options.latency_ms, std::vector<std::uint8_t>(buffer, buffer + n)});
            } else if (n > 0) {
                simulator.receive(buffer, static_cast<std::size_t>(n), now);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
                if (!pty) {
                    close_session();
                    continue;
                }
            }
        }
        serve_output(now);
    }
}
