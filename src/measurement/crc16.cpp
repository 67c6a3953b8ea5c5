/*
 * Computes the Modbus CRC-16: it starts at 0xFFFF and takes each byte least significant bit first
 * with reflected polynomial 0xA001, without a final inversion.
 */
#include "measurement/flash_format.h"

namespace flash_format {

std::uint16_t crc16_modbus(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return crc;
}

} // namespace flash_format
