/*
 * Holds the one table that ties each view field to its station variable, placeholders, on and off
 * words, log format and column, and the lookups over that table. Each entry points at its field
 * through a 32-bit (wide) or 8-bit (narrow) member pointer, so set, the view's loops and
 * status_item reach the field without naming it. The acquisition mode and NVFLAGS entries carry
 * their own name instead of a variable. status_value_text picks the text form from the variable's
 * description.
 */
#include "station/status_items.h"

#include "framework/my_string.h"
#include "framework/time_helpers.h"

#include <algorithm>

namespace {

namespace sv = station_variables;
using V = Tmodule_view;

} // namespace

// The order is the summary's; NVFLAGS is kept but never shown.
const std::array<Tstatus_item, STATUS_ITEM_COUNT> STATUS_ITEMS{{
    {.wide = &V::time,
     .variable = sv::TIME,
     .always = true,
     .unknown = "XXXX-XX-XX XX:XX:XX",
     .log_format = "VAR_TIME         = %u",
     .status_code = "80"},
    {.narrow = &V::acq_enable,
     .variable = sv::ACQ_ENABLE,
     .unknown = "?EN?",
     .on = "ENABLED",
     .off = "disabled",
     .screen_on = "ENABLED",
     .screen_off = "DISABLED",
     .log_format = "VAR_ACQ_ENABLE   = %u"},
    {.wide = &V::acq_next,
     .variable = sv::ACQ_NEXT,
     .unknown_column = 15,
     .log_format = "VAR_ACQ_NEXT     = %u",
     .status_code = "9C"},
    {.wide = &V::acq_interval0,
     .variable = sv::ACQ_INTERVAL0,
     .log_format = "VAR_ACQ_INTERVAL0 = %u"},
    {.wide = &V::acq_interval1,
     .variable = sv::ACQ_INTERVAL1,
     .log_format = "VAR_ACQ_INTERVAL1 = %u"},
    // Not a variable: the station's answer to control code 2 (1 fast, 0 slow).
    {.narrow = &V::acq_mode_fast,
     .own_name = "ACQ_MODE",
     .own_shown = sv::Tshown::ENABLED,
     .unknown = "??",
     .on = "FAST",
     .off = "SLOW",
     .screen_on = "Fast",
     .screen_off = "Slow"},
    {.narrow = &V::gsm_enable,
     .variable = sv::GSM_ENABLE,
     .unknown = "?EN?",
     .on = "ENABLED",
     .off = "disabled",
     .screen_on = "ENABLED",
     .screen_off = "DISABLED",
     .log_format = "VAR_GSM_ENABLE   = %u"},
    {.wide = &V::gsm_next,
     .variable = sv::GSM_NEXT,
     .log_format = "VAR_GSM_NEXT     = %u",
     .status_code = "8D"},
    {.wide = &V::gsm_next_off,
     .variable = sv::GSM_NEXT_OFF,
     .log_format = "VAR_GSM_NEXT_OFF = %u",
     .status_code = "8F"},
    {.wide = &V::gsm_interval, .variable = sv::GSM_INTERVAL, .log_format = "VAR_GSM_INTERVAL = %u"},
    {.wide = &V::gsm_duration, .variable = sv::GSM_DURATION, .log_format = "VAR_GSM_DURATION = %u"},
    {.wide = &V::mms_pt,
     .variable = sv::MMS_PT,
     .log_format = "VAR_MMS_PT       = %u",
     .status_code = "8C"},
    {.wide = &V::acq_last_block,
     .variable = sv::ACQ_LAST_BLOCK,
     .log_format = "VAR_ACQ_LAST_BLOCK = %u"},
    // EEPROM byte 255 of page 0, read with the configuration.
    {.narrow = &V::nvflags, .own_name = "NVFLAGS"},
    {.wide = &V::next_download_address,
     .variable = sv::NEXT_DOWNLOAD_ADDRESS,
     .column = 27,
     .unknown_column = 27,
     .decimal = "%u",
     .log_format = "VAR_NEXT_DOWNLOAD_ADDRESS = %u",
     .status_code = "8E"},
    {.wide = &V::station_id,
     .variable = sv::STATION_ID,
     .log_format = "VAR_STATION_ID       = %u",
     .status_code = "82"},
    {.wide = &V::system_info,
     .variable = sv::SYSTEM_INFO,
     .log_format = "VAR_SYSTEM_INFO       = x%08X"},
}};

// The wide pointer wins when it is set; the narrow one keeps only the low byte, so 511 is stored
// as 255.
void Tstatus_item::set(Tmodule_view& view, std::uint32_t v) const {
    if (wide)
        (view.*wide).set(v);
    else
        (view.*narrow).set(static_cast<std::uint8_t>(v));
}

// Returns the first entry whose variable matches, compared as int, or nullptr when there is none,
// which asked_for treats as not to be read.
const Tstatus_item* status_item_of_variable(std::uint8_t variable) {
    const auto found = std::find_if(STATUS_ITEMS.begin(), STATUS_ITEMS.end(),
                                    [variable](const Tstatus_item& item) {
                                        return item.variable == static_cast<int>(variable);
                                    });
    return found == STATUS_ITEMS.end() ? nullptr : &*found;
}

// The member must be in the table: the found iterator is dereferenced with no end check.
const Tstatus_item& status_item(Tview_item<std::uint32_t> Tmodule_view::*member) {
    return *std::find_if(STATUS_ITEMS.begin(), STATUS_ITEMS.end(),
                         [member](const Tstatus_item& item) { return item.wide == member; });
}

// The same rule holds for the 8-bit fields.
const Tstatus_item& status_item(Tview_item<std::uint8_t> Tmodule_view::*member) {
    return *std::find_if(STATUS_ITEMS.begin(), STATUS_ITEMS.end(),
                         [member](const Tstatus_item& item) { return item.narrow == member; });
}

// Text by display kind: a date-time goes through format_day_time, an enabled value shows the
// entry's on word for any nonzero value and its off word for zero, and hexadecimal shows x
// followed by eight digits (255 gives x000000FF).
std::string status_value_text(const Tstatus_item& item, std::uint32_t value, const char* decimal) {
    Tmy_string text;
    switch (item.describe().shown) {
    case sv::Tshown::DATE_TIME:
        format_day_time(text, value, true);
        break;
    case sv::Tshown::ENABLED:
        text.printf("%s", value != 0 ? item.on : item.off);
        break;
    case sv::Tshown::HEXADECIMAL:
        text.printf("x%08X", value);
        break;
    default:
        // Anything else uses the caller's format; print_summary passes the entry's decimal.
        text.printf(decimal, value);
        break;
    }
    return text.str();
}
