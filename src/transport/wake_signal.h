// A set of request bits that a thread can wait for with poll(), next to its own descriptors:
// the stand-in for the event objects that the workers of the transports wait on.
#pragma once

#include <atomic>
#include <cstdint>

class Twake_signal {
public:
    Twake_signal();
    ~Twake_signal();
    Twake_signal(const Twake_signal&) = delete;
    Twake_signal& operator=(const Twake_signal&) = delete;

    // False when the descriptor could not be created.
    bool valid() const { return fd >= 0; }
    // Readable while bits are waiting.
    int descriptor() const { return fd; }

    // Any thread: sets bits and wakes the waiter.
    void signal(std::uint32_t bits);
    // Withdraws bits that are waiting (any thread).
    void clear(std::uint32_t b) { bits.fetch_and(~b, std::memory_order_acq_rel); }
    // The waiter: returns and clears the waiting bits.
    std::uint32_t take();
    // The waiting bits, left in place.
    std::uint32_t peek() const { return bits.load(std::memory_order_acquire); }
    // Waits up to timeout_ms (-1 = no limit) for a signal; true when one is waiting.
    bool wait(int timeout_ms) const;

private:
    int fd = -1;
    std::atomic<std::uint32_t> bits{0};
};
