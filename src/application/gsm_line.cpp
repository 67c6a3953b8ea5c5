/*
 * Builds the bounded command line sent to the station's modem and the log text of a modem reply.
 */
#include "application/gsm_line.h"

std::string gsm_command_line(std::string_view text) {
    std::string line(text);
    line.push_back('\r');
    // A text of GSM_LINE_BYTES or more keeps its first GSM_LINE_BYTES bytes, carriage return cut
    // off.
    if (line.size() > GSM_LINE_BYTES) line.resize(GSM_LINE_BYTES);
    return line;
}

std::optional<std::string> gsm_dump_line(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < 3) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes), length < GSM_DUMP_BYTES ? length : GSM_DUMP_BYTES);
    // As a C text: it ends at the first zero byte.
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return "GSM dump : " + text;
}
