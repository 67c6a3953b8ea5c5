// What the firmware-update window shows, as plain functions of the engine's state, so that the
// texts and the button states are tested without a window.
#pragma once

#include "firmware/firmware_update.h"

#include <string>
#include <string_view>

// Label2: "0 / %d" for a list just begun, "%d / %d" as records are handled.
std::string rfu_progress_text(const Tfirmware_progress& progress);

struct Trfu_buttons {
    bool load = false;    // "Load File"
    bool program = false; // "Program"
    bool abort = false;   // "Abort"
};
// Program only with a complete file and no update running, so a second press does nothing.
Trfu_buttons rfu_buttons(bool file_loaded, bool running);

// The line under the progress bar for the end of an update.
std::string rfu_outcome_text(Tfirmware_outcome outcome, std::string_view message);
