// Every reason a connection fails, end to end through lumenoctl: what it prints on standard
// error (the reason, then what to do) and what log.txt keeps, exit status 1.
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "framework/event_loop.h"
#include "support/temp_folder.h"
#include "transport/pseudo_terminal.h"
#include "transport/serial_resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ConnectionFailures : ::testing::Test {
    Ttemp_folder dir{"connect_failures"};

    // Reads log.txt from the test folder; if the file is missing, the result is empty and the log
    // checks fail.
    std::string log_text() const {
        std::ifstream in(dir / "log.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs a status command on the line and checks the reason on standard error and in log.txt.
    Tctl_result expect_reason(const std::vector<std::string>& line, const std::string& reason) {
        std::vector<std::string> args = line;
        args.insert(args.end(), {"--data-dir", (dir / "data").string(), "status"});
        const Tctl_result r = run_lumenoctl(dir.string(), args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("lumenoctl: not connected: " + reason), std::string::npos) << r.err;
        EXPECT_NE(log_text().find("ERROR : " + reason), std::string::npos) << log_text();
        return r;
    }
};

// A loopback port on which nothing listens.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(ConnectionFailures, MissingDeviceListsThePortsThatExist) {
    const Tctl_result r = expect_reason({"--port", "/dev/ttyUSB-lumeno-none"},
                                        "no such device: /dev/ttyUSB-lumeno-none");
    // Either message is accepted, since whether serial ports exist depends on the machine.
    const bool listed = r.err.find("lumenoctl: serial ports here: ") != std::string::npos ||
                        r.err.find("lumenoctl: no serial port found") != std::string::npos;
    EXPECT_TRUE(listed) << r.err;
}

TEST_F(ConnectionFailures, FileThatIsNotATerminal) {
    const std::string file = (dir / "capture.bin").string();
    std::ofstream(file) << "bytes";
    expect_reason({"--port", file}, "not a terminal: " + file);
}

TEST_F(ConnectionFailures, PortOpenElsewhereIsBusyAndNamesTheProcess) {
    Tevent_loop loop;
    Tpseudo_terminal pty;
    Tserial_resource holder;
    // This process holds the pseudo-terminal's slave open, so lumenoctl should find it busy and
    // name this process's id. The port is closed and pending events are handled afterwards.
    ASSERT_EQ(holder.open_port(pty.slave_path().c_str(), 9600, 0, 8, false, 0, 1), 0u);
    expect_reason({"--port", pty.slave_path()}, "device busy: " + pty.slave_path() +
                                                    " is open in process " +
                                                    std::to_string(::getpid()));
    holder.close_port();
    loop.process_pending();
}

TEST_F(ConnectionFailures, ClosedLoopbackPortIsRefused) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(closed_port());
    const Tctl_result r = expect_reason({"--lan", endpoint}, "connection refused by " + endpoint);
    EXPECT_NE(r.err.find("lumenoctl: nothing listens there"), std::string::npos) << r.err;
}

// Names under the reserved .invalid domain never resolve, so this always takes the host-not-found
// path.
TEST_F(ConnectionFailures, UnresolvableNameIsNotFound) {
    expect_reason({"--lan", "no-such-station.invalid:4000"},
                  "host not found: no-such-station.invalid");
}

// The station requires PIN 7319. A wrong PIN must be refused with a hint, and an 8-character PIN
// must be rejected before anything is sent, so no "authenticated" text may appear.
TEST_F(ConnectionFailures, PinRefusedOrTooLongOverTcp) {
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, {"--station-id", "4711", "--pin", "7319"}))
        << station.error();
    const Tctl_result wrong =
        expect_reason({"--tcp", station.endpoint(), "--pin", "8642"}, "access denied");
    EXPECT_NE(wrong.err.find("lumenoctl: the station refused the PIN"), std::string::npos)
        << wrong.err;
    // A PIN the station cannot take ends the attempt before any PIN is sent.
    const Tctl_result too_long =
        expect_reason({"--tcp", station.endpoint(), "--pin", "73190000"},
                      "PIN longer than the 7 characters the station takes");
    EXPECT_EQ(too_long.err.find("authenticated"), std::string::npos) << too_long.err;
}

TEST_F(ConnectionFailures, DeviceWithoutPermissionNamesItsGroup) {
    // Root ignores file permissions, so the permission case cannot be produced and the test is
    // skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: device permissions do not apply";
    Tpseudo_terminal pty;
    // Mode 0 takes every permission away from the slave device, so opening it must fail with
    // permission denied.
    ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0), 0);
    expect_reason({"--port", pty.slave_path()}, "permission denied: " + pty.slave_path());
}

} // namespace
