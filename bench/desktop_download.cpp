// desktop_download HOST:PORT: the desktop program (offscreen, its windows, log view and progress
// window as the operator has them) connects to a station over loopback TCP through the station
// dialog, downloads the whole flash with "Download All" and decodes it; prints the bytes of the
// result file, the time from the connect to the end of the download and the rate over it, as
// lumenoctl's download takes them. bench/desktop_download.sh runs it beside lumenoctl against one
// station.
#include "application/application.h"
#include "framework/event_loop.h"
#include "ui/desktop_ui.h"
#include "ui/download_select_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_event_host.h"
#include "ui/station_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Runs action on the next modal dialog that opens.
void on_next_dialog(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

void press(QWidget* w, Qt::Key key) {
    QTest::keyClick(w, key);
}

bool wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_download HOST:PORT\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string endpoint = argv[1];
    QApplication qt(argc, argv);
    // The settings the windows remember stay in the working folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ".");
    std::ofstream("setup.xml") << "<SETUP><PATH_DATA_BIN path=\"data\"/><PATH_DATA_XML "
                                  "path=\"data\"/><COMPORTS><COMPORT type=\"lan\" port=\""
                               << endpoint << "\"/></COMPORTS><STATIONS><STATION id=\"1\"/>"
                               << "</STATIONS></SETUP>\n";
    Tevent_loop loop;
    Tapplication app;
    int result = 1;
    {
        Tdesktop_ui ui(app, Tbuild_switches{false, false, false, false});
        ui.attach();
        app.master.set_option("download_protocol", "fast_btp"); // as lumeno sets it
        Tqt_event_host host(loop);
        loop.set_startup_handler([&] { app.on_startup(); });
        ui.main->show();
        wait_for([&] { return ui.station_dialog->bt_load->isEnabled(); }, 5000);
        ui.station_dialog->load_file("setup.xml");

        QElapsedTimer clock;
        clock.start();
        on_next_dialog([](QWidget* dialog) {
            press(dialog, Qt::Key_1);
            press(dialog, Qt::Key_A);
            press(dialog, Qt::Key_Return);
        });
        ui.main->action("Connect1")->trigger();
        const bool connected = wait_for(
            [&] {
                return app.master.connection_state() == Tmaster::CONNECTED &&
                       !app.master.operation_running();
            },
            10000);
        const unsigned ended = app.master.operations_ended();
        on_next_dialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("bt_all")->click(); });
        ui.main->action("Downloadall1")->trigger();
        const bool done =
            connected && wait_for([&] { return app.master.operations_ended() != ended; }, 600000);
        const double seconds = clock.elapsed() / 1000.0;
        std::error_code error;
        const double size =
            static_cast<double>(std::filesystem::file_size(app.master.last_download_file(), error));
        if (done && app.master.last_result() == STEP_SUCCESS && !error) {
            std::printf("desktop: %.0f bytes in %.3f s: %.1f B/s\n", size, seconds, size / seconds);
            result = 0;
        } else {
            std::fprintf(stderr, "desktop_download: failed: %s\n",
                         app.master.last_failure().c_str());
        }
        if (!app.master.start_disconnect())
            wait_for([&] { return !app.master.operation_running(); }, 5000);
        ui.detach();
    }
    return result;
}
