// EDP: the station's test and I/O messages, named in traces only.
#pragma once

#include <cstdint>

namespace edp {

inline constexpr std::uint8_t RESULT = 0x40;
inline constexpr std::uint8_t IOR = 0x61;
inline constexpr std::uint8_t IOW = 0x62;
inline constexpr std::uint8_t SHIFT = 0x64;
inline constexpr std::uint8_t LCD_WRITE = 0x65;
inline constexpr std::uint8_t TEST0 = 0x80;
inline constexpr std::uint8_t TEST1 = 0x81;
inline constexpr std::uint8_t TEST2 = 0x82;

} // namespace edp
