// The module resource's own numbers: its private events, its command events and its steps' labels.
// The protocols' codes and the station variables live in link/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/station_variables.h"

namespace module_codes {

// Private events the module resource posts to itself.
inline constexpr int EV_NEXT = 9;
inline constexpr int EV_FAILED = 10;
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
inline constexpr int CMD_HEALTH = 23;
inline constexpr int CMD_AUTHENTICATE = 37;
inline constexpr int CMD_DOWNLOAD = 41;
// A command object (station_command.h).
inline constexpr int CMD_STATION_COMMAND = 43;

// The steps of a command object: acquisitions saved, paused, the command's own requests, and
// acquisitions put back.
inline constexpr int STEP_OBJECT_SAVE = 3300;
inline constexpr int STEP_OBJECT_PAUSE = 3310;
inline constexpr int STEP_OBJECT_RUN = 3320;
inline constexpr int STEP_OBJECT_RESTORE = 3399;

// The step that marks a firmware-update request in flight; no command uses it.
inline constexpr int STEP_REDP_BUSY = 3200;

// NVFLAGS is byte 255 of EEPROM page 0, not a variable.
inline constexpr std::uint32_t NVFLAGS_ADDRESS = 255;

} // namespace module_codes
