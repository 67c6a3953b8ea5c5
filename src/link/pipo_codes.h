// PIPO: the plain messages of authentication, challenges, variables and station text.
#pragma once

#include <cstdint>

namespace pipo {

inline constexpr std::uint8_t AUTHENTICATE = 0x40;  // '@' PC -> station, PIN
inline constexpr std::uint8_t STATUS = 0x41;        // 'A' station -> PC, access status
inline constexpr std::uint8_t GET_CHALLENGE = 0x47; // 'G'
inline constexpr std::uint8_t CHALLENGE = 0x48;     // 'H'
inline constexpr std::uint8_t SET_PLC_VAR = 0x49;   // 'I'
inline constexpr std::uint8_t VAR = 0x4B;           // 'K'
inline constexpr std::uint8_t TEXT = 0x50;          // 'P'

} // namespace pipo
