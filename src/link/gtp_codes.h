// GTP: the station command requests on their CCP socket, the control codes they carry and the
// limits of their payloads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gtp {

// Request types (payload byte 0).
inline constexpr std::uint8_t MMSRANGE = 0x51;     // 'Q'
inline constexpr std::uint8_t VARSET = 0x53;       // 'S'
inline constexpr std::uint8_t VARGET = 0x54;       // 'T'
inline constexpr std::uint8_t EEPROM_WRITE = 0x58; // 'X'
inline constexpr std::uint8_t EEPROM_READ = 0x5A;  // 'Z'
inline constexpr std::uint8_t CONTROL = 0x5B;      // '['
inline constexpr std::uint8_t OUTPUT_SET = 0x5C;

// Control codes (first data byte of CONTROL).
inline constexpr std::uint8_t CONTROL_SLOW_MODE = 0;
inline constexpr std::uint8_t CONTROL_FAST_MODE = 1;
inline constexpr std::uint8_t CONTROL_READ_MODE = 2;
inline constexpr std::uint8_t CONTROL_ACQUIRE_NOW = 3;
inline constexpr std::uint8_t CONTROL_GSM_ON = 4;
inline constexpr std::uint8_t CONTROL_SMS_NOW = 5;
inline constexpr std::uint8_t CONTROL_CLEAR_FLASH = 6;
inline constexpr std::uint8_t CONTROL_CODE_7 = 7;
inline constexpr std::uint8_t CONTROL_APPLY_CONFIG = 8;
inline constexpr std::uint8_t CONTROL_BREAK_LOOP = 9;
inline constexpr std::uint8_t CONTROL_CLEAR_ALARMS = 10;
inline constexpr std::uint8_t CONTROL_HEALTH = 66;
inline constexpr std::uint8_t CONTROL_GSM_CONFIG = 240; // the modem's serial rate (AT+IPR)
inline constexpr std::uint8_t CONTROL_GSM_POWER_ON = 241;
inline constexpr std::uint8_t CONTROL_GSM_POWER_OFF = 242;

// VARSET set flag (data byte 1): the value replaces the variable, or is added to it.
inline constexpr std::uint8_t VARSET_ABSOLUTE = 0;
inline constexpr std::uint8_t VARSET_RELATIVE = 1;

// Output set mode (data byte 0) of the digital outputs the operator chooses.
inline constexpr std::uint8_t OUTPUT_MODE_OPERATOR = 5;

// Payload limits.
inline constexpr std::size_t EEPROM_CHUNK = 48;
inline constexpr std::size_t CONTROL_DATA_MAX = 5;

} // namespace gtp
