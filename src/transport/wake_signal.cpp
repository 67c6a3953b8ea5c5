/*
 * Pairs an atomic bit set with a nonblocking eventfd counter. signal ORs in bits and adds one to
 * the counter so that a poll() on the descriptor wakes up; take drains the counter and then swaps
 * the bits to zero; wait polls with a timeout. If eventfd failed (fd -1), only the bits carry
 * requests.
 */
#include "transport/wake_signal.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// EFD_NONBLOCK makes the read in take return at once when the counter is already zero, instead of
// blocking the waiter.
Twake_signal::Twake_signal() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Twake_signal::~Twake_signal() {
    if (fd >= 0) ::close(fd);
}

void Twake_signal::signal(std::uint32_t b) {
    bits.fetch_or(b, std::memory_order_acq_rel);
    const std::uint64_t one = 1;
    if (fd >= 0) {
        ssize_t r;
        do {
            r = ::write(fd, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }
}

std::uint32_t Twake_signal::take() {
    std::uint64_t count = 0;
    if (fd >= 0) {
        ssize_t r;
        do {
            // One read resets the 8-byte counter to zero however many signals were added.
            r = ::read(fd, &count, sizeof count);
        } while (r < 0 && errno == EINTR);
    }
    // Clear the descriptor before the bits, so a signal racing with us stays readable.
    return bits.exchange(0, std::memory_order_acq_rel);
}

bool Twake_signal::wait(int timeout_ms) const {
    // Bits already waiting return true without a system call.
    if (peek() != 0) return true;
    pollfd pfd{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0 || peek() != 0;
}
