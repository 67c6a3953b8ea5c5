// BTP: the block transfer of the flash memory.
#pragma once

#include <cstdint>

namespace btp {

inline constexpr std::uint8_t START = 0x41; // 'A'
inline constexpr std::uint8_t STOP = 0x5A;  // 'Z'

} // namespace btp
