/*
 * Keeps a sparse byte image in 256-byte pages created on first write, with a bitset per page
 * marking which bytes were written. Reads of unwritten bytes give 0xFF. A run is the written bytes
 * from an address up to the first gap, and crc_from computes firmware_crc16 over that run.
 */
#include "simulator/firmware_image.h"

std::uint16_t firmware_crc16(const std::uint8_t* bytes, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte enters the top of the register and is then shifted out one bit at a time, most
        // significant bit first.
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

void Tfirmware_image::write(std::uint32_t address, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        // operator[] creates the page when it is missing. For example, address 0x1234 goes to page
        // 0x12 at offset 0x34.
        Tpage& page = pages[a / PAGE];
        page.bytes[a % PAGE] = bytes[i];
        page.used.set(a % PAGE);
    }
}

bool Tfirmware_image::written(std::uint32_t address) const {
    const auto it = pages.find(address / PAGE);
    return it != pages.end() && it->second.used.test(address % PAGE);
}

std::uint8_t Tfirmware_image::byte_at(std::uint32_t address) const {
    const auto it = pages.find(address / PAGE);
    if (it == pages.end() || !it->second.used.test(address % PAGE)) return 0xFF;
    return it->second.bytes[address % PAGE];
}

std::vector<std::uint8_t> Tfirmware_image::run_from(std::uint32_t address) const {
    std::vector<std::uint8_t> run;
    std::uint32_t a = address;
    while (written(a)) {
        run.push_back(byte_at(a));
        // Stops at the last address so that the increment cannot wrap to 0 and continue the run
        // there.
        if (a == UINT32_MAX) break;
        ++a;
    }
    return run;
}

// An empty run gives 0xFFFF, the initial value, because no bytes are processed.
std::uint16_t Tfirmware_image::crc_from(std::uint32_t address) const {
    const auto run = run_from(address);
    return firmware_crc16(run.data(), run.size());
}

// Counts marked bytes, so writing the same address twice counts once.
std::size_t Tfirmware_image::written_bytes() const {
    std::size_t n = 0;
    for (const auto& [index, page] : pages)
        n += page.used.count();
    return n;
}
