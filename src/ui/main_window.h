// The operator's main window TFmain: status, health, connection and access display,
// the log, and every operator command as a QAction (menu entry, shortcut and button share one
// action) or a button that calls one start operation of the master controller.
#pragma once

#include "application/build_switches.h"
#include "framework/log.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

class QAction;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;
class Tapplication;
class Tflash_parser_data;
class TFdowload_select;
class TFormAsk;
class TFormAskSnr;
class TFgsm_console;
class TFabout;

struct Tfailure;

class TFmain : public QMainWindow, public Tlog_view {
    Q_OBJECT
public:
    TFmain(Tapplication& app, const Tbuild_switches& switches = BUILD_SWITCHES,
           QWidget* parent = nullptr);
    ~TFmain() override;

    // The other windows it opens (created after it).
    TFdowload_select* download_select = nullptr;
    TFormAsk* form_ask = nullptr;
    TFormAskSnr* form_ask_snr = nullptr;
    TFgsm_console* gsm_console = nullptr;
    TFabout* about = nullptr;
    // Menu "RFU": shows the firmware update window.
    std::function<void()> show_firmware_window;
    // Menu "View measurement file...": shows the chosen file in the result viewer.
    std::function<void(const QString& path)> open_result_file;
    // File > Station history...: a station and range of the archive into the result viewer.
    std::function<void()> show_station_history;
    std::function<void()> show_fleet;
    // "Clear Flash" confirmation; a warning box unless replaced (tests).
    std::function<bool(const QString&)> confirm;
    // Menu "Recent setups": loads the chosen setup file into the station dialog.
    std::function<void(const QString& path)> open_setup_file;
    // A setup file loaded: first in "Recent setups" from now on (kept between runs).
    void remember_setup(const QString& path);

    // Hooks of the controller.
    void refresh_connection_panel();
    void set_status_live(bool on);
    void show_station_id();
    void show_health(const Tflash_parser_data* row);
    void show_setting(std::string_view name, std::string_view text);
    void set_busy(bool on);
    // The reason an operation failed, in the status bar until the next one starts (the advice
    // as its tool tip).
    void show_failure(const Tfailure& failure);
    void apply_layout();

    // Tlog_view: lines are appended in batches (see flush_log).
    void append_line(std::string_view line) override;
    void log_line(std::string_view line) { append_line(line); }
    // Appends the waiting lines now.
    void flush_log();
    static constexpr int LOG_BLOCK_LIMIT = 200000;
    static constexpr int LOG_BATCH_LINES = 2000;

    // The timers' work, callable by tests.
    void one_second_tick();
    void half_second_tick();
    void redraw_status();

    bool live_status() const { return live; }
    bool blink_flag() const { return blink; }
    std::int32_t zone() const { return pc_zone; }
    QAction* action(const char* name) const;
    QWidget* page(const char* name) const;
    // Selects the page when it is present.
    bool show_page(const char* name);

    QTabWidget* PageControl1 = nullptr;
    QPlainTextEdit* memo_log = nullptr;
    QLabel* status_text = nullptr;
    QLabel* line_label = nullptr;
    bool log_follows = true; // the log view shows its last line

protected:
    void closeEvent(QCloseEvent* event) override;
    // Keeps the window's Ctrl shortcuts working while a text field has the focus (a line edit
    // claims Ctrl+B, D, H, P for itself on this platform).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menus();
    void build_pages();
    QWidget* build_status_page();
    QWidget* build_sys_config_page();
    QWidget* build_acq_page();
    QWidget* build_health_page();
    QWidget* build_com_config_page();
    QWidget* build_com_port_page();
    QWidget* build_wvd_page();
    QWidget* build_connection_panel();
    void connect_commands();
    void draw_connection();
    void draw_line();
    void fill_recent_setups();
    // The abort button and menu item: enabled while anything runs.
    void enable_abort(bool running);
    void draw_access();
    void apply_blink();
    void fill_zone_combo(QComboBox* combo);
    // Year, month, day, hour, minutes, seconds fields and their zone combo.
    struct Tdate_fields {
        std::array<QLineEdit*, 6> parts{};
        QComboBox* zone = nullptr;
    };
    QWidget* date_row(QWidget* parent, const QString& prefix, const QString& zone_name,
                      Tdate_fields& fields);
    static std::uint32_t time_from_fields(const Tdate_fields& fields);
    QPushButton* add_button(QWidget* parent, const char* name, const char* text);
    struct Tgrid_button {
        const char* name;
        const char* text;
        int row, column;
    };
    void add_buttons(QGridLayout* grid, std::initializer_list<Tgrid_button> list);
    // Runs a start operation (true: refused, which the status bar says).
    // connect: the action opens a line (its refusal says why differently).
    void command(const char* line, const std::function<bool()>& action, bool connect = false);

    // Command handlers.
    void on_get_status();
    void on_get_health();
    void on_download();
    void on_ask_variable(const char* prompt, const char* line, std::uint8_t variable);
    void on_verbose();
    void on_snr();
    void on_set_gsm_next();
    void on_set_acq_next();
    void on_update_outputs();
    void on_clear_flash();
    void on_read_com();
    void on_write_com();
    void on_com_connect();
    void on_wvd_read();
    void on_wvd_write();

    Tapplication& app;
    Tbuild_switches switches;
    std::map<std::string, QAction*> actions;
    std::map<std::string, QWidget*> pages;
    std::map<std::string, QMenu*> menus;
    std::map<std::string, QPushButton*> buttons;

    // A value with its caption and unit (null when the row has none), hidden together.
    struct Trow {
        QLabel* caption = nullptr;
        QLabel* value = nullptr;
        QLabel* unit = nullptr;
        void hide() const;
    };
    static Trow add_row(QGridLayout* grid, int row, const char* name, const char* text,
                        const char* unit = nullptr);

    // The controls the window fills or reads after building them; each keeps its described
    // objectName.
    // Status page.
    Trow time_read, time_estimated, station_id, acq_interval0, acq_next, acq_interval1, acq_counter,
        gsm_interval, gsm_next, gsm_duration, gsm_next_off, gsm_counter, flash,
        next_download_address;
    QLabel* acq_enabled = nullptr;
    QLabel* acq_mode = nullptr;
    QLabel* gsm_enabled = nullptr;
    QGroupBox* gsm_box = nullptr;
    QGroupBox* flash_box = nullptr;
    QProgressBar* flash_gauge = nullptr;
    // System configuration and acquisition pages.
    QLabel* pc_time = nullptr;
    Tdate_fields gsm_next_fields, acq_next_fields;
    std::array<QListWidget*, 8> output_lists{};
    // Health page: the value label of each field, by objectName.
    std::map<std::string, QLabel*> health_values;
    // COM configuration page: the field of each GSM setting (the order of COM_FIELDS).
    std::array<QLineEdit*, 8> com_fields{};
    // Com port and radio pages.
    QListWidget* com_list = nullptr;
    QLabel* com_colour = nullptr;
    QLineEdit* wvd_interval = nullptr;
    QLineEdit* wvd_snr = nullptr;
    QComboBox* wvd_duration = nullptr;
    // Communication panel.
    QGroupBox* panel = nullptr;
    QLabel* com_station_id = nullptr;
    QLabel* com_port = nullptr;
    QLabel* com_mode = nullptr;
    QLabel* com_status = nullptr;
    QLabel* authentication = nullptr;
    QTimer second_timer;
    QTimer blink_timer;
    QTimer log_timer;
    QStringList waiting_lines;
    bool live = false;
    bool blink = true;
    std::uint8_t drawn_connection = 0xFF;
    std::uint8_t drawn_access = 0xFF;
    std::int32_t pc_zone = 0;
};
