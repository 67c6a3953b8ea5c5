// CCP: the answer and control types carried in payload byte 0 of the CCP-based protocols (GTP,
// REDP, SAP).
#pragma once

#include <cstdint>

namespace ccp {

inline constexpr std::uint8_t SEQ_INIT = 1;
inline constexpr std::uint8_t STATUS_OK = 240;
inline constexpr std::uint8_t STATUS_FAIL = 241;
inline constexpr std::uint8_t STATUS_PENDING = 242;
inline constexpr std::uint8_t LATE_ACKNOWLEDGE = 244;
inline constexpr std::uint8_t NEXT = 245;
inline constexpr std::uint8_t PART_FIRST = 246;
inline constexpr std::uint8_t PART = 247;

} // namespace ccp
