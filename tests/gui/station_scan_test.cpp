// The station dialog's Scan: a simulated station on a pseudo-terminal that hears only 19200
// baud is found in the background, and once the operator agrees it is in the setup file and
// in the dialog's lists.
#include "simulator/station_process.h"
#include "ui/station_scan.h"

#include "gui_fixture.h"

#include <QListWidget>

TEST_F(Gui, ScanFindsAStationAndAddsItToTheSetup) {
    Tstation_process found;
    ASSERT_TRUE(found.start_pty(LUMENO_BIN_DIR, (dir / "line").string(),
                                {"--line-baud", "19200", "--station-id", "4720"}))
        << found.error();
    make();
    const std::string setup = write_setup("<COMPORT port=\"127.0.0.1:1\" type=\"lan\"/>");
    TFselstation& dialog = *ui->station_dialog;
    dialog.load_file(QString::fromStdString(setup));
    ASSERT_EQ(dialog.lb_stations->count(), 2); // none, 4711

    dialog.scan->program = LUMENO_BIN_DIR "/lumenoctl";
    dialog.scan->arguments = {"discover", "--port", QString::fromStdString((dir / "line").string()),
                              "--baud",   "38400",  "--baud",
                              "19200",    "--json"};
    QString offered;
    dialog.ask_add = [&](const QString& text) {
        offered = text;
        return true;
    };
    dialog.bt_scan->click();
    EXPECT_FALSE(dialog.bt_scan->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.bt_scan->isEnabled(); }, 30000));
    EXPECT_TRUE(offered.contains("station 4720")) << offered.toStdString();
    EXPECT_TRUE(offered.contains("19200 baud")) << offered.toStdString();
    ASSERT_EQ(dialog.lb_stations->count(), 3);
    Tsetup reread;
    read_setup(reread, setup.c_str());
    ASSERT_TRUE(reread.find_station(4720));
    EXPECT_EQ(reread.find_station(4720)->comport, (dir / "line").string());
    EXPECT_EQ(reread.find_port((dir / "line").string())->rate, 19200);
    found.stop();
}
