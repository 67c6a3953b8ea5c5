// What the master controller asks of the user interface. The desktop windows implement it, and
// lumenoctl implements it for the console; the master owns none of it and only calls it. Every
// hook has a harmless default so that a controller without a user interface (tests) runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct Tstation;
struct Tcomport;
struct Tfailure;
class Tflash_parser_data;
class Tcolumn_set;

class Tui_hooks {
public:
    virtual ~Tui_hooks() = default;

    // Station selection dialog (modal). False when cancelled; on true station may be null
    // (no station chosen) and port may be null (no port chosen).
    virtual bool choose_station(std::shared_ptr<Tstation>& station,
                                std::shared_ptr<Tcomport>& port) {
        station.reset();
        port.reset();
        return false;
    }
    virtual void set_button_state(std::string_view state) { (void)state; }
    virtual void fill_lists() {}

    // Main window.
    virtual void show_station_id() {}
    virtual void refresh_connection_panel() {}
    virtual void set_busy(bool on) { (void)on; }
    // An operation ended in error: why, and what the operator can do (after set_busy(false)).
    virtual void show_failure(const Tfailure& failure) { (void)failure; }
    virtual void set_status_live(bool on) { (void)on; }
    // A value read back from the station; numbers come as decimal text. Secrets (PIN_CODE,
    // APN_PASSWORD) arrive here too: show them, never log them.
    virtual void show_setting(std::string_view name, std::string_view text) {
        (void)name, (void)text;
    }
    // Null resets the health display.
    virtual void show_health(const Tflash_parser_data* row) { (void)row; }
    virtual void apply_layout() {}

    // Result viewer. The column set is process-wide and lives in the user interface; null when
    // there is no viewer.
    virtual void set_display_option(std::string_view name, std::string_view value) {
        (void)name, (void)value;
    }
    virtual void show_result_file(std::string_view path, Tcolumn_set* columns) {
        (void)path, (void)columns;
    }
    virtual Tcolumn_set* column_set() { return nullptr; }
    // The downloaded data could not be decoded: nothing new to show, and why.
    virtual void show_result_failure(std::string_view reason) { (void)reason; }

    // Pending window.
    virtual void pending_tick() {}
    virtual void pending_hide() {}

    // GSM console: a modem reply (the BASICIO payload after its 'B').
    virtual void gsm_dump(const std::uint8_t* bytes, std::size_t length) {
        (void)bytes, (void)length;
    }
};
