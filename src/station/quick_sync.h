// The clock and schedule repair of the quick sync command, as plain arithmetic on unsigned
// 32-bit time values.
#pragma once

#include <cstdint>

struct Tquick_sync_values {
    std::uint32_t time = 0;
    std::uint32_t acq_next = 0;
    std::uint32_t gsm_next = 0;
};

// A station clock more than 10 seconds behind now is reset to now; an acquisition time in the
// station's past moves to the start of the current hour plus two hours; a modem time in the past
// follows it by 300 seconds plus the station's slot (station_id mod 550).
Tquick_sync_values quick_sync_repair(Tquick_sync_values values, std::uint32_t now,
                                     std::uint32_t station_id);
