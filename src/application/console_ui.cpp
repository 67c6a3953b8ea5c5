#include "application/console_ui.h"

#include "application/setup.h"
#include "measurement/xml_parser.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

// The health panel: one row per field, sources and formats as the main window shows them.
struct Thealth_field {
    const char* group;
    const char* caption;
    enum Tkind { CHANNEL_REAL, CHANNEL_INTEGER, NAMED_REAL, NAMED_INTEGER, NAMED_4DIGITS } kind;
    int index; // element type for channels, slot for named values
    const char* format;
};

constexpr std::array<Thealth_field, 35> health_fields{{
    {"Battery", "Vbat 160 [V] :", Thealth_field::CHANNEL_REAL, 160, "%.2f"},
    {"Relative Pulse Counters", "Pulse counter 168 :", Thealth_field::CHANNEL_INTEGER, 168, ""},
    {"Relative Pulse Counters", "Pulse counter 171 :", Thealth_field::CHANNEL_INTEGER, 171, ""},
    {"Relative Pulse Counters", "Pulse counter 173 :", Thealth_field::CHANNEL_INTEGER, 173, ""},
    {"Relative Pulse Counters", "Pulse counter 175 :", Thealth_field::CHANNEL_INTEGER, 175, ""},
    {"Absolute counters", "Counter 166 :", Thealth_field::CHANNEL_INTEGER, 166, ""},
    {"Absolute counters", "Counter 167 :", Thealth_field::CHANNEL_INTEGER, 167, ""},
    {"Absolute counters", "Counter 172 :", Thealth_field::CHANNEL_INTEGER, 172, ""},
    {"Absolute counters", "Counter 174 :", Thealth_field::CHANNEL_INTEGER, 174, ""},
    {"Misc.", "Digital Inputs 163 :", Thealth_field::CHANNEL_INTEGER, 163, ""},
    {"Environment",
     "Temperature 144 [\xC2\xB0"
     "C] :",
     Thealth_field::CHANNEL_REAL, 144, "%.2f"},
    {"Environment",
     "Temperature 154 [\xC2\xB0"
     "C] :",
     Thealth_field::CHANNEL_REAL, 154, "%.2f"},
    {"Environment", "Rel. Humidity 149 [%] :", Thealth_field::CHANNEL_REAL, 149, "%.2f"},
    {"Environment", "Pressure 150 [mbar] :", Thealth_field::CHANNEL_REAL, 150, "%.2f"},
    {"Environment", "Conduct. 158 [uS/cm] :", Thealth_field::CHANNEL_REAL, 158, "%.2f"},
    {"Voltage inputs", "Voltage input 169 [V] :", Thealth_field::CHANNEL_REAL, 169, "%.3f"},
    {"Voltage inputs", "Voltage input 170 [V] :", Thealth_field::CHANNEL_REAL, 170, "%.3f"},
    {"Voltage inputs", "Voltage input 176 [V] :", Thealth_field::CHANNEL_REAL, 176, "%.3f"},
    {"Current inputs", "Current Input 161 [mA] :", Thealth_field::CHANNEL_REAL, 161, "%.3f"},
    {"Current inputs", "Current Input 162 [mA] :", Thealth_field::CHANNEL_REAL, 162, "%.3f"},
    {"Current inputs", "Current Input 178 [mA] :", Thealth_field::CHANNEL_REAL, 178, "%.3f"},
    {"Current inputs", "Current Input 179 [mA] :", Thealth_field::CHANNEL_REAL, 179, "%.3f"},
    {"Current inputs", "Current Input 180 [mA] :", Thealth_field::CHANNEL_REAL, 180, "%.3f"},
    {"Fluorometer", "Uranine (on-off) 145 [mV] :", Thealth_field::CHANNEL_REAL, 145, "%.1f"},
    {"Fluorometer", "Rhodamine (on-off) [mV] :", Thealth_field::CHANNEL_REAL, 146, "%.1f"},
    {"Fluorometer", "Tinopal (on-off) 147 [mV] :", Thealth_field::CHANNEL_REAL, 147, "%.1f"},
    {"Fluorometer", "Turbidity (on-off) 148 [mV] :", Thealth_field::CHANNEL_REAL, 148, "%.1f"},
    {"Fluorometer", "Uranine off [mV] :", Thealth_field::NAMED_REAL, 0, "%.2f"},
    {"Fluorometer", "Uranine on [mV] :", Thealth_field::NAMED_REAL, 1, "%.2f"},
    {"Fluorometer", "Rhodamine off [mV] :", Thealth_field::NAMED_REAL, 2, "%.2f"},
    {"Fluorometer", "Rhodamine on [mV] :", Thealth_field::NAMED_REAL, 3, "%.2f"},
    {"Fluorometer", "Conductivity m1/m0 :", Thealth_field::NAMED_REAL, 11, "%.3f"},
    {"Fluorometer", "Conductivity T:", Thealth_field::NAMED_REAL, 12, "%.2f"},
    {"Volume counter", "Volume 32 - left :", Thealth_field::NAMED_INTEGER, 21, ""},
    {"Volume counter", "Volume 32 - right :", Thealth_field::NAMED_4DIGITS, 22, ""},
}};

// The Tinopal and Turbidity off/on pairs of a19 and a20, shown after the rhodamine pair.
constexpr std::array<Thealth_field, 4> health_pairs{{
    {"Fluorometer", "Tinopal off [mV] :", Thealth_field::NAMED_REAL, 4, "%.2f"},
    {"Fluorometer", "Tinopal on [mV] :", Thealth_field::NAMED_REAL, 5, "%.2f"},
    {"Fluorometer", "Turbidity off [mV] :", Thealth_field::NAMED_REAL, 6, "%.2f"},
    {"Fluorometer", "Turbidity on [mV] :", Thealth_field::NAMED_REAL, 7, "%.2f"},
}};

std::string field_text(const Thealth_field& field, const Tflash_parser_data& row) {
    const bool channel =
        field.kind == Thealth_field::CHANNEL_REAL || field.kind == Thealth_field::CHANNEL_INTEGER;
    const Tvalue_slot slot = channel ? row.channel(field.index - 128) : row.named(field.index);
    if (!slot.valid) return "----";
    char text[64];
    switch (field.kind) {
    case Thealth_field::CHANNEL_REAL:
    case Thealth_field::NAMED_REAL:
        std::snprintf(text, sizeof text, field.format, slot.value);
        break;
    case Thealth_field::NAMED_4DIGITS:
        std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(slot.integer));
        break;
    default:
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(slot.integer));
        break;
    }
    return text;
}

} // namespace

Tconsole_ui::Tconsole_ui(std::FILE* output, std::FILE* errors)
    : out(output), err(errors), terminal(errors && isatty(fileno(errors))) {}

void Tconsole_ui::set_choice(std::shared_ptr<Tstation> station, std::shared_ptr<Tcomport> port) {
    chosen_station = std::move(station);
    chosen_port = std::move(port);
}

bool Tconsole_ui::choose_station(std::shared_ptr<Tstation>& station,
                                 std::shared_ptr<Tcomport>& port) {
    station = chosen_station;
    port = chosen_port;
    return true;
}

void Tconsole_ui::show_setting(std::string_view name, std::string_view text) {
    std::fprintf(out, "%.*s = %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(out);
}

void Tconsole_ui::show_health(const Tflash_parser_data* row) {
    health.clear();
    if (!row) return;
    const char* group = "";
    auto print = [&](const Thealth_field& field) {
        if (std::string_view(group) != field.group) {
            group = field.group;
            std::fprintf(out, "%s\n", group);
        }
        health.push_back({field.group, field.caption, field_text(field, *row)});
        std::fprintf(out, "  %-32s %s\n", field.caption, health.back().text.c_str());
    };
    for (const auto& field : health_fields) {
        print(field);
        // Tinopal and Turbidity pairs follow the Rhodamine pair.
        if (field.kind == Thealth_field::NAMED_REAL && field.index == 3)
            for (const auto& pair : health_pairs)
                print(pair);
    }
    std::fflush(out);
}

void Tconsole_ui::show_result_file(std::string_view path, Tcolumn_set* columns) {
    (void)columns;
    shown_file = path;
}

void Tconsole_ui::pending_show(std::string_view text) {
    pending_active = true;
    pending_seconds = 0;
    pending_text = text;
    std::fprintf(err, "... %s\n", pending_text.c_str());
}

void Tconsole_ui::pending_hide() {
    pending_active = false;
}

void Tconsole_ui::pending_tick() {
    if (!pending_active) return;
    ++pending_seconds;
    // A line every five seconds is enough to show that the wait goes on.
    if (pending_seconds % 5 == 0)
        std::fprintf(err, "... %s %02d:%02d\n", pending_text.c_str(), pending_seconds / 60,
                     pending_seconds % 60);
}

void Tconsole_ui::progress_show(std::string_view text) {
    last_percent = -1;
    rate = 0;
    seconds_left = -1;
    if (!text.empty()) std::fprintf(err, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Tconsole_ui::progress_set(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (terminal) {
        if (percent != last_percent) print_progress(percent);
        return;
    }
    // Every tenth, so that a long transfer gives a handful of lines.
    if (last_percent >= 0 && percent / 10 == last_percent / 10 && percent != 100) return;
    if (percent == last_percent) return;
    print_progress(percent);
}

void Tconsole_ui::progress_rate(std::uint32_t bytes_per_second, std::int32_t left) {
    rate = bytes_per_second;
    seconds_left = left;
    if (terminal && last_percent >= 0) print_progress(last_percent);
}

void Tconsole_ui::print_progress(int percent) {
    last_percent = percent;
    char line[96];
    int n = std::snprintf(line, sizeof line, "progress %3d %%", percent);
    if (rate > 0) {
        const std::int32_t s = percent >= 100 ? 0 : std::max(seconds_left, 0);
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                      "  %u B/s  %d:%02d:%02d left", rate, s / 3600, s / 60 % 60, s % 60);
    }
    if (terminal) {
        // Padded so that a shorter line covers a longer one.
        std::fprintf(err, "\r%-60s", line);
        progress_line_open = percent < 100;
        if (!progress_line_open) std::fputc('\n', err);
    } else {
        std::fprintf(err, "%s\n", line);
    }
    std::fflush(err);
}

void Tconsole_ui::progress_hide() {
    if (progress_line_open) std::fputc('\n', err);
    progress_line_open = false;
    last_percent = -1;
}

void Tconsole_ui::gsm_dump(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < 3) return;
    const std::size_t n = std::min<std::size_t>(length, 120);
    std::string text(reinterpret_cast<const char*>(bytes), n);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n') c = '.';
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    ++replies;
    log_printf("GSM dump : %s", text.c_str());
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

void Tconsole_ui::append_line(std::string_view line) {
    if (log_to_output) {
        std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
    } else if (!quiet) {
        if (progress_line_open) std::fputc('\n', err);
        progress_line_open = false;
        std::fprintf(err, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}
