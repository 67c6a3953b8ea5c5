// The names of the station protocols and their message types, and the one-line trace of a
// message that the dispatcher and the download manager write.
#pragma once

#include "link/mlp_message.h"

#include <cstdint>
#include <string>

// CCP answer and control types carried in payload byte 0 of the CCP protocols.
inline constexpr std::uint8_t CCP_SEQ_INIT = 1;
inline constexpr std::uint8_t CCP_STATUS_OK = 240;
inline constexpr std::uint8_t CCP_STATUS_FAIL = 241;
inline constexpr std::uint8_t CCP_STATUS_PENDING = 242;
inline constexpr std::uint8_t CCP_LATE_ACKNOWLEDGE = 244;
inline constexpr std::uint8_t CCP_NEXT = 245;
inline constexpr std::uint8_t CCP_PART_FIRST = 246;
inline constexpr std::uint8_t CCP_PART = 247;

// Message types (payload byte 0) named in the catalogue.
inline constexpr std::uint8_t PIPO_AUTHENTICATE = 0x40;  // '@' PC -> station, PIN
inline constexpr std::uint8_t PIPO_STATUS = 0x41;        // 'A' station -> PC, access status
inline constexpr std::uint8_t PIPO_GET_CHALLENGE = 0x47; // 'G'
inline constexpr std::uint8_t PIPO_CHALLENGE = 0x48;     // 'H'
inline constexpr std::uint8_t PIPO_SET_PLC_VAR = 0x49;   // 'I'
inline constexpr std::uint8_t PIPO_VAR = 0x4B;           // 'K'
inline constexpr std::uint8_t PIPO_TEXT = 0x50;          // 'P'
inline constexpr std::uint8_t BASICIO_STRINGOUT = 0x40;  // '@'
inline constexpr std::uint8_t BASICIO_COMMAND = 0x43;    // 'C'
inline constexpr std::uint8_t EDP_RESULT = 0x40;
inline constexpr std::uint8_t EDP_IOR = 0x61;
inline constexpr std::uint8_t EDP_IOW = 0x62;
inline constexpr std::uint8_t EDP_SHIFT = 0x64;
inline constexpr std::uint8_t EDP_LCD_WRITE = 0x65;
inline constexpr std::uint8_t EDP_TEST0 = 0x80;
inline constexpr std::uint8_t EDP_TEST1 = 0x81;
inline constexpr std::uint8_t EDP_TEST2 = 0x82;
inline constexpr std::uint8_t BTP_START = 0x41;        // 'A'
inline constexpr std::uint8_t BTP_STOP = 0x5A;         // 'Z'
inline constexpr std::uint8_t GTP_MMSRANGE = 0x51;     // 'Q'
inline constexpr std::uint8_t GTP_VARSET = 0x53;       // 'S'
inline constexpr std::uint8_t GTP_VARGET = 0x54;       // 'T'
inline constexpr std::uint8_t GTP_EEPROM_WRITE = 0x58; // 'X'
inline constexpr std::uint8_t GTP_EEPROM_READ = 0x5A;  // 'Z'
inline constexpr std::uint8_t GTP_CONTROL = 0x5B;      // '['
inline constexpr std::uint8_t GTP_OUTPUT_SET = 0x5C;
inline constexpr std::uint8_t SAP_ACQ = 0x41;         // 'A'
inline constexpr std::uint8_t SAP_OUT_CONTROL = 0x42; // 'B'

// "PIPO", "GTP", ...; "-" for an identifier not in the catalogue.
const char* protocol_name(std::uint8_t protocol);
// The printed name of the message's type (payload byte 0), "-" when the catalogue gives none;
// the PIPO status, challenge, variable and text lines are built from the frame.
std::string message_type_name(const Tmlp_message& message);
// The trace line, e.g. "1 <<-- 0  [3], GTP, VARGET (21)".
std::string trace_text(const Tmlp_message& message);
// Writes trace_text to the log; nothing for a null message.
void trace_message(const Tmlp_message* message);
