/*
 * Turns MLP frames into line bytes and back. The encoders write either the raw frame or the mscp
 * form: START, the frame with each START, END or ESCAPE byte sent as ESCAPE plus the byte XOR
 * 0x40, then END. Tline_decoder reverses this one byte at a time into its single record, which
 * stays complete until release().
 */
#include "link/line_format.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// The whole text must match, case ignored: "MSCP" is accepted, while "mscpx" or an empty text is
// refused and leaves format unchanged.
bool parse_line_format(std::string_view text, Tline_format& format) {
    auto equals = [&](const char* word) {
        return text.size() == std::strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
    };
    if (equals("mscp")) {
        format = Tline_format::mscp;
        return true;
    }
    if (equals("none")) {
        format = Tline_format::none;
        return true;
    }
    return false;
}

const char* line_format_name(Tline_format format) {
    return format == Tline_format::none ? "none" : "mscp";
}

// Frame byte 0x24 becomes 0x7E 0x64; at most MLP_FRAME_SIZE bytes are read, so the output never
// exceeds MLP_MAX_ENCODED.
std::size_t encode_mscp(const Tmlp_message& message, std::uint8_t* out) {
    const std::size_t n = std::min<std::size_t>(message.len, MLP_FRAME_SIZE);
    std::size_t k = 0;
    out[k++] = MSCP_START;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = message.frame[i];
        if (b == MSCP_START || b == MSCP_END || b == MSCP_ESCAPE) {
            out[k++] = MSCP_ESCAPE;
            out[k++] = b ^ MSCP_ESCAPE_XOR;
        } else {
            out[k++] = b;
        }
    }
    out[k++] = MSCP_END;
    return k;
}

std::size_t encode_none(const Tmlp_message& message, std::uint8_t* out) {
    const std::size_t n = std::min<std::size_t>(message.len, MLP_FRAME_SIZE);
    std::memcpy(out, message.frame.data(), n);
    return n;
}

std::size_t encode_message(Tline_format format, const Tmlp_message& message, std::uint8_t* out) {
    return format == Tline_format::none ? encode_none(message, out) : encode_mscp(message, out);
}

Tline_decoder::Tline_decoder(Tline_format format, std::size_t rx_limit) : format(format) {
    set_rx_limit(rx_limit);
}

// Limits below 1 become 1 and those above the record become MLP_FRAME_SIZE, so store never writes
// past the frame.
void Tline_decoder::set_rx_limit(std::size_t limit) {
    rx_limit = std::clamp<std::size_t>(limit, 1, MLP_FRAME_SIZE);
}

void Tline_decoder::clear() {
    record.len = 0;
    rx_state = RX_IDLE;
    escape_state = ESC_OUTSIDE;
}

void Tline_decoder::store(std::uint8_t byte) {
    if (record.len < rx_limit) {
        record.frame[record.len++] = byte;
    } else {
        // The record is full: the frame in progress is lost and its checksum will fail.
        record.frame[0] = byte;
        record.len = 1;
    }
}

bool Tline_decoder::feed(std::uint8_t byte, bool last) {
    if (rx_state == RX_COMPLETE) return false; // waiting for release(): dropped
    // The first byte after release or clear starts an empty record.
    if (rx_state == RX_IDLE) {
        record.len = 0;
        rx_state = RX_RECEIVING;
    }
    if (format == Tline_format::none) {
        store(byte);
        // A none record ends at a chunk's last byte or two bytes short of rx_limit: at 63 bytes
        // with limit 65, or at 1 byte with a limit of 2 or less.
        const std::size_t complete_at = rx_limit > 2 ? rx_limit - 2 : 1;
        if (last || record.len >= complete_at) {
            rx_state = RX_COMPLETE;
            return true;
        }
        return false;
    }
    switch (byte) {
    // START and END act even inside a frame or after an escape: START drops a partial record, and
    // END with nothing stored is ignored.
    case MSCP_START:
        record.len = 0;
        escape_state = ESC_INSIDE;
        return false;
    case MSCP_END:
        escape_state = ESC_OUTSIDE;
        if (record.len > 0) {
            rx_state = RX_COMPLETE;
            return true;
        }
        return false;
    default:
        break;
    }
    switch (escape_state) {
    case ESC_INSIDE:
        if (byte == MSCP_ESCAPE)
            escape_state = ESC_AFTER_ESCAPE;
        else
            store(byte);
        break;
    // The escaped byte is XORed back, so 0x64 yields 0x24.
    case ESC_AFTER_ESCAPE:
        store(byte ^ MSCP_ESCAPE_XOR);
        escape_state = ESC_INSIDE;
        break;
    default: // outside a frame: noise
        break;
    }
    return false;
}
