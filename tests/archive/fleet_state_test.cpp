// The fleet rows from a prepared archive (both back ends): stations of the archive and of the
// setup, the collector's last attempt, open alerts; and the cells, sort values and warning
// levels the command line and the window show.
#include "archive/fleet_state.h"

#include "archive_fixture.h"

#include "simulator/flash_generator.h"

#include <gtest/gtest.h>

namespace {

using namespace archive_test;

constexpr std::int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z

Tcollection_record collection(std::uint32_t station, std::int64_t started, bool ok) {
    Tcollection_record r;
    r.station = station;
    r.started = started;
    r.ok = ok;
    if (!ok) {
        r.reason = "no answer from the station";
        r.failure_kind = "unreachable";
    }
    return r;
}

} // namespace

TEST_P(ArchiveBackend, FleetRowsJoinArchiveSetupAndCollectorRecords) {
    ARCHIVE_LOCATION(location);
    Tstation_archive archive(location);
    // STATION has time elements and a good then a failed collection with an alert; 12 has
    // only collector records; 9999 is only in the setup.
    Tflash_generator_options options;
    options.record_count = 6;
    options.station_id = STATION;
    auto flash = generate_flash_content(options);
    const auto size = static_cast<std::uint32_t>(flash.size());
    archive.import_file(write_download(dir, "d.bin", flash, 0, size, size, T0 - 500).string());
    Tcollection_record good = collection(STATION, T0 - 100, true);
    good.vbat = 11.87;
    good.flash_used = 1024;
    good.flash_size = 4096;
    good.clock_drift = -42;
    good.next_due = T0 + 3600;
    archive.record_collection(good);
    archive.record_collection(collection(STATION, T0, false));
    archive.record_alert({STATION, T0, "not_reached", "not reached 3 times in a row", "visit it"});
    archive.record_collection(collection(12, T0 - 50, true));

    const auto rows = fleet_rows(archive, {{9999, "new site"}, {STATION, "lake"}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].station, 12u);
    EXPECT_EQ(rows[0].last_contact, T0 - 50);
    EXPECT_TRUE(rows[0].alerts.empty());

    const Tfleet_row& s = rows[1];
    EXPECT_EQ(s.station, STATION);
    EXPECT_EQ(s.description, "lake");
    EXPECT_EQ(s.elements, element_count(archive));
    EXPECT_GT(s.elements, 0);
    // The failed attempt is the last result, but not a contact: the download was.
    EXPECT_EQ(s.last_contact, T0 - 500);
    ASSERT_TRUE(s.last);
    EXPECT_FALSE(s.last->ok);
    ASSERT_EQ(s.alerts.size(), 1u);
    EXPECT_EQ(s.alerts[0].kind, "not_reached");
    EXPECT_EQ(fleet_cell(s, Tfleet_column::last_result, T0), "failed: no answer from the station");
    EXPECT_EQ(fleet_cell(s, Tfleet_column::last_contact, T0), "2023-11-14T22:05:00Z");
    // The failed attempt learnt nothing of the battery.
    EXPECT_EQ(fleet_cell(s, Tfleet_column::battery, T0), "-");
    EXPECT_EQ(fleet_level(s, Tfleet_column::last_contact), Tfleet_level::alert);

    EXPECT_EQ(rows[2].station, 9999u);
    EXPECT_EQ(rows[2].description, "new site");
    EXPECT_FALSE(rows[2].last);
    EXPECT_EQ(rows[2].elements, 0);
    for (const Tfleet_column c : FLEET_COLUMNS) {
        if (c != Tfleet_column::station && c != Tfleet_column::description &&
            c != Tfleet_column::elements) {
            EXPECT_EQ(fleet_cell(rows[2], c, T0), "-") << fleet_header(c);
        }
    }
}

TEST(FleetCells, ValuesOfTheLastCollection) {
    Tfleet_row row;
    row.station = 7;
    row.last = collection(7, T0, true);
    row.last->vbat = 11.866;
    row.last->flash_used = 3;
    row.last->flash_size = 8;
    row.last->clock_drift = 300;
    row.last->next_due = T0 + 60;
    struct Tcase {
        Tfleet_column column;
        const char* text;
        std::optional<double> sort;
    };
    for (const Tcase& c : std::vector<Tcase>{
             {Tfleet_column::last_result, "ok", std::nullopt},
             {Tfleet_column::battery, "11.87", 11.866},
             {Tfleet_column::flash, "37.5", 37.5},
             {Tfleet_column::clock_drift, "300", 300},
             {Tfleet_column::next_due, "2023-11-14T22:14:20Z", T0 + 60},
             {Tfleet_column::next_window, "-", std::nullopt},
             {Tfleet_column::alerts, "-", 0},
         }) {
        EXPECT_EQ(fleet_cell(row, c.column, T0), c.text) << fleet_header(c.column);
        EXPECT_EQ(fleet_sort_value(row, c.column, T0), c.sort) << fleet_header(c.column);
    }
    // A flash size of 0 gives no percentage rather than a division by zero.
    row.last->flash_size = 0;
    EXPECT_EQ(fleet_cell(row, Tfleet_column::flash, T0), "-");
}

TEST(FleetCells, TheModemWindowRepeatsAfterTheLastOneRecorded) {
    Tcollection_record r;
    r.window_next = T0;
    r.window_duration = 600;
    r.window_interval = 3600;
    struct Tcase {
        std::int64_t now, next;
    };
    for (const Tcase& c : std::vector<Tcase>{{T0 - 10, T0},
                                             {T0 + 10, T0},          // open now
                                             {T0 + 600, T0 + 3600},  // just closed
                                             {T0 + 7300, T0 + 7200}, // open, two turns on
                                             {T0 + 7800, T0 + 10800}})
        EXPECT_EQ(next_modem_window(r, c.now), c.next) << c.now - T0;
    Tfleet_row row;
    row.last = r;
    EXPECT_EQ(fleet_cell(row, Tfleet_column::next_window, T0 + 10),
              "open until 2023-11-14T22:23:20Z");
    // Without an interval a past window stays where it was.
    r.window_interval.reset();
    EXPECT_EQ(next_modem_window(r, T0 + 99999), T0);
    r.window_next.reset();
    EXPECT_FALSE(next_modem_window(r, T0));
}

TEST(FleetLevels, AlertsColourTheCellsTheyConcern) {
    struct Tcase {
        const char* alert; // "" for none
        bool failed, corrected;
        Tfleet_column column;
        Tfleet_level level;
    };
    using C = Tfleet_column;
    using L = Tfleet_level;
    for (const Tcase& c : std::vector<Tcase>{
             {"", false, false, C::station, L::normal},
             {"", false, false, C::alerts, L::normal},
             {"", true, false, C::last_result, L::warning},
             {"", false, true, C::clock_drift, L::warning},
             {"battery_low", false, false, C::battery, L::alert},
             {"battery_low", false, false, C::flash, L::normal},
             {"battery_low", false, false, C::station, L::alert},
             {"battery_low", false, false, C::alerts, L::alert},
             {"flash_full", false, false, C::flash, L::alert},
             {"clock_drift", false, true, C::clock_drift, L::alert},
             {"not_reached", true, false, C::last_contact, L::alert},
             {"not_reached", true, false, C::last_result, L::warning},
             {"download_ended_early", false, false, C::elements, L::alert},
             {"archive_import_failed", false, false, C::elements, L::alert},
             {"archive_import_failed", false, false, C::battery, L::normal},
         }) {
        Tfleet_row row;
        row.last = collection(1, T0, !c.failed);
        row.last->clock_corrected = c.corrected;
        if (*c.alert) row.alerts.push_back({1, T0, c.alert, "m", "a"});
        EXPECT_EQ(fleet_level(row, c.column), c.level) << c.alert << " " << fleet_header(c.column);
    }
}
