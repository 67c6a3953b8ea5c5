// The values of lumenoctl's JSON documents that come from the station and the files: status
// values with their names and units, health values, byte and record counts.
#include "commands.h"

#include "application/console_ui.h"
#include "framework/json_text.h"
#include "measurement/flash_parser.h"
#include "station/module_view.h"
#include "station/status_items.h"

#include <charconv>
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

// One value: its name, unit, number and the text the status summary shows for it; a value the
// station was asked for and did not give is null.
void status_value(Tjson_writer& json, const Tstatus_item& item, const Tmodule_view& view) {
    const auto variable = item.describe();
    json.begin_object().member("name", variable.name).member("unit", variable.unit);
    json.key("value");
    if (!item.known(view)) {
        json.null().key("text").null().end_object();
        return;
    }
    const std::uint32_t value = item.value(view);
    json.value(value);
    json.member("text", status_value_text(item, value, "%u")).end_object();
}

} // namespace

void status_values_json(const Tmodule_view& view, Tjson_writer& json) {
    json.key("values").begin_array();
    for (const Tstatus_item& item : STATUS_ITEMS)
        if (item.reported(view)) status_value(json, item, view);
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
