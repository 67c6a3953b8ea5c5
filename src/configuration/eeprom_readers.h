// Readers that pick single settings out of an EEPROM image (typically one downloaded from a
// station). Each returns nothing when the record is not in the page.
#pragma once

#include "configuration/eeprom_configurer.h"

#include <cstdint>
#include <optional>
#include <string>

// The byte at page * 256 + offset, 0xFF outside the image.
std::uint8_t image_byte(const Teeprom_configurer& image, int page, int offset);
// Offset of the record's tag byte within the page. The walk gives up at an end byte (0xC0 and
// above) or when the next record would start at offset 250 or beyond.
std::optional<int> find_record(const Teeprom_configurer& image, int page, std::uint8_t tag);
// The 4 bytes after the tag, big-endian.
std::optional<std::uint32_t> read_u32(const Teeprom_configurer& image, int page, std::uint8_t tag);
// The 4 bytes after the tag as a text of at most four characters (0x00 ends it).
std::optional<std::string> read_text4(const Teeprom_configurer& image, int page, std::uint8_t tag);
// The length byte after the tag and that many bytes.
std::optional<std::string> read_text(const Teeprom_configurer& image, int page, std::uint8_t tag);

struct Tport_text {
    std::uint8_t port = 0;
    std::string text;
};
// Length n, then the port byte and n - 1 characters (HTTP_HOST and alike).
std::optional<Tport_text> read_port_text(const Teeprom_configurer& image, int page,
                                         std::uint8_t tag);
// The timeout (0..15) of the first TIMEOUT instruction of sequence 0, 1 or 2 (records 0x08,
// 0x09, 0x0A).
std::optional<int> read_sequence_timeout(const Teeprom_configurer& image, int page, int sequence);
// The first serial number of the SNR_LIST record 0x7D (packed BCD); 0 when the record holds
// fewer than four content bytes.
std::optional<std::uint32_t> read_snr_filter(const Teeprom_configurer& image, int page);
