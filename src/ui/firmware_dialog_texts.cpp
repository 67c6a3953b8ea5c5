/*
 * Maps the engine's progress, file and running states and its outcome to the texts and button
 * states of the firmware-update window.
 */
#include "ui/firmware_dialog_texts.h"

std::string rfu_progress_text(const Tfirmware_progress& progress) {
    // Gives the same form as the general case; count 12 of total 250 gives "12 / 250".
    if (progress.count == 0) return "0 / " + std::to_string(progress.total);
    return std::to_string(progress.count) + " / " + std::to_string(progress.total);
}

Trfu_buttons rfu_buttons(bool file_loaded, bool running) {
    // Load is on only when idle, Abort only while running, Program only with a loaded file and
    // nothing running.
    return {!running, file_loaded && !running, running};
}

std::string rfu_outcome_text(Tfirmware_outcome outcome, std::string_view message) {
    switch (outcome) {
    case Tfirmware_outcome::idle:
        return "";
    case Tfirmware_outcome::running:
        return "Update running";
    case Tfirmware_outcome::done:
        return "New firmware started";
    case Tfirmware_outcome::unconfirmed:
        return "New firmware sent and verified; its start was not confirmed: check the device";
    case Tfirmware_outcome::cancelled:
        return "Update cancelled";
    case Tfirmware_outcome::failed:
        break;
    }
    // The failed case ends up here with the engine's message appended.
    return "Update failed: " + std::string(message);
}
