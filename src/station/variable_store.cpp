#include "station/variable_store.h"

#include "framework/my_string.h"
#include "framework/time_helpers.h"
#include "station/module_codes.h"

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

Tstored_variable store_variable(Tmodule_view& view, std::uint8_t variable, std::uint32_t value,
                                std::uint32_t pc_now, std::int32_t zone) {
    using namespace module_codes;
    Tstored_variable r;
    r.in_view = true;
    switch (variable) {
    case station_variables::TIME:
        r.log_line = text_of("station_variables::TIME         = %u", value);
        r.file_line = time_line("TIME", value, zone);
        r.status_code = code_of("80", value);
        view.time.set(value);
        // Wraps like the 32-bit clocks it compares; a station within 68 years of the PC is exact.
        view.clock_offset = static_cast<std::int32_t>(value - pc_now);
        break;
    case station_variables::ACQ_INTERVAL0:
        r.log_line = text_of("station_variables::ACQ_INTERVAL0 = %u", value);
        r.file_line = plain_line("ACQ_INTERVAL0", value);
        view.acq_interval0.set(value);
        break;
    case station_variables::ACQ_NEXT:
        r.log_line = text_of("station_variables::ACQ_NEXT     = %u", value);
        r.file_line = time_line("ACQ_NEXT", value, zone);
        r.status_code = code_of("9C", value);
        view.acq_next.set(value);
        break;
    case station_variables::ACQ_ENABLE:
        r.log_line = text_of("station_variables::ACQ_ENABLE   = %u", value);
        r.file_line = plain_line("ACQ_ENABLE", value);
        view.acq_enable.set(static_cast<std::uint8_t>(value));
        break;
    case station_variables::ACQ_INTERVAL1:
        r.log_line = text_of("station_variables::ACQ_INTERVAL1 = %u", value);
        r.file_line = plain_line("ACQ_INTERVAL1", value);
        view.acq_interval1.set(value);
        break;
    case station_variables::MMS_PT:
        r.log_line = text_of("station_variables::MMS_PT       = %u", value);
        r.file_line = plain_line("MMS_PT", value);
        r.status_code = code_of("8C", value);
        view.mms_pt.set(value);
        break;
    case station_variables::GSM_INTERVAL:
        r.log_line = text_of("station_variables::GSM_INTERVAL = %u", value);
        r.file_line = plain_line("GSM_INTERVAL", value);
        view.gsm_interval.set(value);
        break;
    case station_variables::GSM_NEXT:
        r.log_line = text_of("station_variables::GSM_NEXT     = %u", value);
        r.file_line = time_line("GSM_NEXT", value, zone);
        r.status_code = code_of("8D", value);
        view.gsm_next.set(value);
        break;
    case station_variables::GSM_DURATION:
        r.log_line = text_of("station_variables::GSM_DURATION = %u", value);
        r.file_line = plain_line("GSM_DURATION", value);
        view.gsm_duration.set(value);
        break;
    case station_variables::GSM_ENABLE:
        r.log_line = text_of("station_variables::GSM_ENABLE   = %u", value);
        r.file_line = plain_line("GSM_ENABLE", value);
        view.gsm_enable.set(static_cast<std::uint8_t>(value));
        break;
    case station_variables::GSM_NEXT_OFF:
        r.log_line = text_of("station_variables::GSM_NEXT_OFF = %u", value);
        r.file_line = time_line("GSM_NEXT_OFF", value, zone);
        r.status_code = code_of("8F", value);
        view.gsm_next_off.set(value);
        break;
    case station_variables::ACQ_LAST_BLOCK:
        r.log_line = text_of("station_variables::ACQ_LAST_BLOCK = %u", value);
        r.file_line = plain_line("ACQ_LAST_BLOCK", value);
        view.acq_last_block.set(value);
        break;
    case station_variables::STATION_ID:
        r.log_line = text_of("station_variables::STATION_ID       = %u", value);
        r.file_line = plain_line("STATION_ID", value);
        r.status_code = code_of("82", value);
        view.station_id.set(value);
        break;
    case station_variables::SYSTEM_INFO:
        r.log_line = text_of("station_variables::SYSTEM_INFO       = x%08X", value);
        r.file_line = system_info_line(value);
        view.system_info.set(value);
        break;
    case station_variables::NEXT_DOWNLOAD_ADDRESS:
        r.log_line = text_of("station_variables::NEXT_DOWNLOAD_ADDRESS = %u", value);
        r.file_line = plain_line("NEXT_DOWNLOAD_ADDRESS", value);
        r.status_code = code_of("8E", value);
        view.next_download_address.set(value);
        break;
    default:
        r.in_view = false;
        break;
    }
    return r;
}
