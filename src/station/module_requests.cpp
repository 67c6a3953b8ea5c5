/*
 * Builds the payload of each request the module resource sends. Every builder starts from an empty
 * record carrying its type byte and appends fields at the running length. Addresses and values are
 * written as four bytes, most significant first, through put_u32. Byte counts are cut to the
 * protocol's limit before any data is copied.
 */
#include "station/module_requests.h"

#include "framework/number_helpers.h"
#include "link/basicio_codes.h"
#include "link/gtp_codes.h"
#include "link/pipo_codes.h"
#include "link/redp_codes.h"
#include "station/module_codes.h"

#include <algorithm>

namespace module_requests {
namespace {

// Writes at the current end and advances the length by 4. For example, 0x00010203 appends 00 01 02
// 03.
void put_u32(Tccp_request& r, std::uint32_t v) {
    put_be32(r.data.data() + r.length, v);
    r.length += 4;
}

// With null bytes nothing is appended, whatever the count.
void put_bytes(Tccp_request& r, const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr) return;
    for (std::size_t i = 0; i < count; ++i)
        r.data[r.length++] = bytes[i];
}

// A default record has zero length and a zeroed data array.
Tccp_request typed(std::uint8_t type) {
    Tccp_request r;
    r.type = type;
    return r;
}

} // namespace

Tccp_request varget(std::uint8_t variable) {
    auto r = typed(gtp::VARGET);
    r.data[r.length++] = variable;
    return r;
}

Tccp_request varset(std::uint8_t variable, std::uint8_t set_flag, std::uint32_t value) {
    auto r = typed(gtp::VARSET);
    r.data[r.length++] = variable;
    r.data[r.length++] = set_flag;
    put_u32(r, value);
    return r;
}

Tccp_request control(std::uint8_t code, const std::uint8_t* data, std::size_t length) {
    auto r = typed(gtp::CONTROL);
    r.data[r.length++] = code;
    // The code byte is always present; at most CONTROL_DATA_MAX bytes follow it.
    put_bytes(r, data, std::min(length, gtp::CONTROL_DATA_MAX));
    return r;
}

Tccp_request eeprom_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t count) {
    auto r = typed(gtp::EEPROM_WRITE);
    // n is 0 for null bytes, so the count byte always matches the number of bytes that follow it.
    // A count of 100 is cut to EEPROM_CHUNK.
    const std::size_t n = bytes == nullptr ? 0 : std::min(count, gtp::EEPROM_CHUNK);
    put_u32(r, address);
    r.data[r.length++] = static_cast<std::uint8_t>(n);
    put_bytes(r, bytes, n);
    return r;
}

// Layout: four address bytes, then one count byte cut to EEPROM_CHUNK.
Tccp_request eeprom_read(std::uint32_t address, std::size_t count) {
    auto r = typed(gtp::EEPROM_READ);
    put_u32(r, address);
    r.data[r.length++] = static_cast<std::uint8_t>(std::min(count, gtp::EEPROM_CHUNK));
    return r;
}

Tccp_request output_set(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    auto r = typed(gtp::OUTPUT_SET);
    r.data[r.length++] = a;
    r.data[r.length++] = b;
    r.data[r.length++] = c;
    return r;
}

Tccp_request redp_90(std::uint32_t value, std::uint8_t byte) {
    auto r = typed(redp::REQUEST_90);
    put_u32(r, value);
    r.data[r.length++] = byte;
    return r;
}

Tccp_request redp_91(std::uint8_t byte) {
    auto r = typed(redp::REQUEST_91);
    r.data[r.length++] = byte;
    return r;
}

// There is no count byte here: the number of data bytes follows from the request length.
Tccp_request redp_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t count) {
    auto r = typed(redp::WRITE);
    put_u32(r, address);
    put_bytes(r, bytes, std::min(count, redp::DATA_MAX));
    return r;
}

// Layout: four address bytes, then one count byte cut to DATA_MAX.
Tccp_request redp_read(std::uint32_t address, std::size_t count) {
    auto r = typed(redp::READ);
    put_u32(r, address);
    r.data[r.length++] = static_cast<std::uint8_t>(std::min(count, redp::DATA_MAX));
    return r;
}

Tplain_payload ping() {
    Tplain_payload p;
    for (char c : std::string_view("PING"))
        p.bytes[p.length++] = static_cast<std::uint8_t>(c);
    return p;
}

// Always five bytes: the code, then exactly four PIN characters. "12" gives the code, '1', '2', 0,
// 0; a longer PIN is cut to its first four characters.
Tplain_payload pin(std::string_view pin_text) {
    Tplain_payload p;
    p.bytes[p.length++] = pipo::AUTHENTICATE;
    for (std::size_t i = 0; i < 4; ++i)
        p.bytes[p.length++] = i < pin_text.size() ? static_cast<std::uint8_t>(pin_text[i]) : 0;
    return p;
}

// With null data only the type byte is sent.
Tplain_payload basicio(std::uint8_t type, const std::uint8_t* data, std::size_t length) {
    Tplain_payload p;
    p.bytes[p.length++] = type;
    if (data != nullptr)
        for (std::size_t i = 0; i < std::min(length, basicio::DATA_MAX); ++i)
            p.bytes[p.length++] = data[i];
    return p;
}

} // namespace module_requests
