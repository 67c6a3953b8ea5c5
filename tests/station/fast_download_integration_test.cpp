// "fast_btp" transfers from lumeno-station through the real line resource (TCP and a
// pseudo-terminal) and dispatcher under the line's faults: the file must be byte-exact, a stop
// keeps the complete blocks, and a station that keeps ending its streams early ends the transfer
// with an error instead of a loop.
#include "module_harness.h"
#include "station_test_support.h"

#include "framework/event_loop.h"
#include "link/mlp_dispatcher.h"
#include "simulator/station_setup.h"
#include "station/download_manager.h"
#include "station/module_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// These four values go both to the station and to station_flash_content, so the expected bytes
// match what the station serves.
constexpr std::uint32_t CONTENT = 260 * 1024;
constexpr std::uint32_t RECORDS = 24;
constexpr std::uint64_t SEED = 9;
constexpr std::uint32_t STATION_ID = 4242;

// Built once, on first use, and shared by every test in this file.
const std::vector<std::uint8_t>& flash() {
    static const auto content = station_flash_content(RECORDS, SEED, STATION_ID, CONTENT);
    return content;
}

// The file holds exactly the station's bytes from first on.
void expect_flash_at(const std::string& got, std::uint32_t first) {
    // Stops the test before the comparison could read past the expected content.
    ASSERT_GE(flash().size(), first + got.size());
    EXPECT_TRUE(
        std::equal(got.begin(), got.end(), flash().begin() + first,
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

class FastTransfer : public ::testing::Test {
protected:
    // Starts the station with extra options and the manager on it, and runs one transfer.
    int transfer(bool pty, const std::vector<std::string>& extra, std::uint32_t first,
                 std::uint32_t size, const std::function<bool()>& stop_when = {}) {
        std::vector<std::string> args{"--flash-records", std::to_string(RECORDS),
                                      "--flash-bytes",   std::to_string(CONTENT),
                                      "--seed",          std::to_string(SEED),
                                      "--station-id",    std::to_string(STATION_ID)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string why;
        // On a failed start the reason is reported and -1 is returned, so the caller's ASSERT_EQ
        // fails.
        if (!(pty ? link.start_pty(args, why) : link.start_tcp(args, why))) {
            ADD_FAILURE() << why;
            return -1;
        }
        dispatcher.set_option("name", "dispatcher");
        dispatcher.attach_transport(&link.line);
        manager.set_option("name", "download manager");
        manager.set_option("download_protocol", "fast_btp");
        manager.verbose = DOWNLOAD_VERBOSE_STEPS;
        manager.set_listener(&done, false);
        done.watched = &manager;
        manager.set_dispatcher(&dispatcher, 1);
        manager.set_wait_times(2000, 20);
        // A true return from start_transfer means the transfer was refused, reported here as -2.
        if (manager.start_transfer(path().c_str(), first, size)) return -2;
        // With stop_when, the loop waits for the condition (or an early result) and then asks the
        // manager to stop. The second wait below then collects the outcome.
        if (stop_when) {
            if (!loop.run_until([&] { return stop_when() || !done.results.empty(); }, 20s))
                return -1;
            manager.request_stop(&done);
        }
        if (!loop.run_until([&] { return !done.results.empty(); }, 20s)) return -1;
        // Only the first result is returned. Timeouts give -1.
        return done.results.front();
    }
    std::string path() const { return (scratch.path() / "flash.bin").string(); }

    Tevent_loop loop;
    Tscratch_dir scratch;
    Tresult_recorder done;
    Tcaptured_log log;
    Tmlp_dispatcher_resource dispatcher;
    Tdownload_manager manager;
    Tprocess_link link; // closed first: the dispatcher and manager outlive the line
};

// station holds extra station options. holes marks the cases whose faults must have caused at
// least one refetch.
struct Tfault_case {
    const char* name;
    bool pty;
    std::vector<std::string> station;
    std::uint32_t first, size;
    bool holes; // the faults must have left holes that were asked for again
};

void PrintTo(const Tfault_case& c, std::ostream* os) {
    *os << c.name;
}

class FastTransferUnderFaults : public FastTransfer,
                                public ::testing::WithParamInterface<Tfault_case> {};

TEST_P(FastTransferUnderFaults, FileIsByteExact) {
    const Tfault_case& c = GetParam();
    ASSERT_EQ(transfer(c.pty, c.station, c.first, c.size), SEQUENCE_SUCCESS);
    const std::string got = read_file(path());
    ASSERT_EQ(got.size(), c.size);
    expect_flash_at(got, c.first);
    if (c.holes) {
        EXPECT_GT(log.count("hole detected, will retry"), 0u);
    }
    // No case may reach the refetch limit.
    EXPECT_EQ(log.count("hole detected, ERROR"), 0u);
}

// The pseudo-terminal carries one byte per read, so its ranges are shorter.
INSTANTIATE_TEST_SUITE_P(
    Faults, FastTransferUnderFaults,
    ::testing::Values(
        Tfault_case{"tcp_loss", false, {"--drop", "0.03"}, 1000, 256 * 1024, true},
        Tfault_case{"tcp_corruption", false, {"--corrupt", "0.03"}, 0, 128 * 1024, true},
        Tfault_case{"tcp_streams_end_early", false, {"--stream-limit", "1000"}, 0, 24 * 1024, true},
        Tfault_case{"tcp_loss_and_latency",
                    false,
                    {"--drop", "0.03", "--latency", "30"},
                    0,
                    64 * 1024,
                    true},
        Tfault_case{"tcp_range_ends_inside_a_block", false, {"--drop", "0.03"}, 5000, 10000, false},
        Tfault_case{"pty_loss", true, {"--drop", "0.03"}, 1000, 32 * 1024, true},
        Tfault_case{"pty_corruption_and_early_ends",
                    true,
                    {"--corrupt", "0.03", "--stream-limit", "1000"},
                    0,
                    16 * 1024,
                    true},
        Tfault_case{"pty_range_ends_inside_a_block", true, {}, 5000, 10000, false}),
    [](const ::testing::TestParamInfo<Tfault_case>& info) { return info.param.name; });

// Each stream ends after 200 bytes, so the first 4096-byte block needs about 21 requests. The
// refetch limit is therefore reached before the block completes.
TEST_F(FastTransfer, StationEndingEveryStreamTooEarlyEndsInErrorAfterSixteenRefetches) {
    // 200 bytes a request: the first block needs more than 16 hole requests.
    ASSERT_EQ(transfer(false, {"--stream-limit", "200"}, 0, 16 * 1024), SEQUENCE_ERROR);
    EXPECT_EQ(log.count("hole detected, ERROR"), 1u);
    EXPECT_GE(log.count("hole detected, will retry (16)"), 1u);
    EXPECT_EQ(log.count("hole detected, will retry (17)"), 0u);
    // Blocks are written only when complete, so the file stays empty.
    EXPECT_EQ(read_file(path()), ""); // no block was complete
}

// The station is paced so the transfer is still running when three blocks past first have been
// reached.
TEST_F(FastTransfer, StopKeepsEveryByteThatArrivedInOrder) {
    const std::uint32_t first = 300;
    const std::uint32_t size = 128 * 1024;
    ASSERT_EQ(transfer(false, {"--baud-pace", "230400", "--drop", "0.03"}, first, size,
                       [&] {
                           // The stop is requested only in state 300 after at least three blocks,
                           // so the file must hold whole blocks written in order.
                           return manager.get_state() == 300 &&
                                  manager.get_position() - first >= 3 * 4096;
                       }),
              SEQUENCE_CANCELLED);
    const std::string got = read_file(path());
    EXPECT_GE(got.size(), 3u * 4096);
    EXPECT_LT(got.size(), size);
    // The file length matches the manager's position, so every byte before the stop point was
    // written.
    EXPECT_EQ(got.size(), manager.get_position() - first);
    expect_flash_at(got, first);
}

// ---- through the module resource ----

TEST(FastModuleDownload, IncrementalDownloadAfterAStoppedOneStartsAfterWhatItKept) {
    Tevent_loop loop;
    Tscratch_dir dir;
    Tprocess_link link;
    std::string why;
    ASSERT_TRUE(
        link.start_tcp({"--flash-records", std::to_string(RECORDS), "--flash-bytes",
                        std::to_string(CONTENT), "--seed", std::to_string(SEED), "--station-id",
                        std::to_string(STATION_ID), "--baud-pace", "460800"},
                       why))
        << why;
    Tmodule_harness h(link.line);
    Tmodule_resource& m = h.module;
    m.set_option("path_bin", (dir.path() / "bin").string().c_str());
    m.set_option("timestamp", std::to_string(T0).c_str());
    m.set_option("station_id", std::to_string(STATION_ID).c_str());
    m.set_option("com_port", "/dev/ttyS0");
    m.set_option("download_protocol", "fast_btp");
    m.set_option("download_incremental", "true");
    m.set_option("download_size", "65536");
    const std::uint32_t from = 100;
    // The station's next download address is set to 100 first, so the incremental download starts
    // there.
    ASSERT_EQ(h.run([&](auto& mr) {
        return mr.start_set_variable(station_variables::NEXT_DOWNLOAD_ADDRESS, from, 0);
    }),
              SEQUENCE_SUCCESS);

    h.recorder.results.clear();
    ASSERT_FALSE(m.start_download());
    const std::string tmp = m.get_option("download_tmp_file_name");
    // Waits for state 830 and at least one 4096-byte block in the temporary file before stopping,
    // so the stop has something to keep.
    ASSERT_TRUE(loop.run_until(
        [&] {
            std::error_code ec;
            return m.get_state() == 830 && fs::file_size(tmp, ec) >= 4096 && !ec;
        },
        20s));
    m.request_stop(&h.recorder);
    ASSERT_TRUE(loop.run_until([&] { return !h.recorder.results.empty(); }, 10s));
    ASSERT_EQ(h.recorder.results.front(), SEQUENCE_CANCELLED);
    h.recorder.results.clear();

    const std::string stopped = read_file(m.download_file_name());
    // The flash bytes follow the first "/>" in the file.
    const std::string kept = stopped.substr(stopped.find("/>") + 2);
    ASSERT_GE(kept.size(), 4096u);
    ASSERT_LT(kept.size(), 65536u);
    expect_flash_at(kept, from);

    // The stopped download moved the pointer to the end of what it kept: the next one goes on
    // exactly there.
    m.set_option("download_size", "0");
    m.set_option("timestamp", std::to_string(T0 + 1).c_str());
    ASSERT_EQ(h.run([](auto& mr) { return mr.start_download(); }, 20s), SEQUENCE_SUCCESS);
    // The second download starts right after what the stopped one kept.
    EXPECT_EQ(m.effective_download_start(), static_cast<std::int32_t>(from + kept.size()));
    const std::string file = read_file(m.download_file_name());
    const std::string rest = file.substr(file.find("/>") + 2);
    EXPECT_EQ(kept.size() + rest.size(), flash().size() - from);
    expect_flash_at(kept + rest, from);
}

} // namespace
