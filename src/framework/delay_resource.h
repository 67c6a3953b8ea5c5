// The one-shot timer of the system; its expiry reaches the listener as SEQUENCE_SUCCESS.
#pragma once

#include "framework/event_resource.h"

#include <cstdint>

// Platform part: the identity of the armed loop timer (0 = not armed).
struct Tdelay_resource_win32 {
    std::uintptr_t identity = 0;
};

class Tdelay_resource : public Tsequence {
public:
    static constexpr std::uint8_t EXPIRY = 10;

    Tdelay_resource() = default;
    ~Tdelay_resource() override;

    void start(std::int32_t ms);
    void stop() override;
    bool armed() const { return platform.identity != 0; }
    // Called by the loop for a tick of this timer.
    void on_timer();

    const char* event_name(int code) override;
    void OnNotification(TeventResource* source, int code) override;

private:
    Tdelay_resource_win32 platform;
};
