/*
 * Opens a pseudo-terminal master in raw mode and keeps the slave's path for a transport to open,
 * with helpers that write to and read from the master under time limits. If any step of the
 * constructor fails, master stays -1, writes return false and reads report -1. hold_slave keeps a
 * descriptor of our own on the slave, so reads on the master wait or time out instead of failing
 * while no transport has it open.
 */
#include "transport/pseudo_terminal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

Tpseudo_terminal::Tpseudo_terminal() {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    char name[128];
    // If any step fails, the master is closed again, so is_open() stays false and slave_name stays
    // empty.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        // Raw mode passes every byte unchanged: no echo, no line editing, no newline translation.
        tcsetattr(fd, TCSANOW, &tio);
    }
    master = fd;
    slave_name = name;
}

Tpseudo_terminal::~Tpseudo_terminal() {
    release_slave();
    close_master();
}

// A second call while a slave is held does nothing and succeeds.
bool Tpseudo_terminal::hold_slave() {
    if (held_slave >= 0) return true;
    if (master < 0) return false;
    held_slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (held_slave < 0) return false;
    termios tio{};
    if (tcgetattr(held_slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(held_slave, TCSANOW, &tio);
    }
    return true;
}

void Tpseudo_terminal::release_slave() {
    if (held_slave >= 0) ::close(held_slave);
    held_slave = -1;
}

void Tpseudo_terminal::close_master() {
    if (master >= 0) ::close(master);
    master = -1;
}

bool Tpseudo_terminal::write_all(const void* data, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    // Partial writes advance p. EINTR retries at once, and EAGAIN waits up to 100 ms for the slave
    // side to drain before retrying. A zero-byte write or any other error returns false.
    while (n > 0 && master >= 0) {
        const ssize_t k = ::write(master, p, n);
        if (k > 0) {
            p += k;
            n -= static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno == EAGAIN) {
            pollfd pfd{master, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        return false;
    }
    return n == 0;
}

ssize_t Tpseudo_terminal::read_some(void* data, std::size_t n, int timeout_ms) {
    if (master < 0) return -1;
    pollfd pfd{master, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (pfd.revents & POLLIN) {
        const ssize_t k = ::read(master, data, n);
        if (k > 0) return k;
        if (k < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;
    }
    return -1; // POLLHUP / POLLERR without data: no slave is open
}

std::size_t Tpseudo_terminal::read_exact(void* data, std::size_t n, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    // The deadline covers the whole call: with timeout_ms 1000, a read starting at 400 ms waits at
    // most the remaining 600 ms.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    auto* p = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    while (got < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) break;
        const ssize_t k = read_some(p + got, n - got, static_cast<int>(left));
        if (k < 0) {
            // Nobody has the slave open yet: wait a little for the transport to open it.
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5);
            continue;
        }
        got += static_cast<std::size_t>(k);
    }
    // This can be less than n when the deadline passed first, so the caller compares it with n.
    return got;
}
