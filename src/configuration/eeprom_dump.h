// Hex dumps of EEPROM pages, with the values of secret records masked where the dump goes to
// the log.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

using Tline_sink = std::function<void(std::string_view line)>;

// One flag per byte of a page: true for the value bytes of the secret records found along the
// record chain of the first count bytes (PIN_CODE 0x83, SECURITY_KEY_0 0xA6, SECURITY_KEY_2
// 0xA7, PASSWORD 0x78, GPRS_APN_PASSWORD 0x7A and the session keys of RADIO_CONFIG 0x28).
std::array<bool, 256> secret_value_mask(const std::uint8_t* page, int count);

// The lines of log_hex_dump (hex pairs, four spaces, printable characters) for n bytes,
// per_line a line. Bytes flagged in mask (may be null) show as "**" and "*".
void hex_dump_lines(const std::uint8_t* data, int n, int per_line, const bool* mask,
                    const Tline_sink& sink);
