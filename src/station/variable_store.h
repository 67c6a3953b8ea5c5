// How a VARGET answer is kept: the view item it fills, the trace line, the status-file line and
// the status-text record, per station variable.
#pragma once

#include "station/module_view.h"

#include <cstdint>
#include <string>

struct Tstored_variable {
    bool in_view = false;    // the variable has a view item (its known flag is now set)
    std::string log_line;    // trace line (verbose bit 8); empty when none
    std::string file_line;   // status-file line; empty when none
    std::string status_code; // two-character code and eight hex digits; empty when none
};

// Stores value into the view for the variable and builds the texts. pc_now is the PC clock
// (UTC seconds) at arrival, zone the PC standard-time offset for the value_text attributes.
Tstored_variable store_variable(Tmodule_view& view, std::uint8_t variable, std::uint32_t value,
                                std::uint32_t pc_now, std::int32_t zone);

// The SYSTEM_INFO status-file line, with its decoded fields.
std::string system_info_line(std::uint32_t value);
// The status-file line of the acquisition mode read with control code 2.
std::string acq_mode_line(bool fast);
// The status-file line of NVFLAGS.
std::string nvflags_line(std::uint8_t value);
