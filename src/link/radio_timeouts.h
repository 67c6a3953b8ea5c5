// The radio module's listening durations and the station's codes for them (the time-out entry of
// the radio configuration's sequence).
#pragma once

#include <array>
#include <cstdint>

namespace radio_timeout {

struct Tduration {
    std::uint32_t seconds;
    std::uint8_t code;
};

inline constexpr std::array<Tduration, 3> DURATIONS{{{32, 8}, {60, 15}, {134, 14}}};
// The code sent when no duration was chosen.
inline constexpr std::uint8_t UNCHOSEN = 3;

} // namespace radio_timeout
