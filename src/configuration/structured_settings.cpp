// Meter, network and security settings: records with structured content.
#include "configuration/checked_attributes.h"
#include "configuration/config_attributes.h"
#include "configuration/settings_encoders.h"
#include "framework/number_helpers.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

namespace {

using Tbytes = std::vector<std::uint8_t>;

// SNR_TEXT records, tag and length byte included, stay within 32 bytes.
constexpr int snr_text_record_max = 32;
// 30 bytes of content remain once the tag byte and the length byte are taken from the 32-byte
// record.
constexpr int snr_text_content_max = snr_text_record_max - 2;
// Digits of an int2bcd word: one a nibble.
constexpr int int2bcd_max_digits = 8;

// A field of 0..max (255: a byte), reported otherwise.
std::uint32_t field(Teeprom_configurer& image, const Txml_node* element, const char* name,
                    std::int64_t max = 255) {
    // The result is cast to 32 bits, so every max passed here, up to checked::U32_MAX, fits the
    // return type.
    return static_cast<std::uint32_t>(checked::number(image, element, name, 0, max));
}

std::uint8_t byte_field(Teeprom_configurer& image, const Txml_node* element, const char* name) {
    return static_cast<std::uint8_t>(field(image, element, name));
}

// Only the low 16 bits are written, high byte first: 0x1234 gives 0x12 then 0x34.
void append_be16(Tbytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Most significant byte first: 0x01020304 gives 01 02 03 04.
void append_be32(Tbytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    append_be16(out, v);
}

// Text record: tag, content size (low 8 bits), content.
void push_text_record(Teeprom_configurer& image, std::uint8_t tag, const Tbytes& content) {
    Tbytes record;
    record.reserve(content.size() + 2);
    record.push_back(tag);
    record.push_back(static_cast<std::uint8_t>(content.size()));
    record.insert(record.end(), content.begin(), content.end());
    // The record is two bytes longer than the content.
    push_record(image, record);
}

// Filters and the radio record go in whole or not at all: one byte must stay for the end marker.
void push_if_room(Teeprom_configurer& image, std::uint8_t tag, const Tbytes& content) {
    // The record must be strictly smaller than room_left. With 10 bytes left, 8 bytes of content
    // (a 10-byte record) are dropped silently, while 7 bytes (9) go in.
    if (static_cast<int>(content.size()) + 2 >= image.room_left()) return;
    push_text_record(image, tag, content);
}

// Hexadecimal text into at most count bytes (non-hex characters skipped).
int decode_hex(std::string_view text, std::uint8_t* out, int count) {
    // A string_view need not end in a NUL, so the text is copied before it is handed to a C-string
    // parser. snr_text's comet part uses the returned value as its byte count.
    const std::string bounded{text};
    return parse_hex_bytes(out, bounded.c_str(), count);
}

// Reports a hexadecimal part of an SNR_TEXT whose digits do not make whole bytes, or whose bytes
// (taking the room of size bytes) would not fit in the room left.
void check_hex_part(Teeprom_configurer& image, const Txml_node* element, const char* name,
                    std::string_view text, std::size_t size, int room) {
    // Passes only when the digit count is even and size fits the room. Either failure gives the
    // same report, and the caller still writes the part.
    if (checked::hex_digit_count(text) % 2 == 0 && size <= static_cast<std::size_t>(room)) return;
    image.value_error(element, name,
                      "not whole hexadecimal bytes within the " + std::to_string(room) +
                          " bytes left in the record");
}

// Eight decimal digits in packed BCD, one digit a nibble.
std::uint32_t bcd8(std::uint32_t number) {
    // Eight passes take the eight lowest decimal digits, lowest into the lowest nibble: 1234 gives
    // 0x00001234, and 123456789 loses its leading 1 and gives 0x23456789.
    std::uint32_t bcd = 0;
    for (int shift = 0; shift < 32; shift += 4) {
        bcd |= (number % 10) << shift;
        number /= 10;
    }
    return bcd;
}

} // namespace

// Content is 7 bytes: mode, a 4-byte address and a 2-byte register, all big-endian.
void task_configuration(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tbytes content;
    content.push_back(byte_field(image, element, "mode"));
    append_be32(content, field(image, element, "address", checked::U32_MAX));
    append_be16(content, field(image, element, "register", 0xFFFF));
    push_text_record(image, tag, content);
}

// Parts follow a fixed order: index, integer, text, hexa, snr with manufacturer, then comet. Each
// part present is appended, and the free room is measured again before every part that is limited
// by it.
void snr_text(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tbytes content;
    content.push_back(byte_field(image, element, "index"));
    const auto room = [&content] {
        // Clamped at zero because the integer and snr parts are appended without a room check. If
        // text and hexa leave 29 bytes, snr adds 6 to make 35, and the room becomes 0 instead of
        // -5.
        return std::max(0, snr_text_content_max - static_cast<int>(content.size()));
    };
    if (const auto integer = checked::word_if_present(image, element, "integer"))
        append_be32(content, *integer);
    if (const char* text = attribute(element, "text")) {
        const std::string_view chars{text};
        // A text that is too long is reported but still written, cut to the room. After index and
        // integer (5 bytes) the room is 25, so a 40-character text keeps its first 25.
        checked::text_fits(image, element, "text", chars, static_cast<std::size_t>(room()));
        const auto n = std::min(chars.size(), static_cast<std::size_t>(room()));
        content.insert(content.end(), chars.begin(), chars.begin() + static_cast<long>(n));
    }
    if (const char* hexa = attribute(element, "hexa")) {
        // The content advances by half the characters written, decoded or not.
        const std::string_view text{hexa};
        // The size checked is half of all characters, non-hex ones included, matching the advance
        // below.
        check_hex_part(image, element, "hexa", text, text.size() / 2, room());
        const int advance = std::min(static_cast<int>(text.size() / 2), room());
        std::array<std::uint8_t, snr_text_content_max> bytes{};
        // Positions the decoder does not fill keep the zeros the array starts with, so they still
        // take their place in the content.
        decode_hex(hexa, bytes.data(), advance);
        content.insert(content.end(), bytes.begin(), bytes.begin() + advance);
    }
    if (const auto snr = checked::number_if_present(image, element, "snr", 0, 99999999)) {
        // The packed digits go out lowest byte first: snr 12345678 gives 0x12345678, written as 78
        // 56 34 12.
        const std::uint32_t bcd = bcd8(static_cast<std::uint32_t>(*snr));
        for (int shift = 0; shift < 32; shift += 8)
            content.push_back(static_cast<std::uint8_t>(bcd >> shift));
        // At most four characters are used. Fewer than two give FF FF. Otherwise two bytes are
        // decoded and written in reverse order, so "1234" gives 34 12.
        const std::string_view maker = config_attr::text(element, "manufacturer").substr(0, 4);
        if (maker.size() < 2) {
            content.push_back(0xFF);
            content.push_back(0xFF);
        } else {
            std::array<std::uint8_t, 2> h{};
            decode_hex(maker, h.data(), 2);
            content.push_back(h[1]);
            content.push_back(h[0]);
        }
    }
    if (const char* comet = attribute(element, "comet")) {
        // Unlike hexa, the size checked here counts hex digits only, and the decoding below is
        // bounded by the room.
        check_hex_part(image, element, "comet", comet, checked::hex_digit_count(comet) / 2, room());
        std::array<std::uint8_t, snr_text_content_max> bytes{};
        // Each decoded byte has its nibbles swapped, and a zero nibble becomes 0x0C: 0x23 gives
        // 0x32, and 0x10 gives high 0x0C and low 1, so 0xC1.
        const int n = decode_hex(comet, bytes.data(), room());
        for (int i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[static_cast<std::size_t>(i)];
            std::uint8_t high = b & 0x0F;
            std::uint8_t low = b >> 4;
            if (high == 0) high = 0x0C;
            if (low == 0) low = 0x0C;
            content.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
    }
    push_text_record(image, tag, content);
}

// Each WORD child holding a value adds one big-endian 4-byte word. Children with other names are
// skipped. A WORD's value comes from the first of integer, snr and int2bcd that is present.
void snr_list(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tbytes content;
    for (Txml_node* word = first_child_element(element); word != nullptr;
         word = next_sibling_element(word)) {
        if (!is_element(word, "WORD")) continue;
        std::uint32_t value = 0;
        if (attribute(word, "integer") != nullptr) {
            // The attribute is present here, so an empty result from word_if_present is written as
            // 0 and keeps the word's place.
            value = checked::word_if_present(image, word, "integer").value_or(0);
        } else if (attribute(word, "snr") != nullptr) {
            value = checked::word_if_present(image, word, "snr").value_or(0);
        } else if (const char* digits = attribute(word, "int2bcd")) {
            // Eight digits fill the word; more would push the first ones out.
            const std::string_view text{digits};
            if (std::count_if(text.begin(), text.end(),
                              [](char c) { return c >= '0' && c <= '9'; }) > int2bcd_max_digits)
                image.value_error(word, "int2bcd",
                                  "more than " + std::to_string(int2bcd_max_digits) + " digits");
            for (const char c : text) {
                // Each decimal digit shifts in as one nibble and any other character is ignored,
                // so "12-34" gives 0x1234. Too many digits are reported first, then still shifted.
                if (c >= '0' && c <= '9') value = value << 4 | static_cast<std::uint32_t>(c - '0');
            }
        } else {
            // A WORD without a value would shift every following entry: left out.
            continue;
        }
        append_be32(content, value);
    }
    push_text_record(image, tag, content);
}

// Each SNR_VALUE_THRESHOLD child adds 10 bytes: manufacturer with flag, a 4-byte snr, a media byte
// and the 32 bits single_bits gives for the threshold.
void snr_value_threshold_list(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tbytes content;
    for (Txml_node* entry = first_child_element(element); entry != nullptr;
         entry = next_sibling_element(entry)) {
        if (!is_element(entry, "SNR_VALUE_THRESHOLD")) continue;
        // Limiting manufacturer to 0..0x7F leaves bit 7 free for compare="lt", so 5 with lt gives
        // 0x85.
        auto first = static_cast<std::uint8_t>(field(image, entry, "manufacturer", 0x7F));
        if (config_attr::equals(entry, "compare", "lt")) first |= 0x80;
        content.push_back(first);
        append_be32(content, field(image, entry, "snr", checked::U32_MAX));
        content.push_back(byte_field(image, entry, "media"));
        append_be32(content,
                    config_attr::single_bits(config_attr::double_value(entry, "threshold")));
    }
    push_text_record(image, tag, content);
}

void m_bus_filter(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    // The leading 0x01, against 0x00 for OBIS, tells the two filter kinds apart under their shared
    // tag. Each block of non-zero length adds header, position and length; a zero length drops the
    // block.
    Tbytes content{0x01, byte_field(image, element, "index")};
    for (Txml_node* block = first_child_element(element); block != nullptr;
         block = next_sibling_element(block)) {
        if (!is_element(block, "FILTER_BLOCK")) continue;
        const std::uint8_t length = byte_field(image, block, "length");
        if (length == 0) continue;
        content.push_back(byte_field(image, block, "header"));
        content.push_back(byte_field(image, block, "position"));
        content.push_back(length);
    }
    push_if_room(image, tag, content);
}

void obis_filter(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tbytes content{0x00, byte_field(image, element, "index")};
    for (Txml_node* item = first_child_element(element); item != nullptr;
         item = next_sibling_element(item)) {
        if (!is_element(item, "OBIS_ITEM")) continue;
        // Code groups: digits build a number, any other character and the end close it.
        const std::string_view code = config_attr::text(item, "code");
        std::array<std::uint8_t, 4> groups{};
        int count = 0;
        std::uint32_t number = 0;
        // Runs one position past the end so that the last group closes there. A value is capped at
        // 1000 so that long digit runs cannot wrap. "1.8.0" gives groups 1, 8, 0 and count 3,
        // while "1..8" gives 1, 0, 8.
        for (std::size_t i = 0; i <= code.size() && count < 4; ++i) {
            if (i < code.size() && code[i] >= '0' && code[i] <= '9') {
                number = std::min<std::uint32_t>(
                    number * 10 + static_cast<std::uint32_t>(code[i] - '0'), 1000);
            } else {
                // A group above 255 is reported and then stored in its low 8 bits, so 300 becomes
                // 44.
                if (number > 255) image.value_error(item, "code", "a group is above 255");
                groups[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(number);
                number = 0;
            }
        }
        // count is at least 1, because an empty code still closes one group of 0. Bits 0-1 hold
        // count minus 1, and bit 6 marks type="integer". For "1.8.0" the flags are 2, or 0x42 with
        // integer.
        std::uint8_t flags = static_cast<std::uint8_t>((count - 1) & 3);
        if (config_attr::equals(item, "type", "integer")) flags |= 0x40;
        content.push_back(byte_field(image, item, "header"));
        content.push_back(flags);
        // All four group bytes are always written, unused ones as 0, so each item is exactly 6
        // bytes.
        content.insert(content.end(), groups.begin(), groups.end());
    }
    push_if_room(image, tag, content);
}

// Content is 41 bytes: the config byte, two big-endian 32-bit numbers and two 16-byte keys.
void radio_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tbytes content;
    content.push_back(byte_field(image, element, "config"));
    for (const char* number : {"netID_hex", "devAddr_hex"}) {
        // Up to four bytes read as one big-endian number ("0013" gives 0x13).
        std::array<std::uint8_t, 4> bytes{};
        const int n = checked::hex_bytes(image, element, number, bytes);
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | bytes[static_cast<std::size_t>(i)];
        append_be32(content, value);
    }
    for (const char* key : {"nwkSkey_hex", "appSkey_hex"}) {
        std::array<std::uint8_t, 16> bytes{};
        // The whole 16 bytes are always written; key bytes that were not read stay 0.
        checked::hex_bytes(image, element, key, bytes);
        content.insert(content.end(), bytes.begin(), bytes.end());
    }
    push_if_room(image, tag, content);
}

void ethernet_ip(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const auto dotted = [&image, element](const char* name) {
        const auto parts = checked::address(image, element, name);
        return be32(parts.data());
    };
    Tbytes content;
    // The fixed order fixed_ip, mask, gateway, port, dns gives 4 + 4 + 4 + 2 + 4 = 18 bytes.
    append_be32(content, dotted("fixed_ip"));
    append_be32(content, dotted("mask"));
    append_be32(content, dotted("gateway"));
    append_be16(content, field(image, element, "mscp_port", 0xFFFF));
    append_be32(content, dotted("dns"));
    push_text_record(image, tag, content);
}

void server_ip(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const auto address = checked::address(image, element, "value");
    // The content is the parts checked::address returns, in their order.
    push_text_record(image, tag, Tbytes(address.begin(), address.end()));
}

void gprs_tcp(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    // The length byte counts the server name plus five bytes: longer names are cut to fit.
    std::string_view server = config_attr::text(element, "server");
    // 250 leaves room for the four address bytes and the port byte, so the content never passes
    // 255 and the length byte stays exact.
    if (!checked::text_fits(image, element, "server", server, 255 - 5))
        server = server.substr(0, 255 - 5);
    const auto address = checked::address(image, element, "ip");
    Tbytes content(address.begin(), address.end());
    // The station keeps the port in one byte.
    content.push_back(byte_field(image, element, "port"));
    content.insert(content.end(), server.begin(), server.end());
    push_text_record(image, tag, content);
}

void http_host(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    std::string_view host = config_attr::text(element, "host");
    // 254 leaves one byte for the port, so the content stays within the one-byte length.
    if (!checked::text_fits(image, element, "host", host, 255 - 1)) host = host.substr(0, 255 - 1);
    // The station keeps the port in one byte.
    Tbytes content{byte_field(image, element, "port")};
    content.insert(content.end(), host.begin(), host.end());
    push_text_record(image, tag, content);
}

void security_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    std::uint8_t authentication = 0;
    // The last test that matches wins: secret32 gives 1, challenge32 2 and none 3, while any other
    // value or none at all gives 0. Encryption is 1 only for prng32. Content is 5 bytes.
    if (config_attr::equals(element, "authentication_mode", "secret32")) authentication = 1;
    if (config_attr::equals(element, "authentication_mode", "challenge32")) authentication = 2;
    if (config_attr::equals(element, "authentication_mode", "none")) authentication = 3;
    const std::uint8_t encryption =
        config_attr::equals(element, "encryption_mode", "prng32") ? 1 : 0;
    Tbytes content{authentication, encryption, byte_field(image, element, "challenge_validity")};
    append_be16(content, field(image, element, "authentication_duration", 0xFFFF));
    push_text_record(image, tag, content);
}

} // namespace settings
