// The notification pump: one FIFO queue of (resource, code) notifications and one-shot timers,
// delivered on the thread that runs the loop. Headless here; the desktop application drives the
// same loop from Qt through wakeup_fd() and next_deadline():
//   QSocketNotifier on wakeup_fd() -> read_wakeup(); process_pending(); re-arm a single-shot
//   QTimer to next_deadline() (and call process_pending() when it fires).
// Delivery holds no lock, so a handler may run a nested loop (process_pending / run_until) as a
// modal dialog does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class TeventResource;
class Tdelay_resource;

class Tevent_loop {
public:
    using clock = std::chrono::steady_clock;

    // The process has one current loop; constructing one makes it current and adopts whatever
    // was posted before it existed. Destroying it restores the previous loop (if any); when no
    // loop remains, the queue is emptied so that nothing stale reaches a later loop. Timers
    // still armed on it are dropped (their resources read as not armed).
    Tevent_loop();
    ~Tevent_loop();
    Tevent_loop(const Tevent_loop&) = delete;
    Tevent_loop& operator=(const Tevent_loop&) = delete;

    static Tevent_loop* current();
    // Removes every queued notification for resource (used by resource destructors).
    static void purge(TeventResource* resource);

    // Thread-safe. Notifications come out in posting order.
    void post(TeventResource* resource, std::uint8_t code);

    // One-shot timer of the loop thread; returns the identity (the timer's address, never 0).
    std::uintptr_t arm_timer(Tdelay_resource* timer, std::chrono::milliseconds delay);
    void cancel_timer(std::uintptr_t identity);

    // Queues the start-up event behind what is already queued; it is delivered once.
    void set_startup_handler(std::function<void()> handler);

    // Delivers one queued notification, or else one due timer. Returns false when nothing was
    // ready.
    bool process_one();
    // Delivers until nothing is ready (timers only when no notification waits); returns the
    // count.
    int process_pending();
    // Runs until quit() (which ends the innermost run; callable from any thread).
    void run();
    void quit();
    // Runs until predicate() holds (checked before waiting and after every delivery) or the time
    // runs out; returns predicate().
    bool run_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    // Readable whenever work was posted (eventfd); read_wakeup() clears it.
    int wakeup_fd() const;
    void read_wakeup();
    // The earliest armed timer, if any.
    std::optional<clock::time_point> next_deadline() const;
    // True on the thread that created the loop (the only thread that delivers).
    bool is_loop_thread() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
