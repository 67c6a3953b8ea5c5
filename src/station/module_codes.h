// The module resource's own numbers: its private events, its command events and the names its
// steps use for the station variables. The protocols' codes live in link/*_codes.h.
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

} // namespace module_codes
