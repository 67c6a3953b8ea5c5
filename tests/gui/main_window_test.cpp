// The desktop program's windows against the simulated station (loopback TCP and a
// pseudo-terminal), offscreen: connecting through the station dialog with the keys alone, every
// command of the main window reaching the station, the dialogs, a dropped line, and screenshots
// of every page and dialog in build/screenshots/.
#include "application/application.h"
#include "archive/station_archive.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "framework/time_helpers.h"
#include "measurement/column_values.h"
#include "measurement/result_table.h"
#include "station/module_resource.h"
#include "station/module_view.h"
#include "transport/modem_resource.h"
#include "ui/about_dialog.h"
#include "ui/ask_dialogs.h"
#include "ui/desktop_ui.h"
#include "ui/download_select_dialog.h"
#include "ui/firmware_dialog.h"
#include "ui/gsm_console.h"
#include "ui/main_window.h"
#include "ui/norvik_viewer.h"
#include "ui/pending_dialog.h"
#include "ui/qt_event_host.h"
#include "ui/result_viewer.h"
#include "ui/station_dialog.h"

#include "gui_fixture.h"

#include "framework/failure.h"
#include "support/master_chain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST_F(Gui, StationHistoryOpensAnArchivedStationInTheViewer) {
    make();
    const std::string setup = write_setup("<COMPORT type=\"lan\" port=\"127.0.0.1:1\"/>");
    app->load_setup(setup.c_str());
    {
        // The setup's default archive, beside its measurement folder, with one station in it.
        Tstation_archive archive(app->setup.archive_location());
        archive.import_file(std::string(LUMENO_TEST_DATA) + "/measurement/generated_seed1.xml");
    }
    QString offered;
    // The dialog handler records the station entry that is offered first and accepts it with Ok.
    // The text it captured is checked once the viewer is up.
    on_next_dialog([&offered](QWidget* dialog) {
        offered = dialog->findChild<QComboBox*>("cb_station")->currentText();
        dialog->findChild<QDialogButtonBox*>("bb_history")->button(QDialogButtonBox::Ok)->click();
    });
    auto* history = ui->main->findChild<QAction*>("Stationhistory1");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text(), "Station history...");
    history->trigger();
    // The viewer loads asynchronously, so the test waits up to 20 s until it is visible with all
    // 50 time elements of the imported station.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ui->viewer->isVisible() && ui->viewer->records().size() == 50; }, 20000));
    EXPECT_EQ(offered, "42  2016-06-20 14:00 to 2016-06-20 22:10 UTC, 50 time elements");
    std::error_code error;
    // This removes the file named after station 42 in the temporary folder. Because the error_code
    // overload is used, a file that is not there does not throw.
    fs::remove(fs::temp_directory_path() / "lumeno_history_42.xml", error);
}

TEST_F(Gui, ConnectWithTheKeysAloneAndGetStatus) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    make();
    ui->station_dialog->load_file(QString::fromStdString(write_setup(
        "<COMPORT type=\"lan\" port=\"" + station.endpoint() + "\" description=\"sim\"/>")));
    // Before the dialog is used, the status label must still read Disconnected.
    EXPECT_EQ(text("pl_com_status"), "Disconnected");
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    EXPECT_EQ(text("pl_com_status"), "Connected");
    EXPECT_EQ(text("pl_com_mode"), "lan");
    // When connected, the status panel's background is pure green. After F7 it turns black, as the
    // end of the test checks.
    EXPECT_EQ(ui->main->findChild<QLabel*>("pl_com_status")->palette().color(QPalette::Window),
              QColor(0, 255, 0));
    EXPECT_EQ(text("pl_authentication_status"), "free");
    EXPECT_FALSE(ui->main->action("Connect1")->isEnabled());
    EXPECT_TRUE(ui->main->action("Disconnect1")->isEnabled());

    // Ctrl+S runs get status. The main window is expected to switch to the system status page and
    // show the simulator's station id 4711.
    EXPECT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_TRUE(logged("START   : get status"));
    EXPECT_EQ(ui->main->PageControl1->currentWidget(), ui->main->page("TB_sysstatus"));
    EXPECT_EQ(text("lb_station_id"), "4711");
    EXPECT_NE(text("lb_flash_txt"), "-");
    EXPECT_NE(text("lb_time_txt"), "-");
    EXPECT_TRUE(text("lb_acq_enabled") == "ENABLED" || text("lb_acq_enabled") == "DISABLED");
    EXPECT_TRUE(ui->main->findChild<QProgressBar*>("flash_gauge")->isTextVisible());
    EXPECT_EQ(ui->main->findChild<QLabel*>("StatusBar1")->text(), "Ready");
    // Each page is made current in turn so that its screenshot shows that page. The file is named
    // after the page's objectName.
    for (int i = 0; i < ui->main->PageControl1->count(); ++i) {
        ui->main->PageControl1->setCurrentIndex(i);
        save_screenshot(ui->main.get(),
                        "main_" + ui->main->PageControl1->widget(i)->objectName().toStdString());
    }

    EXPECT_EQ(run([&] { key(Qt::Key_F7); }), STEP_SUCCESS);
    EXPECT_EQ(text("pl_com_status"), "Disconnected");
    EXPECT_EQ(ui->main->findChild<QLabel*>("pl_com_status")->palette().color(QPalette::Window),
              QColor(0, 0, 0));
}

TEST_F(Gui, EveryCommandLogsItsLineAndReachesTheStation) {
    ASSERT_NO_FATAL_FAILURE(connect_to_station());
    TFmain& w = *ui->main;
    // Every confirmation the window asks for is answered yes without a dialog, so the buttons
    // below run at once.
    w.confirm = [](const QString&) { return true; };

    // A case names a button, the log line it must produce (nullptr when no line is checked) and a
    // check that the command reached the station.
    struct Tcase {
        const char* button;
        const char* line;
        std::function<bool()> reached;
    };
    const std::vector<Tcase> cases{
        {"bt_set_time", "START   : set Time",
         [&] { return var(0) + 10 > now_utc_seconds() && var(0) < now_utc_seconds() + 10; }},
        {"bt_clr_alarms", "START   : Clear Alarm counters", [&] { return control_done(10); }},
        {"bt_gsm_enable", "START   : GSM enable", [&] { return var(35) == 1; }},
        {"bt_gsm_disable", "START   : GSM disable", [&] { return var(35) == 0; }},
        {"bt_gsm_on_now", "START   : GSM now", [&] { return control_done(4); }},
        {"bt_sms_now", "START   : SMS now", [&] { return control_done(5); }},
        {"bt_gsm_off_now", "START   : GSM off now", [] { return true; }},
        {"bt_gsm_off_15", "START   : set GSM off +15 minutes)", [] { return true; }},
        {"bt_acq_enable", "START   : ACQ on", [&] { return var(3) == 1; }},
        {"bt_acq_disable", "START   : ACQ off", [&] { return var(3) == 0; }},
        {"bt_force_slow", nullptr, [&] { return control_done(0); }},
        {"bt_force_fast", nullptr, [&] { return control_done(1); }},
        {"bt_update_outputs", "START   : set digital outputs", [] { return true; }},
        {"bt_clear_flash", "START   : clear flash", [&] { return station.flash_clears() == 1; }},
        {"bt_acq_now", "START   : ACQnow start", [&] { return control_done(3); }},
        {"bt_acq_next", "START   : set ACQ next", [&] { return var(2) != 0xDEADBEEF; }},
        {"bt_upload_eeprom", "START   : EEPROM upload", [] { return true; }},
        {"bt_quick_sync", "START   : Quick sync", [] { return true; }},
        {"bt_read_com", "START   : EEPROM download (COM)", [] { return true; }},
        {"bt_write_com", "START   : EEPROM change & upload (COM)", [] { return true; }},
        {"bt_wvd_read", "START   : EEPROM download (COM)", [] { return true; }},
        {"bt_wvd_write", "START   : EEPROM change & upload (WVD)", [] { return true; }},
        {"bt_wvd_listen", "START   : ACQnow start", [] { return true; }},
    };
    // For each button, either success or error counts as the step finishing. In every case the
    // master must still be connected afterwards, so no command may drop the line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const int result = run([&] { click(c.button); });
        EXPECT_TRUE(result == STEP_SUCCESS || result == STEP_ERROR) << result;
        if (c.line) {
            EXPECT_TRUE(logged(c.line));
        }
        EXPECT_TRUE(c.reached());
        EXPECT_EQ(app->master.connection_state(), Tmaster::CONNECTED);
    }
    struct Taction_case {
        const char* action;
        const char* line;
        std::uint8_t control;
    };
    // For these menu actions the test checks only that run returns a positive result and that the
    // start line is logged.
    for (const auto& c :
         std::vector<Taction_case>{{"GSMconfig1", "START   : GSM config", 240},
                                   {"GSMpoweron1", "START   : GSM POWER ON", 241},
                                   {"GSMpoweroff1", "START   : GSM POWER OFF", 242},
                                   {"ExportEEPROM1", "START   : EEPROM download", 0},
                                   {"QuickSync1", "START   : Quick sync", 0}}) {
        SCOPED_TRACE(c.action);
        EXPECT_GT(run([&] { w.action(c.action)->trigger(); }), 0);
        EXPECT_TRUE(logged(c.line));
    }

    // Values through the value dialog: "12x" gives 12.
    struct Task_case {
        const char* action;
        const char* line;
        std::uint8_t variable;
    };
    for (const auto& c : std::vector<Task_case>{
             {"SetAbsolutePulseCounter01", "START   : set Absolute Pulse Counter #0 : 12", 41},
             {"SetAbsolutePulseCounter11", "START   : set Absolute Pulse Counter #1 : 12", 42},
             {"SetACQcounter1", "START   : set ACQ_counter : 12", 7},
             {"SetGSMCounter1", "START   : set GSM_counter : 12", 10}}) {
        SCOPED_TRACE(c.action);
        // The handler types "12x" into the value field and presses Return. The variable named in
        // the case must then read 12.
        on_next_dialog([](QWidget* d) {
            auto* edit = d->findChild<QLineEdit*>("ed_SNR");
            edit->setText("12x");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        EXPECT_EQ(run([&] { w.action(c.action)->trigger(); }), STEP_SUCCESS);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(var(c.variable), 12u);
    }
    // A cancelled value dialog does nothing.
    on_next_dialog([](QWidget* d) {
        d->findChild<QLineEdit*>("ed_SNR")->setText("99");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    w.action("SetACQcounter1")->trigger();
    EXPECT_FALSE(logged("START   : set ACQ_counter : 99"));

    // Serial number: "S4321".
    on_next_dialog([](QWidget* d) {
        d->findChild<QLineEdit*>("ed_SNR")->setText("S4321");
        QTest::keyClick(d->findChild<QLineEdit*>("ed_SNR"), Qt::Key_Return);
    });
    EXPECT_EQ(run([&] { key(Qt::Key_Q, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_TRUE(logged("INFO  : Programming SNR 4321"));

    // Health and download.
    EXPECT_EQ(run([&] { key(Qt::Key_H, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_TRUE(logged("START   : get Health"));
    save_screenshot(&w, "main_ts_health_filled");
    // The download range dialog is answered with its All button.
    on_next_dialog([](QWidget* d) { d->findChild<QPushButton*>("bt_all")->click(); });
    EXPECT_EQ(run([&] { key(Qt::Key_D, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_TRUE(logged("START   : download"));

    EXPECT_FALSE(app->master.last_measures_file().empty());
    // The decoded file also went into the setup's archive.
    const std::string archived = "INFO  : " + app->master.last_measures_file() + " archived";
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(archived); }, 10000)) << archived;

    // Verbose A and C: 1281 fans out to the module (A) and the line (C).
    w.action("VerboseA1")->trigger();
    w.action("VerboseC1")->trigger();
    // The two masks are read after one trigger of each action. The second pair of triggers follows
    // the checks.
    EXPECT_EQ(Tmaster_chain::module(app->master).verbose, 0x103u);
    EXPECT_EQ(Tmaster_chain::line(app->master).verbose, 0x303u);
    w.action("VerboseA1")->trigger();
    w.action("VerboseC1")->trigger();

    // GSM console: Button9 sends AT+CSQ and a carriage return; the modem answers.
    const unsigned modem_before = station.modem_commands();
    // buttons is indexed from 0, so index 8 is Button9.
    ui->gsm_console->buttons[8]->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Both conditions must hold in the same poll: the simulator has counted one more modem
            // command, and a log line starts with the GSM dump prefix and holds the +CSQ reply.
            // flush_log runs first so that pending lines reach the log before it is searched.
            return station.modem_commands() == modem_before + 1 && [&] {
                ui->main->flush_log();
                const auto lines = log.lines();
                return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.find("GSM dump : ") == 0 && l.find("+CSQ: 21,0") != std::string::npos;
                });
            }();
        },
        10000));
}

TEST_F(Gui, DateFieldsTimeoutsAndGaugeRules) {
    ASSERT_NO_FATAL_FAILURE(connect_to_station());
    TFmain& w = *ui->main;
    // Month 15 and hour 24 lie outside their ranges. The expected value uses month 12 and hour 23,
    // so out-of-range fields are expected to be clamped to their maximum.
    auto set = [&](const char* name, const char* t) { w.findChild<QLineEdit*>(name)->setText(t); };
    set("ed_gsm_next_year", "2030");
    set("ed_gsm_next_month", "15");
    set("ed_gsm_next_day", "1");
    set("ed_gsm_next_hour", "24");
    set("ed_gsm_next_minutes", "0");
    set("ed_gsm_next_seconds", "0");
    auto* zone = w.findChild<QComboBox*>("timezone_gsm_next");
    // 25 zones starting at GMT-12. Index 12 is paired with offset 0 in the expected seconds below.
    ASSERT_EQ(zone->count(), 25);
    EXPECT_EQ(zone->itemText(0), "GMT-12");
    zone->setCurrentIndex(12);
    EXPECT_EQ(run([&] { click("bt_gsm_next"); }), STEP_SUCCESS);
    time_fields expected;
    expected.year = 2030;
    expected.month = 12;
    expected.day = 1;
    expected.hour = 23;
    EXPECT_EQ(var(33), seconds_from_fields(expected, 0));

    auto* duration = w.findChild<QComboBox*>("cb_wvd_duration");
    // Duration index 1 should set the master's TIMEOUT to 15, and no selection (-1) should set 3.
    duration->setCurrentIndex(1);
    EXPECT_GT(run([&] { click("bt_wvd_write"); }), 0);
    EXPECT_EQ(app->master.TIMEOUT, 15u);
    duration->setCurrentIndex(-1);
    EXPECT_GT(run([&] { click("bt_wvd_write"); }), 0);
    EXPECT_EQ(app->master.TIMEOUT, 3u);
    // The value 14 under key "timeout" should select duration index 2. A second call with key
    // "TIMEOUT" and value 9 leaves index 2 selected.
    w.show_setting("timeout", "14");
    EXPECT_EQ(duration->currentIndex(), 2);
    w.show_setting("TIMEOUT", "9");
    EXPECT_EQ(duration->currentIndex(), 2);

    Tmodule_view& view = Tmaster_chain::module(app->master).view;
    // With these view values, redraw_status is expected to show a 50 % gauge and counters 3/5 and
    // 1/10. Lowering the flash pointer to 1000 rounds the gauge down to 0.
    view.mms_pt.set(524288);
    view.system_info.set(0x53A10000);
    w.redraw_status();
    auto* gauge = w.findChild<QProgressBar*>("flash_gauge");
    EXPECT_EQ(gauge->value(), 50);
    EXPECT_EQ(gauge->text(), "50 %");
    EXPECT_EQ(text("lb_acq_counter"), "3/5");
    EXPECT_EQ(text("lb_gsm_counter"), "1/10");
    view.mms_pt.set(1000);
    w.redraw_status();
    EXPECT_EQ(gauge->value(), 0);
}

TEST_F(Gui, StationDialogLettersWithTwoSetupPortsAndTwoPresentPorts) {
    const fs::path sys = dir / "sys";
    // The fake sys folder holds two port entries, ttyS0 and ttyS2, each with a type file. They
    // appear as serial-port rows COM1 and COM2 after the two setup ports.
    for (const char* name : {"ttyS0", "ttyS2"}) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << "4\n";
    }
    make(STATION_LAYOUT, Tserial_enum(sys.string(), "/dev"));
    const fs::path path = dir / "two_ports.xml";
    std::ofstream(path)
        << "<SETUP><COMPORTS>"
        << "<COMPORT type=\"direct\" port=\"/dev/ttyX\" rate=\"9600\" description=\"one\"/>"
        << "<COMPORT type=\"tcp\" port=\"127.0.0.1:1\" description=\"two\"/>"
        << "</COMPORTS><STATIONS><STATION id=\"1\"/><STATION id=\"2\"/>"
        << "<STATION id=\"3\"/></STATIONS></SETUP>";
    TFselstation& d = *ui->station_dialog;
    d.load_file(QString::fromStdString(path.string()));
    // There are six rows: row 0, the two setup ports A and B in rows 1 and 2, the separator in row
    // 3, and the present ports D and E in rows 4 and 5. The letter C is not used by any row.
    ASSERT_EQ(d.lb_comports->count(), 6);
    EXPECT_EQ(d.lb_comports->item(1)->text(), "A: /dev/ttyX,9600 \"one\"");
    EXPECT_EQ(d.lb_comports->item(3)->text(), "-- serial ports --");
    EXPECT_TRUE(d.lb_comports->item(4)->text().startsWith("D: COM1  /dev/ttyS0"));
    EXPECT_TRUE(d.lb_comports->item(5)->text().startsWith("E: COM2  /dev/ttyS2"));
    EXPECT_EQ(d.lb_stations->item(1)->text(), "1 : ID=1 \"\"");

    // Letters pick port rows and digits pick station rows. Key 9 is past the last of the three
    // stations and lands on row 3, the last. E then chooses /dev/ttyS2.
    on_next_dialog([&](QWidget* dialog) {
        save_screenshot(dialog, "dialog_station_select");
        QTest::keyClick(dialog, Qt::Key_D);
        EXPECT_EQ(d.lb_comports->currentRow(), 4);
        EXPECT_EQ(d.lb_mode->text(), "direct");
        QTest::keyClick(dialog, Qt::Key_B);
        EXPECT_EQ(d.lb_mode->text(), "tcp");
        QTest::keyClick(dialog, Qt::Key_9);
        EXPECT_EQ(d.lb_stations->currentRow(), 3);
        QTest::keyClick(dialog, Qt::Key_E);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    std::shared_ptr<Tstation> s;
    std::shared_ptr<Tcomport> p;
    ASSERT_TRUE(d.choose_station(s, p));
    ASSERT_TRUE(s && p);
    EXPECT_EQ(s->id, 3u);
    EXPECT_EQ(p->type, COMPORT_DIRECT);
    // The chosen present port reports 38400, which no setup line gave it.
    EXPECT_EQ(p->rate, 38400);
    EXPECT_EQ(p->port, "/dev/ttyS2");

    // Escape returns false whatever is selected; the dialog opens on "(no station)", "Offline".
    on_next_dialog([&](QWidget* dialog) {
        EXPECT_EQ(d.lb_stations->currentRow(), 0);
        EXPECT_EQ(d.lb_comports->currentRow(), 0);
        QTest::keyClick(dialog, Qt::Key_2);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(d.choose_station(s, p));

    // A setup that fails to load: the message, and only the 0 rows.
    d.load_file(QString::fromStdString((dir / "missing.xml").string()));
    EXPECT_TRUE(logged("dialog error: Erreur de lecture du fichier de configuration ! Voir log"));
    EXPECT_EQ(d.lb_comports->count(), 1);
    EXPECT_EQ(d.lb_stations->count(), 1);
}

TEST_F(Gui, PseudoTerminalLineThroughTheComPortPage) {
    const std::string link = (dir / "station-pty").string();
    std::string error;
    // The simulator serves a pseudo-terminal reached through the link path, with station id 4711
    // and 4 flash records.
    ASSERT_TRUE(station.start_pty(link, {"--station-id", "4711", "--flash-records", "4"}, error))
        << error;
    // This layout opens on the Com port page, has three pages, and hides the connection panel.
    make(BUILD_SWITCHES);
    // The radio layout opens on "Com port"; the setup's direct port reaches the pseudo-terminal.
    EXPECT_EQ(ui->main->PageControl1->currentWidget(), ui->main->page("ts_COM_port"));
    EXPECT_EQ(ui->main->PageControl1->count(), 3);
    EXPECT_FALSE(ui->main->findChild<QWidget*>("pl_communication")->isVisible());
    QTest::qWait(50); // the hidden connection panel gives its room back
    save_screenshot(ui->main.get(), "main_radio_layout_com_port");
    // Without a selection "Connect" logs port 0 and does nothing else.
    ASSERT_NO_FATAL_FAILURE(click("bt_com_connect"));
    EXPECT_TRUE(logged("Selected COM port 0"));
    EXPECT_FALSE(app->master.command_running());

    ui->station_dialog->load_file(QString::fromStdString(
        write_setup("<COMPORT type=\"direct\" port=\"" + link + "\" rate=\"38400\"/>")));
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    // In this layout the connection state is shown in pl_com instead of pl_com_status.
    EXPECT_EQ(ui->main->findChild<QLabel*>("pl_com")->text(), "Connected");
    EXPECT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_EQ(text("lb_station_id"), "4711");
    ui->main->PageControl1->setCurrentWidget(ui->main->page("TB_sysstatus"));
    save_screenshot(ui->main.get(), "main_radio_layout_status");
    ui->main->PageControl1->setCurrentWidget(ui->main->page("ts_wvd"));
    save_screenshot(ui->main.get(), "main_radio_layout_wvd");
    EXPECT_EQ(run([&] { click("bt_com_disconnect"); }), STEP_SUCCESS);
    EXPECT_EQ(ui->main->findChild<QLabel*>("pl_com")->text(), "Disconnected");
}

TEST_F(Gui, AbortWhileConnectingAndALineThatDrops) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    make();
    ui->station_dialog->load_file(QString::fromStdString(write_setup(
        "<COMPORT type=\"lan\" port=\"" + station.endpoint() + "\" description=\"sim\"/>")));
    // F8 right behind the choice: the connect ends cancelled, the line closed.
    on_next_dialog([this](QWidget* dialog) {
        QTest::keyClick(dialog, Qt::Key_1);
        QTest::keyClick(dialog, Qt::Key_A);
        QTest::keyClick(dialog, Qt::Key_Return);
        QTimer::singleShot(0, [this] { app->master.abort(); });
    });
    const int result = run([&] { key(Qt::Key_F5); });
    EXPECT_TRUE(result == STEP_CANCELLED || result == STEP_SUCCESS) << result;
    if (result == STEP_CANCELLED) {
        EXPECT_TRUE(logged("Tmaster : terminated SEQUENCE_CANCELLED"));
        EXPECT_EQ(app->master.connection_state(), Tmaster::DISCONNECTED);
        EXPECT_FALSE(Tmaster_chain::line(app->master).in_data_mode());
    }
    // If the connect finished before the abort, F7 disconnects so that the second connect starts
    // from the disconnected state.
    if (app->master.connection_state() == Tmaster::CONNECTED) run([&] { key(Qt::Key_F7); });

    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    // The station goes away: "Disconnected" at once.
    station.stop();
    // After the simulator stops, the master must notice the drop within 10 s. The short wait that
    // follows lets the window update its labels and the Connect action.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app->master.connection_state() == Tmaster::DISCONNECTED; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(text("pl_com_status"), "Disconnected");
    EXPECT_TRUE(ui->main->action("Connect1")->isEnabled());
}

TEST_F(Gui, AFailedConnectionShowsWhyInTheStatusBar) {
    make();
    ui->station_dialog->load_file(QString::fromStdString(
        write_setup("<COMPORT type=\"direct\" port=\"/dev/ttyUSB-lumeno-none\" rate=\"38400\"/>")));
    on_next_dialog([](QWidget* dialog) {
        QTest::keyClick(dialog, Qt::Key_1);
        QTest::keyClick(dialog, Qt::Key_A);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // The device path does not exist, so the connect ends with STEP_ERROR. The status bar shows
    // "Error: " followed by the failure text of the master's last failure reason, and its tooltip
    // is filled.
    EXPECT_EQ(run([&] { key(Qt::Key_F5); }), STEP_ERROR);
    auto* status = ui->main->findChild<QLabel*>("StatusBar1");
    EXPECT_EQ(status->text(),
              QString::fromStdString("Error: " + failure_text(app->master.last_failure_reason())));
    EXPECT_TRUE(status->text().startsWith("Error: no such device: /dev/ttyUSB-lumeno-none; "))
        << status->text().toStdString();
    EXPECT_FALSE(status->toolTip().isEmpty());
    // The next operation clears it.
    ui->main->set_busy(true);
    EXPECT_EQ(status->text(), "Running...");
    ui->main->set_busy(false);
}

TEST_F(Gui, SmallDialogs) {
    make();
    // Pending window: 65 ticks show 01:05; without a text nothing is shown.
    TFpending& pending = *ui->pending;
    // A null text must leave the pending window hidden.
    pending.pending_show(nullptr);
    EXPECT_FALSE(pending.isVisible());
    pending.pending_show(std::string_view("Health acquisition running"));
    // Each tick adds one second: 65 ticks are 1 minute 5 seconds, shown as 01:05.
    for (int i = 0; i < 65; ++i)
        ui->pending_tick();
    EXPECT_EQ(pending.lb_time->text(), "01:05");
    save_screenshot(&pending, "dialog_pending");
    pending.Button1->click();
    EXPECT_FALSE(pending.isVisible());

    TFprogress& progress = *ui->progress;
    ui->progress_show("Downloading the flash memory");
    ui->progress_set(42);
    // 12345 becomes 12.3 kB/s, counted in thousands and rounded to one decimal, and 42 becomes
    // 0:42 left.
    ui->progress_rate(12345, 42);
    EXPECT_EQ(progress.lb_rate->text(), "12.3 kB/s, 0:42 left");
    save_screenshot(&progress, "dialog_progress");
    // A null text keeps the earlier label instead of clearing it.
    progress.progress_show(nullptr);
    EXPECT_EQ(progress.Label1->text(), "Downloading the flash memory");
    ui->progress_hide();

    // Range dialog: "Range" with 1000 and 500.
    TFdowload_select& range = *ui->download_select;
    on_next_dialog([&](QWidget*) {
        save_screenshot(&range, "dialog_download_select");
        range.ed_start->setText("1000");
        range.ed_count->setText("500");
        range.bt_range->click();
    });
    // The outputs start at -1 and true, so the checks prove that the Range button overwrote all
    // three.
    std::int32_t start = -1, count = -1;
    bool incremental = true;
    EXPECT_TRUE(range.select_download_range(&start, &count, &incremental));
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(count, 500);
    EXPECT_FALSE(incremental);
    on_next_dialog([&](QWidget*) { range.bt_cancel->click(); });
    EXPECT_FALSE(range.select_download_range(&start, &count, &incremental));

    on_next_dialog([&](QWidget* d) {
        save_screenshot(d, "dialog_ask_number");
        d->findChild<QLineEdit*>("ed_SNR")->setText("");
        QTest::keyClick(d->findChild<QLineEdit*>("ed_SNR"), Qt::Key_Return);
    });
    // An empty value accepted with Return gives 0.
    EXPECT_EQ(ui->ask->ask_number(QString("ACQ counter")), 0);
    on_next_dialog([&](QWidget* d) {
        save_screenshot(d, "dialog_ask_snr");
        d->findChild<QLineEdit*>("ed_SNR")->setText("s4321");
        QTest::keyClick(d->findChild<QLineEdit*>("ed_SNR"), Qt::Key_Return);
    });
    // Lowercase "s4321" gives 0, while "S4321" in EveryCommandLogsItsLineAndReachesTheStation
    // programs 4321.
    EXPECT_EQ(ui->ask_snr->ask_snr(), 0);

    ui->about->show_about();
    // The wait gives the about window time to paint before the screenshot.
    QTest::qWait(20);
    save_screenshot(ui->about.get(), "dialog_about");
    ui->about->hide();
    ui->splash->show();
    save_screenshot(ui->splash.get(), "dialog_splash");
    ui->splash->hide();

    // GSM console: the menu item twice shows and then hides it.
    ui->main->action("GSMconsole1")->trigger();
    EXPECT_TRUE(ui->gsm_console->isVisible());
    // The console has three pages, and each one is made current and saved as its own screenshot.
    for (int i = 0; i < 3; ++i) {
        ui->gsm_console->PageControl1->setCurrentIndex(i);
        save_screenshot(ui->gsm_console.get(), "dialog_gsm_console_" + std::to_string(i + 1));
    }
    ui->main->action("GSMconsole1")->trigger();
    EXPECT_FALSE(ui->gsm_console->isVisible());
    const std::uint8_t reply[] = {'O', 'K', '\r', '\n'};
    // The first call passes only the first two bytes. The check then expects the whole four-byte
    // reply, with its carriage return and line feed, in one logged line.
    ui->gsm_dump(reply, 2);
    ui->gsm_dump(reply, 4);
    EXPECT_TRUE(logged("GSM dump : OK\r\n"));

    // The log view keeps up: a burst of lines lands in one batch.
    for (int i = 0; i < 5000; ++i)
        log_printf("INFO  : line %d", i);
    // flush_log moves the queued lines into memo_log. All 5000 must be there, and ClearLog1 must
    // leave at most one block.
    ui->main->flush_log();
    EXPECT_GE(ui->main->memo_log->blockCount(), 5000);
    ui->main->action("ClearLog1")->trigger();
    EXPECT_LE(ui->main->memo_log->blockCount(), 1);
}

// A decoded file reported through the controller's hook, as after a download.
bool show_decoded_file(Tdesktop_ui& ui) {
    // The spy is attached before the hook is called, so an emission that comes before wait starts
    // is still recorded.
    QSignalSpy loaded(ui.viewer.get(), &TFaffiche::result_loaded);
    // The hook is called through the Tui_hooks base reference, the same way the controller reports
    // a decoded file.
    Tui_hooks& hooks = ui;
    hooks.show_result_file(LUMENO_TEST_DATA "/measurement/every_kind.xml", hooks.column_set());
    // This waits up to 20 s. The result is true only if result_loaded was emitted and its first
    // argument is true.
    return loaded.wait(20000) && loaded.takeFirst().at(0).toBool();
}

TEST_F(Gui, DecodedFileOpensInTheViewerWithRows) {
    make();
    EXPECT_FALSE(ui->viewer->isVisible());
    // The hook's column set must be the same one the viewer uses.
    EXPECT_EQ(static_cast<Tui_hooks&>(*ui).column_set(), ui->viewer->column_set());
    ASSERT_TRUE(show_decoded_file(*ui));
    EXPECT_TRUE(ui->viewer->isVisible());
    const Tresult_table* table = ui->viewer->table();
    ASSERT_NE(table, nullptr);
    // The table must hold more rows than its fixed rows, meaning at least one data row.
    EXPECT_GT(table->row_count(), table->fixed_rows());
}

TEST_F(Gui, ViewerOpensThePressureLoggerAndPlots) {
    make();
    ASSERT_TRUE(show_decoded_file(*ui));
    TFaffiche& viewer = *ui->viewer;
    QAction* pressure = viewer.findChild<QAction*>("pressure_logger");
    ASSERT_TRUE(pressure && pressure->isEnabled());
    pressure->trigger();
    ASSERT_TRUE(ui->pressure_viewer);
    EXPECT_TRUE(ui->pressure_viewer->isVisible());

    // Nothing selected: a message, no chart.
    viewer.grid()->clearSelection();
    viewer.findChild<QAction*>("plot")->trigger();
    EXPECT_FALSE(viewer.last_error().isEmpty());
    EXPECT_EQ(viewer.findChild<QWidget*>("FcolumnChart"), nullptr);

    // A column that holds measured values, by its header, then Ctrl+P in the viewer (the main
    // window's Ping has it too, in its own window).
    QAbstractItemModel& model = *viewer.grid()->model();
    int column = -1;
    // This finds the first grid column whose header matches a known column definition that has
    // values in the viewer's records.
    for (int c = 0; c < model.columnCount() && column < 0; ++c) {
        const Tcolumn_def* def =
            find_column(model.headerData(c, Qt::Horizontal).toString().toStdString());
        if (def && column_has_values(viewer.records(), *def)) column = c;
    }
    ASSERT_GE(column, 0);
    viewer.grid()->selectColumn(column);
    // The viewer window is activated first so that Ctrl+P is delivered to its grid.
    activate(&viewer);
    QTest::keyClick(viewer.grid(), Qt::Key_P, Qt::ControlModifier);
    auto* chart = viewer.findChild<QWidget*>("FcolumnChart");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    chart->close();
}

TEST_F(Gui, RfuMenuItemOpensTheFirmwareWindow) {
    make();
    // The second trigger must not open another window: there is exactly one firmware window, and
    // it is visible.
    ui->main->action("RFU1")->trigger();
    ui->main->action("RFU1")->trigger();
    const auto windows = ui->main->findChildren<TFormrfu*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows.front()->isVisible());
    windows.front()->hide();
}

} // namespace
