// lumeno, the operator's desktop program: the life cycle around the Qt host of the
// notification pump.
//   lumeno [--layout station|radio] [SETUP.xml | MEASUREMENT.xml]
#include "application/application.h"
#include "application/build_switches.h"
#include "application/start_file.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "station/download_manager.h"
#include "ui/about_dialog.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"
#include "ui/qt_event_host.h"
#include "ui/station_dialog.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: lumeno [--layout radio|station] [SETUP.xml | MEASUREMENT.xml]\n"
               "  SETUP.xml        setup file loaded at start (F5 in the station dialog reloads\n"
               "                   setup.xml of the working directory otherwise)\n"
               "  MEASUREMENT.xml  measurement file shown in the result viewer at start\n"
               "  --layout radio   this build's layout (radio module; the default)\n"
               "  --layout station every page and menu of the station-oriented layout\n",
               out);
}

} // namespace

int main(int argc, char** argv) {
    // The arguments first: --help and usage errors need no display.
    Tbuild_switches switches = BUILD_SWITCHES;
    std::string file_argument;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--layout" && i + 1 < argc) {
            const std::string_view layout = argv[++i];
            if (layout == "station") {
                switches.radio_module_layout = false;
                switches.radio_settings = false;
            } else if (layout != "radio") {
                usage(stderr);
                return 2;
            }
            continue;
        }
        if (arg.starts_with("-")) {
            usage(stderr);
            return 2;
        }
        file_argument = arg;
    }
    QApplication qt(argc, argv);
    QApplication::setApplicationName("lumeno");
    QString setup_file = QString::fromLocal8Bit(file_argument.c_str());
    QString measurement_file;
    if (!setup_file.isEmpty()) {
        std::string why;
        const Tstart_file kind = start_file_kind(setup_file.toLocal8Bit().constData(), why);
        if (kind == Tstart_file::neither) {
            std::fprintf(stderr, "lumeno: %s is neither a setup file nor a measurement file (%s)\n",
                         setup_file.toLocal8Bit().constData(), why.c_str());
            return 2;
        }
        if (kind == Tstart_file::measurement)
            measurement_file = std::exchange(setup_file, QString());
    }

    try {
        // 1. The global objects: the loop, then the setup, the master with its chain, the setup
        //    path and the serial-port enumerator.
        Tevent_loop loop;
        Tapplication app;
        // 2. log.txt.
        app.open_log();
        int status = 0;
        {
            // 3. The windows, in their order.
            Tdesktop_ui ui(app, switches);
            ui.attach();
            app.master.set_download_protocol(
                Tdownload_protocol::fast_btp); // the operators' default
            Tqt_event_host host(loop);
            // The start-up event, delivered once all windows exist.
            loop.set_startup_handler([&] {
                app.on_startup();
                if (!setup_file.isEmpty()) ui.station_dialog->load_file(setup_file);
                if (!measurement_file.isEmpty())
                    ui.show_result_file(measurement_file.toStdString(), ui.column_set());
            });
            ui.splash->start();
            // 4. The message loop until the main window closes.
            status = QApplication::exec();
            // 5-7. The disconnect is processed (the loop is pumped for up to 1000 ms), then
            //      log.txt is closed; the windows are detached first.
            ui.detach();
            app.shutdown(loop, std::chrono::milliseconds(1000));
        }
        // 8. The global objects go in reverse order.
        return status;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "lumeno", QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
