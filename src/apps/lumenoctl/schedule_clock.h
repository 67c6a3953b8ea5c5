// The scheduled collector's clock: the PC clock for real runs, a faster one for tests and
// demonstrations, so that a day of schedule passes in seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class Tschedule_clock {
public:
    virtual ~Tschedule_clock() = default;
    // Seconds since 1970.
    virtual std::int64_t now() = 0;
    // Returns at t, or earlier once wake() is true (asked several times a second).
    virtual void wait_until(std::int64_t t, const std::function<bool()>& wake) = 0;
};

// The PC clock, or one running `scale` times as fast from the moment it is made.
class Tsystem_schedule_clock : public Tschedule_clock {
public:
    explicit Tsystem_schedule_clock(double scale = 1.0);
    std::int64_t now() override;
    void wait_until(std::int64_t t, const std::function<bool()>& wake) override;

private:
    double scale;
    std::chrono::system_clock::time_point origin;
};
