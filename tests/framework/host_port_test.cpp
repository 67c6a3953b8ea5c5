/*
 * Checks split_host_port, which separates host from port in plain and bracketed IPv6 forms, and
 * resolved_endpoints, which turns an endpoint into a list of "address port" strings. Different
 * spellings of one endpoint must give the same list, and a malformed endpoint must give an empty
 * one.
 */
#include "framework/host_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(HostPort, PlainAndBracketedForms) {
    struct Tcase {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
    // On failure the outputs still hold a split at the first colon: "[::1]" leaves host "[" and
    // port ":1]". "host:" is accepted with an empty port.
    const Tcase cases[] = {
        {"127.0.0.1:4001", true, "127.0.0.1", "4001"},
        {"station.example:80", true, "station.example", "80"},
        {"[::1]:4001", true, "::1", "4001"},
        {"[fe80::1%eth0]:23", true, "fe80::1%eth0", "23"},
        {"host:", true, "host", ""},
        {"host", false, "host", ""},
        {"[::1]", false, "[", ":1]"},
        {"[::1]4001", false, "[", ":1]4001"},
    };
    for (const Tcase& c : cases) {
        Thost_port out;
        EXPECT_EQ(split_host_port(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out.host, c.host) << c.text;
        EXPECT_EQ(out.port, c.port) << c.text;
    }
}

TEST(HostPort, EverySpellingOfOneEndpointResolvesToTheSameAddresses) {
    const std::vector<std::string> loopback{"127.0.0.1 4001"};
    EXPECT_EQ(resolved_endpoints("127.0.0.1:4001"), loopback);
    EXPECT_EQ(resolved_endpoints("[::ffff:127.0.0.1]:4001"), loopback);
    EXPECT_EQ(resolved_endpoints("127.0.0.1:04001"), loopback);
    // A name may resolve to several addresses, so only membership of the loopback entry is
    // checked.
    const auto named = resolved_endpoints("localhost:4001");
    EXPECT_NE(std::find(named.begin(), named.end(), loopback[0]), named.end());
    EXPECT_EQ(resolved_endpoints("[::1]:4001"), std::vector<std::string>{"::1 4001"});
    // A missing port, or a bracket not followed by a colon, gives no endpoints.
    EXPECT_TRUE(resolved_endpoints("127.0.0.1").empty());
    EXPECT_TRUE(resolved_endpoints("[::1]4001").empty());
}

} // namespace
