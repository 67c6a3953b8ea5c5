/*
 * Builds and wires every window of the desktop interface and passes the application's display
 * calls on to them. The constructor makes the main window first, then the splash and the dialogs
 * as its children, and links their callbacks to the master and to each other. attach registers
 * this object as the application's UI and the master's displays; detach undoes that in reverse
 * order. Archive reads, imports and history exports run through run_in_background, and their
 * results come back on the main window's thread. Most display methods forward one to one to the
 * window that owns the feature.
 */
#include "ui/desktop_ui.h"

#include "application/application.h"
#include "archive/station_archive.h"
#include "framework/log.h"
#include "ui/about_dialog.h"
#include "ui/ask_dialogs.h"
#include "ui/background_job.h"
#include "ui/download_select_dialog.h"
#include "ui/firmware_dialog.h"
#include "ui/fleet_window.h"
#include "ui/gsm_console.h"
#include "ui/main_window.h"
#include "ui/norvik_viewer.h"
#include "ui/pending_dialog.h"
#include "ui/result_viewer.h"
#include "ui/station_dialog.h"
#include "ui/station_history_dialog.h"
#include "ui/window_placement.h"

#include <QAction>
#include <QDir>

#include <cstdio>
#include <variant>

Tdesktop_ui::Tdesktop_ui(Tapplication& a, const Tbuild_switches& switches) : app(a) {
    // The order of the life cycle; the pressure-logger viewer and the firmware window are
    // made when first opened.
    main = std::make_unique<TFmain>(app, switches);
    // switches is captured by value because the constructor's reference may be gone when the
    // splash timer fires. A true result from start_connect means the connection did not start.
    splash = std::make_unique<TFsplash>([this, switches] {
        main->show();
        if (switches.auto_connect_layout && app.master.start_connect())
            log_printf("ERROR : the connection could not be started");
    });
    // Each dialog gets the main window as parent; this is why the destructor resets them all
    // before main.
    ask_snr = std::make_unique<TFormAskSnr>(main.get());
    ask = std::make_unique<TFormAsk>(main.get());
    gsm_console = std::make_unique<TFgsm_console>(
        [this](const std::string& line) { app.master.send_gsm_line(line.data(), line.size()); },
        main.get());
    about = std::make_unique<TFabout>(main.get());
    download_select = std::make_unique<TFdowload_select>(main.get());
    pending = std::make_unique<TFpending>(main.get());
    station_dialog = std::make_unique<TFselstation>(app, main.get());
    progress = std::make_unique<TFprogress>(main.get());
    viewer = std::make_unique<TFaffiche>(main.get());

    // The console is the main window's tool: its keys work there too (it has none of its own).
    for (QAction* action : main->findChildren<QAction*>())
        if (!action->shortcut().isEmpty()) gsm_console->addAction(action);

    // The main window gets plain pointers; they stay valid as long as this object holds the
    // unique_ptrs.
    main->download_select = download_select.get();
    main->form_ask = ask.get();
    main->form_ask_snr = ask_snr.get();
    main->gsm_console = gsm_console.get();
    main->about = about.get();
    // Both abort buttons end whatever the master is doing.
    pending->on_abort = [this] { app.master.abort(); };
    progress->on_abort = [this] { app.master.abort(); };

    on_show_result_file = [this](const std::string& path, Tcolumn_set* set) {
        viewer->show_result_file(path, set);
    };
    on_display_option = [this](const std::string& name, const std::string& value) {
        viewer->set_display_option(name, value);
    };
    main->open_setup_file = [this](const QString& path) { station_dialog->load_file(path); };
    station_dialog->loaded = [this](const QString& path) { main->remember_setup(path); };
    // Shown and kept on screen before loading, so a slow load already has a visible window.
    main->open_result_file = [this](const QString& path) {
        viewer->show();
        keep_on_screen(*viewer);
        viewer->raise();
        viewer->load_result(path);
    };
    // The pressure-logger viewer is made on first use as a child of the result viewer. It always
    // gets the viewer's current records and zone.
    viewer->set_pressure_logger_handler([this] {
        if (!pressure_viewer) pressure_viewer = std::make_unique<TFnorvik>(viewer.get());
        pressure_viewer->show_viewer(viewer->records(), viewer->zone_offset());
    });
    main->show_station_history = [this] { open_station_history(); };
    main->show_fleet = [this] { open_fleet(); };
    main->show_firmware_window = [this] {
        // Made on first use. Later opens reuse the same window.
        if (!firmware) firmware = std::make_unique<TFormrfu>(app.master, main.get());
        firmware->show();
        firmware->raise();
    };
}

namespace {

// The stations of the archive, or why there are none.
using Tstation_list = std::variant<std::vector<Tstation_summary>, std::string>;

// "" when the station's range is written to path as a measurement file, else why not.
std::string export_history(const std::string& location, std::uint32_t station,
                           const Ttime_range& range, const std::string& path) {
    // "wb" truncates the file. Opening it first reports an unwritable path before the archive is
    // touched.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return "cannot write " + path;
    std::string why;
    try {
        Tstation_archive archive(location);
        archive.export_measures(station, range, out);
    } catch (const Tarchive_error& error) {
        why = error.what();
    }
    // A close error is reported only when the export gave none, so the first error wins.
    if (std::fclose(out) != 0 && why.empty()) why = "cannot write " + path;
    return why;
}

} // namespace

// A decoded download or health acquisition also goes into the setup's archive, on a pool
// thread; the file stays either way.
void Tdesktop_ui::archive_in_background(const std::string& file) {
    // Read on the window's thread and copied into the job, so the pool thread touches only its own
    // copies. An empty location or file name does nothing.
    const std::string location = app.setup.archive_location();
    if (location.empty() || file.empty()) return;
    run_in_background(
        main.get(),
        [location, file]() -> std::string {
            try {
                Tstation_archive archive(location);
                // An empty string means success; otherwise the archive's error text is returned.
                archive.import_file(file);
                return {};
            } catch (const Tarchive_error& error) {
                return error.what();
            }
        },
        [file](const std::string& why) {
            // Runs on the main window's thread, after the import has finished.
            if (why.empty())
                log_printf("INFO  : %s archived", file.c_str());
            else
                log_printf("ERROR : saved to %s but not archived: %s", file.c_str(), why.c_str());
        });
}

// The archive is read and exported on a pool thread; the dialog and the viewer stay here.
void Tdesktop_ui::open_station_history() {
    const std::string location = app.setup.archive_location();
    if (location.empty()) {
        log_printf("NOTE  : no station archive: the setup names no ARCHIVE and no PATH_DATA_XML");
        return;
    }
    run_in_background(
        main.get(),
        [location]() -> Tstation_list {
            try {
                Tstation_archive archive(location);
                return archive.stations();
            } catch (const Tarchive_error& error) {
                return std::string(error.what());
            }
        },
        [this, location](const Tstation_list& list) {
            if (const auto* why = std::get_if<std::string>(&list)) {
                log_printf("ERROR : station archive: %s", why->c_str());
                return;
            }
            // The history dialog is made after the first successful read. An empty choice, such as
            // a cancel, does nothing more.
            if (!history) history = std::make_unique<TFstation_history>(main.get());
            const auto choice = history->choose(std::get<0>(list));
            if (choice) show_history(location, choice->first, choice->second);
        });
}

void Tdesktop_ui::show_history(const std::string& location, std::uint32_t station,
                               const Ttime_range& range) {
    // %1 becomes the station number, so station 42 always gets the same temporary file, and a new
    // export overwrites it.
    const std::string path =
        QDir::temp().filePath(QString("lumeno_history_%1.xml").arg(station)).toStdString();
    run_in_background(
        main.get(),
        [location, station, range, path] { return export_history(location, station, range, path); },
        [this, path](const std::string& why) {
            if (!why.empty()) {
                log_printf("ERROR : station history: %s", why.c_str());
                return;
            }
            // Opens the file through the main window's handler, which is the same as opening a
            // result file by hand.
            main->open_result_file(QString::fromStdString(path));
        });
}

void Tdesktop_ui::open_fleet() {
    // Made once; its callbacks are set only at creation.
    if (!fleet) {
        fleet = std::make_unique<TFfleet>(main.get());
        fleet->open_station = [this](std::uint32_t station) {
            // The connection starts as from Connection > Connect, its dialog on this station.
            station_dialog->choose_next = station;
            if (app.master.start_connect()) {
                station_dialog->choose_next.reset();
                log_printf("NOTE  : disconnect first to open station %u", station);
            }
        };
        fleet->open_history = [this](std::uint32_t station) {
            // A default-constructed range is passed.
            show_history(app.setup.archive_location(), station, {});
        };
    }
    // The station list is rebuilt from the setup on every open, so setup changes show up.
    std::vector<Tfleet_station> stations;
    for (const auto& s : app.setup.stations())
        stations.push_back({s->id, s->description});
    fleet->show_archive(app.setup.archive_location(), std::move(stations));
    fleet->show();
    keep_on_screen(*fleet);
    fleet->raise();
}

Tdesktop_ui::~Tdesktop_ui() {
    // Detach first, so the application, the master and the log stop calling into windows that are
    // about to be destroyed.
    detach();
    // Dialogs are children of the main window: they go before it.
    firmware.reset();
    fleet.reset();
    history.reset();
    pressure_viewer.reset();
    viewer.reset();
    progress.reset();
    station_dialog.reset();
    pending.reset();
    download_select.reset();
    about.reset();
    gsm_console.reset();
    ask.reset();
    ask_snr.reset();
    splash.reset();
    // Last, after all its children are gone.
    main.reset();
}

void Tdesktop_ui::attach() {
    // The flag makes a repeated attach or detach do nothing.
    if (attached) return;
    attached = true;
    log_attach_view(main.get());
    app.set_ui(this);
    app.master.set_displays(this, this);
}

void Tdesktop_ui::detach() {
    if (!attached) return;
    attached = false;
    app.master.set_displays(nullptr, nullptr);
    app.set_ui(nullptr);
    log_attach_view(nullptr);
    // Writes out what the main window still holds, after the log has let go of it.
    if (main) main->flush_log();
}

bool Tdesktop_ui::choose_station(std::shared_ptr<Tstation>& station,
                                 std::shared_ptr<Tcomport>& port) {
    return station_dialog->choose_station(station, port);
}
void Tdesktop_ui::set_button_state(std::string_view state) {
    station_dialog->set_button_state(state);
}
void Tdesktop_ui::fill_lists() {
    station_dialog->fill_lists();
}
void Tdesktop_ui::show_station_id() {
    main->show_station_id();
}
void Tdesktop_ui::refresh_connection_panel() {
    main->refresh_connection_panel();
}
void Tdesktop_ui::set_busy(bool on) {
    main->set_busy(on);
}
void Tdesktop_ui::show_failure(const Tfailure& failure) {
    main->show_failure(failure);
}
void Tdesktop_ui::set_status_live(bool on) {
    main->set_status_live(on);
}
void Tdesktop_ui::show_setting(std::string_view name, std::string_view text) {
    main->show_setting(name, text);
}
void Tdesktop_ui::show_health(const Tflash_parser_data* row) {
    main->show_health(row);
}
void Tdesktop_ui::apply_layout() {
    main->apply_layout();
}
void Tdesktop_ui::set_display_option(std::string_view name, std::string_view value) {
    // The option is dropped when no handler is set.
    if (on_display_option) on_display_option(std::string(name), std::string(value));
}
Tcolumn_set* Tdesktop_ui::column_set() {
    return viewer->column_set();
}
void Tdesktop_ui::show_result_file(std::string_view path, Tcolumn_set* set) {
    // The import runs on a pool thread while the file is being shown.
    archive_in_background(std::string(path));
    if (on_show_result_file)
        on_show_result_file(std::string(path), set);
    else
        log_printf("NOTE  : measurement file %s", std::string(path).c_str());
}
void Tdesktop_ui::show_result_failure(std::string_view reason) {
    // string_view need not end in a null, so the length is passed.
    viewer->show_result_failure(
        QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())));
}
void Tdesktop_ui::pending_tick() {
    pending->pending_tick();
}
void Tdesktop_ui::pending_hide() {
    pending->pending_hide();
}
void Tdesktop_ui::gsm_dump(const std::uint8_t* bytes, std::size_t length) {
    gsm_console->gsm_dump(bytes, length);
}
void Tdesktop_ui::pending_show(std::string_view text) {
    // The dialog gets a pointer to this view, which lives only for the call.
    pending->pending_show(&text);
}
void Tdesktop_ui::progress_hide() {
    progress->progress_hide();
}
void Tdesktop_ui::progress_show(std::string_view text) {
    progress->progress_show(&text);
}
void Tdesktop_ui::progress_set(int percent) {
    progress->progress_set(percent);
}
void Tdesktop_ui::progress_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left) {
    // Passed on unchanged to the progress dialog.
    progress->progress_rate(bytes_per_second, seconds_left);
}
