// lumenoctl clock against lumeno-station over loopback TCP: a station clock set some minutes off
// the PC's is read back with that drift, as text and as JSON.
#include "simulator/station_process.h"

#include "support/temp_folder.h"
#include "ctl_process.h"
#include "framework/json_text.h"
#include "framework/time_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

struct ClockCommand : ::testing::Test {
    Ttemp_folder dir{"clock_command"};
    Tstation_process station;

    void SetUp() override {
        ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, {"--station-id", "31"})) << station.error();
    }
    void TearDown() override { station.stop(); }

    Tctl_result ctl(const std::vector<std::string>& command) {
        std::vector<std::string> args{"--lan", station.endpoint(), "--data-dir",
                                      (dir / "data").string(), "--quiet"};
        args.insert(args.end(), command.begin(), command.end());
        return run_lumenoctl(dir.string(), args);
    }
};

// The station's clock is set OFFSET seconds off the PC's, then read: the drift is the offset,
// give or take the seconds the runs take.
TEST_F(ClockCommand, ReadsTheDriftOfAStationClockSetOffThePcClock) {
    struct Tcase {
        std::int64_t offset;
        bool json;
    };
    for (const Tcase c : {Tcase{-300, true}, Tcase{420, false}, Tcase{0, true}}) {
        const std::uint32_t before = now_utc_seconds();
        const auto station_time = static_cast<std::uint32_t>(before + c.offset);
        const Tctl_result set = ctl({"set", "TIME", std::to_string(station_time)});
        ASSERT_EQ(set.status, 0) << set.err;

        std::vector<std::string> command{"clock"};
        if (c.json) command.push_back("--json");
        const Tctl_result r = ctl(command);
        const std::uint32_t after = now_utc_seconds();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::int64_t drift = 0;
        std::uint32_t pc_time = 0;
        if (c.json) {
            const auto document = parse_json(r.out);
            ASSERT_TRUE(document) << r.out;
            EXPECT_EQ(document->text_of("command"), "clock");
            EXPECT_EQ(document->text_of("result"), "ok");
            drift = static_cast<std::int64_t>(document->number_of("drift_s"));
            pc_time = static_cast<std::uint32_t>(document->number_of("pc_time"));
            EXPECT_EQ(static_cast<std::int64_t>(document->number_of("station_time")) -
                          static_cast<std::int64_t>(pc_time),
                      drift);
        } else {
            const std::regex lines("station time: [0-9-]+T[0-9:]+[+-][0-9:]+ \\(([0-9]+)\\)\n"
                                   "PC time: [0-9-]+T[0-9:]+[+-][0-9:]+ \\(([0-9]+)\\)\n"
                                   "drift: ([+-][0-9]+) s\n");
            std::smatch m;
            ASSERT_TRUE(std::regex_match(r.out, m, lines)) << r.out;
            pc_time = static_cast<std::uint32_t>(std::stoul(m[2]));
            drift = std::stoll(m[3]);
            EXPECT_EQ(static_cast<std::int64_t>(std::stoul(m[1])) - pc_time, drift);
        }
        EXPECT_GE(pc_time, before);
        EXPECT_LE(pc_time, after);
        // The station's clock runs on from the set; the read may land a second either side.
        EXPECT_GE(drift, c.offset - 2) << c.offset;
        EXPECT_LE(drift, c.offset + 2) << c.offset;
    }
}

TEST_F(ClockCommand, TakesNoArguments) {
    const Tctl_result r = ctl({"clock", "now"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: clock"), std::string::npos) << r.err;
}

} // namespace
