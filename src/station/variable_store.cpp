/*
 * Turns one VARGET answer into its stored forms. store_variable looks up the variable's status
 * item and writes the value into the view through it. It also builds the trace line, a status-file
 * line whose shape follows the variable's display kind, and an optional status-text record. The
 * unnamed helpers each format one line through Tmy_string. A TIME answer also sets the view's
 * clock offset against the PC clock given at arrival.
 */
#include "station/variable_store.h"

#include "framework/my_string.h"
#include "framework/time_helpers.h"
#include "link/station_variables.h"
#include "station/status_items.h"

namespace {

std::string text_of(const char* format, std::uint32_t value) {
    Tmy_string s;
    s.printf(format, value);
    return s.str();
}

std::string time_line(const char* name, std::uint32_t value, std::int32_t zone) {
    Tmy_string when;
    format_time_with_zone(when, value, zone, true);
    Tmy_string s;
    s.printf("\t<VARIABLE name=\"%s\" value=\"%u\" value_text=\"%s\"/>\n", name, value,
             when.c_str());
    return s.str();
}

std::string plain_line(const char* name, std::uint32_t value) {
    Tmy_string s;
    s.printf("\t<VARIABLE name=\"%s\" value=\"%u\"/>\n", name, value);
    return s.str();
}

// The code is followed by the value as eight zero-padded uppercase hex digits, so code XY with
// value 0x1A2B gives XY00001A2B.
std::string code_of(const char* code, std::uint32_t value) {
    Tmy_string s;
    s.printf("%s%08X", code, value);
    return s.str();
}

} // namespace

// The top four nibbles are four separate fields, each 0..15, and bits 2 and 0 are flags. For
// example, 0x21300005 gives acq_number 2, acq_counter 1, gsm_number 3, gsm_counter 0, acq_enabled
// on and mode fast.
std::string system_info_line(std::uint32_t value) {
    Tmy_string s;
    s.printf("\t<VARIABLE name=\"SYSTEM_INFO\" value=\"x%08X\"", value);
    s.append_printf(" acq_number=\"%d\"  ", static_cast<int>((value >> 28) & 15u));
    s.append_printf(" acq_counter=\"%d\" ", static_cast<int>((value >> 24) & 15u));
    s.append_printf(" gsm_number=\"%d\"  ", static_cast<int>((value >> 20) & 15u));
    s.append_printf(" gsm_counter=\"%d\" ", static_cast<int>((value >> 16) & 15u));
    s.append((value & 4u) != 0 ? " acq_enabled=\"on\"" : " acq_enabled=\"off\"");
    s.append((value & 1u) != 0 ? " mode=\"fast\"" : " mode=\"slow\"");
    s.append("/>\n");
    return s.str();
}

std::string acq_mode_line(bool fast) {
    return fast ? "\t<VARIABLE name=\"ACQ_MODE_FAST\" value=\"1\"/>\n"
                : "\t<VARIABLE name=\"ACQ_MODE_FAST\" value=\"0\"/>\n";
}

std::string nvflags_line(std::uint8_t value) {
    return plain_line("NVFLAGS", value);
}

Tstored_variable store_variable(Tmodule_view& view, std::uint8_t variable, std::uint32_t value,
                                std::uint32_t pc_now, std::int32_t zone) {
    Tstored_variable r;
    const Tstatus_item* item = status_item_of_variable(variable);
    // A variable with no status item leaves every text empty and in_view false, and the view is
    // not touched.
    if (!item) return r;
    r.in_view = true;
    r.log_line = text_of(item->log_format, value);
    const auto described = item->describe();
    const std::string name(described.name);
    switch (described.shown) {
    case station_variables::Tshown::DATE_TIME:
        r.file_line = time_line(name.c_str(), value, zone);
        break;
    case station_variables::Tshown::HEXADECIMAL: // SYSTEM_INFO, the one such variable
        r.file_line = system_info_line(value);
        break;
    default:
        r.file_line = plain_line(name.c_str(), value);
        break;
    }
    // A status-text record is built only for items whose status_code is not the empty string.
    if (*item->status_code) r.status_code = code_of(item->status_code, value);
    item->set(view, value);
    // Wraps like the 32-bit clocks it compares; a station within 68 years of the PC is exact.
    if (variable == station_variables::TIME)
        view.clock_offset = static_cast<std::int32_t>(value - pc_now);
    return r;
}
