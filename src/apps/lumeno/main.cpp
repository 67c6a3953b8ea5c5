// lumeno, the operator's desktop program: the life cycle around the Qt host of the
// notification pump.
//   lumeno [--layout station|radio] [SETUP.xml | MEASUREMENT.xml]
#include "application/application.h"
#include "application/build_switches.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "ui/about_dialog.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"
#include "ui/qt_event_host.h"
#include "ui/station_dialog.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QXmlStreamReader>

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

enum class Tfile_kind { setup, measurement, other };

// By the first element: FLASH_CONTENT for a measurement file, SETUP for a setup; only the start
// of the file is read, measurement files can be large.
Tfile_kind file_kind(const QString& path) {
    QFile file(path);
    // A file that cannot be read is taken as the setup asked for: loading it says why it failed.
    if (!file.open(QIODevice::ReadOnly)) return Tfile_kind::setup;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement()) return Tfile_kind::other;
    if (xml.name() == QLatin1String("FLASH_CONTENT")) return Tfile_kind::measurement;
    if (xml.name().compare(QLatin1String("SETUP"), Qt::CaseInsensitive) == 0)
        return Tfile_kind::setup;
    return Tfile_kind::other;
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
        switch (file_kind(setup_file)) {
        case Tfile_kind::measurement:
            measurement_file = std::exchange(setup_file, QString());
            break;
        case Tfile_kind::other:
            QMessageBox::warning(nullptr, "lumeno",
                                 QString("%1 is neither a setup file (SETUP) nor a measurement "
                                         "file (FLASH_CONTENT); it is not loaded.")
                                     .arg(setup_file));
            setup_file.clear();
            break;
        case Tfile_kind::setup:
            break;
        }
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
            app.master.set_option("download_protocol", "fast_btp"); // the operators' default
            Tqt_event_host host(loop);
            ui.main->after_command = [&host] { host.rearm(); };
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
