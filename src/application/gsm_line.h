// The AT command line handed to the station's GSM modem: the text followed by a
// carriage return, at most 40 bytes in all (a longer text loses its carriage return, as the
// station's message has no room for more). A modem runs no command without the carriage return;
// the GSM console and lumenoctl both send through this.
#pragma once

#include "link/basicio_codes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The station's console message has room for no more.
inline constexpr std::size_t GSM_LINE_BYTES = basicio::DATA_MAX;
inline constexpr std::size_t GSM_DUMP_BYTES = 120;

std::string gsm_command_line(std::string_view text);
// The log line of a modem reply (the BASICIO payload after its 'B'): "GSM dump : %s" with at
// most 120 bytes; nothing for fewer than 3 bytes.
std::optional<std::string> gsm_dump_line(const std::uint8_t* bytes, std::size_t length);
