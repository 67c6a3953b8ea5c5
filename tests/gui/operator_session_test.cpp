// An operator's session in the desktop program, as it was tried against simulated stations
// (offscreen): every download of a long session decoded and shown, a failure never reported as
// "Ready", recovery from a dropped line, one line at a time, deliberate keys for destructive
// choices, nothing of an earlier connection shown, each window's own shortcuts, windows on the
// screen.
#include "gui_fixture.h"

#include "measurement/result_table.h"
#include "ui/download_select_dialog.h"
#include "ui/gsm_console.h"
#include "ui/result_viewer.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

#include <dirent.h>
#include <iterator>
#include <utility>

namespace {

namespace fs = std::filesystem;

struct Session : Gui {
    // Ctrl+D, then "Download All" in the range dialog.
    int download_all() {
        on_next_dialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("bt_all")->click(); });
        return run([&] { key(Qt::Key_D, Qt::ControlModifier); });
    }
    QString status_bar() { return text("StatusBar1"); }
    void load_tcp_setup(const Tstation_thread& s) {
        ui->station_dialog->load_file(QString::fromStdString(write_setup(
            "<COMPORT type=\"lan\" port=\"" + s.endpoint() + "\" description=\"sim\"/>")));
    }
    bool abort_enabled() {
        return ui->main->findChild<QPushButton*>("bt_abort")->isEnabled() &&
               ui->main->action("Abortconnection1")->isEnabled();
    }
    bool viewer_has_rows() {
        const Tresult_table* table = ui->viewer->table();
        return !ui->viewer->records().empty() && table && table->row_count() > table->fixed_rows();
    }
};

// Qt's warnings while alive (an ambiguous shortcut is one).
class Tqt_warnings {
public:
    Tqt_warnings() { previous = qInstallMessageHandler(&Tqt_warnings::collect); }
    ~Tqt_warnings() { qInstallMessageHandler(previous); }
    static std::vector<std::string> taken() {
        std::lock_guard lock(mutex());
        return std::exchange(texts(), {});
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        // The offscreen platform's own notes ("This plugin does not support raise()").
        if (text.startsWith("This plugin does not support")) return;
        std::lock_guard lock(mutex());
        texts().push_back(text.toStdString());
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }
    QtMessageHandler previous = nullptr;
};

// The header of a download file: what precedes its first '>'.
std::string header_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    std::getline(in, header, '>');
    return header;
}

TEST_F(Session, EveryDownloadOfALongSessionIsDecodedAndShown) {
    ASSERT_NO_FATAL_FAILURE(connect_to_station());
    QSignalSpy loaded(ui->viewer.get(), &TFaffiche::result_loaded);
    std::string first_header;
    // Six downloads, a status before the first and a health command before the second: each
    // added to the header's status text before.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        if (i == 0) {
            ASSERT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS);
        }
        if (i == 1) {
            ASSERT_EQ(run([&] { key(Qt::Key_H, Qt::ControlModifier); }), STEP_SUCCESS);
            ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        }
        loaded.clear();
        ASSERT_EQ(download_all(), STEP_SUCCESS) << app->master.last_failure();
        EXPECT_EQ(status_bar(), "Ready");
        ASSERT_FALSE(app->master.last_measures_file().empty());
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
        EXPECT_TRUE(viewer_has_rows());
        // The header says what this download read, the same each time.
        const std::string header = header_of(app->master.last_download_file());
        if (i == 0) first_header = header;
        EXPECT_EQ(header.size(), first_header.size()) << header;
    }
}

TEST_F(Session, ADownloadThatCannotBeDecodedEndsInErrorAndEmptiesTheViewer) {
    ASSERT_NO_FATAL_FAILURE(connect_to_station());
    QSignalSpy loaded(ui->viewer.get(), &TFaffiche::result_loaded);
    ASSERT_EQ(download_all(), STEP_SUCCESS);
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    ASSERT_TRUE(viewer_has_rows());

    // The measurement folder cannot be made: a file stands in its way.
    const fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "not a folder";
    app->master.path_xml = (blocked / "xml").string();
    EXPECT_EQ(download_all(), STEP_ERROR);
    EXPECT_TRUE(status_bar().startsWith("Error: the measurements were not written: "))
        << status_bar().toStdString();
    EXPECT_FALSE(viewer_has_rows());
    EXPECT_TRUE(ui->viewer->last_error().startsWith("the measurements were not written: "));
    EXPECT_TRUE(logged("ERROR : Tmaster : terminated SEQUENCE_ERROR"));
    save_screenshot(ui->viewer.get(), "viewer_not_decoded");
}

// The line drops in the middle of a download (the station closes it after 60 kB): the download
// ends in error within about two seconds, saying why and what it kept; a healthy station is then
// reached at the first attempt and its first command works.
TEST_F(Session, ALineDroppedMidDownloadEndsTheCommandAndTheNextConnectionWorks) {
    std::string error;
    ASSERT_TRUE(station.start_tcp({"--station-id", "4711", "--pin", "2468", "--flash-bytes",
                                   "400000", "--disconnect-after", "60000"},
                                  error))
        << error;
    make();
    load_tcp_setup(station);
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    EXPECT_FALSE(abort_enabled()); // nothing runs

    const unsigned before = app->master.operations_ended();
    on_next_dialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("bt_all")->click(); });
    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->master.command_running(); }, 5000));
    EXPECT_TRUE(abort_enabled());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->master.connection_state() == Tmaster::DISCONNECTED; }, 30000));
    QElapsedTimer since_drop;
    since_drop.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->master.operations_ended() != before; }, 10000));
    EXPECT_LT(since_drop.elapsed(), 2500);
    EXPECT_EQ(app->master.last_result(), STEP_ERROR);
    const Tfailure& why = app->master.last_failure_reason();
    EXPECT_EQ(why.kind, Tfailure_kind::line_dropped);
    EXPECT_NE(why.text.find("bytes kept in " + app->master.last_download_file()), std::string::npos)
        << why.text;
    EXPECT_TRUE(status_bar().startsWith("Error: the line dropped: ")) << status_bar().toStdString();
    EXPECT_FALSE(abort_enabled());
    EXPECT_EQ(text("pl_com_status"), "Disconnected");

    Tstation_thread healthy;
    ASSERT_TRUE(healthy.start_tcp(
        {"--station-id", "4711", "--pin", "2468", "--flash-records", "6", "--seed", "3"}, error))
        << error;
    load_tcp_setup(healthy);
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    EXPECT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS)
        << app->master.last_failure();
    EXPECT_EQ(run([&] { key(Qt::Key_F7); }), STEP_SUCCESS);
    healthy.stop();
}

// The same over a pseudo-terminal, the station gone mid-download.
TEST_F(Session, ASerialLineThatHangsUpMidDownloadEndsTheCommand) {
    const std::string link = (dir / "station-pty").string();
    std::string error;
    ASSERT_TRUE(station.start_pty(link, {"--station-id", "4711", "--flash-bytes", "400000"}, error))
        << error;
    make();
    ui->station_dialog->load_file(QString::fromStdString(
        write_setup("<COMPORT type=\"direct\" port=\"" + link + "\" rate=\"38400\"/>")));
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    const unsigned before = app->master.operations_ended();
    on_next_dialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("bt_all")->click(); });
    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->master.command_running(); }, 5000));
    EXPECT_TRUE(abort_enabled());
    // Some bytes arrived: the station goes. The first block takes seconds on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::error_code none;
            return fs::file_size(app->master.download_tmp_file(), none) > 1000 && !none;
        },
        60000));
    station.stop();
    QElapsedTimer since_drop;
    since_drop.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->master.operations_ended() != before; }, 10000));
    EXPECT_LT(since_drop.elapsed(), 2500);
    EXPECT_EQ(app->master.last_result(), STEP_ERROR);
    EXPECT_TRUE(status_bar().startsWith("Error: the line dropped")) << status_bar().toStdString();
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Connected over TCP, the operator picks a serial port on the "Com port" page and connects:
// refused with the reason, no second line opened, the first one still works.
TEST_F(Session, AConnectWhileConnectedIsRefusedAndOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    // The page lists one serial port, a station on a pseudo-terminal.
    const fs::path devices = dir / "dev";
    fs::create_directories(devices);
    Tstation_thread serial_station;
    std::string error;
    ASSERT_TRUE(
        serial_station.start_pty((devices / "ttyS0").string(), {"--station-id", "12"}, error))
        << error;
    const fs::path sys = dir / "sys";
    fs::create_directories(sys / "ttyS0");
    std::ofstream(sys / "ttyS0" / "type") << "4\n";
    make(BUILD_SWITCHES, Tserial_enum(sys.string(), devices.string()));
    load_tcp_setup(station);
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    TFmain& w = *ui->main;
    auto* list = w.findChild<QListWidget*>("lb_com_list");
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count(), 0);
    list->setCurrentRow(list->count() - 1);
    EXPECT_FALSE(w.findChild<QPushButton*>("bt_com_connect")->isEnabled());
    const int descriptors = open_descriptors();
    click("bt_com_connect");
    emit list->itemActivated(list->currentItem());
    QTest::qWait(100); // let any line that was wrongly started open
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_TRUE(logged("NOTE  : Refused: a line is open; disconnect first"));
    EXPECT_EQ(app->master.connection_state(), Tmaster::CONNECTED);
    EXPECT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { click("bt_com_disconnect"); }), STEP_SUCCESS);
    EXPECT_TRUE(w.findChild<QPushButton*>("bt_com_connect")->isEnabled());
    serial_station.stop();
}

// Destructive confirmations take a deliberate choice: Enter cancels "Clear Flash"; in the
// download range dialog the focus is on the start field, so Space starts nothing.
TEST_F(Session, DangerousChoicesNeedADeliberateKey) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    make();
    load_tcp_setup(station);
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    on_next_dialog([](QWidget* box) {
        save_screenshot(box, "confirm_clear_flash");
        QTest::keyClick(box, Qt::Key_Return);
    });
    click("bt_clear_flash");
    EXPECT_FALSE(app->master.command_running());
    QTest::qWait(50);
    EXPECT_EQ(station.flash_clears(), 0u);
    EXPECT_FALSE(logged("START   : clear flash"));

    TFdowload_select& range = *ui->download_select;
    on_next_dialog([&](QWidget* dialog) {
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(range.ed_start));
        QTest::keyClick(dialog, Qt::Key_Space);
        if (dialog->isVisible()) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    std::int32_t start = -1, count = -1;
    bool incremental = false;
    EXPECT_FALSE(range.select_download_range(&start, &count, &incremental));
}

// The operator's keys in each window: Ctrl+S saves in the result viewer and reads the status in
// the main window; the main window's keys work in the GSM console; Qt warns of nothing (no
// ambiguous shortcut) over the whole session.
TEST_F(Session, EachWindowsShortcutsWorkWhileItHasTheFocus) {
    Tqt_warnings warnings;
    ASSERT_NO_FATAL_FAILURE(start_station());
    make();
    load_tcp_setup(station);
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    EXPECT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS);
    QSignalSpy loaded(ui->viewer.get(), &TFaffiche::result_loaded);
    ASSERT_EQ(download_all(), STEP_SUCCESS);
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));

    TFaffiche& viewer = *ui->viewer;
    activate(&viewer);
    const unsigned ended = app->master.operations_ended();
    bool save_dialog = false;
    on_next_dialog([&](QWidget* dialog) {
        save_dialog = dialog->windowTitle() == "Save tabular";
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::keyClick(viewer.grid(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return save_dialog; }, 5000));
    EXPECT_EQ(app->master.operations_ended(), ended);
    EXPECT_FALSE(app->master.operation_running());

    ui->main->action("GSMconsole1")->trigger();
    TFgsm_console& console = *ui->gsm_console;
    activate(&console);
    EXPECT_EQ(run([&] { QTest::keyClick(&console, Qt::Key_F7); }), STEP_SUCCESS);
    EXPECT_EQ(app->master.connection_state(), Tmaster::DISCONNECTED);
    console.hide();
    std::string warned;
    for (const std::string& text : Tqt_warnings::taken())
        warned += text + "\n";
    EXPECT_EQ(warned, "");
}

// Another station after the first: nothing of the first is shown; which station and line is
// always in the status bar; a dropped line leaves no "Ready" access behind.
TEST_F(Session, NothingOfThePreviousConnectionIsShown) {
    std::string error;
    ASSERT_TRUE(
        station.start_tcp({"--station-id", "4711", "--pin", "2468", "--flash-records", "6"}, error))
        << error;
    make();
    EXPECT_EQ(text("StatusBarLine"), "No line");
    ui->station_dialog->load_file(QString::fromStdString(write_setup(
        "<COMPORT type=\"tcp\" port=\"" + station.endpoint() + "\" description=\"sim\"/>")));
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    EXPECT_EQ(text("pl_authentication_status"), "Ready");
    EXPECT_EQ(text("StatusBarLine"),
              QString::fromStdString("Station 4711 on tcp " + station.endpoint() + ": Connected"));
    ASSERT_EQ(run([&] { key(Qt::Key_S, Qt::ControlModifier); }), STEP_SUCCESS);
    EXPECT_NE(text("lb_time_txt"), "-");
    EXPECT_NE(text("lb_flash_txt"), "-");

    station.stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->master.connection_state() == Tmaster::DISCONNECTED; }, 10000));
    EXPECT_EQ(text("pl_authentication_status"), "No access");
    EXPECT_TRUE(text("StatusBarLine").endsWith(": Disconnected"));

    Tstation_thread other;
    ASSERT_TRUE(other.start_tcp({"--station-id", "4711", "--pin", "2468"}, error)) << error;
    ui->station_dialog->load_file(QString::fromStdString(write_setup(
        "<COMPORT type=\"lan\" port=\"" + other.endpoint() + "\" description=\"other\"/>")));
    ASSERT_NO_FATAL_FAILURE(connect_with_keys());
    EXPECT_EQ(text("lb_time_txt"), "-");
    EXPECT_EQ(text("lb_flash_txt"), "-");
    EXPECT_EQ(text("pl_authentication_status"), "free");
    EXPECT_EQ(text("StatusBarLine"),
              QString::fromStdString("Station 4711 on lan " + other.endpoint() + ": Connected"));
    save_screenshot(ui->main.get(), "main_status_bar_line");
    EXPECT_EQ(run([&] { key(Qt::Key_F7); }), STEP_SUCCESS);
    other.stop();
}

// F5 in the station dialog reloads the setup file that was loaded, wherever it lies.
TEST_F(Session, ReloadReadsTheLoadedSetupFileAgain) {
    make();
    const std::string path = write_setup("<COMPORT type=\"lan\" port=\"127.0.0.1:1\"/>");
    TFselstation& d = *ui->station_dialog;
    d.load_file(QString::fromStdString(path));
    ASSERT_EQ(d.lb_stations->count(), 2);
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(text.find("</STATIONS>"), 0, "<STATION id=\"12\" description=\"new\"/>");
    std::ofstream(path) << text;
    on_next_dialog([&](QWidget* dialog) {
        QTest::keyClick(dialog, Qt::Key_F5);
        EXPECT_EQ(d.lb_stations->count(), 3);
        EXPECT_EQ(d.lb_file->text(), QString::fromStdString(path));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    run([&] { key(Qt::Key_F5); });
    EXPECT_EQ(d.lb_stations->count(), 3);
}

// Every window opens inside the screen (offscreen: 800 x 600), the main window fits a 1366 x 768
// screen, the log follows new lines after a resize, and the window's geometry and the last setup
// files are remembered.
TEST_F(Session, WindowsOpenOnTheScreenAndThePlaceIsRemembered) {
    make();
    TFmain& w = *ui->main;
    EXPECT_LE(w.minimumSizeHint().width(), 1366 - 16);
    EXPECT_LE(w.minimumSizeHint().height(), 768 - 40 - 40); // a panel, the title bar
    const QRect screen = w.screen()->availableGeometry();
    // Inside, or where the window cannot shrink further, at the screen's edge.
    const auto inside = [&](QWidget& window) {
        const QRect f = window.frameGeometry();
        const QSize least = window.minimumSizeHint();
        const bool wide = f.right() <= screen.right() ||
                          (f.left() == screen.left() && window.width() <= least.width());
        const bool high = f.bottom() <= screen.bottom() ||
                          (f.top() == screen.top() && window.height() <= least.height());
        return screen.contains(f.topLeft()) && wide && high;
    };
    EXPECT_TRUE(inside(w));
    w.action("GSMconsole1")->trigger();
    EXPECT_TRUE(inside(*ui->gsm_console));
    save_screenshot(ui->gsm_console.get(), "gsm_console_on_screen");
    ui->gsm_console->hide();
    ui->show_result_file(LUMENO_TEST_DATA "/measurement/every_kind.xml", ui->column_set());
    EXPECT_TRUE(inside(*ui->viewer));
    ui->viewer->hide();

    // The log at its end follows new lines, through a resize that makes it shorter.
    for (int i = 0; i < 300; ++i)
        log_printf("INFO  : line %d", i);
    w.flush_log();
    QScrollBar* bar = w.memo_log->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    w.resize(w.width(), w.minimumSizeHint().height());
    QTest::qWait(20);
    log_printf("INFO  : after the resize");
    w.flush_log();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up by the operator, it stays.
    bar->setValue(0);
    log_printf("INFO  : one more");
    w.flush_log();
    EXPECT_EQ(bar->value(), 0);

    // Recent setups, newest first; choosing one loads it.
    const std::string first = write_setup("<COMPORT type=\"lan\" port=\"127.0.0.1:1\"/>");
    const fs::path second = dir / "second.xml";
    fs::copy_file(first, second);
    ui->station_dialog->load_file(QString::fromStdString(first));
    ui->station_dialog->load_file(QString::fromStdString(second.string()));
    QMenu* recent = w.findChild<QMenu*>("RecentSetups1");
    ASSERT_NE(recent, nullptr);
    emit recent->aboutToShow();
    auto* newest = w.findChild<QAction*>("RecentSetup1");
    auto* older = w.findChild<QAction*>("RecentSetup2");
    ASSERT_TRUE(newest && older);
    EXPECT_TRUE(newest->text().endsWith(QString::fromStdString(second.string())));
    older->trigger();
    EXPECT_EQ(ui->station_dialog->lb_file->text(), QString::fromStdString(first));

    // The size and place of the main window come back in the next run.
    w.resize(w.minimumSizeHint().width() + 10, w.minimumSizeHint().height() + 10);
    const QSize size = w.size();
    w.close();
    TFmain next(*app);
    EXPECT_EQ(next.height(), size.height());
    EXPECT_EQ(next.width(), std::min(size.width(), screen.width()));
    w.show();
}

} // namespace
