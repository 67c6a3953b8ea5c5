#include "station/variable_store.h"

#include "framework/my_string.h"
#include "framework/time_helpers.h"
#include "link/station_variables.h"

#include <algorithm>
#include <array>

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

std::string code_of(const char* code, std::uint32_t value) {
    Tmy_string s;
    s.printf("%s%08X", code, value);
    return s.str();
}

} // namespace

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

namespace {

namespace sv = station_variables;

// How a variable's answer is kept: its trace line, its status-file line (named as in
// station_variables), its status-text code and the view item it fills.
struct Tkept_variable {
    enum class Tfile : std::uint8_t { PLAIN, TIME, SYSTEM_INFO };
    std::uint8_t number;
    const char* log_format;
    Tfile file;
    const char* status_code; // "" when none
    void (*keep)(Tmodule_view& view, std::uint32_t value, std::uint32_t pc_now);
};

using F = Tkept_variable::Tfile;

template <Tview_item<std::uint32_t> Tmodule_view::*item>
void keep(Tmodule_view& view, std::uint32_t value, std::uint32_t) {
    (view.*item).set(value);
}
template <Tview_item<std::uint8_t> Tmodule_view::*item>
void keep_byte(Tmodule_view& view, std::uint32_t value, std::uint32_t) {
    (view.*item).set(static_cast<std::uint8_t>(value));
}

constexpr std::array<Tkept_variable, 15> KEPT_VARIABLES{{
    {sv::TIME, "VAR_TIME         = %u", F::TIME, "80",
     [](Tmodule_view& v, std::uint32_t x, std::uint32_t pc_now) {
         v.time.set(x);
         // Wraps like the 32-bit clocks it compares; a station within 68 years of the PC is
         // exact.
         v.clock_offset = static_cast<std::int32_t>(x - pc_now);
     }},
    {sv::ACQ_INTERVAL0, "VAR_ACQ_INTERVAL0 = %u", F::PLAIN, "", keep<&Tmodule_view::acq_interval0>},
    {sv::ACQ_NEXT, "VAR_ACQ_NEXT     = %u", F::TIME, "9C", keep<&Tmodule_view::acq_next>},
    {sv::ACQ_ENABLE, "VAR_ACQ_ENABLE   = %u", F::PLAIN, "", keep_byte<&Tmodule_view::acq_enable>},
    {sv::ACQ_INTERVAL1, "VAR_ACQ_INTERVAL1 = %u", F::PLAIN, "", keep<&Tmodule_view::acq_interval1>},
    {sv::MMS_PT, "VAR_MMS_PT       = %u", F::PLAIN, "8C", keep<&Tmodule_view::mms_pt>},
    {sv::GSM_INTERVAL, "VAR_GSM_INTERVAL = %u", F::PLAIN, "", keep<&Tmodule_view::gsm_interval>},
    {sv::GSM_NEXT, "VAR_GSM_NEXT     = %u", F::TIME, "8D", keep<&Tmodule_view::gsm_next>},
    {sv::GSM_DURATION, "VAR_GSM_DURATION = %u", F::PLAIN, "", keep<&Tmodule_view::gsm_duration>},
    {sv::GSM_ENABLE, "VAR_GSM_ENABLE   = %u", F::PLAIN, "", keep_byte<&Tmodule_view::gsm_enable>},
    {sv::GSM_NEXT_OFF, "VAR_GSM_NEXT_OFF = %u", F::TIME, "8F", keep<&Tmodule_view::gsm_next_off>},
    {sv::ACQ_LAST_BLOCK, "VAR_ACQ_LAST_BLOCK = %u", F::PLAIN, "",
     keep<&Tmodule_view::acq_last_block>},
    {sv::STATION_ID, "VAR_STATION_ID       = %u", F::PLAIN, "82", keep<&Tmodule_view::station_id>},
    {sv::SYSTEM_INFO, "VAR_SYSTEM_INFO       = x%08X", F::SYSTEM_INFO, "",
     keep<&Tmodule_view::system_info>},
    {sv::NEXT_DOWNLOAD_ADDRESS, "VAR_NEXT_DOWNLOAD_ADDRESS = %u", F::PLAIN, "8E",
     keep<&Tmodule_view::next_download_address>},
}};

} // namespace

Tstored_variable store_variable(Tmodule_view& view, std::uint8_t variable, std::uint32_t value,
                                std::uint32_t pc_now, std::int32_t zone) {
    Tstored_variable r;
    const auto kept = std::find_if(KEPT_VARIABLES.begin(), KEPT_VARIABLES.end(),
                                   [variable](const auto& k) { return k.number == variable; });
    if (kept == KEPT_VARIABLES.end()) return r;
    r.in_view = true;
    r.log_line = text_of(kept->log_format, value);
    const std::string name(sv::find(variable)->name);
    switch (kept->file) {
    case F::PLAIN:
        r.file_line = plain_line(name.c_str(), value);
        break;
    case F::TIME:
        r.file_line = time_line(name.c_str(), value, zone);
        break;
    case F::SYSTEM_INFO:
        r.file_line = system_info_line(value);
        break;
    }
    if (*kept->status_code) r.status_code = code_of(kept->status_code, value);
    kept->keep(view, value, pc_now);
    return r;
}
