// The Fleet window over a prepared archive: rows of the archive and of the setup, alert
// colours, sorting by value, the station and history actions, a reload when the archive file
// changes; and from the main window, Ctrl+L then a double-click opens the station dialog on
// that station.
#include "archive/station_archive.h"
#include "ui/fleet_model.h"
#include "ui/fleet_window.h"

#include "gui_fixture.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableView>

namespace {

constexpr std::int64_t T0 = 1700000000;

void add_collection(Tstation_archive& archive, std::uint32_t station, double vbat) {
    Tcollection_record r;
    r.station = station;
    r.started = T0;
    r.ok = true;
    r.vbat = vbat;
    // The rest makes a fuller picture.
    r.flash_used = station * 100000;
    r.flash_size = 4194304;
    r.clock_drift = static_cast<std::int64_t>(station) - 13;
    r.next_due = T0 + 6 * 3600;
    archive.record_collection(r);
}

int column_of(Tfleet_column column) {
    return static_cast<int>(std::find(FLEET_COLUMNS.begin(), FLEET_COLUMNS.end(), column) -
                            FLEET_COLUMNS.begin());
}

// The station shown in a row of the view (sorted as it is).
std::uint32_t station_in_row(QTableView& view, int row) {
    return view.model()->index(row, column_of(Tfleet_column::station)).data().toUInt();
}

void double_click_row(QTableView& view, int row) {
    const QModelIndex index = view.model()->index(row, 0);
    view.setCurrentIndex(index);
    const QPoint at = view.visualRect(index).center();
    // The view takes a double-click on the item its press chose, as a real mouse gives it.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
}

} // namespace

TEST(FleetWindow, ShowsSortsActsAndReloadsWhenTheArchiveChanges) {
    Ttemp_folder dir{"fleet_window"};
    const std::string location = (dir / "archive.db").string();
    {
        Tstation_archive archive(location);
        add_collection(archive, 12, 12.6);
        add_collection(archive, 14, 10.9);
        archive.record_alert({14, T0, "battery_low", "battery at 10.9 V", "change the battery"});
        add_collection(archive, 13, 11.8);
    }
    TFfleet window;
    std::vector<std::uint32_t> opened, histories;
    window.open_station = [&](std::uint32_t s) { opened.push_back(s); };
    window.open_history = [&](std::uint32_t s) { histories.push_back(s); };
    QSignalSpy loaded(&window, &TFfleet::loaded);
    window.show_archive(location, {{20, "new site"}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    Tfleet_model& model = window.model();
    ASSERT_EQ(model.rowCount(), 4) << window.lb_state->text().toStdString();

    // The low battery's cell, and its station, stand out; the others do not.
    const int battery = column_of(Tfleet_column::battery);
    const QColor alert = fleet_level_colour(Tfleet_level::alert);
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool low = model.row_at(row).station == 14;
        EXPECT_EQ(model.index(row, battery).data(Qt::BackgroundRole).value<QColor>() == alert, low)
            << row;
        EXPECT_EQ(model.index(row, 0).data(Qt::BackgroundRole).value<QColor>() == alert, low);
    }
    EXPECT_EQ(fleet_level_colour(Tfleet_level::normal).isValid(), false);

    // Sorted by the battery's value, fullest first; the station without a value last.
    QTableView& view = *window.tv_fleet;
    view.sortByColumn(battery, Qt::DescendingOrder);
    EXPECT_EQ(station_in_row(view, 0), 12u);
    EXPECT_EQ(station_in_row(view, 1), 13u);
    EXPECT_EQ(station_in_row(view, 2), 14u);
    EXPECT_EQ(station_in_row(view, 3), 20u);

    window.resize(1500, 260);
    save_screenshot(&window, "fleet_window");

    double_click_row(view, 2);
    EXPECT_EQ(opened, std::vector<std::uint32_t>{14});
    window.bt_history->click();
    EXPECT_EQ(histories, std::vector<std::uint32_t>{14});

    // The collector writes new stations, its archive open throughout as a long run keeps it:
    // the window reads the archive again by itself each time.
    Tstation_archive writer(location);
    add_collection(writer, 15, 12.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 5; }, 10000));
    add_collection(writer, 16, 12.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 6; }, 10000));
}

TEST(FleetWindow, AnArchiveThatCannotBeReadIsSaidSo) {
    Ttemp_folder dir{"fleet_window_bad"};
    const std::string location = (dir / "not_an_archive.db").string();
    std::ofstream(location) << "this is not a database, and it must stay as it is";
    TFfleet window;
    QSignalSpy loaded(&window, &TFfleet::loaded);
    window.show_archive(location, {});
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_TRUE(window.lb_state->text().startsWith("cannot read the archive"))
        << window.lb_state->text().toStdString();
    EXPECT_EQ(window.model().rowCount(), 0);
}

TEST_F(Gui, FleetDoubleClickOpensTheStationDialogOnThatStation) {
    make();
    const std::string setup = write_setup("<COMPORT port=\"127.0.0.1:1\" type=\"lan\"/>");
    {
        // A second station in the setup, so that the choice is not the first row by chance.
        std::ifstream in(setup);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        text.replace(text.find("  </STATIONS>"), 0,
                     "    <STATION id=\"4712\" description=\"Second\"/>\n");
        std::ofstream(setup) << text;
    }
    ui->station_dialog->load_file(QString::fromStdString(setup));
    key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(ui->fleet);
    QSignalSpy loaded(ui->fleet.get(), &TFfleet::loaded);
    ASSERT_TRUE(loaded.wait(10000));
    QTableView& view = *ui->fleet->tv_fleet;
    ASSERT_EQ(view.model()->rowCount(), 2);
    view.sortByColumn(0, Qt::AscendingOrder);
    int chosen = -1;
    on_next_dialog([&](QWidget* dialog) {
        chosen = static_cast<TFselstation*>(dialog)->lb_stations->currentRow();
        dialog->close();
    });
    double_click_row(view, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen >= 0; }, 10000));
    // Row 0 is "no station"; 4712 is the setup's second.
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->master.operation_running(); }, 5000));
}
