// SAP: the acquisition requests, named in traces only.
#pragma once

#include <cstdint>

namespace sap {

inline constexpr std::uint8_t ACQ = 0x41;         // 'A'
inline constexpr std::uint8_t OUT_CONTROL = 0x42; // 'B'

} // namespace sap
