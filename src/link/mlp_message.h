// The station message record: one MLP frame (destination, source, size, protocol, payload,
// checksum) in a fixed 65-byte array, copied by value and never allocated per message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Protocol identifiers (frame byte 3).
inline constexpr std::uint8_t MLP_PROTOCOL_PIPO = 0x20;
inline constexpr std::uint8_t MLP_PROTOCOL_BASICIO = 0x22;
inline constexpr std::uint8_t MLP_PROTOCOL_EDP = 0x23;
inline constexpr std::uint8_t MLP_PROTOCOL_BTP = 0x24;
inline constexpr std::uint8_t MLP_PROTOCOL_GTP = 0x81;
inline constexpr std::uint8_t MLP_PROTOCOL_SAP = 0x82;
inline constexpr std::uint8_t MLP_PROTOCOL_REDP = 0xA3;

// Addresses: the PC and a station's default.
inline constexpr std::uint8_t MLP_ADDRESS_PC = 0;
inline constexpr std::uint8_t MLP_ADDRESS_STATION_DEFAULT = 1;

// Frame geometry.
inline constexpr std::size_t MLP_FRAME_SIZE = 65;
inline constexpr std::size_t MLP_HEADER_SIZE = 4;                // dst src size protocol
inline constexpr std::size_t MLP_OVERHEAD = MLP_HEADER_SIZE + 1; // + checksum
inline constexpr std::size_t MLP_MAX_PAYLOAD = MLP_FRAME_SIZE - MLP_OVERHEAD; // 60

// Byte offsets inside the frame.
inline constexpr std::size_t MLP_DST = 0;
inline constexpr std::size_t MLP_SRC = 1;
inline constexpr std::size_t MLP_SIZE = 2;
inline constexpr std::size_t MLP_PROTOCOL = 3;
inline constexpr std::size_t MLP_PAYLOAD = 4;

struct Tmlp_message {
    std::uint16_t len = 0;     // valid bytes in frame; size + 5 for a complete message
    std::uint8_t reserved = 0; // not transmitted
    std::array<std::uint8_t, MLP_FRAME_SIZE> frame{};

    std::uint8_t dst() const { return frame[MLP_DST]; }
    std::uint8_t src() const { return frame[MLP_SRC]; }
    std::uint8_t size() const { return frame[MLP_SIZE]; }
    std::uint8_t protocol() const { return frame[MLP_PROTOCOL]; }
    std::uint8_t* payload() { return frame.data() + MLP_PAYLOAD; }
    const std::uint8_t* payload() const { return frame.data() + MLP_PAYLOAD; }
};

// Writes the checksum after the size-byte payload and sets len = size + 5. A size byte above 60
// cannot be sealed inside the record: the message is left empty (len 0) and nothing is written.
void seal_message(Tmlp_message& message);
// True (error) unless the 8-bit sum of frame[0] .. frame[4 + size] is 0xFF; a size byte above 60
// is an error without reading past the record.
bool check_message(const Tmlp_message& message);
// Copies len and the first len frame bytes (len limited to the record).
void copy_message(Tmlp_message& to, const Tmlp_message& from);

// Fills the header and payload and seals: the usual way to build a message.
void build_message(Tmlp_message& message, std::uint8_t dst, std::uint8_t src, std::uint8_t protocol,
                   const std::uint8_t* payload, std::size_t n);
