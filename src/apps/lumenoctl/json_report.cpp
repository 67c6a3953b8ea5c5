// The values of lumenoctl's JSON documents that come from the station and the files: status
// values with their names and units, health values, byte and record counts.
#include "commands.h"

#include "application/console_ui.h"
#include "framework/json_text.h"
#include "framework/my_string.h"
#include "framework/time_helpers.h"
#include "link/station_variables.h"
#include "measurement/flash_parser.h"
#include "station/module_view.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

const char* result_name(int exit_status) {
    switch (exit_status) {
    case EXIT_OK:
        return "ok";
    case EXIT_CANCELLED:
        return "cancelled";
    case EXIT_USAGE:
        return "usage";
    default:
        return "failed";
    }
}

namespace {

namespace sv = station_variables;

// One value: its name, number, unit and the text the status summary shows for it; a value the
// station was asked for and did not give is null.
template <typename T>
void status_value(Tjson_writer& json, std::string_view name, std::string_view unit,
                  sv::Tshown shown, const Tview_item<T>& item) {
    json.begin_object().member("name", name).member("unit", unit);
    json.key("value");
    if (!item.known) {
        json.null().key("text").null().end_object();
        return;
    }
    const auto value = static_cast<std::uint32_t>(item.value);
    json.value(value);
    Tmy_string text;
    switch (shown) {
    case sv::Tshown::DATE_TIME:
        format_day_time(text, value, true);
        break;
    case sv::Tshown::ENABLED:
        text.printf("%s", value != 0 ? "ENABLED" : "disabled");
        break;
    case sv::Tshown::HEXADECIMAL:
        text.printf("x%08X", value);
        break;
    default:
        text.printf("%u", value);
        break;
    }
    json.member("text", text.c_str()).end_object();
}

template <typename T>
void status_variable(Tjson_writer& json, std::uint8_t number, const Tview_item<T>& item,
                     bool always = false) {
    if (!item.requested && !always) return;
    const sv::Tvariable* v = sv::find(number);
    status_value(json, v->name, v->unit, v->shown, item);
}

} // namespace

void status_values_json(const Tmodule_view& view, Tjson_writer& json) {
    json.key("values").begin_array();
    status_variable(json, sv::TIME, view.time, true);
    status_variable(json, sv::ACQ_ENABLE, view.acq_enable);
    status_variable(json, sv::ACQ_NEXT, view.acq_next);
    status_variable(json, sv::ACQ_INTERVAL0, view.acq_interval0);
    status_variable(json, sv::ACQ_INTERVAL1, view.acq_interval1);
    // Not a variable: the station's answer to control code 2 (1 fast, 0 slow).
    if (view.acq_mode_fast.requested) {
        json.begin_object().member("name", "ACQ_MODE").member("unit", "");
        if (view.acq_mode_fast.known)
            json.member("value", view.acq_mode_fast.value)
                .member("text", view.acq_mode_fast.value != 0 ? "FAST" : "SLOW");
        else
            json.key("value").null().key("text").null();
        json.end_object();
    }
    status_variable(json, sv::GSM_ENABLE, view.gsm_enable);
    status_variable(json, sv::GSM_NEXT, view.gsm_next);
    status_variable(json, sv::GSM_NEXT_OFF, view.gsm_next_off);
    status_variable(json, sv::GSM_INTERVAL, view.gsm_interval);
    status_variable(json, sv::GSM_DURATION, view.gsm_duration);
    status_variable(json, sv::MMS_PT, view.mms_pt);
    status_variable(json, sv::ACQ_LAST_BLOCK, view.acq_last_block);
    status_variable(json, sv::NEXT_DOWNLOAD_ADDRESS, view.next_download_address);
    status_variable(json, sv::STATION_ID, view.station_id);
    status_variable(json, sv::SYSTEM_INFO, view.system_info);
    json.end_array();
    json.key("clock_offset_s").value(view.time.known ? view.clock_offset : 0);
}

void health_values_json(const std::vector<Thealth_value>& values, Tjson_writer& json) {
    json.key("values").begin_array();
    for (const auto& v : values) {
        // The caption without its trailing colon.
        std::string_view name = v.caption;
        while (!name.empty() && (name.back() == ':' || name.back() == ' '))
            name.remove_suffix(1);
        json.begin_object().member("group", v.group).member("name", name);
        // The number the console shows; null for an absent value.
        double number = 0;
        const char* end = v.text.data() + v.text.size();
        const auto parsed = std::from_chars(v.text.data(), end, number);
        json.key("value");
        if (parsed.ec == std::errc() && parsed.ptr == end)
            json.value(number);
        else
            json.null();
        json.end_object();
    }
    json.end_array();
}

std::uint64_t download_file_bytes(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return 0;
    // The header is one XML element of at most HEADER_MAX bytes.
    std::vector<char> head(Tflash_parser::HEADER_MAX);
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    Tflash_parser parser;
    const long start = parser.read_header(reinterpret_cast<const std::uint8_t*>(head.data()),
                                          static_cast<std::size_t>(in.gcount()));
    if (start < 0 || static_cast<std::uint64_t>(start) > size) return 0;
    return size - static_cast<std::uint64_t>(start);
}
