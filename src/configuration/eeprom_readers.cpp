/*
 * Reads values back out of a compiled image, one page at a time. find_record walks a page's record
 * chain to the first byte equal to the tag, and each reader decodes the bytes after it. Every byte
 * comes through image_byte and byte_at, so a read outside the image gives 0xFF instead of failing.
 */
#include "configuration/eeprom_readers.h"

#include "framework/number_helpers.h"

#include <array>

namespace {

// A reader's walk gives up when the next record would start here or beyond.
constexpr int record_walk_limit = 250;

std::array<std::uint8_t, 4> four_bytes(const Teeprom_configurer& image, int page, int offset) {
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = image_byte(image, page, offset + i);
    return bytes;
}

} // namespace

// The offset is not limited to the page, so offsets of 256 or more read into the next page.
std::uint8_t image_byte(const Teeprom_configurer& image, int page, int offset) {
    return image.byte_at(page * EEPROM_PAGE_SIZE + offset);
}

// Unlike find_u32, this searches one page only and stops at offset 250 whatever the page's
// capacity.
std::optional<int> find_record(const Teeprom_configurer& image, int page, std::uint8_t tag) {
    if (page < 0 || page >= EEPROM_PAGES) return std::nullopt;
    int offset = 0;
    while (true) {
        const std::uint8_t b = image_byte(image, page, offset);
        // The tag is compared before the record type is decided, so a text tag is found the same
        // way as a fixed one.
        if (b == tag) return offset;
        int next = 0;
        if (b < 0x80) {
            next = offset + 2 + image_byte(image, page, offset + 1);
        } else if (b < 0xC0) {
            next = offset + 5;
        } else {
            return std::nullopt;
        }
        // A text record at 240 with length 10 would lead to 252, so the search ends there without
        // a match.
        if (next >= record_walk_limit) return std::nullopt;
        offset = next;
    }
}

std::optional<std::uint32_t> read_u32(const Teeprom_configurer& image, int page, std::uint8_t tag) {
    const auto at = find_record(image, page, tag);
    if (!at) return std::nullopt;
    const auto bytes = four_bytes(image, page, *at + 1);
    return be32(bytes.data());
}

std::optional<std::string> read_text4(const Teeprom_configurer& image, int page, std::uint8_t tag) {
    const auto at = find_record(image, page, tag);
    if (!at) return std::nullopt;
    std::string text;
    for (const std::uint8_t b : four_bytes(image, page, *at + 1)) {
        // This stops at the first 0x00, undoing the padding of add_pin: 0x31320000 reads back as
        // "12".
        if (b == 0) break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

std::optional<std::string> read_text(const Teeprom_configurer& image, int page, std::uint8_t tag) {
    const auto at = find_record(image, page, tag);
    if (!at) return std::nullopt;
    // The length comes from the record, so a long length reads on through image_byte instead of
    // being cut at the page.
    const int length = image_byte(image, page, *at + 1);
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(image_byte(image, page, *at + 2 + i)));
    return text;
}

std::optional<Tport_text> read_port_text(const Teeprom_configurer& image, int page,
                                         std::uint8_t tag) {
    const auto at = find_record(image, page, tag);
    if (!at) return std::nullopt;
    // The length counts the port byte, so the text has length - 1 characters; a length of 0 still
    // returns the byte at the port position, with an empty text.
    const int length = image_byte(image, page, *at + 1);
    Tport_text out;
    out.port = image_byte(image, page, *at + 2);
    for (int i = 1; i < length; ++i)
        out.text.push_back(static_cast<char>(image_byte(image, page, *at + 2 + i)));
    return out;
}

std::optional<int> read_sequence_timeout(const Teeprom_configurer& image, int page, int sequence) {
    // Sequences 0, 1 and 2 use tags 0x08, 0x09 and 0x0A; any other number asks for 0xFE.
    const std::uint8_t tag =
        sequence >= 0 && sequence <= 2 ? static_cast<std::uint8_t>(0x08 + sequence) : 0xFE;
    const auto at = find_record(image, page, tag);
    if (!at) return std::nullopt;
    const int length = image_byte(image, page, *at + 1);
    int pos = *at + 2;
    int consumed = 0;
    // Steps through the opcodes until a timeout opcode 0x10..0x1F, whose low four bits are the
    // result; 0x00 ends the search. An opcode 0x40..0x5F takes 7 bytes when the byte after it has
    // bit 7 set, and 3 otherwise; 0x01 and 0x60..0x6F take 3; anything else takes one.
    while (consumed < length) {
        const std::uint8_t opcode = image_byte(image, page, pos);
        if (opcode >= 0x10 && opcode <= 0x1F) return opcode & 0x0F;
        if (opcode == 0x00) return std::nullopt;
        int size = 1;
        if (opcode == 0x01) {
            size = 3;
        } else if (opcode >= 0x40 && opcode <= 0x5F) {
            const std::uint8_t flags = image_byte(image, page, pos + 1);
            size = (flags & 0x80) ? 7 : 3;
        } else if (opcode >= 0x60 && opcode <= 0x6F) {
            size = 3;
        }
        consumed += size;
        pos += size;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> read_snr_filter(const Teeprom_configurer& image, int page) {
    const auto at = find_record(image, page, 0x7D);
    if (!at) return std::nullopt;
    // A length of 3 or less is read as 0; otherwise the four bytes after the length byte go
    // through bcd4_be.
    if (image_byte(image, page, *at + 1) <= 3) return 0U;
    const auto bytes = four_bytes(image, page, *at + 2);
    return bcd4_be(bytes.data());
}
