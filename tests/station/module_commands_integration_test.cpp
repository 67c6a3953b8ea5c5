// Every command of the module resource against lumeno-station in its own process, through the
// real line resource (TCP and a pseudo-terminal) and dispatcher, with and without 3 % of the
// frames dropped both ways: result codes, the station's state read back, and the files written.
#include "link/gtp_codes.h"
#include "module_harness.h"
#include "station_test_support.h"

#include "configuration/eeprom_configurer.h"
#include "framework/event_loop.h"
#include "framework/my_string.h"
#include "link/mlp_dispatcher.h"
#include "link/station_guards.h"
#include "station/download_manager.h"
#include "station/module_codes.h"
#include "station/module_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

using namespace module_codes;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The id, record count and seed go to the station on its command line and also regenerate the
// expected flash image in `flash()`, so the two must stay identical.
constexpr std::uint32_t STATION_ID = 1000;
constexpr std::uint32_t RECORDS = 20;
constexpr std::uint64_t SEED = 11;
constexpr const char* PIN = "4321";

// One parameter of the suites: which line the station is reached through and whether frames are
// dropped.
struct Tline_case {
    const char* line; // "tcp" or "pty"
    bool lossy;       // 3 % of the frames dropped each way
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Tline_case& c, std::ostream* os) {
    *os << c.line << (c.lossy ? " lossy" : "");
}

// Gives parameter names such as "tcp", "pty_lossy", which gtest appends to each test name.
std::string case_name(const ::testing::TestParamInfo<Tline_case>& info) {
    return std::string(info.param.line) + (info.param.lossy ? "_lossy" : "");
}

// Current wall-clock seconds since the epoch, cut to 32 bits to compare with station time
// variables.
std::uint32_t system_seconds() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Each test starts its own station process and module harness, so no state passes between tests.
class ModuleEndToEnd : public ::testing::TestWithParam<Tline_case> {
protected:
    // Fixing the zone to UTC makes the date in file names and report fields the same on any host.
    ModuleEndToEnd() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    // Starts the station with the common arguments and extra, and the module harness on it.
    void start(const std::vector<std::string>& extra = {}) {
        // Arguments every station gets; `extra` is appended after them, after the drop option when
        // lossy.
        std::vector<std::string> args{
            "--station-id", std::to_string(STATION_ID), "--flash-records", std::to_string(RECORDS),
            "--seed",       std::to_string(SEED),       "--pin",           PIN};
        if (GetParam().lossy) args.insert(args.end(), {"--drop", "0.03"});
        args.insert(args.end(), extra.begin(), extra.end());
        std::string why;
        // Any line name other than "pty" falls through to TCP.
        const bool pty = std::string(GetParam().line) == "pty";
        // On failure `why` carries the reason, and the fatal assertion stops `start`, so callers
        // wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(pty ? link.start_pty(args, why) : link.start_tcp(args, why)) << why;
        // The harness must exist before the options are set, as they go to its module.
        h = std::make_unique<Tmodule_harness>(link.line);
        set_station_options(h->module, dir.path(), STATION_ID, PIN);
        h->module.set_option("create_status_file", "true");
        // The timestamp option sets the date part of the result and status file names, which
        // `result_file` and `status_file` expect.
        h->module.set_option("timestamp", std::to_string(T0).c_str());
    }

    Tmodule_resource& module() { return h->module; }

    // Returns the sequence result code, e.g. SEQUENCE_SUCCESS, that the harness collects for the
    // command `starter` begins.
    int run(const std::function<bool(Tmodule_resource&)>& starter,
            std::chrono::milliseconds timeout = 20s) {
        return h->run(starter, timeout);
    }

    // Reads the given view items (TIME always) with the status command.
    void read_back(const std::function<void(Tmodule_view&)>& request) {
        // Status files are switched off for the read-back so it writes none and the files under
        // test keep the command's output; they are switched on again only if the read succeeds.
        module().set_option("create_status_file", "false");
        // Clearing `known` first means a value left from an earlier read cannot pass a later
        // `known` check.
        module().view.clear_known();
        module().view.set_requested(false);
        request(module().view);
        ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
        module().set_option("create_status_file", "true");
    }

    // Takes a pointer to a view member, so one helper reads any 32-bit item, e.g.
    // `&Tmodule_view::mms_pt`.
    std::uint32_t read_variable(Tview_item<std::uint32_t> Tmodule_view::*item) {
        read_back([&](Tmodule_view& v) { (v.*item).requested = true; });
        EXPECT_TRUE((module().view.*item).known);
        return (module().view.*item).value;
    }

    // The names hold the station id 1000 as eight digits and the UTC date of T0; a different
    // timestamp option gives a different name, as the incremental test shows with T0 + 1.
    fs::path result_file() const {
        return dir.path() / "bin" / "download_00001000_20160620140509.bin";
    }
    fs::path status_file() const {
        return dir.path() / "log" / "getstatus_00001000_20160620140509.xml";
    }
    // note: what the status text adds when the transfer did not complete.
    std::string header(std::int32_t first, std::uint32_t size, const std::string& note = "") {
        module_files::Tdownload_header hd;
        hd.timestamp = T0;
        hd.station_id = STATION_ID;
        hd.download_start = first;
        hd.download_size = size;
        hd.status = module().status_text().str() + note;
        return module_files::download_header_line(hd);
    }
    // Returns bytes [from, from + n) of the same generated flash the station holds; the range must
    // lie within the image.
    static std::string flash(std::size_t from, std::size_t n) {
        const auto f = generated_flash(RECORDS, SEED, STATION_ID);
        return std::string(f.begin() + static_cast<std::ptrdiff_t>(from),
                           f.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
    static std::uint32_t flash_size() {
        return static_cast<std::uint32_t>(generated_flash(RECORDS, SEED, STATION_ID).size());
    }

    // Members are destroyed in reverse order, so `h` goes before `link` and the loop goes last.
    Tevent_loop loop;
    Tscratch_dir dir;
    Tprocess_link link;
    std::unique_ptr<Tmodule_harness> h; // before the line goes
};

// ---- Status ----

TEST_P(ModuleEndToEnd, StatusWritesTheReportTheViewAndTheStatusText) {
    // Every item requested with known cleared, so the report below lists the whole view.
    ASSERT_NO_FATAL_FAILURE(start());
    module().view.clear_known();
    module().view.set_requested(true);
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);

    const Tmodule_view& v = module().view;
    // The report holds 19 lines: XML declaration, opening tag, 16 variables, closing tag.
    const auto lines = split_lines(read_file(status_file()));
    // Lines with a time value are matched on their prefix only, since the value_text after it is
    // not checked.
    const auto time_line = [](const char* name, std::uint32_t value) {
        return "\t<VARIABLE name=\"" + std::string(name) + "\" value=\"" + std::to_string(value) +
               "\" value_text=\"";
    };
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], "<?xml version='1.0' encoding='utf-8' ?>");
    EXPECT_EQ(lines[1], "<GET_STATUS timestamp=\"1466431509\" year=\"2016\" month=\"06\" "
                        "day=\"20\" hour=\"14\" minute=\"05\" seconds=\"09\" "
                        "station_id=\"1000\">");
    // TIME, ACQ_NEXT, GSM_NEXT and GSM_NEXT_OFF come from the live station, so they are compared
    // with the view rather than fixed numbers.
    EXPECT_EQ(lines[2].rfind(time_line("TIME", v.time.value), 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "\t<VARIABLE name=\"STATION_ID\" value=\"1000\"/>");
    EXPECT_EQ(lines[4], "\t<VARIABLE name=\"SYSTEM_INFO\" value=\"x10100004\" acq_number=\"1\"  "
                        " acq_counter=\"0\"  gsm_number=\"1\"   gsm_counter=\"0\"  "
                        "acq_enabled=\"on\" mode=\"slow\"/>");
    EXPECT_EQ(lines[5], "\t<VARIABLE name=\"ACQ_ENABLE\" value=\"1\"/>");
    EXPECT_EQ(lines[6], "\t<VARIABLE name=\"ACQ_MODE_FAST\" value=\"0\"/>");
    EXPECT_EQ(lines[7].rfind(time_line("ACQ_NEXT", v.acq_next.value), 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "\t<VARIABLE name=\"ACQ_INTERVAL0\" value=\"600\"/>");
    EXPECT_EQ(lines[9], "\t<VARIABLE name=\"ACQ_INTERVAL1\" value=\"3600\"/>");
    // MMS_PT equals the size of the generated flash, as nothing has been downloaded or cleared.
    EXPECT_EQ(lines[10],
              "\t<VARIABLE name=\"MMS_PT\" value=\"" + std::to_string(flash_size()) + "\"/>");
    EXPECT_EQ(lines[11], "\t<VARIABLE name=\"NEXT_DOWNLOAD_ADDRESS\" value=\"0\"/>");
    EXPECT_EQ(lines[12], "\t<VARIABLE name=\"GSM_ENABLE\" value=\"1\"/>");
    EXPECT_EQ(lines[13], "\t<VARIABLE name=\"GSM_INTERVAL\" value=\"86400\"/>");
    EXPECT_EQ(lines[14], "\t<VARIABLE name=\"GSM_DURATION\" value=\"900\"/>");
    EXPECT_EQ(lines[15].rfind(time_line("GSM_NEXT", v.gsm_next.value), 0), 0u) << lines[15];
    EXPECT_EQ(lines[16].rfind(time_line("GSM_NEXT_OFF", v.gsm_next_off.value), 0), 0u);
    EXPECT_EQ(lines[17], "\t<VARIABLE name=\"NVFLAGS\" value=\"255\"/>");
    EXPECT_EQ(lines[18], "</GET_STATUS>");

    // The station's clock is the system clock: the offset is within a few seconds.
    EXPECT_LE(std::abs(v.clock_offset), 5);
    // The two schedules are 900 apart, the GSM_DURATION value the report shows.
    EXPECT_EQ(v.gsm_next_off.value, v.gsm_next.value + 900);
    EXPECT_TRUE(v.acq_mode_fast.known && v.nvflags.known && v.system_info.known);
    EXPECT_FALSE(v.acq_last_block.known); // requested, but the status command does not read it
    Tmy_string expected;
    // Seven values in fixed order, each as eight upper-case hex digits after a two-digit tag:
    // time, station id, next acquisition, flash pointer, next download address (0), GSM next and
    // GSM next off.
    expected.printf("80%08X82%08X9C%08X8C%08X8E%08X8D%08X8F%08X", v.time.value, STATION_ID,
                    v.acq_next.value, flash_size(), 0u, v.gsm_next.value, v.gsm_next_off.value);
    EXPECT_EQ(module().status_text().str(), expected.str());
}

TEST_P(ModuleEndToEnd, StatusWithARefusedReadEndsInErrorAndClosesTheReport) {
    // The station refuses only the read of MMS_PT, so the command fails mid-way.
    ASSERT_NO_FATAL_FAILURE(start({"--refuse", "0x54:16"})); // VARGET MMS_PT
    module().view.clear_known();
    module().view.set_requested(true);
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_ERROR);

    const auto lines = split_lines(read_file(status_file()));
    // 11 lines: the two opening lines, the eight variables from TIME to ACQ_INTERVAL1 that were
    // read before MMS_PT, and the closing tag still written on error.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[9], "\t<VARIABLE name=\"ACQ_INTERVAL1\" value=\"3600\"/>");
    EXPECT_EQ(lines[10], "</GET_STATUS>");
    EXPECT_TRUE(module().view.acq_interval1.known);
    EXPECT_FALSE(module().view.mms_pt.known);
    // After the error the module is back in state 0.
    EXPECT_EQ(module().get_state(), 0);
}

// ---- Download and health ----

TEST_P(ModuleEndToEnd, DownloadWritesHeaderAndTheWholeFlash) {
    // Without download_incremental, download_start 0 makes the download begin at the start of
    // flash.
    ASSERT_NO_FATAL_FAILURE(start());
    module().set_option("download_start", "0");
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    // The result file is the header line followed directly by the raw flash bytes.
    EXPECT_EQ(read_file(result_file()), header(0, flash_size()) + flash(0, flash_size()));
    // The temporary file takes this fixed name on both lines, and keeps the same bytes as the
    // result file without the header.
    EXPECT_EQ(std::string(module().get_option("download_tmp_file_name")),
              (dir.path() / "bin" / "tmp_dev_ttyS0.bin").string());
    EXPECT_EQ(read_file(module().get_option("download_tmp_file_name")), flash(0, flash_size()));
    // Acquisitions are switched on at the end.
    EXPECT_EQ(read_variable(&Tmodule_view::next_download_address), 0u);
    ASSERT_NO_FATAL_FAILURE(read_back([](Tmodule_view& v) { v.acq_enable.requested = true; }));
    EXPECT_EQ(module().view.acq_enable.value, 1);
}

TEST_P(ModuleEndToEnd, IncrementalDownloadsContinueFromAndAdvanceTheNextAddress) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::uint32_t size = flash_size();
    // The station's next download address is set to 100 first; the incremental download must start
    // there.
    ASSERT_EQ(run([&](auto& m) {
                  return m.start_set_variable(station_variables::NEXT_DOWNLOAD_ADDRESS, 100, 0);
              }),
              SEQUENCE_SUCCESS);
    module().set_option("download_incremental", "true");
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    // E.g. for a flash of size bytes, it fetches bytes 100 to size, so size - 100 of them, with
    // the header saying start 100.
    EXPECT_EQ(read_file(result_file()), header(100, size - 100) + flash(100, size - 100));
    // After the incremental download the next address is moved to the end of what was fetched.
    EXPECT_EQ(read_variable(&Tmodule_view::next_download_address), size);

    // Nothing new: the next run downloads 0 bytes into a header-only file (a new name).
    module().set_option("timestamp", std::to_string(T0 + 1).c_str());
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    const fs::path second = dir.path() / "bin" / "download_00001000_20160620140510.bin";
    EXPECT_EQ(module().download_file_name(), second.string());
    // Fields in order: timestamp, station id, start (the previous end), size 0, status text.
    module_files::Tdownload_header hd{T0 + 1, STATION_ID, static_cast<std::int32_t>(size), 0,
                                      module().status_text().str()};
    EXPECT_EQ(read_file(second), module_files::download_header_line(hd));
}

TEST_P(ModuleEndToEnd, DownloadOfSizeZeroBeyondThePointerIsHeaderOnly) {
    ASSERT_NO_FATAL_FAILURE(start());
    // A start 50 bytes past the end of flash leaves nothing to fetch.
    const std::uint32_t first = flash_size() + 50;
    module().set_option("download_start", std::to_string(first).c_str());
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module().effective_download_size(), 0u);
    // The header still records the requested start, cast to the signed start field.
    EXPECT_EQ(read_file(result_file()), header(static_cast<std::int32_t>(first), 0));
}

TEST_P(ModuleEndToEnd, StopDuringTheTransferWritesWhatTheTemporaryFileHolds) {
    // A paced line keeps the transfer going long enough to stop it half-way.
    ASSERT_NO_FATAL_FAILURE(start({"--baud-pace", "38400", "--flash-bytes", "65536"}));
    module().download_manager().set_wait_times(2000, 200);
    module().set_option("download_start", "0");
    // Started directly instead of through `run`, so the test drives the loop itself and can stop
    // the command mid-way; the start call is expected to return false.
    ASSERT_FALSE(module().start_download());
    const std::string tmp = module().get_option("download_tmp_file_name");
    // Waits until the module is in state 830 and the temporary file holds at least 4096 bytes; the
    // error_code makes `file_size` report a missing file without throwing.
    ASSERT_TRUE(loop.run_until(
        [&] {
            std::error_code ec;
            return module().get_state() == 830 && fs::file_size(tmp, ec) >= 4096 && !ec;
        },
        30s));
    // The cancelled result goes to the harness recorder, which the next wait polls.
    module().request_stop(&h->recorder);
    ASSERT_TRUE(loop.run_until([&] { return !h->recorder.results.empty(); }, 20s));
    EXPECT_EQ(h->recorder.results.front(), SEQUENCE_CANCELLED);
    const std::string held = read_file(tmp);
    EXPECT_GE(held.size(), 4096u);
    const std::uint32_t asked = module().effective_download_size();
    // Fewer bytes than asked prove the stop came before the transfer ended.
    EXPECT_LT(held.size(), asked);
    // The header tells the bytes present, so that the next download can go on from there.
    const auto n = static_cast<std::uint32_t>(held.size());
    // E.g. 5000 of 65536 bytes give a status ending " stopped after 5000 of 65536 bytes", followed
    // by the 5000 bytes held.
    EXPECT_EQ(read_file(result_file()), header(0, n,
                                               " stopped after " + std::to_string(n) + " of " +
                                                   std::to_string(asked) + " bytes") +
                                            held);
}

TEST_P(ModuleEndToEnd, HealthDownloadsTheNewAcquisition) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::uint32_t before = flash_size();
    // The health command ends in a download that starts at the old flash pointer, i.e. the size of
    // the generated flash.
    ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module().effective_download_start(), static_cast<std::int32_t>(before));
    const std::uint32_t added = module().effective_download_size();
    EXPECT_GT(added, 0u);
    const std::string file = read_file(result_file());
    const std::string head = header(static_cast<std::int32_t>(before), added);
    // Only the header is compared byte by byte; the new acquisition bytes are checked by count, as
    // they come from the station.
    ASSERT_EQ(file.size(), head.size() + added);
    EXPECT_EQ(file.substr(0, head.size()), head);
    // The flash pointer has grown by exactly the bytes downloaded.
    EXPECT_EQ(read_variable(&Tmodule_view::mms_pt), before + added);
}

TEST_P(ModuleEndToEnd, HealthWithoutNewDataDownloadsNothing) {
    // With this option the station's acquisitions add nothing to flash.
    ASSERT_NO_FATAL_FAILURE(start({"--empty-acquisitions"}));
    ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module().effective_download_start(), static_cast<std::int32_t>(flash_size()));
    EXPECT_EQ(module().effective_download_size(), 0u);
    // With no new data the file is the header alone, start at the old pointer and size 0.
    EXPECT_EQ(read_file(result_file()), header(static_cast<std::int32_t>(flash_size()), 0));
}

// ---- Variables, quick sync, outputs, controls ----

TEST_P(ModuleEndToEnd, SetAndAddWriteTheStationVariables) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(run([](auto& m) {
                  return m.start_set_variable(station_variables::ACQ_INTERVAL0, 1200, 0);
              }),
              SEQUENCE_SUCCESS);
    // Read back through a status command, so the station itself confirms the write.
    EXPECT_EQ(read_variable(&Tmodule_view::acq_interval0), 1200u);

    // "GSM off +15min" and "GSM off now !".
    const std::uint32_t off = read_variable(&Tmodule_view::gsm_next_off);
    ASSERT_EQ(
        run([](auto& m) { return m.start_add_to_variable(station_variables::GSM_NEXT_OFF, 900); }),
        SEQUENCE_SUCCESS);
    EXPECT_EQ(read_variable(&Tmodule_view::gsm_next_off), off + 900);
    // With third argument 1 the value becomes the previous one plus 2: off + 900 + 2 = off + 902.
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::GSM_NEXT_OFF, 2, 1); }),
        SEQUENCE_SUCCESS);
    EXPECT_EQ(read_variable(&Tmodule_view::gsm_next_off), off + 902);

    // The station keeps its flash pointer to itself.
    EXPECT_EQ(run([](auto& m) { return m.start_set_variable(station_variables::MMS_PT, 0, 0); }),
              SEQUENCE_ERROR);
}

TEST_P(ModuleEndToEnd, QuickSyncAt1017RepairsClockAndPastSchedules) {
    ASSERT_NO_FATAL_FAILURE(start());
    constexpr std::uint32_t NOW = 1466417820; // 2016-06-20 10:17:00 UTC
    // NOON is 6180 seconds after NOW.
    constexpr std::uint32_t NOON = 1466424000;
    // The module takes its reference time from this clock instead of the system's.
    module().set_clock([] { return NOW; });
    // Station clock an hour behind, next acquisition two hours past, next GSM a minute past, all
    // before the sync.
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::TIME, NOW - 3600, 0); }),
        SEQUENCE_SUCCESS);
    ASSERT_EQ(run([](auto& m) {
                  return m.start_set_variable(station_variables::ACQ_NEXT, NOW - 7200, 0);
              }),
              SEQUENCE_SUCCESS);
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::GSM_NEXT, NOW - 60, 0); }),
        SEQUENCE_SUCCESS);

    ASSERT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_SUCCESS);
    read_back([](Tmodule_view& v) {
        v.acq_next.requested = true;
        v.gsm_next.requested = true;
    });
    // A past acquisition schedule is moved forward to NOON.
    EXPECT_EQ(module().view.acq_next.value, NOON);
    EXPECT_EQ(module().view.gsm_next.value, NOON + 450 + 300); // 1000 mod 550 = 450
    // The station clock was set to 10:17:00 and has run since.
    EXPECT_GE(module().view.time.value, NOW);
    EXPECT_LT(module().view.time.value, NOW + 30);
}

TEST_P(ModuleEndToEnd, QuickSyncResetsAClockElevenSecondsBehindAndKeepsFutureSchedules) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Both schedules lie an hour or more ahead, so the sync must keep them as written.
    const std::uint32_t acq_next = system_seconds() + 3600;
    const std::uint32_t gsm_next = acq_next + 600;
    ASSERT_EQ(run([&](auto& m) {
                  return m.start_set_variable(station_variables::ACQ_NEXT, acq_next, 0);
              }),
              SEQUENCE_SUCCESS);
    ASSERT_EQ(run([&](auto& m) {
                  return m.start_set_variable(station_variables::GSM_NEXT, gsm_next, 0);
              }),
              SEQUENCE_SUCCESS);
    // Set from the clock now: at least 11 seconds behind whenever the station reads it.
    ASSERT_EQ(run([](auto& m) {
                  return m.start_set_variable(station_variables::TIME, system_seconds() - 11, 0);
              }),
              SEQUENCE_SUCCESS);
    ASSERT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_SUCCESS);
    read_back([](Tmodule_view& v) {
        v.acq_next.requested = true;
        v.gsm_next.requested = true;
    });
    // A clock 11 s behind is reset to the system clock, so afterwards the offset is within 3 s.
    EXPECT_LE(std::abs(module().view.clock_offset), 3);
    EXPECT_EQ(module().view.acq_next.value, acq_next);
    EXPECT_EQ(module().view.gsm_next.value, gsm_next);
}

TEST_P(ModuleEndToEnd, OutputsAreSetAndAcquisitionsRestored) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Acquisitions off before the command, to tell a restore of the saved value from switching
    // them on.
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::ACQ_ENABLE, 0, 0); }),
        SEQUENCE_SUCCESS);
    ASSERT_EQ(run([](auto& m) { return m.start_set_outputs(5, 0x12, 0x34); }), SEQUENCE_SUCCESS);
    // Restored to what it was (off), not switched on.
    ASSERT_NO_FATAL_FAILURE(read_back([](Tmodule_view& v) { v.acq_enable.requested = true; }));
    EXPECT_EQ(module().view.acq_enable.value, 0);
}

TEST_P(ModuleEndToEnd, ControlCodesActOnTheStation) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The fast mode control takes no data, hence nullptr and length 0.
    ASSERT_EQ(run([](auto& m) { return m.start_control(gtp::CONTROL_FAST_MODE, nullptr, 0); }),
              SEQUENCE_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(read_back([](Tmodule_view& v) { v.acq_mode_fast.requested = true; }));
    EXPECT_EQ(module().view.acq_mode_fast.value, 1);

    // The guard goes as two bytes, high byte first; a wrong guard makes the station refuse the
    // clear.
    const std::uint8_t guard[2] = {station_guards::CONTROL_CLEAR_FLASH >> 8,
                                   station_guards::CONTROL_CLEAR_FLASH & 0xFF};
    ASSERT_EQ(run([&](auto& m) { return m.start_control(gtp::CONTROL_CLEAR_FLASH, guard, 2); }),
              SEQUENCE_SUCCESS);
    // Clearing flash moves the flash pointer back to 0.
    EXPECT_EQ(read_variable(&Tmodule_view::mms_pt), 0u);

    // A code the station does not know is refused.
    EXPECT_EQ(run([](auto& m) { return m.start_control(99, nullptr, 0); }), SEQUENCE_ERROR);
}

// ---- Authentication ----

TEST_P(ModuleEndToEnd, AuthenticationWithTheRightPinIsAccepted) {
    ASSERT_NO_FATAL_FAILURE(start());
    Tcaptured_log log;
    // All verbose bits set, so every message the module logs is checked for the PIN text.
    module().verbose = 0xFFFF;
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(module().authenticated());
    EXPECT_TRUE(log.mentions("INFO    : ... authenticated OK"));
    // No log line may contain the PIN "4321".
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(PIN), std::string::npos) << line;
}

TEST_P(ModuleEndToEnd, AWrongPinEndsAtTheStationsFirstRefusal) {
    ASSERT_NO_FATAL_FAILURE(start());
    // A PIN other than the station's "4321".
    module().set_option("pin", "9999");
    module().set_option("authentication_wait_delay", "40");
    module().verbose = Tmodule_resource::VERBOSE_INFO;
    // Frame logging makes each sent frame show as a "#<mlpTx" line, which counts the tries.
    h->dispatcher.verbose = MLP_VERBOSE_FRAMES;
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_ERROR);
    EXPECT_FALSE(module().authenticated());
    EXPECT_TRUE(module().authentication_refused());
    // One PIN frame only: a refusal ends the command without a second try.
    EXPECT_EQ(log.count("#<mlpTx"), 1u);
    EXPECT_TRUE(log.mentions("ERROR : access denied: the station refused the PIN"));
}

TEST_P(ModuleEndToEnd, AnUnansweredPinIsSentFifteenTimesThenFails) {
    // The station answers nothing, so every try waits out its delay.
    ASSERT_NO_FATAL_FAILURE(start({"--silence"}));
    module().set_option("authentication_wait_delay", "40");
    h->dispatcher.verbose = MLP_VERBOSE_FRAMES;
    Tcaptured_log log;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_ERROR);
    // 15 tries of 40 ms each take at least 600 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 15 * 40ms);
    EXPECT_EQ(log.count("#<mlpTx"), 15u);
}

// ---- EEPROM ----

// Page 0: ACQ_INTERVAL0 := 1800 as a fixed record; page 2: one 100-byte record.
void fill_image(Teeprom_configurer& image) {
    // The five bytes are copied to address 0; the 100-byte record goes to address 512, the start
    // of page 2 with 256-byte pages.
    const std::uint8_t interval[5] = {0x85, 0x00, 0x00, 0x07, 0x08};
    image.copy_bytes_in(0, interval, 5);
    std::vector<std::uint8_t> record(100);
    record[0] = 0x01;
    record[1] = 98;
    for (std::size_t i = 2; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i * 7);
    image.copy_bytes_in(512, record.data(), 100);
}

TEST_P(ModuleEndToEnd, UploadWritesVerifiesAndAppliesThenDownloadReadsItBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    fill_image(module().eeprom());
    // The image is kept as uploaded, to compare with what the download reads back.
    const auto uploaded = module().eeprom().image();
    Tcaptured_log log;
    module().verbose = Tmodule_resource::VERBOSE_VALUES;
    // Mask 0x05 selects pages 0 and 2, the two pages fill_image writes.
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0x05); }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(log.mentions("SUCCESS : EEPROM Verification ok"));
    // The 100 used bytes of page 2 were read back as 48, 48 and 4.
    EXPECT_EQ(log.count("EER x0200, 48 bytes"), 1u);
    EXPECT_EQ(log.count("EER x0230, 48 bytes"), 1u);
    EXPECT_EQ(log.count("EER x0260, 4 bytes"), 1u);
    // The upload is applied to the station, whose ACQ_INTERVAL0 then reads 1800.
    EXPECT_EQ(read_variable(&Tmodule_view::acq_interval0), 1800u);

    // Clearing the image first means every byte checked below comes from the download.
    module().eeprom().clear_image();
    module().verbose = Tmodule_resource::VERBOSE_INFO;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_download(0x05); }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(log.mentions("INFO  : EEPROM Download ok"));
    EXPECT_EQ(log.count("++---- page 0 ----- "), 1u);
    EXPECT_EQ(log.count("++---- page 2 ----- "), 1u);
    for (int page : {0, 2}) {
        // A downloaded page counts all 256 bytes as used; bytes past those uploaded read 0xFF.
        EXPECT_EQ(module().eeprom().used_bytes(page), 256);
        const int used = page == 0 ? 5 : 100;
        for (int i = 0; i < 256; ++i) {
            const int a = page * 256 + i;
            ASSERT_EQ(module().eeprom().byte_at(a), i < used ? uploaded[a] : 0xFF) << a;
        }
    }
    // Page 1 is outside the mask and stays empty.
    EXPECT_EQ(module().eeprom().used_bytes(1), 0);
}

TEST_P(ModuleEndToEnd, RefusedWritesShowAsAVerificationMismatch) {
    // Every EEPROM write is refused, so the check after writing finds the station's bytes differ
    // from the image.
    ASSERT_NO_FATAL_FAILURE(start({"--refuse", "0x58"})); // every EEPROM write
    fill_image(module().eeprom());
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0xFF); }), SEQUENCE_ERROR);
    EXPECT_TRUE(log.mentions("ERROR : EEPROM Verification Failed !"));
    // Acquisitions were restored.
    ASSERT_NO_FATAL_FAILURE(read_back([](Tmodule_view& v) { v.acq_enable.requested = true; }));
    EXPECT_EQ(module().view.acq_enable.value, 1);
}

TEST_P(ModuleEndToEnd, EepromDownloadWithMaskZeroReadsNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    Tcaptured_log log;
    module().verbose = Tmodule_resource::VERBOSE_INFO;
    // A zero mask selects no page, yet the download still reports success.
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_download(0); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(log.count("++---- page"), 0u);
    EXPECT_TRUE(log.mentions("INFO  : EEPROM Download ok"));
    for (int page = 0; page < 8; ++page)
        EXPECT_EQ(module().eeprom().used_bytes(page), 0);
}

// Every command of the table in turn on one lossy link, twice over: enough frames that each kind
// of exchange meets lost frames.
class ModuleUnderLoss : public ModuleEndToEnd {};

// One station for the whole test, so state carries over: the round-0 health download grows the
// flash that round 1 downloads.
TEST_P(ModuleUnderLoss, EveryCommandInTurnKeepsItsResult) {
    ASSERT_NO_FATAL_FAILURE(start());
    fill_image(module().eeprom());
    const std::uint8_t guard[2] = {station_guards::CONTROL_CLEAR_FLASH >> 8,
                                   station_guards::CONTROL_CLEAR_FLASH & 0xFF};
    module().set_option("authentication_wait_delay", "100");
    for (std::uint32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round takes its own timestamps, and download and health add 1 and 2 to theirs, so
        // no file of one step replaces another's.
        module().set_option("timestamp", std::to_string(T0 + 10 * round).c_str());
        module().view.set_requested(true);
        EXPECT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(run([&](auto& m) {
                      return m.start_set_variable(station_variables::ACQ_COUNTER, round, 0);
                  }),
                  SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) {
                      return m.start_add_to_variable(station_variables::GSM_NEXT_OFF, 900);
                  }),
                  SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) { return m.start_set_outputs(5, 1, 2); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) { return m.start_control(gtp::CONTROL_SLOW_MODE, nullptr, 0); }),
                  SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) { return m.start_eeprom_upload(0xFF); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(run([](auto& m) { return m.start_eeprom_download(0x0F); }), SEQUENCE_SUCCESS);
        module().set_option("download_start", "0");
        // The flash pointer read just before is the size a download from 0 must fetch.
        const std::uint32_t size = read_variable(&Tmodule_view::mms_pt);
        module().set_option("timestamp", std::to_string(T0 + 10 * round + 1).c_str());
        EXPECT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(module().effective_download_size(), size);
        const std::string file = read_file(module().download_file_name());
        // Only the length is compared, since flash contents change with each health run.
        EXPECT_EQ(file.size(), header(0, size).size() + size);
        module().set_option("timestamp", std::to_string(T0 + 10 * round + 2).c_str());
        EXPECT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
        EXPECT_GT(module().effective_download_size(), 0u);
    }
    // The final clear shows the control still works after both rounds of loss.
    EXPECT_EQ(run([&](auto& m) { return m.start_control(gtp::CONTROL_CLEAR_FLASH, guard, 2); }),
              SEQUENCE_SUCCESS);
    EXPECT_EQ(read_variable(&Tmodule_view::mms_pt), 0u);
}

// Only the lossy cases, on both lines.
INSTANTIATE_TEST_SUITE_P(Lines, ModuleUnderLoss,
                         ::testing::Values(Tline_case{"tcp", true}, Tline_case{"pty", true}),
                         case_name);

// All four combinations of line and loss.
INSTANTIATE_TEST_SUITE_P(Lines, ModuleEndToEnd,
                         ::testing::Values(Tline_case{"tcp", false}, Tline_case{"pty", false},
                                           Tline_case{"tcp", true}, Tline_case{"pty", true}),
                         case_name);

} // namespace
