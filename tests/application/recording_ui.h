// A user interface for the controller's tests: answers the station dialog with a set choice and
// records what the controller showed.
#pragma once

#include "application/setup.h"
#include "application/ui_hooks.h"
#include "measurement/column_set.h"
#include "measurement/xml_parser.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// choose_station() answers with the stored station and port unless cancel_dialog is set. Every
// other hook records into a public field that the tests read.
class Trecording_ui : public Tui_hooks {
public:
    bool cancel_dialog = false;
    // When `station` and `port` are null, the dialog reports that nothing was chosen.
    std::shared_ptr<Tstation> station;
    std::shared_ptr<Tcomport> port;
    // Called on every refresh of the connection panel with the controller's states.
    std::function<void()> on_refresh;

    // The start-up hooks, in call order.
    std::vector<std::string> startup_calls;

    int dialogs = 0;
    // Holds one entry per set_busy() call, in call order, so back() is the latest state.
    std::vector<bool> busy;
    std::map<std::string, std::string> settings;
    std::vector<std::string> result_files;
    std::vector<std::string> display_options;
    std::vector<std::string> gsm_lines;
    bool health_shown = false;
    bool health_valid_battery = false;
    int refreshes = 0;
    int pending_ticks = 0;
    int pending_hides = 0;
    Tcolumn_set columns;

    // Every call is counted, including cancelled ones. Returning false is the cancel, and the out
    // parameters are left untouched in that case.
    bool choose_station(std::shared_ptr<Tstation>& s, std::shared_ptr<Tcomport>& p) override {
        ++dialogs;
        if (cancel_dialog) return false;
        s = station;
        p = port;
        return true;
    }
    // Button states go into startup_calls as well, so their names appear among the start-up hooks.
    void set_button_state(std::string_view state) override { startup_calls.emplace_back(state); }
    void fill_lists() override { startup_calls.emplace_back("fill_lists"); }
    void apply_layout() override { startup_calls.emplace_back("apply_layout"); }
    void refresh_connection_panel() override {
        ++refreshes;
        if (on_refresh) on_refresh();
    }
    void set_busy(bool on) override { busy.push_back(on); }
    void show_setting(std::string_view name, std::string_view text) override {
        settings[std::string(name)] = std::string(text);
    }
    void show_health(const Tflash_parser_data* row) override {
        health_shown = row != nullptr;
        // A null row counts as not shown and not valid.
        health_valid_battery = row && row->channel(160 - 128).valid;
    }
    void set_display_option(std::string_view name, std::string_view value) override {
        display_options.push_back(std::string(name) + "=" + std::string(value));
    }
    void show_result_file(std::string_view path, Tcolumn_set*) override {
        result_files.emplace_back(path);
    }
    Tcolumn_set* column_set() override { return &columns; }
    void pending_tick() override { ++pending_ticks; }
    void pending_hide() override { ++pending_hides; }
    void gsm_dump(const std::uint8_t* bytes, std::size_t length) override {
        // The bytes are stored with their length, so carriage returns, line feeds and null bytes
        // are kept.
        gsm_lines.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
};
