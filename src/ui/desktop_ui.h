// The windows of lumeno as the controller's user interface: creates them in the order of the
// life cycle and routes every hook of Tui_hooks, the module resource's wait window and
// the download manager's progress window to the window that provides it.
#pragma once

#include "application/build_switches.h"
#include "application/ui_hooks.h"
#include "measurement/column_set.h"
#include "station/download_manager.h"
#include "station/module_resource.h"

#include <functional>
#include <memory>
#include <string>

class Tapplication;
class TFmain;
class TFsplash;
class TFormAskSnr;
class TFormAsk;
class TFgsm_console;
class TFabout;
class TFdowload_select;
class TFpending;
class TFselstation;
class TFprogress;
class TFaffiche;
class TFnorvik;
class TFormrfu;
class TFstation_history;
class TFfleet;
struct Ttime_range;

class Tdesktop_ui : public Tui_hooks, public Tmodule_display, public Tprogress_display {
public:
    Tdesktop_ui(Tapplication& app, const Tbuild_switches& switches = BUILD_SWITCHES);
    ~Tdesktop_ui() override;

    // Attaches the windows to the controller, the chain's displays and the log; detach() undoes
    // it (before the windows go).
    void attach();
    void detach();

    // Tui_hooks
    bool choose_station(std::shared_ptr<Tstation>& station,
                        std::shared_ptr<Tcomport>& port) override;
    void set_button_state(std::string_view state) override;
    void fill_lists() override;
    void show_station_id() override;
    void refresh_connection_panel() override;
    void set_busy(bool on) override;
    void show_failure(const Tfailure& failure) override;
    void set_status_live(bool on) override;
    void show_setting(std::string_view name, std::string_view text) override;
    void show_health(const Tflash_parser_data* row) override;
    void apply_layout() override;
    void set_display_option(std::string_view name, std::string_view value) override;
    void show_result_file(std::string_view path, Tcolumn_set* columns) override;
    Tcolumn_set* column_set() override;
    void show_result_failure(std::string_view reason) override;
    void pending_tick() override;
    void pending_hide() override;
    void gsm_dump(const std::uint8_t* bytes, std::size_t length) override;

    // Tmodule_display (pending_hide shared) and Tprogress_display
    void pending_show(std::string_view text) override;
    void progress_hide() override;
    void progress_show(std::string_view text) override;
    void progress_set(int percent) override;
    void progress_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left) override;

    // Where a decoded file and the display options go: the result viewer (set at start-up);
    // without a handler a decoded file is only noted in the log.
    std::function<void(const std::string& path, Tcolumn_set* columns)> on_show_result_file;
    std::function<void(const std::string& name, const std::string& value)> on_display_option;

    Tapplication& app;
    std::unique_ptr<TFmain> main;
    std::unique_ptr<TFsplash> splash;
    std::unique_ptr<TFormAskSnr> ask_snr;
    std::unique_ptr<TFormAsk> ask;
    std::unique_ptr<TFgsm_console> gsm_console;
    std::unique_ptr<TFabout> about;
    std::unique_ptr<TFdowload_select> download_select;
    std::unique_ptr<TFpending> pending;
    std::unique_ptr<TFselstation> station_dialog;
    std::unique_ptr<TFprogress> progress;
    // Hidden until a file is shown; its column set is the process-wide one.
    std::unique_ptr<TFaffiche> viewer;
    // Created on first use.
    std::unique_ptr<TFnorvik> pressure_viewer;
    std::unique_ptr<TFormrfu> firmware;
    std::unique_ptr<TFstation_history> history;
    std::unique_ptr<TFfleet> fleet;

private:
    // File > Station history...
    void open_station_history();
    // The station's time elements in the range, from the archive at location, in the viewer.
    void show_history(const std::string& location, std::uint32_t station, const Ttime_range& range);
    // File > Fleet...
    void open_fleet();
    void archive_in_background(const std::string& file);
    bool attached = false;
};
