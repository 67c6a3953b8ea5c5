// The desktop program inside the test process against the simulated station, offscreen: the
// windows, the controller and the event loop as lumeno builds them, driven by the operator's keys
// and clicks, with the log captured.
#pragma once

#include "application/application.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"
#include "ui/qt_event_host.h"
#include "ui/station_dialog.h"

#include "station_thread.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr Tbuild_switches STATION_LAYOUT{false, false, false, false};

// Runs action on the next modal dialog that opens (polled while the caller waits).
inline void on_next_dialog(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

inline void save_screenshot(QWidget* w, const std::string& name) {
    std::filesystem::create_directories(LUMENO_SCREENSHOTS);
    w->grab().save(QString::fromStdString(std::string(LUMENO_SCREENSHOTS) + "/" + name + ".png"));
}

struct Gui : ::testing::Test {
    Ttemp_folder dir{"gui"};
    std::unique_ptr<Tevent_loop> loop;
    std::unique_ptr<Tapplication> app;
    std::unique_ptr<Tdesktop_ui> ui;
    std::unique_ptr<Tqt_event_host> host;
    Tstation_thread station;
    Ttest_log_capture log;

    Gui() {
        // What the program remembers between runs stays in this test's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(dir.string()));
    }
    ~Gui() override {
        if (app && app->master.connection_state() != Tmaster::DISCONNECTED) {
            app->master.abort();
            // Best effort: a test that failed may leave the controller in any state.
            (void)QTest::qWaitFor([&] { return !app->master.command_running(); }, 5000);
            if (!app->master.start_disconnect())
                (void)QTest::qWaitFor(
                    [&] { return app->master.connection_state() == Tmaster::DISCONNECTED; }, 5000);
        }
        if (ui) ui->detach();
        host.reset();
        ui.reset();
        app.reset();
        loop.reset();
        station.stop();
    }

    void make(const Tbuild_switches& switches = STATION_LAYOUT,
              Tserial_enum ports = Tserial_enum()) {
        loop = std::make_unique<Tevent_loop>();
        app = std::make_unique<Tapplication>(std::move(ports));
        ui = std::make_unique<Tdesktop_ui>(*app, switches);
        ui->attach();
        host = std::make_unique<Tqt_event_host>(*loop);
        app->master.set_option("download_protocol", "fast_btp"); // as lumeno sets it
        ui->station_dialog->show_error = [this](const QString& text) {
            log_printf("dialog error: %s", text.toUtf8().constData());
        };
        app->master.status_log_path = dir.string();
        loop->set_startup_handler([this] { app->on_startup(); });
        ui->main->show();
        ui->main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ui->main.get()));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return ui->main->PageControl1->count() > 0 && started(); }, 2000));
    }
    bool started() { return ui->station_dialog->bt_load->isEnabled(); }

    bool logged(const std::string& text) {
        ui->main->flush_log();
        return log.contains(text);
    }

    std::string write_setup(const std::string& port_line) {
        const std::filesystem::path path = dir / "setup.xml";
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<SETUP>\n"
                            << "  <PATH_DATA_BIN path=\"" << (dir / "bin").string() << "\"/>\n"
                            << "  <PATH_DATA_XML path=\"" << (dir / "xml").string() << "\"/>\n"
                            << "  <PATH_STATUS_LOG path=\"" << dir.string() << "\"/>\n"
                            << "  <COMPORTS>\n    " << port_line << "\n  </COMPORTS>\n"
                            << "  <STATIONS>\n"
                            << "    <STATION id=\"4711\" pin=\"2468\" description=\"Demo\"/>\n"
                            << "  </STATIONS>\n</SETUP>\n";
        return path.string();
    }

    void start_station(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--station-id",    "4711", "--pin",  "2468",
                                      "--flash-records", "6",    "--seed", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_TRUE(station.start_tcp(args, error)) << error;
    }

    // The window connected to a simulated station on the LAN, as an operator would do it.
    void connect_to_station() {
        ASSERT_NO_FATAL_FAILURE(start_station());
        make();
        ui->station_dialog->load_file(QString::fromStdString(write_setup(
            "<COMPORT type=\"lan\" port=\"" + station.endpoint() + "\" description=\"sim\"/>")));
        ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    }

    // F5, then in the station dialog: 1 (the station), A (its port), Enter.
    void connect_with_keys() {
        on_next_dialog([](QWidget* dialog) {
            QTest::keyClick(dialog, Qt::Key_1);
            QTest::keyClick(dialog, Qt::Key_A);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        key(Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return app->master.connection_state() == Tmaster::CONNECTED &&
                       !app->master.operation_running();
            },
            20000));
    }

    // Runs trigger and waits for the end of the operation it started; the terminal step.
    int run(const std::function<void()>& trigger) {
        const unsigned before = app->master.operations_ended();
        trigger();
        if (!QTest::qWaitFor([&] { return app->master.operations_ended() != before; }, 30000))
            return -1;
        return app->master.last_result();
    }
    // Makes window the active one. A dialog of the window that was closed may still count as
    // active for it (qWaitForWindowActive says yes) while its shortcuts go to the dialog: wait for
    // the application's own view.
    static void activate(QWidget* window) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000));
    }
    // A shortcut of the main window, as the operator types it.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        activate(ui->main.get());
        QTest::keyClick(ui->main.get(), static_cast<Qt::Key>(k), modifiers);
    }
    void click(const char* name) {
        auto* b = ui->main->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    QString text(const char* name) {
        auto* l = ui->main->findChild<QLabel*>(name);
        return l ? l->text() : QString("<missing %1>").arg(name);
    }
    std::uint32_t var(std::uint8_t n) {
        std::uint32_t v = 0xDEADBEEF;
        station.variable(n, v);
        return v;
    }
    bool control_done(std::uint8_t code) {
        const auto c = station.controls();
        return std::find(c.begin(), c.end(), code) != c.end();
    }
};
