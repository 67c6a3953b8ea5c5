// lumenoctl collect against three lumeno-station instances: a good one over --lan, a lossy one
// over --tcp (PIN authentication) and a silent one. The good two are collected byte for byte
// and, on a second run, only from where the first ended; the silent one is reported and fails
// the run; the JSON document is parsed.
#include "simulator/station_process.h"
#include "simulator/station_setup.h"

#include "ctl_process.h"
#include "framework/json_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One seed is given to every simulated station and to station_flash_content, so the test can
// recompute the exact flash bytes each station should hold and compare downloads against them.
constexpr std::uint64_t SEED = 9;

// One simulated station: its id, the number of flash records it starts with, and fault arguments
// appended as they stand to its command line.
struct Tstation_case {
    std::uint32_t id;
    std::uint32_t records;
    std::vector<std::string> faults;
};

const Tstation_case GOOD{601, 40, {}};
const Tstation_case LOSSY{602, 60, {"--drop", "0.03"}};
const Tstation_case SILENT{603, 10, {"--silence"}};
// Given both to the lossy station through --pin and to its STATION entry in setup.xml, so the tcp
// line authenticates only while the two agree.
constexpr const char* LOSSY_PIN = "2468";

// Reads the whole file in binary, so downloads compare byte for byte. A file that cannot be opened
// gives an empty string, which makes the later comparisons fail rather than throw.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A download file's header address and the bytes after the header.
struct Tdownload {
    std::uint32_t address = 0;
    std::string bytes;
};

// The header ends at the first "/>". The address is looked for only inside the header, and the
// bytes are everything after it. For example, text `<X download_address="2400"/>abc` gives address
// 2400 and bytes "abc". With no "/>" the result keeps address 0 and empty bytes, and with no
// attribute the address stays 0.
Tdownload read_download(const fs::path& path) {
    const std::string text = read_file(path);
    Tdownload d;
    const auto end = text.find("/>");
    if (end == std::string::npos) return d;
    std::smatch m;
    const std::string head = text.substr(0, end);
    // The leading space keeps the pattern from matching an attribute whose name only ends in
    // download_address.
    if (std::regex_search(head, m, std::regex(" download_address=\"([0-9]+)\"")))
        d.address = static_cast<std::uint32_t>(std::stoul(m[1].str()));
    d.bytes = text.substr(end + 2);
    return d;
}

// Walks the "stations" array and compares each entry's "station" number with the id. It returns
// the first match, or nullptr when the array is absent or holds no such station.
const Tjson_value* station_entry(const Tjson_value& document, std::uint32_t id) {
    const Tjson_value* stations = document.find("stations");
    if (!stations) return nullptr;
    for (const auto& entry : stations->items)
        if (entry.number_of("station") == id) return &entry;
    return nullptr;
}

// Each test gets a fresh temporary folder and three running simulated stations. setup.xml is
// written from their endpoints, which exist only once the processes have started.
class Collect : public ::testing::Test {
protected:
    Ttemp_folder dir{"collect"};
    Tstation_process good, lossy, silent;

    // The stations start before setup.xml is written because every COMPORT and STATION line needs
    // the endpoint of a running process.
    void SetUp() override {
        start(good, GOOD, {});
        start(lossy, LOSSY, {"--pin", LOSSY_PIN});
        start(silent, SILENT, {});
        // Station 604 is listed without a comport on purpose: the tests expect it to be left out
        // of the JSON stations array and to be reported on standard error instead.
        std::ofstream setup(dir / "setup.xml");
        setup << "<SETUP>\n"
                 "  <PATH_DATA_BIN path=\"data/bin\"/>\n"
                 "  <PATH_DATA_XML path=\"data/xml\"/>\n"
                 "  <PATH_STATUS_LOG path=\"data/status\"/>\n"
                 "  <COMPORTS>\n"
              << "    <COMPORT type=\"lan\" port=\"" << good.endpoint() << "\"/>\n"
              << "    <COMPORT type=\"tcp\" port=\"" << lossy.endpoint() << "\"/>\n"
              << "    <COMPORT type=\"lan\" port=\"" << silent.endpoint() << "\"/>\n"
              << "  </COMPORTS>\n  <STATIONS>\n"
              << "    <STATION id=\"" << GOOD.id << "\" comport=\"" << good.endpoint() << "\"/>\n"
              << "    <STATION id=\"" << LOSSY.id << "\" pin=\"" << LOSSY_PIN << "\" comport=\""
              << lossy.endpoint() << "\"/>\n"
              << "    <STATION id=\"" << SILENT.id << "\" comport=\"" << silent.endpoint()
              << "\"/>\n"
              << "    <STATION id=\"604\" description=\"no port: not collected\"/>\n"
              << "  </STATIONS>\n</SETUP>\n";
    }

    // The fixed arguments come first, then the case's fault arguments, then the per-call extras
    // such as the PIN. A failed start records a fatal failure and returns from this helper only.
    void start(Tstation_process& station, const Tstation_case& c,
               const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--station-id",    std::to_string(c.id),
                                      "--flash-records", std::to_string(c.records),
                                      "--seed",          std::to_string(SEED)};
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, args)) << station.error();
    }

    // Every run reads setup.xml with --jobs 3, so the three stations can be collected side by
    // side. Extra arguments are appended after these, and each run is given 100 seconds.
    Tctl_result collect(std::vector<std::string> extra) {
        std::vector<std::string> args{"collect", "--setup", "setup.xml", "--jobs", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_lumenoctl(dir.string(), args, "", std::chrono::seconds(100));
    }

    // The station's whole flash, collected exactly, from address 0.
    void expect_collected(const Tjson_value& entry, const Tstation_case& c) {
        EXPECT_EQ(entry.text_of("result"), "ok") << entry.text_of("station");
        const auto flash = station_flash_content(c.records, SEED, c.id);
        const Tdownload d = read_download(entry.text_of("download_file"));
        EXPECT_EQ(d.address, 0u);
        EXPECT_EQ(entry.number_of("bytes"), static_cast<double>(flash.size()));
        EXPECT_EQ(d.bytes, std::string(flash.begin(), flash.end())) << c.id;
        EXPECT_GE(entry.number_of("records"), c.records) << c.id;
        EXPECT_TRUE(fs::exists(entry.text_of("measures_file"))) << c.id;
        EXPECT_TRUE(fs::exists(dir / entry.text_of("log_file"))) << c.id;
    }
};

// The first run is expected to exit with status 1 because the silent station fails, while the
// other two must still be fully collected.
TEST_F(Collect, GoodStationsCollectedExactlyThenIncrementallyTheSilentOneReported) {
    const Tctl_result first = collect({"--json"});
    EXPECT_EQ(first.status, 1) << first.err;
    std::string why;
    const auto document = parse_json(first.out, &why);
    ASSERT_TRUE(document) << why << "\n" << first.out;
    EXPECT_EQ(document->text_of("command"), "collect");
    EXPECT_EQ(document->text_of("result"), "failed");
    ASSERT_NE(document->find("stations"), nullptr);
    // There are three entries rather than four because station 604, which has no port, is not part
    // of the array.
    EXPECT_EQ(document->find("stations")->items.size(), 3u) << "the station without a port";

    // All three entries are looked up before any is checked; a missing one stops the test and
    // prints the whole output.
    const Tjson_value* good_entry = station_entry(*document, GOOD.id);
    const Tjson_value* lossy_entry = station_entry(*document, LOSSY.id);
    const Tjson_value* silent_entry = station_entry(*document, SILENT.id);
    ASSERT_TRUE(good_entry && lossy_entry && silent_entry) << first.out;
    expect_collected(*good_entry, GOOD);
    EXPECT_EQ(good_entry->text_of("line"), "lan");
    expect_collected(*lossy_entry, LOSSY);
    EXPECT_EQ(lossy_entry->text_of("line"), "tcp");
    EXPECT_EQ(silent_entry->text_of("result"), "failed");
    const Tjson_value* failure = silent_entry->find("failure");
    ASSERT_NE(failure, nullptr);
    // The silent station is expected to fail with reason timed_out and a non-empty human-readable
    // text.
    EXPECT_EQ(failure->text_of("reason"), "timed_out") << first.out;
    EXPECT_FALSE(failure->text_of("text").empty());
    // Each child's lines reach standard error under its station.
    EXPECT_NE(first.err.find("[" + std::to_string(SILENT.id) + "] "), std::string::npos);
    // The port-less station is reported only on standard error, not in the JSON document.
    EXPECT_NE(first.err.find("station 604 names no comport"), std::string::npos) << first.err;

    // The second run of the good two goes on where the first ended: nothing old again.
    const std::string first_good = read_file(good_entry->text_of("download_file"));
    // Only the two reachable stations are named, so this run should exit with status 0 and report
    // ok overall.
    const Tctl_result second = collect(
        {"--station", std::to_string(GOOD.id), "--station", std::to_string(LOSSY.id), "--json"});
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    const auto again = parse_json(second.out, &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(again->text_of("result"), "ok");
    for (const auto& c : {GOOD, LOSSY}) {
        const Tjson_value* entry = station_entry(*again, c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text_of("result"), "ok");
        const Tdownload d = read_download(entry->text_of("download_file"));
        const auto flash = station_flash_content(c.records, SEED, c.id);
        // The second download's header address equals the first download's length, which means it
        // picks up exactly where the first run ended.
        EXPECT_EQ(d.address, flash.size()) << c.id;
        // Only what the station acquired since (its clock may pass an acquisition time).
        EXPECT_EQ(entry->number_of("bytes"), static_cast<double>(d.bytes.size())) << c.id;
        // Only bytes acquired since the first run may come back, so their count is bounded well
        // below a full flash and must match the reported byte count.
        EXPECT_LT(d.bytes.size(), 1000u) << c.id;
    }
    // The first run's files stay as they were.
    EXPECT_EQ(read_file(good_entry->text_of("download_file")), first_good);
    EXPECT_TRUE(fs::exists(good_entry->text_of("measures_file")));
}

// Without --json, one station yields a header line and exactly one row. The row is split on
// whitespace, with the duration read as two tokens, number and unit, so the result is the eighth
// token.
TEST_F(Collect, HumanSummaryAndUsageErrors) {
    const Tctl_result r = collect({"--station", std::to_string(GOOD.id)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header, row, rest;
    std::getline(lines, header);
    std::getline(lines, row);
    EXPECT_TRUE(header.starts_with("STATION  LINE")) << r.out;
    std::istringstream cells(row);
    std::string station, line, endpoint, bytes, records, seconds, unit, result;
    cells >> station >> line >> endpoint >> bytes >> records >> seconds >> unit >> result;
    EXPECT_EQ(station, std::to_string(GOOD.id)) << r.out;
    EXPECT_EQ(line + " " + endpoint, "lan " + good.endpoint());
    EXPECT_EQ(bytes, std::to_string(station_flash_content(GOOD.records, SEED, GOOD.id).size()));
    EXPECT_EQ(result, "ok") << r.out;
    // A third line would mean extra output beyond the header and the single row.
    EXPECT_FALSE(std::getline(lines, rest)) << r.out;

    // Each bad invocation must exit with status 2 and carry its message on standard error. The
    // cases cover an unknown station, a station with no comport, --jobs outside 1 to 64 on both
    // sides, a non-numeric --jobs value, and a stray positional argument.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } usage[] = {
        {{"--station", "999"}, "station 999 is not in setup.xml"},
        {{"--station", "604"}, "station 604 names no comport in setup.xml"},
        {{"--jobs", "0"}, "--jobs is a number from 1 to 64, not \"0\""},
        {{"--jobs", "65"}, "--jobs is a number from 1 to 64, not \"65\""},
        {{"--jobs", "x"}, "--jobs is a number from 1 to 64, not \"x\""},
        {{"extra"}, "usage: collect"},
    };
    for (const auto& u : usage) {
        const Tctl_result bad = collect(u.args);
        EXPECT_EQ(bad.status, 2) << u.says;
        EXPECT_NE(bad.err.find(u.says), std::string::npos) << bad.err;
    }
}

// Three stations are put on one endpoint, first written with the same text three times and then in
// three spellings of the same loopback address, including the IPv4-mapped IPv6 form. Even with
// --jobs 3 they must run one after another.
TEST_F(Collect, StationsOnOnePortRunOneAfterAnother) {
    // One port text for all, then one spelling each of the same TCP endpoint.
    const std::string port = std::to_string(good.port());
    const std::vector<std::vector<std::string>> spellings{
        {good.endpoint(), good.endpoint(), good.endpoint()},
        {"127.0.0.1:" + port, "localhost:" + port, "[::ffff:127.0.0.1]:" + port}};
    for (const auto& endpoints : spellings) {
        {
            // The inner block closes the stream, so shared.xml is complete on disk before
            // lumenoctl reads it.
            std::ofstream setup(dir / "shared.xml");
            setup << "<SETUP><COMPORTS>";
            for (const auto& endpoint : endpoints)
                setup << "<COMPORT type=\"lan\" port=\"" << endpoint << "\"/>";
            setup << "</COMPORTS><STATIONS>";
            for (std::size_t i = 0; i < endpoints.size(); ++i)
                setup << "<STATION id=\"" << 701 + i << "\" comport=\"" << endpoints[i] << "\"/>";
            setup << "</STATIONS></SETUP>\n";
        }
        const Tctl_result r =
            run_lumenoctl(dir.string(), {"collect", "--setup", "shared.xml", "--jobs", "3",
                                         "--data-dir", (dir / "shared").string(), "--quiet"});
        ASSERT_EQ(r.status, 0) << endpoints[1] << r.err << r.out;
        // In log.txt each station starts only after the one before it on that port has ended.
        const std::string log = read_file(dir / "log.txt");
        // The search start moves to the end of each station, so the next station's start is looked
        // for only after the previous one ended.
        std::size_t at = 0;
        for (const char* id : {"701", "702", "703"}) {
            const auto started = log.find(std::string("station ") + id + ": lan", at);
            const auto ended = log.find(std::string("station ") + id + ": ok", at);
            ASSERT_NE(started, std::string::npos) << log;
            ASSERT_NE(ended, std::string::npos) << log;
            EXPECT_LT(started, ended);
            const auto line_end = log.find('\n', started);
            // The first "started" after this station's start line must also be the first one after
            // its end, so no other station started while this one ran. If neither is found, both
            // searches give npos and the check still holds.
            EXPECT_EQ(log.find("started", line_end), log.find("started", ended)) << log;
            at = ended;
        }
    }
}

// The status and download commands with --json each print one document, whether the command
// succeeds or fails.
TEST_F(Collect, StatusAndDownloadJsonAreOneDocument) {
    const Tctl_result status =
        run_lumenoctl(dir.string(), {"--lan", good.endpoint(), "--json", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto document = parse_json(status.out);
    ASSERT_TRUE(document) << status.out;
    EXPECT_EQ(document->text_of("result"), "ok");
    EXPECT_TRUE(fs::exists(document->text_of("status_file")));
    bool station_id = false, time = false;
    // Each flag takes the result of the last matching value. STATION_ID must equal the good
    // station's id, and TIME must carry the expected unit text.
    for (const auto& v : document->find("values")->items) {
        if (v.text_of("name") == "STATION_ID") station_id = v.number_of("value") == GOOD.id;
        if (v.text_of("name") == "TIME") time = v.text_of("unit") == "s since 1970 (UTC)";
    }
    EXPECT_TRUE(station_id && time) << status.out;

    const Tctl_result refused =
        run_lumenoctl(dir.string(), {"--lan", "127.0.0.1:1", "download", "--json"});
    EXPECT_EQ(refused.status, 1);
    const auto failed = parse_json(refused.out);
    ASSERT_TRUE(failed) << refused.out;
    EXPECT_EQ(failed->text_of("result"), "failed");
    EXPECT_EQ(failed->find("failure")->text_of("reason"), "connection_refused");
}

} // namespace
