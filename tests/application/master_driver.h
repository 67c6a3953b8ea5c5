// Drives a controller from a test: runs its loop with the once-a-second tick until something
// holds, and runs one start operation to its end.
#pragma once

#include "application/master.h"
#include "framework/event_loop.h"

#include <algorithm>
#include <chrono>
#include <functional>

// Runs the loop, with the controller's tick, until done() or the time is up. The tick comes once
// a second as in the application, or faster to hurry the CCP sockets' time-outs.
inline bool pump_master(Tevent_loop& loop, Tmaster& master, const std::function<bool()>& done,
                        std::chrono::milliseconds limit, std::chrono::milliseconds tick_every,
                        std::chrono::milliseconds slice) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto next_tick = std::chrono::steady_clock::now() + tick_every;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop.run_until(done, std::min(tick_every, slice));
        if (std::chrono::steady_clock::now() >= next_tick) {
            next_tick += tick_every;
            master.tick();
        }
    }
    return true;
}

// Starts an operation and waits for its end with pump: the terminal step, 0 when refused, -1
// when it did not end in time.
inline int run_master(Tmaster& master, const std::function<bool()>& start,
                      const std::function<bool(const std::function<bool()>&)>& pump) {
    const unsigned before = master.operations_ended();
    if (start()) return 0;
    if (!pump([&] { return master.operations_ended() != before; })) return -1;
    return master.last_result();
}
