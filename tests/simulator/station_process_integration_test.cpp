// lumeno-station as other tools start it: its READY line over TCP and a pseudo-terminal, its
// answers through plain sockets and the terminal device, one session after another, the
// disconnect fault, and refusal of bad options.
#include "link/btp_codes.h"
#include "simulator/station_process.h"

#include "framework/number_helpers.h"
#include "link/line_format.h"
#include "link/message_catalogue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Builds a message to address 1 from address 0 and encodes it into a stack buffer of the largest
// encoded size. The vector copies only the bytes that encode_mscp reports.
std::vector<std::uint8_t> frame(std::uint8_t protocol, std::vector<std::uint8_t> payload) {
    Tmlp_message m;
    build_message(m, 1, 0, protocol, payload.data(), payload.size());
    std::uint8_t out[MLP_MAX_ENCODED];
    return {out, out + encode_mscp(m, out)};
}

// The PIPO ping that every session here expects PONG to.
std::vector<std::uint8_t> ping() {
    return frame(MLP_PROTOCOL_PIPO, {'P', 'I', 'N', 'G'});
}

// A descriptor to the station (a TCP socket or the terminal device), closed at the end.
class Tpeer {
public:
    // Takes ownership of fd, including -1 from a failed connect, which ok() reports. Copying is
    // deleted so the descriptor is closed exactly once.
    explicit Tpeer(int fd) : fd(fd) {}
    ~Tpeer() {
        if (fd >= 0) ::close(fd);
    }
    Tpeer(const Tpeer&) = delete;
    Tpeer& operator=(const Tpeer&) = delete;
    bool ok() const { return fd >= 0; }

    // True only if a single write took every byte.
    bool send(const std::vector<std::uint8_t>& bytes) {
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Frames decoded until `count` arrived or the time is up.
    std::vector<Tmlp_message> frames(std::size_t count, std::chrono::milliseconds within) {
        // Each chunk read is fed to the decoder byte by byte, with the second argument true on the
        // chunk's last byte. Each finished frame is copied out and released so that the decoder
        // can build the next one. A timeout, EOF or error ends the loop early, with fewer frames.
        std::vector<Tmlp_message> got;
        const auto end = clock_type::now() + within;
        while (got.size() < count && clock_type::now() < end) {
            std::uint8_t buffer[512];
            const ssize_t n = read_some(buffer, sizeof buffer, end);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i)
                if (decoder.feed(buffer[i], i + 1 == n)) {
                    got.push_back(*decoder.get_received());
                    decoder.release();
                }
        }
        return got;
    }
    // Bytes until the other side closes (or the time is up); -1 when it never closed.
    long bytes_until_closed(std::chrono::milliseconds within) {
        // read_some gives 0 only at EOF after poll reported data, so that is the closed case. A
        // poll timeout or error gives -1, as does running out of time.
        long total = 0;
        const auto end = clock_type::now() + within;
        while (clock_type::now() < end) {
            std::uint8_t buffer[512];
            const ssize_t n = read_some(buffer, sizeof buffer, end);
            if (n == 0) return total;
            if (n < 0) return -1;
            total += n;
        }
        return -1;
    }

    // Bytes until nothing arrived for `quiet`.
    long bytes_until_quiet(std::chrono::milliseconds quiet) {
        // Each read gets a fresh deadline `quiet` from now, so the loop ends after a gap that long
        // or at EOF. There is no overall limit, so a station that never pauses keeps it reading.
        long total = 0;
        for (;;) {
            std::uint8_t buffer[512];
            const ssize_t n = read_some(buffer, sizeof buffer, clock_type::now() + quiet);
            if (n <= 0) return total;
            total += n;
        }
    }

private:
    // The remaining time is clamped at 0 because a negative poll timeout would wait forever. A
    // past deadline returns at once with -1.
    ssize_t read_some(std::uint8_t* buffer, std::size_t size, clock_type::time_point end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return -1;
        return ::read(fd, buffer, size);
    }

    int fd;
    // Kept across calls, so a frame split between two frames() calls is still completed.
    Tline_decoder decoder;
};

// IPv4 only, to the station's reported host and port. Returns -1, with the socket closed, when
// connect fails.
int connect_tcp(const Tstation_process& station) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(station.port());
    ::inet_pton(AF_INET, station.host().c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A reply from address 1 back to 0 with exactly the four bytes PONG.
bool is_pong(const Tmlp_message& m) {
    return m.protocol() == MLP_PROTOCOL_PIPO && m.src() == 1 && m.dst() == 0 && m.size() == 4 &&
           std::string(reinterpret_cast<const char*>(m.payload()), 4) == "PONG";
}

TEST(StationProcess, TcpReadyLineNamesTheFreePortAndSessionsFollowEachOther) {
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR)) << station.error();
    EXPECT_EQ(station.kind(), "tcp");
    EXPECT_EQ(station.host(), "127.0.0.1");
    EXPECT_NE(station.port(), 0);
    // Each Tpeer closes at the end of its loop pass, so the second session proves the process
    // accepts a new caller after the first one leaves.
    for (int session = 0; session < 2; ++session) {
        Tpeer peer(connect_tcp(station));
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(peer.send(ping()));
        const auto got = peer.frames(1, std::chrono::seconds(5));
        ASSERT_EQ(got.size(), 1u) << "session " << session;
        EXPECT_TRUE(is_pong(got[0]));
    }
    EXPECT_TRUE(station.running());
}

TEST(StationProcess, PtyReadyLineNamesTheSlaveBehindTheLink) {
    // The process id in the link name keeps concurrent runs from sharing one path.
    const std::string link = (std::filesystem::temp_directory_path() /
                              ("lumeno_station_link_" + std::to_string(::getpid())))
                                 .string();
    Tstation_process station;
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, {"--address", "1"})) << station.error();
    EXPECT_EQ(station.kind(), "pty");
    EXPECT_EQ(station.pty_path().rfind("/dev/pts/", 0), 0u) << station.pty_path();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), station.pty_path());

    // O_NOCTTY keeps the test from taking the terminal as its controlling terminal. cfmakeraw
    // turns off echo and line editing, so the frame bytes pass unchanged both ways.
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    Tpeer peer(fd);
    ASSERT_TRUE(peer.send(ping()));
    const auto got = peer.frames(1, std::chrono::seconds(5));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(is_pong(got[0]));

    station.stop();
    // Stopping the process must also remove the symbolic link.
    EXPECT_FALSE(std::filesystem::is_symlink(link)); // removed on exit
}

// Like a serial line, the pseudo-terminal holds only a few frames: a stop (or a new request)
// is not queued behind kilobytes of the old stream.
TEST(StationProcess, StopOverThePseudoTerminalEndsTheStreamAtOnce) {
    const std::string link = (std::filesystem::temp_directory_path() /
                              ("lumeno_station_stop_" + std::to_string(::getpid())))
                                 .string();
    Tstation_process station;
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link)) << station.error();
    const int fd = ::open(station.pty_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    Tpeer peer(fd);
    std::vector<std::uint8_t> start{btp::START, 0, 0, 0, 0, 0, 1, 0, 0};
    ASSERT_TRUE(peer.send(frame(MLP_PROTOCOL_BTP, start))); // 64 KiB asked for
    ASSERT_FALSE(peer.frames(1, std::chrono::seconds(5)).empty());
    // Unread for a while: a station that writes as fast as the kernel takes would queue it all.
    ::poll(nullptr, 0, 200);
    ASSERT_TRUE(peer.send(frame(MLP_PROTOCOL_BTP, {btp::STOP})));
    // After STOP, fewer than 2048 bytes may arrive before 300 ms of quiet.
    EXPECT_LT(peer.bytes_until_quiet(std::chrono::milliseconds(300)), 2048);
    station.stop();
}

TEST(StationProcess, DisconnectsAfterTheGivenNumberOfBytes) {
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, {"--disconnect-after", "1000"}))
        << station.error();
    Tpeer peer(connect_tcp(station));
    ASSERT_TRUE(peer.ok());
    std::vector<std::uint8_t> start{btp::START, 0, 0, 0, 0, 0, 0, 0x10, 0};
    ASSERT_TRUE(peer.send(frame(MLP_PROTOCOL_BTP, start))); // 4096 bytes asked for
    // Exactly 1000 bytes arrive before the close, although more was requested, so the cut falls
    // inside the stream.
    EXPECT_EQ(peer.bytes_until_closed(std::chrono::seconds(5)), 1000);
    // The station serves the next caller.
    Tpeer next(connect_tcp(station));
    ASSERT_TRUE(next.send(ping()));
    EXPECT_EQ(next.frames(1, std::chrono::seconds(5)).size(), 1u);
}

TEST(StationProcess, ListensOnABracketedIpv6Address) {
    Tstation_process station;
    // A bracketed IPv6 address with port 0 is accepted, and the reported endpoint keeps the
    // brackets.
    ASSERT_TRUE(station.start(LUMENO_BIN_DIR, {"--tcp", "[::1]:0"})) << station.error();
    EXPECT_EQ(station.endpoint().rfind("[::1]:", 0), 0u) << station.endpoint();
}

TEST(StationProcess, BadOptionsAreRefusedWithoutAReadyLine) {
    // Each set must be refused: a bad value, conflicting options, a missing argument, an unknown
    // option, no options at all, and unusable files.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--tcp", "127.0.0.1:0", "--drop", "2"},
          std::vector<std::string>{"--tcp", "127.0.0.1:0", "--flash", "x", "--flash-records", "3"},
          std::vector<std::string>{"--address"}, std::vector<std::string>{"--no-such-option"},
          std::vector<std::string>{},
          // Files named by the options that cannot be used: a folder, a missing file.
          std::vector<std::string>{"--tcp", "127.0.0.1:0", "--flash", "/tmp"},
          std::vector<std::string>{"--tcp", "127.0.0.1:0", "--flash", "/nonexistent/flash.bin"},
          std::vector<std::string>{"--tcp", "127.0.0.1:0", "--eeprom", "/tmp"}}) {
        Tstation_process station;
        // Startup must fail within 5 s with no READY line. stop() then reaps the process, and it
        // must have exited normally with status 2. The count of arguments identifies the failing
        // case.
        EXPECT_FALSE(station.start(LUMENO_BIN_DIR, args, std::chrono::seconds(5)));
        station.stop();
        ASSERT_TRUE(WIFEXITED(station.exit_status())) << args.size();
        EXPECT_EQ(WEXITSTATUS(station.exit_status()), 2);
    }
}

} // namespace
