// lumenoctl collect --every against lumeno-station instances on loopback TCP: turns on schedule
// with the bytes exact in the archive, a clock set once, a battery alert, a modem window kept,
// a station that cannot be reached retried with back-off and alerted, a re-read setup, and
// SIGTERM.
#include "simulator/station_process.h"
#include "simulator/station_setup.h"

#include "support/temp_folder.h"
#include "archive/sql_connection.h"
#include "archive/station_archive.h"
#include "ctl_process.h"
#include "framework/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// SEED and RECORDS go to every simulator and also to station_flash_content, so expect_exact can
// rebuild the exact flash each station should hold; PIN goes to tcp simulators and into every
// STATION line.
constexpr std::uint64_t SEED = 11;
constexpr std::uint32_t RECORDS = 30;
constexpr const char* PIN = "2468";

// The process is held through a unique_ptr, so moving a Tsim into sims, or sims growing, leaves
// the running process object where it is.
struct Tsim {
    std::uint32_t id;
    std::string line; // "lan" or "tcp"
    // Extra simulator arguments, appended after the standard ones exactly as given.
    std::vector<std::string> faults;
    std::string attributes; // more STATION attributes
    std::unique_ptr<Tstation_process> process = std::make_unique<Tstation_process>();
};

// Searching again from at + 1 also counts overlapping matches; for example, "aaa" contains "aa"
// twice.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The line on standard error that marks a successful turn for a station; the tests count it to
// know how many turns ran.
std::string collected(std::uint32_t id) {
    return "lumenoctl: station " + std::to_string(id) + ": collected";
}

class ScheduledCollect : public ::testing::Test {
protected:
    Ttemp_folder dir{"scheduled"};
    std::vector<Tsim> sims;

    // Only tcp lines get --pin. If start_tcp fails, ASSERT_TRUE returns from start alone, so the
    // sim is never added to sims; the test is already marked failed.
    void start(Tsim sim) {
        std::vector<std::string> args{"--station-id",    std::to_string(sim.id),
                                      "--flash-records", std::to_string(RECORDS),
                                      "--seed",          std::to_string(SEED)};
        if (sim.line == "tcp") args.insert(args.end(), {"--pin", PIN});
        args.insert(args.end(), sim.faults.begin(), sim.faults.end());
        ASSERT_TRUE(sim.process->start_tcp(LUMENO_BIN_DIR, args)) << sim.process->error();
        sims.push_back(std::move(sim));
    }

    // Writes only the first `stations` entries of sims, so stations must not exceed sims.size().
    // Each entry appears both as a COMPORT and as a STATION on the same endpoint. A later call
    // with a larger count rewrites the file with more stations, which is how the reload test adds
    // one.
    void write_setup(std::size_t stations) {
        std::ofstream setup(dir / "setup.xml");
        setup << "<SETUP>\n  <PATH_DATA_BIN path=\"data/bin\"/>\n"
                 "  <PATH_DATA_XML path=\"data/xml\"/>\n  <PATH_STATUS_LOG path=\"data/status\"/>\n"
                 "  <ARCHIVE path=\"archive.db\"/>\n  <COMPORTS>\n";
        for (std::size_t i = 0; i < stations; ++i)
            setup << "    <COMPORT type=\"" << sims[i].line << "\" port=\""
                  << sims[i].process->endpoint() << "\"/>\n";
        setup << "  </COMPORTS>\n  <STATIONS>\n";
        for (std::size_t i = 0; i < stations; ++i)
            setup << "    <STATION id=\"" << sims[i].id << "\" pin=\"" << PIN << "\" comport=\""
                  << sims[i].process->endpoint() << "\" " << sims[i].attributes << "/>\n";
        setup << "  </STATIONS>\n</SETUP>\n";
    }

    // Every run uses four jobs and a 60-second limit. Each signal, as these tests build them,
    // pairs a check on standard error with the signal to send and, optionally, an action taken at
    // that moment.
    Tctl_result collect(const std::vector<std::string>& extra, std::vector<Tctl_signal> signals) {
        std::vector<std::string> args{"collect", "--setup", "setup.xml", "--jobs", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_lumenoctl_signalled(dir.string(), args, signals, std::chrono::seconds(60));
    }

    // The archive is opened anew on each call, so it shows what the finished run left. Rows that
    // collection_from_detail cannot turn into a record are skipped, and the ordering by happened,
    // then id, puts the earliest turn at index 0.
    std::vector<Tcollection_record> records(std::uint32_t id) {
        Tstation_archive archive((dir / "archive.db").string());
        std::vector<Tcollection_record> list;
        archive.connection().run(
            "SELECT happened, detail FROM event WHERE station = ? AND kind = 'collection'"
            " ORDER BY happened, id",
            {std::int64_t{id}}, [&](const Tsql_row& row) {
                if (auto r = collection_from_detail(id, row.integer(0), row.text(1)))
                    list.push_back(*r);
            });
        return list;
    }

    // The station's flash as the archive's pieces put it together.
    std::string archived_flash(std::uint32_t id) {
        // Pieces are laid at their addresses, and the string grows as needed. For example, a
        // 20-byte piece at address 100 in an empty string resizes it to 120, with bytes 0 to 99
        // left as zero. Because of the ORDER BY, a later piece that overlaps an earlier one
        // overwrites it.
        Tstation_archive archive((dir / "archive.db").string());
        std::string flash;
        archive.connection().run(
            "SELECT address, bytes FROM piece WHERE station = ? ORDER BY address",
            {std::int64_t{id}}, [&](const Tsql_row& row) {
                const auto address = static_cast<std::size_t>(row.integer(0));
                const std::string bytes = row.blob(1);
                if (flash.size() < address + bytes.size()) flash.resize(address + bytes.size());
                flash.replace(address, bytes.size(), bytes);
            });
        return flash;
    }

    void expect_exact(std::uint32_t id) {
        const auto flash = station_flash_content(RECORDS, SEED, id);
        const std::string archived = archived_flash(id);
        // The archive may hold more than the simulated flash; only its first flash.size() bytes
        // are compared.
        ASSERT_GE(archived.size(), flash.size()) << id;
        // Each archived char is cast to an unsigned byte before comparing, so bytes above 127
        // compare equal. The first difference is reported as an offset into the flash.
        const auto differs =
            std::mismatch(flash.begin(), flash.end(), archived.begin(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        EXPECT_EQ(differs.first, flash.end())
            << id << ": the archive differs from the flash at byte "
            << (differs.first - flash.begin());
    }

    std::string events() {
        std::ifstream in(dir / "events.jsonl");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ScheduledCollect, TurnsKeepClockBatteryAndModemWindowThenStopOnSigterm) {
    // Each station carries one condition: GOOD has the --drop fault, OFFSET's clock is 300 s
    // behind with a 30 s tolerance, BATTERY reports 10.2 V against a 10.5 minimum, and WINDOW's
    // modem window opens WINDOW_IN seconds from now for 600 s.
    constexpr std::uint32_t GOOD = 801, OFFSET = 802, BATTERY = 803, WINDOW = 804;
    constexpr std::int64_t WINDOW_IN = 6;
    start({GOOD, "lan", {"--drop", "0.02"}, ""});
    start({OFFSET, "lan", {"--clock-offset", "-300"}, "clock_tolerance=\"30s\""});
    start({BATTERY, "lan", {"--vbat", "10.2"}, "battery_min=\"10.5\""});
    start({WINDOW,
           "tcp",
           {"--modem-window-in", std::to_string(WINDOW_IN), "--modem-window-for", "600"},
           ""});
    write_setup(sims.size());
    // The window station's last report, as an earlier run left it.
    const std::int64_t opens = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() +
                               WINDOW_IN;
    {
        // The seeded record started a day before the window and names opens as window_next, with a
        // daily interval. A run that reads it therefore sees the window as not yet open.
        Tstation_archive archive((dir / "archive.db").string());
        Tcollection_record last;
        last.station = WINDOW;
        last.started = opens - 86400;
        last.ok = true;
        last.window_next = opens;
        last.window_duration = 600;
        last.window_interval = 86400;
        archive.record_collection(last);
    }

    // Two turns are needed for OFFSET, so the turn after the correction can be checked, and two
    // for WINDOW, so both calls can be compared with opens. One turn is enough for BATTERY.
    const auto done = [&](const std::string& err) {
        return count_of(err, collected(GOOD)) >= 2 && count_of(err, collected(OFFSET)) >= 2 &&
               count_of(err, collected(BATTERY)) >= 1 && count_of(err, collected(WINDOW)) >= 2;
    };
    std::chrono::steady_clock::time_point stopped;
    const Tctl_result r = collect(
        {"--every", "3s"}, {{done, SIGTERM, [&] { stopped = std::chrono::steady_clock::now(); }}});
    // stopped is set at the moment SIGTERM is sent, so stop_took runs from the signal until
    // collect returns, and it must stay under five seconds.
    const auto stop_took = std::chrono::steady_clock::now() - stopped;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(stop_took, std::chrono::seconds(5));
    EXPECT_NE(r.err.find("lumenoctl: stopped"), std::string::npos) << r.err;

    for (const auto id : {GOOD, OFFSET, BATTERY, WINDOW})
        expect_exact(id);

    // The clock 5 minutes behind is set once; the next turn finds it right.
    const auto offset = records(OFFSET);
    // The first turn finds about -300 s of drift, within 3 s, and corrects it. Every later turn
    // finds at most 2 s of drift and makes no correction.
    ASSERT_GE(offset.size(), 2u);
    ASSERT_TRUE(offset[0].clock_drift);
    EXPECT_NEAR(static_cast<double>(*offset[0].clock_drift), -300, 3);
    EXPECT_TRUE(offset[0].clock_corrected);
    for (std::size_t i = 1; i < offset.size(); ++i) {
        EXPECT_FALSE(offset[i].clock_corrected) << i;
        ASSERT_TRUE(offset[i].clock_drift);
        EXPECT_LE(std::abs(*offset[i].clock_drift), 2) << i;
    }

    // The low battery: its value kept and one alert per turn in events.jsonl and the archive.
    const auto battery = records(BATTERY);
    ASSERT_FALSE(battery.empty());
    ASSERT_TRUE(battery[0].vbat);
    EXPECT_NEAR(*battery[0].vbat, 10.2, 0.01);
    const std::string lines = events();
    // At least one battery_low line per recorded turn; it must also appear on standard error.
    EXPECT_GE(count_of(lines, "\"kind\":\"battery_low\""), battery.size()) << lines;
    EXPECT_NE(r.err.find("\"kind\":\"battery_low\""), std::string::npos);
    {
        Tstation_archive archive((dir / "archive.db").string());
        const auto open = archive.open_alerts(BATTERY);
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(open.back().kind, "battery_low");
        EXPECT_NE(open.back().message.find(std::to_string(BATTERY)), std::string::npos);
    }

    // The modem window: never called before it opened, and every call answered.
    const auto window = records(WINDOW);
    // window[0] is the seeded record, so the checks start at 1: every real call must succeed and
    // start no earlier than opens.
    ASSERT_GE(window.size(), 3u); // the seeded one and two turns
    for (std::size_t i = 1; i < window.size(); ++i) {
        EXPECT_TRUE(window[i].ok) << window[i].reason;
        EXPECT_GE(window[i].started, opens) << i;
    }
    EXPECT_EQ(window.back().window_duration, 600);
    // Every record names when the station is due next.
    EXPECT_TRUE(records(GOOD).back().next_due);
}

TEST_F(ScheduledCollect, UnreachableStationBacksOffIsAlertedAndReloadAddsAStation) {
    constexpr std::uint32_t SILENT = 811, GOOD = 812, ADDED = 813;
    // A station gone from its address: each call is refused at once (a silent one costs the
    // line's time-outs, seconds a call).
    start({SILENT, "lan", {}, ""});
    // Stopping SILENT's simulator right after it starts leaves an endpoint that refuses calls.
    // write_setup(2) then lists only SILENT and GOOD.
    sims.back().process->stop();
    start({GOOD, "lan", {}, ""});
    start({ADDED, "lan", {}, ""});
    write_setup(2);
    // A minute of schedule passes in a tenth of a second: the back-off of 1, 5 and 15 minutes
    // takes a few seconds.
    const Tctl_result r = collect(
        {"--every", "6h", "--time-scale", "600"},
        {{[](const std::string& err) {
              // The first not_reached alert triggers a setup rewritten with all three stations and
              // a SIGHUP. SIGTERM is sent once ADDED has been collected.
              return err.find("\"kind\":\"not_reached\"") != std::string::npos;
          },
          SIGHUP, [&] { write_setup(3); }},
         {[&](const std::string& err) { return err.find(collected(ADDED)) != std::string::npos; },
          SIGTERM}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the setup was read again: 3 station(s)"), std::string::npos) << r.err;

    const auto silent = records(SILENT);
    ASSERT_GE(silent.size(), 3u) << r.err;
    // Gaps between the first three attempts must be at least 60 s of schedule, then at least 300
    // s.
    const std::int64_t back_off[] = {60, 300};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(silent[i].ok);
        EXPECT_EQ(silent[i].failure_kind, "unreachable") << silent[i].reason;
        ASSERT_TRUE(silent[i].next_due);
        if (i < 2) {
            EXPECT_GE(silent[i + 1].started - silent[i].started, back_off[i]);
        }
    }
    // Retried later each time, within the regular interval.
    EXPECT_LT(*silent[2].next_due - silent[0].started, 6 * 3600 + 600);
    const std::string lines = events();
    // At least three failures, yet exactly one not_reached line.
    EXPECT_EQ(count_of(lines, "\"kind\":\"not_reached\""), 1u) << lines;
    EXPECT_NE(lines.find("\"station\":811"), std::string::npos);

    // The good station once (its next turn is hours of schedule away), the added one once.
    EXPECT_EQ(records(GOOD).size(), 1u);
    EXPECT_EQ(records(ADDED).size(), 1u);
    expect_exact(GOOD);
    expect_exact(ADDED);
}

TEST_F(ScheduledCollect, SigtermDuringADownloadLosesNothing) {
    constexpr std::uint32_t SLOW = 821;
    // About three seconds of download: SIGTERM lands in its middle.
    start({SLOW, "lan", {"--baud-pace", "100000"}, ""});
    write_setup(1);
    // Matching this progress text, with its two spaces, places SIGTERM while the download is still
    // under way.
    const std::string midway = "[" + std::to_string(SLOW) + "] progress  30 %";
    std::chrono::steady_clock::time_point stopped;
    const Tctl_result first =
        collect({"--every", "1h"},
                {{[&](const std::string& err) { return err.find(midway) != std::string::npos; },
                  SIGTERM, [&] { stopped = std::chrono::steady_clock::now(); }}});
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    ASSERT_EQ(first.status, 0) << first.err;
    // The stopped run must not report SLOW as collected, and the archive must hold no record of
    // it.
    EXPECT_EQ(first.err.find(collected(SLOW)), std::string::npos) << first.err;
    // A cancelled turn is no failure of the station: nothing recorded, nothing alerted.
    EXPECT_TRUE(records(SLOW).empty());

    // A second run in the same folder and archive must then bring the flash in complete, byte for
    // byte.
    const Tctl_result second = collect(
        {"--every", "1h"},
        {{[&](const std::string& err) { return err.find(collected(SLOW)) != std::string::npos; },
          SIGTERM}});
    ASSERT_EQ(second.status, 0) << second.err;
    expect_exact(SLOW);
}

TEST_F(ScheduledCollect, SettingsThatCannotBeUsedAreRefusedBeforeAnyCall) {
    start({831, "lan", {}, ""});
    // Each case gives the collect arguments, the STATION attributes and a fragment of the expected
    // message. Status 2 with no "connecting" on standard error shows the settings were refused
    // before any station was called. The collect_every case passes no --every, so the attribute
    // alone is checked.
    const struct {
        std::vector<std::string> args;
        std::string attributes, message;
    } cases[] = {
        {{"--every", "6x"}, "", "--every is a duration"},
        {{"--every", "0"}, "", "--every is a duration"},
        {{"--every", "1h", "--json"}, "", "takes no --json"},
        {{"--every", "1h", "--time-scale", "0.5"}, "", "--time-scale is a number"},
        {{}, "collect_every=\"soon\"", "station 831: collect_every"},
        {{"--every", "1h"}, "battery_min=\"low\"", "station 831: battery_min"},
        {{"--every", "1h"}, "clock_tolerance=\"-5\"", "station 831: clock_tolerance"},
        {{"--every", "1h"}, "flash_size=\"4M\"", "station 831: flash_size"},
    };
    for (const auto& c : cases) {
        // The attributes are replaced and the setup rewritten for each case, so one case's
        // attribute never carries into the next.
        sims[0].attributes = c.attributes;
        write_setup(1);
        const Tctl_result r = collect(c.args, {});
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("connecting"), std::string::npos) << r.err;
    }
}

} // namespace
