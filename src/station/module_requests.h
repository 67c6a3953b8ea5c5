// Payload builders for every message the module resource sends: the CCP requests of the GTP and
// REDP sockets (type byte and data) and the plain PIPO and BASICIO payloads. Numbers go most
// significant byte first; counts beyond a request's limit are cut to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A CCP request before the socket adds addresses, protocol and sequence number.
struct Tccp_request {
    std::uint8_t type = 0;
    std::array<std::uint8_t, 58> data{};
    std::uint8_t length = 0;
};

// A PIPO or BASICIO payload, sent straight through the dispatcher.
struct Tplain_payload {
    std::array<std::uint8_t, 60> bytes{};
    std::uint8_t length = 0;
};

namespace module_requests {

Tccp_request varget(std::uint8_t variable);
// set_flag: 0 absolute, 1 relative.
Tccp_request varset(std::uint8_t variable, std::uint8_t set_flag, std::uint32_t value);
// At most five data bytes follow the code.
Tccp_request control(std::uint8_t code, const std::uint8_t* data, std::size_t length);
// address = page x 256 + offset; at most 48 bytes.
Tccp_request eeprom_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t count);
Tccp_request eeprom_read(std::uint32_t address, std::size_t count);
Tccp_request output_set(std::uint8_t a, std::uint8_t b, std::uint8_t c);

Tccp_request redp_90(std::uint32_t value, std::uint8_t byte);
Tccp_request redp_91(std::uint8_t byte);
// At most 52 data bytes.
Tccp_request redp_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t count);
Tccp_request redp_read(std::uint32_t address, std::size_t count);

Tplain_payload ping();
// '@' and the first four characters of the PIN, missing ones as 0x00.
Tplain_payload pin(std::string_view pin_text);
// Type byte and at most 40 data bytes.
Tplain_payload basicio(std::uint8_t type, const std::uint8_t* data, std::size_t length);

} // namespace module_requests
