// lumenoctl downloads against lumeno-station that end early or cannot be saved: no byte that
// arrived is lost, every result header tells what its file holds, and the station's next
// download address moves only past bytes that are on disk. Checked byte by byte against the
// station's flash content, for every transfer protocol.
#include "measurement/flash_parser.h"
#include "simulator/station_process.h"
#include "simulator/station_setup.h"

#include "ctl_process.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t STATION_ID = 4711;
constexpr std::uint32_t RECORDS = 8;
constexpr std::uint64_t SEED = 5;

// Reads the whole file in binary mode, so the raw flash bytes after a result header come through
// unchanged. A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A result file split into its header attributes and its bytes.
struct Tresult_file {
    // The three numbers come from the header attributes download_address, download_size and
    // next_download_address. bytes is everything after the header's closing "/>".
    std::uint32_t address = 0, size = 0, next = 0;
    std::string status, bytes;
};

// Takes the header as the text before the first "/>", and the bytes as everything after it. With
// no "/>" it returns all zeros and empty strings. A header that lacks one of the numeric
// attributes makes std::stoul throw on the empty string, which fails the test as an exception.
Tresult_file read_result(const fs::path& path) {
    const std::string text = read_file(path);
    Tresult_file r;
    const auto end = text.find("/>");
    if (end == std::string::npos) return r;
    const std::string head = text.substr(0, end);
    auto attribute = [&](const std::string& name) {
        std::smatch m;
        // The leading space in the pattern matters: " download_address=" cannot match inside
        // "next_download_address=", because there the name is preceded by "_" and not by a space.
        const std::regex pattern(" " + name + "=\"([^\"]*)\"");
        return std::regex_search(head, m, pattern) ? m[1].str() : std::string();
    };
    r.address = static_cast<std::uint32_t>(std::stoul(attribute("download_address")));
    r.size = static_cast<std::uint32_t>(std::stoul(attribute("download_size")));
    r.next = static_cast<std::uint32_t>(std::stoul(attribute("next_download_address")));
    r.status = attribute("status");
    // The +2 skips the two characters of "/>", so bytes begins with the first flash byte. It is
    // compared byte for byte against the station's flash.
    r.bytes = text.substr(end + 2);
    return r;
}

// The path after "download file: " on standard output, or "".
fs::path printed_file(const std::string& out) {
    // 15 is the length of "download file: ". The path runs to the next newline. With no newline,
    // find gives npos, the count becomes huge, and substr simply takes the rest of the text.
    const auto at = out.find("download file: ");
    if (at == std::string::npos) return {};
    return out.substr(at + 15, out.find('\n', at) - at - 15);
}

// The path after "measures file: " on standard output, or "".
fs::path printed_measures(const std::string& out) {
    // Same parsing as printed_file; "measures file: " is also 15 characters long.
    const auto at = out.find("measures file: ");
    if (at == std::string::npos) return {};
    return out.substr(at + 15, out.find('\n', at) - at - 15);
}

// The time elements (records) of a measurement file.
std::size_t records_in(const fs::path& measures) {
    // Counts occurrences of "<time v=". Searching again from at + 1 always moves forward, and a
    // file that cannot be read counts 0.
    const std::string xml = read_file(measures);
    std::size_t n = 0;
    for (auto at = xml.find("<time v="); at != std::string::npos; at = xml.find("<time v=", at + 1))
        ++n;
    return n;
}

// The records of the station's whole flash, as the decoder counts them.
std::uint64_t records_of(const std::vector<std::uint8_t>& flash) {
    // Decodes the whole flash from address 0 and throws the decoded output away into /dev/null.
    // Only parser.summary.records is used, as the reference count that the measurement files are
    // checked against.
    Tflash_parser parser;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    parser.decode_stream(flash.data(), flash.size(), 0, sink);
    std::fclose(sink);
    return parser.summary.records;
}

// The station's NEXT_DOWNLOAD_ADDRESS as lumenoctl status prints it, or -1.
long next_download_address(const std::string& folder, const std::string& endpoint) {
    // Uses the folder both as the working folder and as the data folder. Returns -1 when status
    // fails or prints no such line, so a comparison with an expected address then fails instead of
    // passing by accident.
    const Tctl_result r =
        run_lumenoctl(folder, {"--lan", endpoint, "--data-dir", folder, "status"});
    std::smatch m;
    static const std::regex line("NEXT_DOWNLOAD_ADDRESS +([0-9]+)");
    return r.status == 0 && std::regex_search(r.out, m, line) ? std::stol(m[1].str()) : -1;
}

// One row per transfer protocol, given to every DownloadEndingEarly test through
// INSTANTIATE_TEST_SUITE_P below.
struct Tprotocol_case {
    // Passed to lumenoctl as --protocol, and also used as the suffix of each test's name.
    const char* protocol;
    // Small for btp (about two seconds a block) and slow_btp (a round trip a segment).
    std::uint32_t flash_bytes;
    const char* pace;       // bits per second, so that a stop lands mid-transfer
    std::uint32_t drop_at;  // percent of the flash sent when the line drops
    const char* stop_after; // the progress line after which Ctrl-C comes
};

// Lets gtest print a case by its protocol name in failure messages, instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Tprotocol_case& c) {
    return os << c.protocol;
}

// Each test gets a fresh temporary folder. It also gets the flash content the station will serve,
// rebuilt from the same constants and flash size the station is started with.
class DownloadEndingEarly : public ::testing::TestWithParam<Tprotocol_case> {
protected:
    Ttemp_folder dir{"download_early"};
    std::vector<std::uint8_t> flash;

    DownloadEndingEarly() {
        // GetParam is usable in the fixture constructor, so the expected flash exists before any
        // test body starts a station.
        flash = station_flash_content(RECORDS, SEED, STATION_ID, GetParam().flash_bytes);
    }

    // Fixed station arguments that match the fixture's flash, followed by the extra options of one
    // run.
    std::vector<std::string> station_args(const std::vector<std::string>& extra) const {
        std::vector<std::string> args{"--station-id",    std::to_string(STATION_ID),
                                      "--flash-records", std::to_string(RECORDS),
                                      "--flash-bytes",   std::to_string(GetParam().flash_bytes),
                                      "--seed",          std::to_string(SEED)};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Every run of a test shares dir/data as its data folder. The command goes after the line and
    // protocol options, and the child is allowed 60 seconds instead of the default 30.
    Tctl_result ctl(const std::string& line_option, const std::string& endpoint,
                    std::vector<std::string> command, const std::string& interrupt_after = "") {
        std::vector<std::string> args{line_option,  endpoint,
                                      "--data-dir", (dir / "data").string(),
                                      "--protocol", GetParam().protocol};
        args.insert(args.end(), command.begin(), command.end());
        return run_lumenoctl(dir.string(), args, interrupt_after, std::chrono::seconds(60));
    }

    // The file holds exactly the station's flash from its address, as its header says.
    void expect_truthful(const Tresult_file& r, const std::string& what) {
        EXPECT_EQ(r.size, r.bytes.size()) << what;
        EXPECT_EQ(r.next, r.address + r.size) << what;
        ASSERT_LE(r.address + r.bytes.size(), flash.size()) << what;
        EXPECT_TRUE(
            std::equal(r.bytes.begin(), r.bytes.end(), flash.begin() + r.address,
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            << what << ": the bytes differ from the station's flash";
    }
};

TEST_P(DownloadEndingEarly, DroppedLineThenStopThenIncrementalLoseNoRecord) {
    const std::uint32_t total = static_cast<std::uint32_t>(flash.size());
    // The decoder's count of whole records in the entire flash; the two measurement files of the
    // last part must add up to it.
    const std::uint64_t records = records_of(flash);
    // At least three records are needed, so that a cut can leave some records in the first file
    // and some for the next.
    ASSERT_GT(records, 2u);

    // The line drops at about 30 %: the complete blocks before it are kept, and said to be, and
    // their whole records decoded.
    {
        Tstation_process station;
        // The station cuts the line after total / 100 * drop_at bytes. For a 120000-byte flash
        // with drop_at 30 that is 1200 * 30 = 36000. Integer division comes first.
        ASSERT_TRUE(station.start_tcp(
            LUMENO_BIN_DIR,
            station_args({"--disconnect-after", std::to_string(total / 100 * GetParam().drop_at)})))
            << station.error();
        const Tctl_result r = ctl("--lan", station.endpoint(), {"download", "--incremental"});
        // Exit status 1 is a failed run, unlike the status 3 that the interrupted run below gives.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("lumenoctl: the line dropped"), std::string::npos) << r.err;
        const Tresult_file dropped = read_result(printed_file(r.out));
        expect_truthful(dropped, "after the drop");
        EXPECT_EQ(dropped.address, 0u);
        EXPECT_GT(dropped.size, 0u) << r.err;
        EXPECT_LT(dropped.size, total / 100 * GetParam().drop_at);
        // For example, " after 32768 of 120000 bytes": the status must name exactly the kept size
        // and the full flash size.
        EXPECT_NE(dropped.status.find(" after " + std::to_string(dropped.size) + " of " +
                                      std::to_string(total) + " bytes"),
                  std::string::npos)
            << dropped.status;
        const fs::path measures = printed_measures(r.out);
        ASSERT_FALSE(measures.empty()) << r.out << r.err;
        // Only records wholly inside the kept bytes are decoded, so fewer than the whole flash
        // holds.
        EXPECT_LT(records_in(measures), records);
    }

    // Stopped mid-transfer: the whole records are decoded, the record the stop cut is left to
    // the next incremental download, which starts where it begins.
    Tstation_process station;
    // --baud-pace slows the station to the case's bits per second, so that the stop_after progress
    // line appears on standard error well before the transfer ends.
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args({"--baud-pace", GetParam().pace})))
        << station.error();
    // SIGINT is sent once stop_after appears on standard error, and the run is expected to end
    // with status 3.
    const Tctl_result stopped =
        ctl("--lan", station.endpoint(), {"download", "--incremental"}, GetParam().stop_after);
    ASSERT_TRUE(stopped.interrupted) << stopped.err;
    EXPECT_EQ(stopped.status, 3) << stopped.err;
    const Tresult_file first = read_result(printed_file(stopped.out));
    expect_truthful(first, "after the stop");
    EXPECT_GT(first.size, 0u);
    EXPECT_LT(first.size, total);
    EXPECT_NE(first.status.find(" stopped after "), std::string::npos) << first.status;
    const fs::path first_measures = printed_measures(stopped.out);
    ASSERT_FALSE(first_measures.empty()) << stopped.out << stopped.err;
    EXPECT_NE(stopped.err.find("(a record cut short): the next incremental download fetches them "
                               "again"),
              std::string::npos)
        << stopped.err;

    // A new session against the same station. Its incremental start is the station's next download
    // address, which the stopped run should have left at the start of the cut record.
    const Tctl_result rest = ctl("--lan", station.endpoint(), {"download", "--incremental"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    const Tresult_file second = read_result(printed_file(rest.out));
    expect_truthful(second, "the incremental download");
    // The restart may lie before the first file's end, because bytes of the cut record are fetched
    // again. It is above 0 because the stop saved whole records.
    EXPECT_LE(second.address, first.next);
    EXPECT_GT(second.address, 0u);
    EXPECT_EQ(flash[second.address], 0x80) << "the next download starts at a time element";
    // The incremental download runs to the end of the flash.
    EXPECT_EQ(second.next, total);
    // Every record in exactly one measurement file.
    EXPECT_EQ(records_in(first_measures) + records_in(printed_measures(rest.out)), records);
}

// A disk that fills up during the transfer stops it at the first write that fails; the station's
// address stays and the tool says exactly what the temporary file holds.
TEST(DownloadDecoding, AFullDiskStopsTheTransferAtTheFirstFailedWrite) {
    Ttemp_folder dir{"download_full"};
    // The limit lets 30000 bytes be written out of a 120000-byte flash, so the failing write falls
    // about a quarter of the way in.
    constexpr std::uint32_t FLASH = 120000, ROOM = 30000;
    const auto flash = station_flash_content(RECORDS, SEED, STATION_ID, FLASH);
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR,
                                  {"--station-id", std::to_string(STATION_ID), "--flash-records",
                                   std::to_string(RECORDS), "--flash-bytes", std::to_string(FLASH),
                                   "--seed", std::to_string(SEED), "--baud-pace", "400000"}))
        << station.error();
    Tctl_result r;
    {
        // The limit lives only for this scope, so the later status query runs without it.
        const Tfile_size_limit full(ROOM);
        r = run_lumenoctl(dir.string(), {"--lan", station.endpoint(), "--data-dir",
                                         (dir / "data").string(), "download", "--incremental"});
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("not every byte was saved: the transfer stopped: cannot write "),
              std::string::npos)
        << r.err;
    // The error must report exactly ROOM bytes written of the full flash size.
    EXPECT_NE(r.err.find("(File too large) after " + std::to_string(ROOM) + " of " +
                         std::to_string(flash.size()) + " bytes"),
              std::string::npos)
        << r.err;
    // No 100 % progress line means the transfer ended at the failed write instead of running on.
    EXPECT_EQ(r.err.find("progress 100 %"), std::string::npos) << r.err;
    const std::string said = "it holds the " + std::to_string(ROOM) +
                             " bytes from flash address 0 on, of the " +
                             std::to_string(flash.size()) + " asked for";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    // Picks the file whose name starts with "tmp". If none exists, temporary stays empty,
    // read_file gives "", and the size assertion fails.
    fs::path temporary;
    for (const auto& entry : fs::directory_iterator(dir / "data"))
        if (entry.path().filename().string().starts_with("tmp")) temporary = entry.path();
    const std::string kept = read_file(temporary);
    ASSERT_EQ(kept.size(), ROOM);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), flash.begin(), [](char a, std::uint8_t b) {
        return static_cast<std::uint8_t>(a) == b;
    }));
    // Nothing was committed, so the station's next download address is still 0.
    EXPECT_EQ(next_download_address(dir.string(), station.endpoint()), 0);
}

// A line that drops mid-download leaves the station's acquisitions off: said with the cure, and
// the next session over the line switches them on before its own command.
TEST(DownloadDecoding, AcquisitionsLeftOffByADroppedLineAreSaidAndSwitchedOnNextTime) {
    Ttemp_folder dir{"download_acq"};
    Tstation_process station;
    // The line is cut after 40000 of the 120000 flash bytes, mid-download.
    ASSERT_TRUE(station.start_tcp(
        LUMENO_BIN_DIR, {"--station-id", std::to_string(STATION_ID), "--flash-bytes", "120000",
                         "--seed", std::to_string(SEED), "--disconnect-after", "40000"}))
        << station.error();
    const std::vector<std::string> line{"--lan", station.endpoint(), "--data-dir",
                                        (dir / "data").string()};
    // Puts the line options before the command, as every call in this test expects.
    auto with = [&](std::vector<std::string> command) {
        command.insert(command.begin(), line.begin(), line.end());
        return command;
    };
    const Tctl_result dropped = run_lumenoctl(dir.string(), with({"download"}));
    EXPECT_EQ(dropped.status, 1) << dropped.err;
    EXPECT_NE(dropped.err.find("lumenoctl: the station's acquisitions stay switched off "
                               "(ACQ_ENABLE 0): the next lumenoctl command over this line "
                               "switches them on first, or now: lumenoctl --lan " +
                               station.endpoint() + " set ACQ_ENABLE 1"),
              std::string::npos)
        << dropped.err;

    // The second session over the same line should switch acquisitions back on before running
    // status, and say so on standard error.
    const Tctl_result next = run_lumenoctl(dir.string(), with({"status"}));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("NOTE  : the last session over this line dropped with the station's "
                            "acquisitions switched off: ACQ_ENABLE := 1"),
              std::string::npos)
        << next.err;
    // status itself then reports acquisitions as enabled.
    EXPECT_NE(next.out.find("------  ACQ             ENABLED"), std::string::npos) << next.out;
    // Once only.
    const Tctl_result again = run_lumenoctl(dir.string(), with({"status"}));
    // The third session must not repeat the switch, so the dropped-session note is used once.
    EXPECT_EQ(again.err.find("ACQ_ENABLE := 1"), std::string::npos) << again.err;
}

// Measurements that cannot be written (their folder cannot be created) fail download, health and
// collect alike, with the reason and the kept flash file named; the station's address stays.
TEST(DownloadDecoding, MeasurementsThatCannotBeWrittenFailEveryCommand) {
    Ttemp_folder dir{"download_undecoded"};
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR,
                                  {"--station-id", std::to_string(STATION_ID), "--flash-records",
                                   std::to_string(RECORDS), "--seed", std::to_string(SEED)}))
        << station.error();
    // A regular file named "blocked" means the measurements folder blocked/xml cannot be created:
    // creating a folder beneath a file fails with "Not a directory".
    std::ofstream(dir / "blocked") << "a file where the measures folder should be";
    // Only the measurements path is blocked; the binary and status paths under data still work, so
    // the flash bytes can be kept.
    std::ofstream(dir / "setup.xml")
        << "<SETUP>\n  <PATH_DATA_BIN path=\"data/bin\"/>\n"
           "  <PATH_DATA_XML path=\"blocked/xml\"/>\n  <PATH_STATUS_LOG path=\"data/status\"/>\n"
           "  <COMPORTS><COMPORT type=\"lan\" port=\""
        << station.endpoint() << "\"/></COMPORTS>\n  <STATIONS><STATION id=\"" << STATION_ID
        << "\" comport=\"" << station.endpoint() << "\"/></STATIONS>\n</SETUP>\n";
    const std::string not_written = "the measurements were not written: ";
    // Both the download and health runs must name dir/data/bin as the place that holds the kept
    // bytes.
    const std::string kept = "; the downloaded bytes are kept in " + (dir / "data/bin").string();

    const Tctl_result download =
        run_lumenoctl(dir.string(), {"--setup", "setup.xml", "--lan", station.endpoint(),
                                     "download", "--incremental", "--json"});
    EXPECT_EQ(download.status, 1) << download.err;
    EXPECT_NE(download.out.find("\"result\":\"failed\""), std::string::npos) << download.out;
    EXPECT_NE(download.out.find("\"text\":\"" + not_written), std::string::npos) << download.out;
    EXPECT_NE(download.err.find("Not a directory"), std::string::npos) << download.err;
    // Finds the kept flash file's path on standard error. 8 is the length of "kept in ", and the
    // path runs to the newline.
    const auto named = download.err.find(kept + "/download_");
    ASSERT_NE(named, std::string::npos) << download.err;
    const auto from = download.err.find("kept in ", named) + 8;
    const fs::path bin = download.err.substr(from, download.err.find('\n', from) - from);
    EXPECT_TRUE(fs::exists(bin)) << bin;
    // The failed decoding must not move the station's next download address.
    EXPECT_EQ(next_download_address(dir.string(), station.endpoint()), 0);

    const Tctl_result health = run_lumenoctl(
        dir.string(), {"--setup", "setup.xml", "--lan", station.endpoint(), "health"});
    EXPECT_EQ(health.status, 1) << health.err;
    EXPECT_NE(health.err.find("lumenoctl: " + not_written), std::string::npos) << health.err;
    EXPECT_NE(health.err.find(kept), std::string::npos) << health.err;

    // collect takes its line and station from setup.xml alone, and gets the same 60-second limit
    // as the protocol tests.
    const Tctl_result collect = run_lumenoctl(dir.string(), {"collect", "--setup", "setup.xml"}, "",
                                              std::chrono::seconds(60));
    EXPECT_EQ(collect.status, 1) << collect.err;
    EXPECT_NE(collect.out.find("failed: " + not_written), std::string::npos) << collect.out;
    EXPECT_EQ(next_download_address(dir.string(), station.endpoint()), 0);
}

// A start address inside a record decodes to nothing whole: said, with exit status 1.
TEST(DownloadDecoding, AStartInsideARecordIsSaid) {
    Ttemp_folder dir{"download_inside"};
    // Built from the same record count, seed and station id as the station. The test relies on
    // flash size 0 here giving the flash that the station serves without --flash-bytes.
    const auto flash = station_flash_content(RECORDS, SEED, STATION_ID, 0);
    // A byte no element starts with lies inside a record.
    const auto inside = std::find_if(flash.begin(), flash.end(),
                                     [](std::uint8_t b) { return b >= 0xE0 && b < 0xFF; });
    ASSERT_NE(inside, flash.end());
    // The first such byte; the download starts there and runs to the end of the flash.
    const auto address = static_cast<std::uint32_t>(inside - flash.begin());
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR,
                                  {"--station-id", std::to_string(STATION_ID), "--flash-records",
                                   std::to_string(RECORDS), "--seed", std::to_string(SEED)}))
        << station.error();
    const Tctl_result r = run_lumenoctl(
        dir.string(), {"--lan", station.endpoint(), "--data-dir", (dir / "data").string(),
                       "download", "--start", std::to_string(address), "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    // For example, with a 5000-byte flash and address 37, the message reads "4963 of the 4963
    // downloaded bytes were not decoded…": every downloaded byte is undecoded.
    const std::string said = std::to_string(flash.size() - address) + " of the " +
                             std::to_string(flash.size() - address) +
                             " downloaded bytes were not decoded: from flash address " +
                             std::to_string(address) +
                             " on they are no whole record (a start "
                             "inside a record";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    // The JSON document carries the same count and the same text as standard error.
    EXPECT_NE(r.out.find("\"undecoded_bytes\":" + std::to_string(flash.size() - address)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"text\":\"" + said), std::string::npos) << r.out;
}

TEST_P(DownloadEndingEarly, AResultFileThatCannotBeWrittenFailsAndTheAddressStays) {
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args({}))) << station.error();
    Tctl_result r;
    {
        // A full disk: room for the temporary file, none for the result file beside it.
        const Tfile_size_limit full(flash.size() + 50);
        r = ctl("--lan", station.endpoint(), {"download", "--incremental", "--json"});
    }
    EXPECT_EQ(r.status, 1) << r.err;
    // The reason travels to the JSON document too, not "the station command failed".
    EXPECT_NE(r.out.find("\"text\":\"not every byte was saved: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("lumenoctl: not every byte was saved: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lumenoctl: the downloaded bytes stay in "), std::string::npos) << r.err;
    // The result file was never written, so no "download file: " line is printed.
    EXPECT_EQ(printed_file(r.out), fs::path()) << r.out;
    // The station's address stays at 0 because the bytes only reached the temporary file.
    EXPECT_EQ(next_download_address(dir.string(), station.endpoint()), 0);

    // The next incremental download collects the same bytes.
    const Tctl_result again = ctl("--lan", station.endpoint(), {"download", "--incremental"});
    ASSERT_EQ(again.status, 0) << again.err;
    const Tresult_file whole = read_result(printed_file(again.out));
    expect_truthful(whole, "the second download");
    EXPECT_EQ(whole.address, 0u);
    EXPECT_EQ(whole.size, flash.size());
    EXPECT_EQ(next_download_address(dir.string(), station.endpoint()),
              static_cast<long>(flash.size()));
}

TEST_P(DownloadEndingEarly, AStopAfterTheLastProgressOverAPseudoTerminalKeepsEveryByte) {
    Tstation_process station;
    const std::string link = (dir / "line").string();
    // Over a pseudo-terminal, using --port, instead of the TCP endpoint.
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, station_args({}))) << station.error();
    // The interruption comes only after the 100 % progress line, so every byte has already
    // arrived; the stop must not discard any of them.
    const Tctl_result r = ctl("--port", link, {"download"}, "progress 100 %");
    ASSERT_TRUE(r.interrupted) << r.err;
    const Tresult_file got = read_result(printed_file(r.out));
    expect_truthful(got, "after the stop");
    EXPECT_EQ(got.size, flash.size()) << r.err;
}

// Each protocol is paired with a flash size that keeps its run short, with a drop point, and with
// the progress line matching that point.
INSTANTIATE_TEST_SUITE_P(
    Protocols, DownloadEndingEarly,
    ::testing::Values(Tprotocol_case{"fast_btp", 120000, "200000", 30, "progress  30 %"},
                      Tprotocol_case{"btp", 16000, "200000", 60, "progress  60 %"},
                      Tprotocol_case{"slow_btp", 6000, "200000", 30, "progress  30 %"}),
    [](const auto& info) { return std::string(info.param.protocol); });

} // namespace
