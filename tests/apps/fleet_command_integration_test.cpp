// lumenoctl fleet over a prepared archive: the stations of the archive and of the setup, as
// text, CSV and JSON, and the usage errors.
#include "archive/station_archive.h"
#include "framework/json_text.h"

#include "ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Start time of the one recorded collection; the CSV expects it back as last_contact in UTC ISO
// form.
constexpr std::int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z

// Each test gets a temporary folder with an archive database and a setup file that points at it,
// so --setup alone reaches both the setup's station and the archive's.
struct FleetCommand : ::testing::Test {
    Ttemp_folder dir{"fleet_ctl"};
    std::string archive = (dir / "archive.db").string();
    std::string setup = (dir / "setup.xml").string();

    FleetCommand() {
        std::ofstream(setup)
            << "<SETUP>\n  <ARCHIVE path=\"" << archive
            << "\"/>\n  <STATIONS>\n    <STATION id=\"31\" description=\"harbour, east\"/>\n"
               "  </STATIONS>\n</SETUP>\n";
        // Station 12 exists only in the archive and station 31 only in the setup, so the listing
        // must merge the two sources.
        Tstation_archive a(archive);
        Tcollection_record r;
        r.station = 12;
        r.started = T0;
        r.ok = true;
        r.vbat = 12.5;
        // 900 of 1000 used gives the 90.0 in the flash_percent column of the CSV row.
        r.flash_used = 900;
        r.flash_size = 1000;
        r.clock_drift = 4;
        a.record_collection(r);
        // The alert shows in the alerts column as its kind and text, "flash_full: flash 90 %
        // full"; its last field does not appear in the CSV.
        a.record_alert({12, T0, "flash_full", "flash 90 % full", "collect, then erase it"});
    }
    Tctl_result ctl(std::vector<std::string> args) { return run_lumenoctl(dir.string(), args); }
};

} // namespace

TEST_F(FleetCommand, ListsArchiveAndSetupStationsInEachFormat) {
    const Tctl_result csv = ctl({"fleet", "--setup", setup, "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Station 31 has no collection, so its fields are empty but elements is 0, and its description
    // is quoted because it holds a comma.
    EXPECT_EQ(csv.out,
              "station,description,last_contact,last_result,battery_v,flash_percent,clock_drift_s,"
              "next_window,next_due,elements,alerts\n"
              "12,,2023-11-14T22:13:20Z,ok,12.50,90.0,4,,,0,flash_full: flash 90 % full\n"
              "31,\"harbour, east\",,,,,,,,0,\n");

    const Tctl_result json = ctl({"fleet", "--archive", archive, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = parse_json(json.out);
    ASSERT_TRUE(doc && doc->kind == Tjson_value::Tkind::array) << json.out;
    // Without the setup only the archive's station.
    ASSERT_EQ(doc->items.size(), 1u) << json.out;
    const Tjson_value& row = doc->items[0];
    ASSERT_TRUE(row.find("battery_v"));
    EXPECT_EQ(row.find("battery_v")->number, 12.5);
    EXPECT_EQ(row.find("station")->number, 12);
    EXPECT_EQ(row.text_of("last_result"), "ok");
    // A value the archive lacks comes out as JSON null, not as an empty string.
    EXPECT_EQ(row.find("next_due")->kind, Tjson_value::Tkind::null);

    const Tctl_result text = ctl({"fleet", "--setup", setup});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("harbour"), std::string::npos) << text.out;
}

TEST_F(FleetCommand, UsageErrors) {
    // Each is refused with status 2 and the fleet usage: no archive or setup given, two output
    // formats at once, and a stray argument.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"fleet"},
                                                 {"fleet", "--archive", archive, "--csv", "--json"},
                                                 {"fleet", "--archive", archive, "extra"}}) {
        const Tctl_result r = ctl(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage: lumenoctl fleet"), std::string::npos) << r.err;
    }
}
