// BASICIO: the plain messages of the station's text console.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basicio {

inline constexpr std::uint8_t STRINGOUT = 0x40; // '@'
inline constexpr std::uint8_t COMMAND = 0x43;   // 'C'

// Most data bytes the PC sends in one message.
inline constexpr std::size_t DATA_MAX = 40;

} // namespace basicio
