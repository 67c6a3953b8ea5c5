// A bounded view of element data: every read past its end gives 0, so an element cut short is
// formatted from what could be read and never from memory beyond it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct Tbyte_view {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    std::uint8_t at(std::size_t i) const { return i < size ? data[i] : 0; }
    std::uint16_t be16(std::size_t k) const {
        return static_cast<std::uint16_t>((at(k) << 8) | at(k + 1));
    }
    std::uint32_t be32(std::size_t k) const {
        return (std::uint32_t{at(k)} << 24) | (std::uint32_t{at(k + 1)} << 16) |
               (std::uint32_t{at(k + 2)} << 8) | at(k + 3);
    }
    std::uint16_t le16(std::size_t k) const {
        return static_cast<std::uint16_t>(at(k) | (at(k + 1) << 8));
    }
    std::uint32_t le32(std::size_t k) const {
        return at(k) | (std::uint32_t{at(k + 1)} << 8) | (std::uint32_t{at(k + 2)} << 16) |
               (std::uint32_t{at(k + 3)} << 24);
    }
    float f32(std::size_t k) const { return std::bit_cast<float>(be32(k)); }
    double f64(std::size_t k) const {
        const std::uint64_t bits = (std::uint64_t{be32(k)} << 32) | be32(k + 4);
        return std::bit_cast<double>(bits);
    }
    // The part from offset from with at most count bytes, clipped to the view.
    Tbyte_view sub(std::size_t from, std::size_t count = SIZE_MAX) const {
        if (from >= size) return {data, 0};
        const std::size_t left = size - from;
        return {data + from, count < left ? count : left};
    }
};
