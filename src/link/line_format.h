// The two line formats in which MLP frames travel over a byte stream, and the incremental line
// decoder. Both sides of the link use them: the PC's line resource and the simulated station.
#pragma once

#include "link/mlp_message.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// "mscp" framing bytes.
inline constexpr std::uint8_t MSCP_START = 0x24;  // '$'
inline constexpr std::uint8_t MSCP_END = 0x21;    // '!'
inline constexpr std::uint8_t MSCP_ESCAPE = 0x7E; // '~', followed by (byte XOR 0x40)
inline constexpr std::uint8_t MSCP_ESCAPE_XOR = 0x40;

// Longest encoding of one record: start, end and every byte escaped.
inline constexpr std::size_t MLP_MAX_ENCODED = 2 + 2 * MLP_FRAME_SIZE;

enum class Tline_format : std::uint8_t {
    mscp, // '$', escaped frame bytes, '!'
    none, // the frame bytes as they are
};

// "mscp" or "none" (without regard to case); false for any other text.
bool parse_line_format(std::string_view text, Tline_format& format);
const char* line_format_name(Tline_format format);

// Encodes the len frame bytes of message into out (room for MLP_MAX_ENCODED bytes) and returns
// the encoded length.
std::size_t encode_mscp(const Tmlp_message& message, std::uint8_t* out);
std::size_t encode_none(const Tmlp_message& message, std::uint8_t* out);
std::size_t encode_message(Tline_format format, const Tmlp_message& message, std::uint8_t* out);

// Rebuilds records from the received byte stream, one byte at a time. A complete record stays
// until release(); bytes arriving meanwhile are dropped.
class Tline_decoder {
public:
    // rx_state
    static constexpr std::uint8_t RX_IDLE = 0;
    static constexpr std::uint8_t RX_RECEIVING = 1;
    static constexpr std::uint8_t RX_COMPLETE = 2;
    // escape_state
    static constexpr std::uint8_t ESC_OUTSIDE = 0;
    static constexpr std::uint8_t ESC_INSIDE = 1;
    static constexpr std::uint8_t ESC_AFTER_ESCAPE = 2;

    explicit Tline_decoder(Tline_format format = Tline_format::mscp,
                           std::size_t rx_limit = MLP_FRAME_SIZE);

    // Feeds one byte; last marks the final byte of a received chunk (it ends a "none" message).
    // Returns true when this byte completed a message.
    bool feed(std::uint8_t byte, bool last);

    // The completed message, or null while none is complete.
    const Tmlp_message* get_received() const { return rx_state == RX_COMPLETE ? &record : nullptr; }
    void release() { rx_state = RX_IDLE; }
    // Back to the start: no message, outside a frame.
    void clear();

    // Most frame bytes stored, limited to the record (the line resource uses 32 until a
    // dispatcher attaches and sets 65).
    void set_rx_limit(std::size_t limit);
    std::size_t get_rx_limit() const { return rx_limit; }
    void set_format(Tline_format f) { format = f; }
    Tline_format get_format() const { return format; }

    std::uint8_t get_rx_state() const { return rx_state; }
    std::uint8_t get_escape_state() const { return escape_state; }
    std::uint16_t get_len() const { return record.len; }

private:
    void store(std::uint8_t byte);

    Tmlp_message record;
    Tline_format format;
    std::size_t rx_limit;
    std::uint8_t rx_state = RX_IDLE;
    std::uint8_t escape_state = ESC_OUTSIDE;
};
