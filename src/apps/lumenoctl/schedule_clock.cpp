/*
 * Implements the scheduled collector's clock over std::chrono::system_clock. Real time elapsed
 * since construction is multiplied by scale and added to the construction instant, so at scale 60
 * ten real seconds read as ten minutes. wait_until sleeps in short slices and asks wake between
 * them.
 */
#include "schedule_clock.h"

#include <algorithm>
#include <thread>

namespace {

constexpr auto WAKE_CHECK = std::chrono::milliseconds(100);

} // namespace

// A scale of zero or below falls back to real time.
Tsystem_schedule_clock::Tsystem_schedule_clock(double s)
    : scale(s > 0 ? s : 1.0), origin(std::chrono::system_clock::now()) {}

std::int64_t Tsystem_schedule_clock::now() {
    const auto real = std::chrono::system_clock::now();
    const double elapsed = std::chrono::duration<double>(real - origin).count() * scale;
    const double since_1970 =
        std::chrono::duration<double>(origin.time_since_epoch()).count() + elapsed;
    return static_cast<std::int64_t>(since_1970);
}

void Tsystem_schedule_clock::wait_until(std::int64_t t, const std::function<bool()>& wake) {
    while (now() < t && !(wake && wake())) {
        // Schedule seconds divided by scale give real seconds: 600 s left at scale 60 is 10 s,
        // slept at most 100 ms at a time.
        const double left = static_cast<double>(t - now()) / scale;
        std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
            WAKE_CHECK, std::chrono::duration<double>(std::max(left, 0.001))));
    }
}
