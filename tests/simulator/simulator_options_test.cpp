/*
 * Tests for parse_simulator_options, which fills a Tsimulator_options from a list of argument
 * strings. Valid lists must return true with each field set; each invalid list must return false
 * with a non-empty error message. --help alone is accepted and sets help.
 */
#include "simulator/simulator_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes a vector so each test can pass a braced list of literals.
bool parse(std::vector<std::string_view> args, Tsimulator_options& o, std::string& error) {
    return parse_simulator_options(args, o, error);
}

TEST(SimulatorOptions, ReadsTheDocumentedOptions) {
    Tsimulator_options o;
    std::string error;
    ASSERT_TRUE(parse({"--tcp",
                       "127.0.0.1:0",
                       "--address",
                       "7",
                       "--station-id",
                       "123",
                       "--pin",
                       "9876",
                       "--flash-records",
                       "12",
                       "--baud-pace",
                       "38400",
                       "--drop",
                       "3%",
                       "--corrupt",
                       "0.01",
                       "--seed",
                       "99",
                       "--pending",
                       "0x54:250",
                       "--parts",
                       "90",
                       "--disconnect-after",
                       "5000",
                       "--latency",
                       "300",
                       "--stream-limit",
                       "1000"},
                      o, error))
        << error;
    EXPECT_EQ(o.tcp, "127.0.0.1:0");
    EXPECT_EQ(o.address, 7);
    EXPECT_EQ(o.station_id, 123u);
    EXPECT_EQ(o.pin, "9876");
    EXPECT_EQ(o.flash_records, 12u);
    EXPECT_EQ(o.baud_pace, 38400u);
    // A percentage and a fraction are both accepted: 3% is read as 0.03.
    EXPECT_DOUBLE_EQ(o.drop, 0.03);
    EXPECT_DOUBLE_EQ(o.corrupt, 0.01);
    EXPECT_EQ(o.seed, 99u);
    // --pending takes a request code and a time in ms, separated by a colon.
    EXPECT_EQ(o.pending_ms.at(0x54), 250u);
    // --parts adds one request code to the multipart set.
    EXPECT_EQ(o.multipart.count(90), 1u);
    EXPECT_EQ(o.disconnect_after, 5000u);
    EXPECT_EQ(o.latency_ms, 300u);
    EXPECT_EQ(o.stream_limit, 1000u);
}

TEST(SimulatorOptions, ClockBatteryAndModemWindow) {
    Tsimulator_options o;
    std::string error;
    ASSERT_TRUE(parse({"--tcp", "127.0.0.1:0", "--clock-offset", "-300", "--vbat", "10.2",
                       "--modem-window-in", "20", "--modem-window-for", "60"},
                      o, error))
        << error;
    EXPECT_EQ(o.clock_offset, -300);
    // vbat is optional, so value_or reads it.
    EXPECT_DOUBLE_EQ(o.vbat.value_or(0), 10.2);
    EXPECT_EQ(o.modem_window_in, 20u);
    EXPECT_EQ(o.modem_window_for, 60u);
    Tsimulator_options ahead;
    ASSERT_TRUE(parse({"--tcp", "127.0.0.1:0", "--clock-offset", "45"}, ahead, error));
    EXPECT_EQ(ahead.clock_offset, 45);
    // Without --modem-window-in the field stays unset.
    EXPECT_FALSE(ahead.modem_window_in);
}

TEST(SimulatorOptions, RefusesBadValuesWithAMessage) {
    // Each list must be refused: no --tcp at all, --tcp with --pty, a host with no port, values
    // out of range or not numbers, a missing value, --flash with --flash-records, an unknown
    // option, and malformed offsets, voltages or modem windows.
    const std::vector<std::vector<std::string_view>> bad = {
        {},
        {"--tcp", "127.0.0.1:0", "--pty", "/tmp/x"},
        {"--tcp", "nocolon"},
        {"--tcp", "127.0.0.1:0", "--address", "256"},
        {"--tcp", "127.0.0.1:0", "--drop", "1.5"},
        {"--tcp", "127.0.0.1:0", "--drop", "x"},
        {"--tcp", "127.0.0.1:0", "--seed"},
        {"--tcp", "127.0.0.1:0", "--flash", "f", "--flash-records", "3"},
        {"--tcp", "127.0.0.1:0", "--pin", "12345678"},
        {"--tcp", "127.0.0.1:0", "--part-size", "0"},
        {"--tcp", "127.0.0.1:0", "--latency", "60001"},
        {"--tcp", "127.0.0.1:0", "--latency", "-5"},
        {"--tcp", "127.0.0.1:0", "--bogus"},
        {"--tcp", "127.0.0.1:0", "--clock-offset", "5m"},
        {"--tcp", "127.0.0.1:0", "--clock-offset", "--5"},
        {"--tcp", "127.0.0.1:0", "--vbat", "low"},
        {"--tcp", "127.0.0.1:0", "--vbat", "-1"},
        {"--tcp", "127.0.0.1:0", "--modem-window-in", "-20"},
        {"--tcp", "127.0.0.1:0", "--modem-window-for", "0"},
    };
    for (const auto& args : bad) {
        Tsimulator_options o;
        std::string error;
        // The last argument is printed to show which case failed.
        EXPECT_FALSE(parse(args, o, error)) << (args.empty() ? "" : std::string(args.back()));
        EXPECT_FALSE(error.empty());
    }
    Tsimulator_options o;
    std::string error;
    // --help is accepted without --tcp.
    EXPECT_TRUE(parse({"--help"}, o, error));
    EXPECT_TRUE(o.help);
}

} // namespace
