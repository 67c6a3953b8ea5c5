/*
 * Sizes and descrambles stored meter telegrams. frame_length works out the frame length from its
 * first byte, descramble_kind chooses the seed constant, and descramble copies the frame and
 * removes the keystream from its body.
 */
#include "measurement/meter_frame.h"

#include "link/scrambler.h"

namespace meter_frame {

int frame_length(const Tbyte_view& t) {
    const int l = t.at(0);
    // Counts the 16-byte blocks past the first 9 bytes, rounded up: t[0] = 25 gives (25 - 9 + 15)
    // / 16 = 1, so q = 25 + 3 + 2 = 30.
    const int blocks = (l - 9 + 15) / 16;
    return l + 3 + 2 * blocks;
}

int descramble_kind(const Tbyte_view& t) {
    if (t.at(2) == OWN_MANUFACTURER_0 && t.at(3) == OWN_MANUFACTURER_1) return 3;
    const std::uint8_t control = t.at(12);
    if (control >= 0xB1 && control <= 0xB3) return 2;
    if (control >= 0xA1 && control <= 0xA3) return (t.at(2) == 36 && t.at(3) == 35) ? 2 : 1;
    return 0;
}

static bool is_block_check(int i) {
    return i == 28 || i == 29 || i == 46 || i == 47 || i == 64 || i == 65 || i == 82 || i == 83;
}

int descramble(const Tbyte_view& t, std::array<std::uint8_t, MAX_FRAME>& u) {
    const int q = frame_length(t);
    const int copied = q < static_cast<int>(MAX_FRAME) ? q : static_cast<int>(MAX_FRAME);
    u.fill(0);
    for (int i = 0; i < copied; ++i)
        u[static_cast<std::size_t>(i)] = t.at(static_cast<std::size_t>(i));
    const int kind = descramble_kind(t);
    const std::uint32_t seed =
        (kind == 2 ? scrambler::METER_SEED_KIND2 : scrambler::METER_SEED_OTHER) ^ t.be32(2) ^
        t.be32(6) ^ t.be32(12);
    scrambler::Tkeystream keystream(seed);
    for (int i = 17; i < copied; ++i) {
        // Block check bytes keep their stored value.
        if (is_block_check(i)) continue;
        u[static_cast<std::size_t>(i)] = t.at(static_cast<std::size_t>(i)) ^ keystream.next_byte();
    }
    return kind;
}

} // namespace meter_frame
