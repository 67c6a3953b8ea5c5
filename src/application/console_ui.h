// The user interface of the controller on a console (lumenoctl): the station and port come from
// the command line, results go to standard output, and the log, the wait message and the
// transfer progress go to standard error.
#pragma once

#include "application/ui_hooks.h"
#include "framework/log.h"
#include "station/download_manager.h"
#include "station/module_resource.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One value of the health panel as printed ("----" for an absent one).
struct Thealth_value {
    std::string group, caption, text;
};

class Tconsole_ui : public Tui_hooks,
                    public Tlog_view,
                    public Tmodule_display,
                    public Tprogress_display {
public:
    Tconsole_ui(std::FILE* out, std::FILE* err);

    // What choose_station answers.
    void set_choice(std::shared_ptr<Tstation> station, std::shared_ptr<Tcomport> port);
    // Log lines are echoed on standard error unless quiet.
    void set_quiet(bool on) { quiet = on; }
    // While set, log lines go to standard output instead (a summary the operator asked for).
    void set_log_to_output(bool on) { log_to_output = on; }

    // Tui_hooks
    bool choose_station(std::shared_ptr<Tstation>& station,
                        std::shared_ptr<Tcomport>& port) override;
    void show_setting(std::string_view name, std::string_view text) override;
    void show_health(const Tflash_parser_data* row) override;
    void show_result_file(std::string_view path, Tcolumn_set* columns) override;
    void pending_tick() override;
    void pending_hide() override;
    void gsm_dump(const std::uint8_t* bytes, std::size_t length) override;

    // Tlog_view
    void append_line(std::string_view line) override;

    // Tmodule_display
    void pending_show(std::string_view text) override;
    void progress_hide() override;

    // Tprogress_display (progress_hide is shared with Tmodule_display)
    void progress_show(std::string_view text) override;
    void progress_set(int percent) override;
    void progress_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left) override;

    const std::string& result_file() const { return shown_file; }
    // The values the last show_health printed.
    const std::vector<Thealth_value>& health_values() const { return health; }
    unsigned gsm_replies() const { return replies; }

private:
    std::FILE* out;
    std::FILE* err;
    std::shared_ptr<Tstation> chosen_station;
    std::shared_ptr<Tcomport> chosen_port;
    bool quiet = false;
    bool log_to_output = false;
    bool pending_active = false;
    int pending_seconds = 0;
    std::string pending_text;
    void print_progress(int percent);
    int last_percent = -1;
    // On a terminal the progress is one line rewritten in place; elsewhere a line a tenth.
    bool terminal = false;
    bool progress_line_open = false;
    std::uint32_t rate = 0;
    std::int32_t seconds_left = -1;
    std::string shown_file;
    unsigned replies = 0;
    std::vector<Thealth_value> health;
};
