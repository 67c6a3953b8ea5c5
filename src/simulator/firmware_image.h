// The program memory the firmware-update requests write into. Sparse: only written bytes are
// kept. A CRC read at an address covers the contiguous run of written bytes starting there, which
// is how a firmware file's CRC records are meant (one per segment of consecutive data records).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
std::uint16_t firmware_crc16(const std::uint8_t* bytes, std::size_t n);

class Tfirmware_image {
public:
    void clear() { pages.clear(); }
    void write(std::uint32_t address, const std::uint8_t* bytes, std::size_t n);
    bool written(std::uint32_t address) const;
    // Erased value 0xFF where nothing was written.
    std::uint8_t byte_at(std::uint32_t address) const;
    // The contiguous written bytes from address (empty when nothing is written there).
    std::vector<std::uint8_t> run_from(std::uint32_t address) const;
    std::uint16_t crc_from(std::uint32_t address) const;
    std::size_t written_bytes() const;

private:
    static constexpr std::size_t PAGE = 256;
    struct Tpage {
        std::array<std::uint8_t, PAGE> bytes{};
        std::bitset<PAGE> used;
    };
    std::map<std::uint32_t, Tpage> pages; // by address / PAGE
};
