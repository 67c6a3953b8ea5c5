/*
 * Implements the console interface of the controller: a station and port preset with set_choice
 * are what choose_station hands back, settings and health values are printed on out, and wait
 * messages, transfer progress and log lines go to err. On a terminal the progress is one line
 * rewritten after a carriage return; elsewhere each report is a line of its own.
 * progress_line_open records that such a line is still unfinished, so the next log line and
 * progress_hide first end it with a newline. show_health also keeps what it printed, for
 * health_values.
 */
#include "application/console_ui.h"

#include "application/setup.h"
#include "measurement/health_fields.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

Tconsole_ui::Tconsole_ui(std::FILE* output, std::FILE* errors)
    : out(output), err(errors), terminal(errors && isatty(fileno(errors))) {}

void Tconsole_ui::set_choice(std::shared_ptr<Tstation> station, std::shared_ptr<Tcomport> port) {
    chosen_station = std::move(station);
    chosen_port = std::move(port);
}

// Always answers yes with the preset choice, which holds null pointers when set_choice was never
// called; the master then decides whether the line can go on.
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
    // Cleared first, so a null row leaves health_values empty and prints nothing.
    health.clear();
    if (!row) return;
    // A heading is printed each time the group differs from the one before, so neighbouring fields
    // of one group share a single heading.
    const char* group = "";
    auto print = [&](const Thealth_field& field) {
        if (std::string_view(group) != field.group) {
            group = field.group;
            std::fprintf(out, "%s\n", group);
        }
        // The text is formatted once and kept; the printed line reuses the kept copy.
        health.push_back({field.group, field.caption, health_text(field, row)});
        std::fprintf(out, "  %-32s %s\n", field.caption, health.back().text.c_str());
    };
    for (const Thealth_field& field : HEALTH_FIELDS)
        print(field);
    std::fflush(out);
}

void Tconsole_ui::show_result_file(std::string_view path, Tcolumn_set* columns) {
    (void)columns;
    shown_file = path;
}

void Tconsole_ui::pending_show(std::string_view text) {
    // The counter restarts here, so the time pending_tick prints counts from this message.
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
    // Each tick adds one, printed as minutes and seconds: after 65 ticks the line shows 01:05.
    ++pending_seconds;
    // A line every five seconds is enough to show that the wait goes on.
    if (pending_seconds % 5 == 0)
        std::fprintf(err, "... %s %02d:%02d\n", pending_text.c_str(), pending_seconds / 60,
                     pending_seconds % 60);
}

void Tconsole_ui::progress_show(std::string_view text) {
    // A last_percent of -1 lets the first progress_set print whatever it gets; rate and time left
    // of an earlier transfer are forgotten.
    last_percent = -1;
    rate = 0;
    seconds_left = -1;
    if (!text.empty()) std::fprintf(err, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Tconsole_ui::progress_set(int percent) {
    // Out-of-range values are pinned: -3 prints as 0, 120 as 100.
    percent = std::clamp(percent, 0, 100);
    if (terminal) {
        if (percent != last_percent) print_progress(percent);
        return;
    }
    // Every tenth, so that a long transfer gives a handful of lines.
    if (last_percent >= 0 && percent / 10 == last_percent / 10 && percent != 100) return;
    // With last 23, a new 27 shares its tenth and was dropped above while 31 gets here; 100 always
    // does, so the end shows, and this test keeps it from showing twice.
    if (percent == last_percent) return;
    print_progress(percent);
}

void Tconsole_ui::progress_rate(std::uint32_t bytes_per_second, std::int32_t left) {
    rate = bytes_per_second;
    seconds_left = left;
    // On a terminal the line is redrawn at once with the new rate; elsewhere the rate shows with
    // the next percent printed.
    if (terminal && last_percent >= 0) print_progress(last_percent);
}

void Tconsole_ui::print_progress(int percent) {
    last_percent = percent;
    char line[96];
    // n is the length of the percent part; the rate part is written behind it in what is left of
    // the buffer.
    int n = std::snprintf(line, sizeof line, "progress %3d %%", percent);
    if (rate > 0) {
        // Time left shows 0 at the end and when unknown (-1); 3725 seconds print as 1:02:05.
        const std::int32_t s = percent >= 100 ? 0 : std::max(seconds_left, 0);
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                      "  %u B/s  %d:%02d:%02d left", rate, s / 3600, s / 60 % 60, s % 60);
    }
    if (terminal) {
        // Padded so that a shorter line covers a longer one.
        std::fprintf(err, "\r%-60s", line);
        // Below 100 the line stays open for the next rewrite; at 100 it is ended at once.
        progress_line_open = percent < 100;
        if (!progress_line_open) std::fputc('\n', err);
    } else {
        std::fprintf(err, "%s\n", line);
    }
    std::fflush(err);
}

void Tconsole_ui::progress_hide() {
    // Ends a half-written progress line so the next output starts on its own line, and resets
    // last_percent so a next transfer prints from its first report.
    if (progress_line_open) std::fputc('\n', err);
    progress_line_open = false;
    last_percent = -1;
}

void Tconsole_ui::gsm_dump(const std::uint8_t* bytes, std::size_t length) {
    // Fewer than 3 bytes are ignored and at most 120 shown, the same limits gsm_dump_line uses.
    if (!bytes || length < 3) return;
    const std::size_t n = std::min<std::size_t>(length, 120);
    std::string text(reinterpret_cast<const char*>(bytes), n);
    // Control bytes other than CR and LF become dots so the reply prints as text; trailing CR and
    // LF are then dropped so the line ends once.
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
    // log_to_output wins over quiet: a summary the operator asked for is printed even when quiet.
    if (log_to_output) {
        std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
    } else if (!quiet) {
        // An open progress line is ended first so the log text does not land behind it.
        if (progress_line_open) std::fputc('\n', err);
        progress_line_open = false;
        std::fprintf(err, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}
