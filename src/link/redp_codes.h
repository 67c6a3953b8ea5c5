// REDP: the firmware-update requests on their CCP socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace redp {

inline constexpr std::uint8_t REQUEST_90 = 0x90;
inline constexpr std::uint8_t REQUEST_91 = 0x91;
inline constexpr std::uint8_t WRITE = 0x6C;
inline constexpr std::uint8_t READ = 0x6E;

// REQUEST_90's code byte, each with its guard value (station_guards::G1, G2, G3).
inline constexpr std::uint8_t CODE_INITIALISE = 240;
inline constexpr std::uint8_t CODE_CLEAR = 241;
inline constexpr std::uint8_t CODE_START = 242;
// REQUEST_91's byte before each phase.
inline constexpr std::uint8_t PHASE_BYTE = 10;
// A READ of this many bytes asks for the CRC (two bytes) of the run written from the address.
inline constexpr std::uint8_t CRC_READ_COUNT = 4;

// Most bytes a WRITE carries or a READ asks for.
inline constexpr std::size_t DATA_MAX = 52;

} // namespace redp
