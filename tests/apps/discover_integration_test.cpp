// lumenoctl discover against simulated stations on pseudo-terminals that hear only one baud
// rate each: each is found at its rate with its identity, and a port another program holds is
// skipped without being opened for the probe.
#include "framework/json_text.h"
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace {

struct Tprobed {
    std::uint32_t baud = 0, station = 0;
};

} // namespace

TEST(Discover, FindsEachStationAtItsRateAndSkipsAHeldPort) {
    Ttemp_folder dir{"discover"};
    Tstation_process slow, fast, held;
    ASSERT_TRUE(slow.start_pty(LUMENO_BIN_DIR, (dir / "slow").string(),
                               {"--line-baud", "9600", "--station-id", "501"}))
        << slow.error();
    ASSERT_TRUE(fast.start_pty(LUMENO_BIN_DIR, (dir / "fast").string(),
                               {"--line-baud", "19200", "--station-id", "502"}))
        << fast.error();
    ASSERT_TRUE(held.start_pty(LUMENO_BIN_DIR, (dir / "held").string(), {"--station-id", "503"}))
        << held.error();
    // Another lumeno has this port: it holds the lock the serial transport takes.
    const std::string slow_port = (dir / "slow").string(), fast_port = (dir / "fast").string(),
                      held_port = (dir / "held").string();
    const int holder = ::open(held_port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const Tctl_result r = run_lumenoctl(
        dir.string(), {"discover", "--port", slow_port, "--port", fast_port, "--port", held_port,
                       "--baud", "38400", "--baud", "19200", "--baud", "9600", "--json"});
    ::close(holder);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto doc = parse_json(r.out);
    ASSERT_TRUE(doc) << r.out;
    std::map<std::string, Tprobed> found;
    for (const Tjson_value& s : doc->find("stations")->items)
        found[s.text_of("port")] = {static_cast<std::uint32_t>(s.number_of("baud")),
                                    static_cast<std::uint32_t>(s.number_of("station_id"))};
    ASSERT_EQ(found.size(), 2u) << r.out;
    EXPECT_EQ(found[slow_port].baud, 9600u);
    EXPECT_EQ(found[slow_port].station, 501u);
    EXPECT_EQ(found[fast_port].baud, 19200u);
    EXPECT_EQ(found[fast_port].station, 502u);
    const auto& skipped = doc->find("skipped")->items;
    ASSERT_EQ(skipped.size(), 1u) << r.out;
    EXPECT_EQ(skipped[0].text_of("port"), held_port);
    EXPECT_NE(skipped[0].text_of("reason").find("busy"), std::string::npos) << r.out;
    // The children's files are gone; nothing was left in the working folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "log.txt"));
}

TEST(Discover, RefusesARateTheLineCannotTake) {
    Ttemp_folder dir{"discover_usage"};
    const Tctl_result r = run_lumenoctl(dir.string(), {"discover", "--baud", "12345"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not a serial baud rate"), std::string::npos) << r.err;
}
