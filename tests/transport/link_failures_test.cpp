// Why a line does not open: every reason the serial and TCP links give, from a real device, a
// file, a pseudo-terminal held by another opener, a closed port and an unresolvable name.
#include "transport/link_failures.h"

#include "support/temp_folder.h"
#include "transport/pseudo_terminal.h"
#include "transport/serial_resource.h"
#include "transport/tcp_connection.h"
#include "transport/transport_test_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A nonzero return from open_port is the expected failure. The reason the resource keeps is
// returned, and the path is attached to the expectation so a failing case can be identified.
Tfailure serial_failure(const std::string& path) {
    Tserial_resource port;
    EXPECT_NE(port.open_port(path.c_str(), 9600, 0, 8, false, 0, 1), 0u) << path;
    return port.failure();
}

TEST(LinkFailures, SerialDeviceThatCannotBeOpened) {
    Tevent_loop loop;
    Ttemp_folder folder("link_failures");
    // A regular file exists at this path, so the open fails for another reason than absence: the
    // case below expects not_a_terminal.
    std::ofstream(folder / "plain.txt") << "not a port";
    struct Tcase {
        std::string path;
        Tfailure_kind kind;
        std::string text;
    };
    // The empty path gives the same kind as a missing device but its own text, so only the text
    // tells these two cases apart.
    const std::vector<Tcase> cases{
        {"/dev/lumeno-no-such-port", Tfailure_kind::no_such_device,
         "no such device: /dev/lumeno-no-such-port"},
        {(folder / "plain.txt").string(), Tfailure_kind::not_a_terminal,
         "not a terminal: " + (folder / "plain.txt").string()},
        {"", Tfailure_kind::no_such_device, "no serial device given"},
    };
    for (const auto& c : cases) {
        const Tfailure why = serial_failure(c.path);
        EXPECT_EQ(why.kind, c.kind) << c.path;
        EXPECT_EQ(why.text, c.text);
        // Only that some advice is given is checked here; its wording is checked in the tests
        // below.
        EXPECT_FALSE(why.advice.empty()) << c.path;
    }
    // A successful open clears the reason of the one before.
    Tpseudo_terminal pty;
    Tserial_resource port;
    // The same port object first fails and then opens the pseudo-terminal slave. This shows the
    // stored reason is reset by a success, not only by construction.
    EXPECT_NE(port.open_port("/dev/lumeno-no-such-port", 9600, 0, 8, false, 0, 1), 0u);
    ASSERT_EQ(port.open_port(pty.slave_path().c_str(), 9600, 0, 8, false, 0, 1), 0u);
    EXPECT_FALSE(port.failure().failed());
    port.close_port();
}

// serial_open_failure is given an errno and a list of present ports directly, so the advice is
// checked without real devices. An empty list gives the no-port hint, and a non-empty one is
// joined with ", " in the given order.
TEST(LinkFailures, MissingDeviceListsThePortsThatExist) {
    const auto none = serial_open_failure("/dev/ttyUSB9", ENOENT, {});
    EXPECT_EQ(none.advice, "no serial port found on this computer (is the adapter plugged in?)");
    const auto two = serial_open_failure("/dev/ttyUSB9", ENOENT, {"/dev/ttyS0", "/dev/ttyUSB0"});
    EXPECT_EQ(two.advice,
              "serial ports here: /dev/ttyS0, /dev/ttyUSB0 (lumenoctl ports lists them)");
}

TEST(LinkFailures, APortOpenElsewhereIsBusyAndNamesItsHolder) {
    Tevent_loop loop;
    Tpseudo_terminal pty;
    Tserial_resource first;
    // first keeps the slave open, so a second open of the same path is expected to fail as busy.
    ASSERT_EQ(first.open_port(pty.slave_path().c_str(), 9600, 0, 8, false, 0, 1), 0u);
    const Tfailure why = serial_failure(pty.slave_path());
    EXPECT_EQ(why.kind, Tfailure_kind::busy);
    // This process holds it: its number is named.
    EXPECT_NE(why.text.find("is open in process " + std::to_string(::getpid())), std::string::npos)
        << why.text;
    first.close_port();
    // Free again once closed.
    Tserial_resource second;
    EXPECT_EQ(second.open_port(pty.slave_path().c_str(), 9600, 0, 8, false, 0, 1), 0u);
    second.close_port();
    loop.process_pending();
}

// A fake process tree is built in a temporary folder. Each pid directory holds a comm file with
// the program name and an fd entry that is a symlink to a device. device_holders is given this
// root, so holders are found by where their fd links point.
TEST(LinkFailures, HoldersAreFoundThroughTheProcessTree) {
    Ttemp_folder proc("fake_proc");
    Ttemp_folder dev("fake_dev");
    std::ofstream(dev / "ttyUSB0");
    std::ofstream(dev / "ttyUSB1");
    auto process = [&](const std::string& pid, const std::string& name, const fs::path& target) {
        fs::create_directories(proc / pid / "fd");
        std::ofstream(proc / pid / "comm") << name << "\n";
        fs::create_symlink(target, proc / pid / "fd" / "3");
    };
    process("42", "minicom", dev / "ttyUSB0");
    process("77", "screen", dev / "ttyUSB1");
    // A directory whose name is not a number is not among the expected holders, even though it has
    // an fd folder.
    fs::create_directories(proc / "self-not-a-pid" / "fd");
    EXPECT_EQ(device_holders((dev / "ttyUSB0").string(), proc.string()),
              std::vector<std::string>{"42 (minicom)"});
    // The same fake root passed to serial_open_failure with EBUSY gives a text that names the
    // holder as "pid (name)".
    const Tfailure why = serial_open_failure((dev / "ttyUSB0").string(), EBUSY, {}, proc.string());
    EXPECT_EQ(why.text,
              "device busy: " + (dev / "ttyUSB0").string() + " is open in process 42 (minicom)");
    // A device that no fd links to gives an empty list.
    EXPECT_TRUE(device_holders((dev / "ttyACM0").string(), proc.string()).empty());
}

TEST(LinkFailures, PermissionDeniedNamesTheGroupAndHowToJoin) {
    // Root is not held back by file mode bits, so the open would succeed and nothing could be
    // checked.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: file permissions do not apply";
    Tpseudo_terminal pty;
    // Mode 0 removes every permission from the slave. It is set back to 0620 as soon as the
    // attempt has been made.
    ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0), 0);
    const Tfailure why = serial_failure(pty.slave_path());
    ::chmod(pty.slave_path().c_str(), 0620);
    EXPECT_EQ(why.kind, Tfailure_kind::permission_denied);
    // rfind with position 0 returning 0 checks that the text starts with this prefix; what follows
    // depends on the device's group.
    EXPECT_EQ(why.text.rfind("permission denied: " + pty.slave_path(), 0), 0u) << why.text;
    const std::string group = device_group(pty.slave_path());
    // The advice is compared only when the device has a named group other than root.
    if (!group.empty() && group != "root") {
        EXPECT_EQ(why.advice, "join the group: sudo usermod -aG " + group +
                                  " $USER, then log out and in again");
    }
}

TEST(LinkFailures, PermissionAdviceNamesTheOwningGroup) {
    Ttemp_folder folder("link_group");
    const std::string device = (folder / "ttyUSB0").string();
    std::ofstream(device) << "";
    // As root the node is given to dialout, as the serial ports of a distribution are.
    const group* dialout = ::getgrnam("dialout");
    // Only root can give the file to another group; otherwise it keeps the test user's group.
    if (::geteuid() == 0 && dialout != nullptr) {
        ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
    }
    const std::string owner = device_group(device);
    // A file of group root offers no group to join, so the test has nothing to check.
    if (owner.empty() || owner == "root") GTEST_SKIP() << "the file belongs to the group root";
    const Tfailure why = serial_open_failure(device, EACCES, {});
    EXPECT_EQ(why.kind, Tfailure_kind::permission_denied);
    EXPECT_EQ(why.text, "permission denied: " + device + " belongs to the group " + owner);
    EXPECT_EQ(why.advice,
              "join the group: sudo usermod -aG " + owner + " $USER, then log out and in again");
}

class TcpFailures : public ::testing::Test {
protected:
    // The recorder is the connection's listener, so the failure is seen as a LINK_FAILED
    // notification. The reason is read only after that has been reported, and the wait allows ten
    // seconds for name resolution.
    Tfailure connect_failure(const std::string& host, int port) {
        tcp.set_listener(&recorder, false);
        tcp.connect(host.c_str(), port);
        EXPECT_TRUE(loop.run_until([&] { return recorder.count(&tcp, LINK_FAILED) > 0; }, 10s));
        return tcp.failure();
    }
    Tevent_loop loop;
    Tevent_recorder recorder;
    Ttcp_connection tcp;
};

TEST_F(TcpFailures, ClosedPortIsRefused) {
    int closed_port;
    {
        // The server is destroyed at the end of this block, which leaves a port number it no
        // longer listens on.
        Tloopback_server gone;
        closed_port = gone.port();
    }
    const Tfailure why = connect_failure("127.0.0.1", closed_port);
    EXPECT_EQ(why.kind, Tfailure_kind::connection_refused);
    EXPECT_EQ(why.text, "connection refused by 127.0.0.1:" + std::to_string(closed_port));
}

TEST_F(TcpFailures, UnresolvableNameIsNotFound) {
    const Tfailure why = connect_failure("no-such-station.invalid", 80);
    EXPECT_EQ(why.kind, Tfailure_kind::host_not_found);
    EXPECT_EQ(why.text.rfind("host not found: no-such-station.invalid", 0), 0u) << why.text;
}

TEST_F(TcpFailures, RefusedBlockKeepsTheConnectReason) {
    const Tfailure refused = connect_failure("no-such-station.invalid", 80);
    // After a failed connect, sendData is expected to return true and to report a second
    // LINK_FAILED. failure() must still hold the connect's reason and not one from the send.
    EXPECT_TRUE(tcp.sendData(nullptr, 1));
    ASSERT_TRUE(loop.run_until([&] { return recorder.count(&tcp, LINK_FAILED) > 1; }, 3s));
    EXPECT_EQ(tcp.failure(), refused);
}

// Maps errnos to kinds without any I/O. ETIMEDOUT and ECONNREFUSED have their own kinds, ENXIO
// counts as a missing device, and ENETUNREACH and EIO fall to other.
TEST(ErrorNumbers, ConnectErrorsByKind) {
    EXPECT_EQ(tcp_connect_failure("h", 1, ETIMEDOUT).kind, Tfailure_kind::timed_out);
    EXPECT_EQ(tcp_connect_failure("h", 1, ECONNREFUSED).kind, Tfailure_kind::connection_refused);
    EXPECT_EQ(tcp_connect_failure("h", 1, ENETUNREACH).kind, Tfailure_kind::other);
    EXPECT_EQ(serial_open_failure("/dev/x", ENXIO, {}).kind, Tfailure_kind::no_such_device);
    EXPECT_EQ(serial_open_failure("/dev/x", EIO, {}).kind, Tfailure_kind::other);
}

} // namespace
