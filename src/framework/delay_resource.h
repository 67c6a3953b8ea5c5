// The one-shot timer of the system; its expiry reaches the listener as SEQUENCE_SUCCESS.
#pragma once

#include "framework/event_resource.h"

#include <cstdint>

class Tevent_loop;

// Platform part: the identity of the armed loop timer (0 = not armed) and the loop holding it.
struct Tdelay_resource_win32 {
    std::uintptr_t identity = 0;
    Tevent_loop* loop = nullptr;
};

class Tdelay_resource : public Tsequence {
public:
    static constexpr std::uint8_t EXPIRY = 10;

    Tdelay_resource() = default;
    ~Tdelay_resource() override;

    // 0 posts the expiry behind what is queued; otherwise arms the timer unless it is armed.
    // A negative count arms a timer that is due at once. Without a loop nothing is armed.
    void start(std::int32_t ms);
    // Disarms; never notifies.
    void stop() override;
    bool armed() const { return platform.identity != 0; }
    // Called by the loop for a tick of this timer.
    void on_timer();
    // Called by a loop that is destroyed while this timer is armed on it.
    void timer_dropped() { platform = {}; }

    void OnNotification(TeventResource* source, int code) override;

private:
    Tdelay_resource_win32 platform;
};
