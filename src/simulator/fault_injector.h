// Seeded frame faults: a frame is dropped, or one bit of one of its bytes is flipped (which the
// receiver's checksum then rejects). One injector per direction keeps each stream reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

class Tfault_injector {
public:
    Tfault_injector(double drop, double corrupt, std::uint64_t seed)
        : drop_probability(drop), corrupt_probability(corrupt), rng(seed) {}

    // Decides the fate of one frame of n bytes: true when it is to be dropped; otherwise it may
    // have been corrupted in place.
    bool apply(std::uint8_t* bytes, std::size_t n) {
        if (drop_probability > 0.0 && uniform() < drop_probability) {
            ++dropped;
            return true;
        }
        if (corrupt_probability > 0.0 && n > 0 && uniform() < corrupt_probability) {
            const std::size_t at = static_cast<std::size_t>(rng() % n);
            bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            ++corrupted;
        }
        return false;
    }

    std::uint64_t dropped = 0;
    std::uint64_t corrupted = 0;

private:
    // Uniform in [0, 1) from the top 53 bits: the same sequence on every platform.
    double uniform() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

    double drop_probability;
    double corrupt_probability;
    std::mt19937_64 rng;
};
