// The notification pump: one FIFO queue of (resource, code) notifications and one-shot timers,
// delivered on the thread that runs the loop. Headless here; the desktop application drives the
// same loop from Qt through wakeup_fd() and next_deadline().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TeventResource;
class Tdelay_resource;

class Tevent_loop {
public:
    using clock = std::chrono::steady_clock;

    // The process has one current loop; constructing one makes it current and adopts whatever
    // was posted before it existed. Destroying it makes posting queue again for the next loop.
    Tevent_loop();
    ~Tevent_loop();
    Tevent_loop(const Tevent_loop&) = delete;
    Tevent_loop& operator=(const Tevent_loop&) = delete;

    static Tevent_loop* current();

    // Thread-safe. Notifications come out in posting order.
    void post(TeventResource* resource, std::uint8_t code);

    // One-shot timer owned by the loop thread; returns the identity (never 0 on success).
    std::uintptr_t arm_timer(Tdelay_resource* timer, std::chrono::milliseconds delay);
    void cancel_timer(std::uintptr_t identity);

    // Called once, on the first delivery pass after it is set (the start-up event).
    void set_startup_handler(std::function<void()> handler);

    // Delivers one queued notification, or else one due timer, or else the start-up event.
    // Returns false when nothing was ready.
    bool process_one();
    // Delivers everything ready now (timers only when no notification waits); returns the count.
    int process_pending();
    // Runs until quit().
    void run();
    void quit();
    // Runs until predicate() holds (checked after every delivery) or the time runs out; returns
    // predicate().
    bool run_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    // Readable whenever work was posted (eventfd); read_wakeup() clears it.
    int wakeup_fd() const;
    void read_wakeup();
    // The earliest armed timer, if any.
    std::optional<clock::time_point> next_deadline() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
