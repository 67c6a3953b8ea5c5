// REDP: the firmware-update requests on their CCP socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace redp {

inline constexpr std::uint8_t REQUEST_90 = 0x90;
inline constexpr std::uint8_t REQUEST_91 = 0x91;
inline constexpr std::uint8_t WRITE = 0x6C;
inline constexpr std::uint8_t READ = 0x6E;

// Most bytes a WRITE carries or a READ asks for.
inline constexpr std::size_t DATA_MAX = 52;

} // namespace redp
