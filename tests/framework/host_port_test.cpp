#include "framework/host_port.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPort, PlainAndBracketedForms) {
    struct Tcase {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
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

} // namespace
