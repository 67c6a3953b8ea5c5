// BASICIO: the plain messages of the station's text console.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basicio {

inline constexpr std::uint8_t STRINGOUT = 0x40; // '@'
inline constexpr std::uint8_t COMMAND = 0x43;   // 'C' PC -> station, a line for its modem
// Station -> PC.
inline constexpr std::uint8_t ELEMENT = 0x41;    // 'A' a flash element, decoded into the log
inline constexpr std::uint8_t MODEM_DUMP = 0x42; // 'B' bytes of the station modem's console

// Most data bytes the PC sends in one message.
inline constexpr std::size_t DATA_MAX = 40;

} // namespace basicio
