// Wireless meter telegrams as the station stores them: frame length and the descrambling of
// the frame body with the link layer's keystream generator.
#pragma once

#include "measurement/byte_view.h"

#include <array>
#include <cstdint>

namespace meter_frame {

// The manufacturer whose telegrams carry two sign-and-magnitude values (bytes t[2], t[3]).
inline constexpr std::uint8_t OWN_MANUFACTURER_0 = 86;
inline constexpr std::uint8_t OWN_MANUFACTURER_1 = 58;
inline constexpr std::size_t MAX_FRAME = 256;

// q = t[0] + 3 + 2 x (number of 16-byte blocks after the first, each with 2 check bytes).
int frame_length(const Tbyte_view& t);
// 3 own manufacturer, 2 or 1 by the control byte t[12], 0 otherwise.
int descramble_kind(const Tbyte_view& t);
// Copies the first q bytes (at most 256, the rest 0) of t into u and removes the keystream from
// positions 17 to q - 1, block check bytes excepted. Applying it to a plain frame scrambles it.
// Returns the kind.
int descramble(const Tbyte_view& t, std::array<std::uint8_t, MAX_FRAME>& u);

} // namespace meter_frame
