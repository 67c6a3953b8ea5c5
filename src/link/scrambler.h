// The keystream generator shared with the station: link scrambling, the PIN exchange and the
// meter-frame descrambler all step this one 32-bit shift register.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scrambler {

// Feedback taps (bit positions of the 32-bit register); the station uses the same four.
inline constexpr int TAP_A = 31;
inline constexpr int TAP_B = 21;
inline constexpr int TAP_C = 1;
inline constexpr int TAP_D = 0;

// Seeds of the meter-frame descrambler: one for kind 2 frames, one for the others.
inline constexpr std::uint32_t METER_SEED_KIND2 = 0x5A3C96E1u;
inline constexpr std::uint32_t METER_SEED_OTHER = 0xC3A5F00Du;

class Tkeystream {
public:
    explicit Tkeystream(std::uint32_t key) : reg(key) {}

    // One register step: feedback = XOR of the taps; shift left; feedback becomes bit 0.
    unsigned step() {
        const unsigned fb =
            ((reg >> TAP_A) ^ (reg >> TAP_B) ^ (reg >> TAP_C) ^ (reg >> TAP_D)) & 1u;
        reg = (reg << 1) | fb;
        return fb;
    }
    // Eight steps; the first feedback bit is the most significant.
    std::uint8_t next_byte() {
        unsigned b = 0;
        for (int i = 0; i < 8; ++i)
            b = (b << 1) | step();
        return static_cast<std::uint8_t>(b);
    }
    std::uint32_t state() const { return reg; }

private:
    std::uint32_t reg;
};

// XORs the keystream of key into n bytes; applying it twice restores them.
inline void scramble(std::uint32_t key, std::uint8_t* bytes, std::size_t n) {
    Tkeystream ks(key);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] ^= ks.next_byte();
}

} // namespace scrambler
