// Numbers shared by the station commands: the resource's private events, its command codes,
// the station variables and the request types of the station command set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/station_variables.h"

namespace module_codes {

// Private events the module resource posts to itself.
inline constexpr int EV_NEXT = 9;
inline constexpr int EV_FAILED = 10;
inline constexpr int EV_MORE = 11;
inline constexpr int EV_DONE = 12;
inline constexpr int EV_AGAIN = 13;
inline constexpr int EV_VALUE = 60;
inline constexpr int EV_ACK = 63;
inline constexpr int EV_CONTROL_ACK = 64;
inline constexpr int EV_AUTH_OK = 65;
inline constexpr int EV_AUTH_REFUSED = 67;
// Firmware-update answers, handed to the firmware-update handler.
inline constexpr int EV_REDP_91_ANSWER = 70;
inline constexpr int EV_REDP_90_ANSWER = 71;
inline constexpr int EV_REDP_WRITE_ANSWER = 73;
inline constexpr int EV_REDP_READ_ANSWER = 74;

// Command events posted by the starters; each leads from idle to the command's first step.
inline constexpr int CMD_GET_STATUS = 22;
inline constexpr int CMD_HEALTH = 23;
inline constexpr int CMD_EEPROM_UPLOAD = 28;
inline constexpr int CMD_SET_OUTPUTS = 29;
inline constexpr int CMD_SET_VARIABLE = 33;
inline constexpr int CMD_ADD_TO_VARIABLE = 34;
inline constexpr int CMD_AUTHENTICATE = 37;
inline constexpr int CMD_CONTROL = 40;
inline constexpr int CMD_DOWNLOAD = 41;
inline constexpr int CMD_QUICK_SYNC = 42;
inline constexpr int CMD_EEPROM_DOWNLOAD = 50;

// The step that marks a firmware-update request in flight; no command uses it.
inline constexpr int STEP_REDP_BUSY = 3200;

// Station variables: their numbers live in link/station_variables.h; these are its names
// as the module resource's steps write them.
inline constexpr std::uint8_t VAR_TIME = station_variables::TIME;
inline constexpr std::uint8_t VAR_ACQ_INTERVAL0 = station_variables::ACQ_INTERVAL0;
inline constexpr std::uint8_t VAR_ACQ_NEXT = station_variables::ACQ_NEXT;
inline constexpr std::uint8_t VAR_ACQ_ENABLE = station_variables::ACQ_ENABLE;
inline constexpr std::uint8_t VAR_ACQ_INTERVAL1 = station_variables::ACQ_INTERVAL1;
inline constexpr std::uint8_t VAR_ACQ_COUNTER = station_variables::ACQ_COUNTER;
inline constexpr std::uint8_t VAR_GSM_COUNTER = station_variables::GSM_COUNTER;
inline constexpr std::uint8_t VAR_MMS_PT = station_variables::MMS_PT;
inline constexpr std::uint8_t VAR_GSM_INTERVAL = station_variables::GSM_INTERVAL;
inline constexpr std::uint8_t VAR_GSM_NEXT = station_variables::GSM_NEXT;
inline constexpr std::uint8_t VAR_GSM_DURATION = station_variables::GSM_DURATION;
inline constexpr std::uint8_t VAR_GSM_ENABLE = station_variables::GSM_ENABLE;
inline constexpr std::uint8_t VAR_GSM_NEXT_OFF = station_variables::GSM_NEXT_OFF;
inline constexpr std::uint8_t VAR_ACQ_LAST_BLOCK = station_variables::ACQ_LAST_BLOCK;
inline constexpr std::uint8_t VAR_STATION_ID = station_variables::STATION_ID;
inline constexpr std::uint8_t VAR_SYSTEM_INFO = station_variables::SYSTEM_INFO;
inline constexpr std::uint8_t VAR_NEXT_DOWNLOAD_ADDRESS = station_variables::NEXT_DOWNLOAD_ADDRESS;
inline constexpr std::uint8_t VAR_PULSE_COUNTER0 = station_variables::PULSE_COUNTER0;
inline constexpr std::uint8_t VAR_PULSE_COUNTER1 = station_variables::PULSE_COUNTER1;

// NVFLAGS is byte 255 of EEPROM page 0, not a variable.
inline constexpr std::uint32_t NVFLAGS_ADDRESS = 255;

// Request types on the GTP socket.
inline constexpr std::uint8_t GTP_VARSET = 0x53;
inline constexpr std::uint8_t GTP_VARGET = 0x54;
inline constexpr std::uint8_t GTP_EEPROM_WRITE = 0x58;
inline constexpr std::uint8_t GTP_EEPROM_READ = 0x5A;
inline constexpr std::uint8_t GTP_CONTROL = 0x5B;
inline constexpr std::uint8_t GTP_OUTPUT_SET = 0x5C;
// Request types on the REDP socket (firmware update).
inline constexpr std::uint8_t REDP_90 = 0x90;
inline constexpr std::uint8_t REDP_91 = 0x91;
inline constexpr std::uint8_t REDP_WRITE = 0x6C;
inline constexpr std::uint8_t REDP_READ = 0x6E;

// Answer types of a CCP request.
inline constexpr std::uint8_t CCP_ANSWER_OK = 0xF0;
inline constexpr std::uint8_t CCP_ANSWER_FAIL = 0xF1;

// PIPO and BASICIO message types.
inline constexpr std::uint8_t PIPO_PIN = 0x40;
inline constexpr std::uint8_t PIPO_ACCESS = 'A';
inline constexpr std::uint8_t PIPO_TEXT = 'P';
inline constexpr std::uint8_t BASICIO_STRINGOUT = '@';

// Control codes sent by the application.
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

// Size limits of the request payloads.
inline constexpr std::size_t EEPROM_CHUNK = 48;
inline constexpr std::size_t CONTROL_DATA_MAX = 5;
inline constexpr std::size_t REDP_DATA_MAX = 52;
inline constexpr std::size_t BASICIO_DATA_MAX = 40;
inline constexpr std::size_t REDP_READ_BUFFER = 63;

} // namespace module_codes
