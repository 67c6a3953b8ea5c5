// Fixed guard values the station checks before destructive commands; the PC side and the
// simulated station both take them from here.
#pragma once

#include <cstdint>

namespace station_guards {

// CONTROL code 6 ("Clear Flash") and code 7 carry these two bytes, most significant first.
inline constexpr std::uint16_t CONTROL_CLEAR_FLASH = 0xC1EAu;
inline constexpr std::uint16_t CONTROL_CODE_7 = 0x7A55u;

// REDP request 0x90 with its codes redp::CODE_INITIALISE, CODE_CLEAR and CODE_START.
inline constexpr std::uint32_t G1 = 0x4C554D31u;
inline constexpr std::uint32_t G2 = 0x4C554D32u;
inline constexpr std::uint32_t G3 = 0x4C554D33u;

} // namespace station_guards
