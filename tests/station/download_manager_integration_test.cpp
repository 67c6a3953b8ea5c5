// A whole flash transfer from lumeno-station through the real line resource (TCP and a
// pseudo-terminal) and dispatcher, with frames dropped both ways: the file must be byte-exact.
#include "module_harness.h"
#include "station_test_support.h"

#include "framework/event_loop.h"
#include "link/mlp_dispatcher.h"
#include "simulator/station_setup.h"
#include "station/download_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t CONTENT = 260 * 1024;
constexpr std::uint32_t RECORDS = 24;
constexpr std::uint64_t SEED = 7;
constexpr std::uint32_t STATION_ID = 4242;

struct Tline_case {
    const char* kind;
    // The completion period stands for the 2000 ms of a 38400-baud line: long enough for a
    // few frames to cross this line, so that a refetched hole is not given up before its
    // answer could arrive. The pseudo-terminal delivers one byte per read, about ten times
    // slower than loopback TCP, so it gets a longer period and a shorter (still lossy) range.
    std::int32_t period_ms;
    std::uint32_t lossy_size;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Tline_case& c, std::ostream* os) {
    *os << c.kind;
}

std::string line_name(const ::testing::TestParamInfo<Tline_case>& info) {
    return info.param.kind;
}

class DownloadEndToEnd : public ::testing::TestWithParam<Tline_case> {
protected:
    void transfer(const std::vector<std::string>& extra, std::uint32_t first, std::uint32_t size) {
        std::vector<std::string> args{"--flash-records", std::to_string(RECORDS),
                                      "--flash-bytes",   std::to_string(CONTENT),
                                      "--seed",          std::to_string(SEED),
                                      "--station-id",    std::to_string(STATION_ID)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string why;
        const bool pty = std::string(GetParam().kind) == "pty";
        ASSERT_TRUE(pty ? link.start_pty(args, why) : link.start_tcp(args, why)) << why;

        dispatcher.set_option("name", "dispatcher");
        dispatcher.attach_transport(&link.line);
        manager.set_option("name", "download manager");
        manager.set_listener(&done, false);
        done.watched = &manager;
        manager.set_dispatcher(&dispatcher, 1);
        manager.set_wait_times(GetParam().period_ms, 20);
        ASSERT_FALSE(manager.start_transfer(path().c_str(), first, size));
        ASSERT_TRUE(loop.run_until([&] { return !done.results.empty(); }, 60s));
        EXPECT_EQ(done.results, std::vector<int>{SEQUENCE_SUCCESS});
    }
    std::string path() const { return (scratch.path() / "flash.bin").string(); }

    Tevent_loop loop;
    Tscratch_dir scratch;
    Tresult_recorder done;
    Tmlp_dispatcher_resource dispatcher;
    Tdownload_manager manager;
    Tprocess_link link; // closed first: the dispatcher and manager outlive the line
};

TEST_P(DownloadEndToEnd, LossyTransferIsByteExact) {
    const std::uint32_t size = GetParam().lossy_size;
    const std::uint32_t first = 1000; // not on a block boundary
    Tcaptured_log log;
    manager.verbose = DOWNLOAD_VERBOSE_STEPS;
    transfer({"--drop", "0.03"}, first, size);
    const std::string got = read_file(path());
    const auto expected = station_flash_content(RECORDS, SEED, STATION_ID, CONTENT);
    ASSERT_GE(expected.size(), first + size);
    ASSERT_EQ(got.size(), size);
    EXPECT_TRUE(
        std::equal(got.begin(), got.end(), expected.begin() + first,
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    // Frames were lost on the way and the holes they left were fetched again.
    EXPECT_GT(log.count("hole detected, will retry"), 0u);
}

TEST_P(DownloadEndToEnd, RangeAcrossTheEndOfTheContentReadsErasedFlash) {
    const auto expected = station_flash_content(RECORDS, SEED, STATION_ID, CONTENT);
    const std::uint32_t first = static_cast<std::uint32_t>(expected.size()) - 100;
    transfer({}, first, 300);
    const std::string got = read_file(path());
    ASSERT_EQ(got.size(), 300u);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(got[i]), expected[first + i]);
    for (std::size_t i = 100; i < 300; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(got[i]), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Lines, DownloadEndToEnd,
                         ::testing::Values(Tline_case{"tcp", 25, 256 * 1024},
                                           Tline_case{"pty", 100, 64 * 1024}),
                         line_name);

} // namespace
