// The serial transport against a real pseudo-terminal: the transport opens the slave by its
// path, the test plays the far end on the master.
#include "transport/serial_resource.h"

#include "transport/pseudo_terminal.h"
#include "transport/transport_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The recorder becomes the port's listener before any open, so every event the port raises is
// counted. The destructor closes a running port first. Members then go in reverse order, so the
// port is destroyed before the recorder, terminal and loop.
class SerialTest : public ::testing::Test {
protected:
    SerialTest() {
        port.set_listener(&recorder, false);
        port.set_option("name", "com");
    }
    ~SerialTest() override {
        if (port.is_running()) port.close_port();
    }

    // Arguments are path, baud, parity, data bits, line events, flow and stop bits, the order the
    // error cases below vary. The result is 0 or a SERIAL_ERROR code.
    std::uint32_t open(bool line_events = false, int flow = SERIAL_FLOW_NONE) {
        return port.open_port(pty.slave_path().c_str(), 38400, 0, 8, line_events, flow, 1);
    }
    // True once the recorder holds at least n events of this code from this port; false if t runs
    // out first.
    bool wait_for(int code, int n = 1, std::chrono::milliseconds t = 3s) {
        return loop.run_until([&] { return recorder.count(&port, code) >= n; }, t);
    }
    std::string master_text(std::size_t n) {
        std::string s(n, '\0');
        // The string is cut to the count read_exact returns. A short read within 3000 ms therefore
        // shows as a shorter text rather than as trailing zero bytes.
        s.resize(pty.read_exact(s.data(), n, 3000));
        return s;
    }

    Tevent_loop loop;
    Tpseudo_terminal pty;
    Tevent_recorder recorder;
    Tserial_resource port;
};

// Every failure returns its code at once and leaves the port closed. process_pending then runs
// anything queued, so a stray event from a failed open would be recorded.
TEST_F(SerialTest, OpenErrorsRaiseNoEvent) {
    EXPECT_EQ(port.open_port("/dev/lumeno-no-such-port", 9600, 0, 8, false, 0, 1),
              SERIAL_ERROR_OPEN);
    EXPECT_EQ(port.open_port("/dev/null", 9600, 0, 8, false, 0, 1), SERIAL_ERROR_OPEN); // no tty
    EXPECT_EQ(port.open_port(nullptr, 9600, 0, 8, false, 0, 1), SERIAL_ERROR_NO_PORT_NAME);
    EXPECT_EQ(port.open_port("", 9600, 0, 8, false, 0, 1), SERIAL_ERROR_NO_PORT_NAME);
    const char* slave = pty.slave_path().c_str();
    // Each of these is rejected as a line setting: a rate outside the supported list, 9 data bits,
    // and 3 stop bits.
    EXPECT_EQ(port.open_port(slave, 12345, 0, 8, false, 0, 1), SERIAL_ERROR_LINE_SETTINGS);
    EXPECT_EQ(port.open_port(slave, 9600, 0, 9, false, 0, 1), SERIAL_ERROR_LINE_SETTINGS);
    EXPECT_EQ(port.open_port(slave, 9600, 0, 8, false, 0, 3), SERIAL_ERROR_LINE_SETTINGS);
    // A pseudo-terminal has no modem status lines to watch.
    EXPECT_EQ(port.open_port(slave, 9600, 0, 8, true, 0, 1), SERIAL_ERROR_LINE_EVENTS);
    EXPECT_FALSE(port.is_running());
    loop.process_pending();
    EXPECT_TRUE(recorder.events.empty());
}

// Flow 7 is among the kinds opened; the settings test expects it to set neither hardware nor
// software flow control.
TEST_F(SerialTest, OpensAtEveryRateAndFlowKind) {
    // Parity is left to the settings test below: a pseudo-terminal does not keep it.
    for (std::uint32_t baud : {9600u, 19200u, 38400u, 57600u, 115200u})
        for (int flow : {0, 1, 2, 3, 4, 7}) {
            ASSERT_EQ(port.open_port(pty.slave_path().c_str(), baud, 0, 8, false, flow, 1), 0u)
                << baud << " " << flow;
            port.close_port();
        }
    // Every open raised CONNECTED and every close DISCONNECTED.
    EXPECT_TRUE(wait_for(LINK_DISCONNECTED, 5 * 6));
    EXPECT_EQ(recorder.count(&port, LINK_CONNECTED), 5 * 6);
}

// Each row gives the inputs and the bits that must end up set or clear. Parity 1 sets PARENB and
// PARODD, 2 sets PARENB alone, and 5 acts as 0. Flow 1 gives CRTSCTS and flow 2 gives IXON and
// IXOFF.
TEST(SerialSettings, TermiosFormOfTheSettings) {
    struct Case {
        std::uint32_t baud;
        int parity, data, flow, stop;
        speed_t speed;
        tcflag_t cflag_set, cflag_clear, iflag_set, iflag_clear;
    };
    const tcflag_t parity_bits = PARENB | PARODD;
    const std::vector<Case> cases = {
        {9600, 0, 8, 0, 1, B9600, CS8 | CLOCAL | CREAD, parity_bits | CSTOPB | CRTSCTS, 0,
         IXON | IXOFF},
        {38400, 1, 8, 1, 1, B38400, CS8 | PARENB | PARODD | CRTSCTS, CSTOPB, 0, IXON | IXOFF},
        {115200, 2, 7, 2, 2, B115200, CS7 | PARENB | CSTOPB, PARODD | CRTSCTS, IXON | IXOFF, 0},
        {57600, 5, 8, 7, 1, B57600, CS8, parity_bits | CRTSCTS, 0, IXON | IXOFF}, // as 0
        {19200, 0, 8, 3, 1, B19200, CS8, CRTSCTS, 0, IXON | IXOFF},
        {19200, 0, 6, 4, 1, B19200, CS6, CRTSCTS, 0, IXON | IXOFF},
    };
    for (const auto& c : cases) {
        termios tio{};
        // The starting value holds PARODD, CSTOPB, CRTSCTS and IXON. Every clear column therefore
        // proves that stale bits are removed, not only that new ones are added.
        tio.c_cflag = PARODD | CSTOPB | CRTSCTS;
        tio.c_iflag = IXON;
        ASSERT_TRUE(build_line_settings(tio, c.baud, c.parity, c.data, c.flow, c.stop)) << c.baud;
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & c.cflag_set, c.cflag_set) << c.baud;
        EXPECT_EQ(tio.c_cflag & c.cflag_clear, 0u) << c.baud;
        // CSn values can share bits, so checking only that CS7's bits are set could pass when CS8
        // is there. The whole CSIZE field is compared instead.
        EXPECT_EQ(tio.c_cflag & CSIZE, c.cflag_set & CSIZE) << c.baud;
        EXPECT_EQ(tio.c_iflag & c.iflag_set, c.iflag_set) << c.baud;
        EXPECT_EQ(tio.c_iflag & c.iflag_clear, 0u) << c.baud;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u); // raw bytes
    }
    termios tio{};
    // An unlisted rate, 4 data bits and 0 stop bits each make build_line_settings return false.
    EXPECT_FALSE(build_line_settings(tio, 12345, 0, 8, 0, 1));
    EXPECT_FALSE(build_line_settings(tio, 9600, 0, 4, 0, 1));
    EXPECT_FALSE(build_line_settings(tio, 9600, 0, 8, 0, 0));
}

TEST_F(SerialTest, BytesBothWays) {
    ASSERT_EQ(open(), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
    EXPECT_TRUE(port.is_running());

    const std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    // sendData returns false when the block is accepted and true when it is refused.
    EXPECT_FALSE(port.sendData(hello, sizeof hello));
    EXPECT_EQ(master_text(5), "hello");
    EXPECT_TRUE(wait_for(LINK_DATA_SENT));

    // With read size 1 every byte is its own arrival, each after rx_restart().
    std::string got;
    // Reception is restarted from inside the arrival event so the next byte can come. Without
    // rx_restart() no further arrival follows, as the next test shows.
    recorder.on_event = [&](TeventResource*, int code) {
        if (code != LINK_DATA_ARRIVAL) return;
        const auto block = port.received();
        got.append(block.begin(), block.end());
        port.rx_restart();
    };
    ASSERT_TRUE(pty.write_all("world", 5));
    EXPECT_TRUE(loop.run_until([&] { return got.size() >= 5; }, 3s));
    EXPECT_EQ(got, "world");
    EXPECT_EQ(recorder.count(&port, LINK_DATA_ARRIVAL), 5);

    // A larger read size collects that many bytes per arrival.
    port.set_read_size(4);
    ASSERT_TRUE(pty.write_all("abcdefgh", 8));
    // The 13 bytes are the 5 of "world" plus these 8.
    EXPECT_TRUE(loop.run_until([&] { return got.size() >= 13; }, 3s));
    EXPECT_EQ(got, "worldabcdefgh");
}

TEST_F(SerialTest, NoNewReadBeforeRxRestart) {
    ASSERT_EQ(open(), 0u);
    ASSERT_TRUE(pty.write_all("xyz", 3));
    ASSERT_TRUE(wait_for(LINK_DATA_ARRIVAL));
    ASSERT_EQ(port.received().size(), 1u);
    EXPECT_EQ(port.received()[0], 'x');
    // The other bytes wait in the device; nothing is delivered meanwhile.
    loop.run_until([] { return false; }, 150ms);
    // The 150 ms run with a never-true predicate only gives a premature second arrival time to
    // show up.
    EXPECT_EQ(recorder.count(&port, LINK_DATA_ARRIVAL), 1);
    EXPECT_EQ(port.received()[0], 'x');
    port.rx_restart();
    ASSERT_TRUE(wait_for(LINK_DATA_ARRIVAL, 2));
    EXPECT_EQ(port.received()[0], 'y');
}

TEST_F(SerialTest, OneWriteAtATime) {
    Ttest_log_capture log;
    ASSERT_EQ(open(), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));

    // One byte over SERIAL_MAX_SIZE is refused with a log line, and so is a null buffer.
    std::vector<std::uint8_t> block(SERIAL_MAX_SIZE + 1, 'a');
    EXPECT_TRUE(port.sendData(block.data(), SERIAL_MAX_SIZE + 1));
    EXPECT_TRUE(log.contains("Tserial_resource::sendData rejected : size>SERIAL_MAX_SIZE"));
    EXPECT_TRUE(port.sendData(nullptr, 1));

    // Nobody reads the master: blocks of 256 are accepted until the device is full and one
    // write stays in progress; the next block is then refused.
    int accepted = 0;
    bool refused = false;
    // Each accepted block gets up to 50 ms to report LINK_DATA_SENT. Once the terminal's buffer is
    // full, the write stays pending and the next sendData returns true. The cap of 20000 ends the
    // loop if no refusal ever comes.
    for (int i = 0; i < 20000 && !refused; ++i) {
        if (port.sendData(block.data(), SERIAL_MAX_SIZE)) {
            refused = true;
            break;
        }
        ++accepted;
        loop.run_until([&] { return recorder.count(&port, LINK_DATA_SENT) >= accepted; }, 50ms);
    }
    ASSERT_TRUE(refused);
    EXPECT_TRUE(log.contains("Tserial_resource::sendData rejected : tx_in_progress"));

    // Reading the master lets the write finish: its completion arrives, and sending works again.
    std::vector<std::uint8_t> sink(4096);
    // read_some with timeout 0 drains whatever the master holds on each pass, until every accepted
    // block has reported LINK_DATA_SENT.
    EXPECT_TRUE(loop.run_until(
        [&] {
            pty.read_some(sink.data(), sink.size(), 0);
            return recorder.count(&port, LINK_DATA_SENT) >= accepted;
        },
        5s));
    EXPECT_FALSE(port.sendData(block.data(), SERIAL_MAX_SIZE));
}

TEST_F(SerialTest, CloseAndReopen) {
    ASSERT_EQ(open(), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
    port.close_port();
    EXPECT_FALSE(port.is_running());
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
    // A closed port takes no data and no baud rate.
    const std::uint8_t b = 1;
    EXPECT_TRUE(port.sendData(&b, 1));
    EXPECT_FALSE(port.set_baud_rate(9600));

    // A stop request without a worker is not left behind for the next one.
    port.close_port();
    ASSERT_EQ(open(), 0u);
    // There are two CONNECTED events in all. The 100 ms wait gives a leftover stop request time to
    // end the new worker, which would show as is_running() false and a second DISCONNECTED.
    ASSERT_TRUE(wait_for(LINK_CONNECTED, 2));
    loop.run_until([] { return false; }, 100ms);
    EXPECT_TRUE(port.is_running());
    // On a running port, set_baud_rate takes a supported rate and rejects 12345, the same rate
    // open_port refuses.
    EXPECT_TRUE(port.set_baud_rate(115200));
    EXPECT_FALSE(port.set_baud_rate(12345));
    ASSERT_TRUE(pty.write_all("q", 1));
    ASSERT_TRUE(wait_for(LINK_DATA_ARRIVAL));
    EXPECT_EQ(recorder.count(&port, LINK_DISCONNECTED), 1);
}

TEST_F(SerialTest, PeerHangUpEndsTheWorker) {
    ASSERT_EQ(open(), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
    // Closing the master hangs up the slave. The worker ends by itself, raises DISCONNECTED and
    // leaves the port refusing sends.
    pty.close_master();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
    EXPECT_FALSE(port.is_running());
    const std::uint8_t b = 1;
    EXPECT_TRUE(port.sendData(&b, 1));
}

// The 'b' byte is still waiting because rx_restart() is never called; the hang-up must end the
// worker anyway.
TEST_F(SerialTest, PeerHangUpWhileAReadWaitsForRestart) {
    ASSERT_EQ(open(), 0u);
    ASSERT_TRUE(pty.write_all("ab", 2));
    ASSERT_TRUE(wait_for(LINK_DATA_ARRIVAL));
    pty.close_master();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
}

// The scripted source supplies the modem lines a pseudo-terminal lacks. The final list shows that
// RNG raises SERIAL_RING when set and nothing when cleared, while CAR raises CD_ON or CD_OFF on
// each change.
TEST_F(SerialTest, RingAndCarrierThroughTheStatusLines) {
    Tscripted_modem modem;
    port.set_line_status_source(&modem);
    ASSERT_EQ(open(true), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
    modem.set(port, TIOCM_RNG, true);
    ASSERT_TRUE(wait_for(SERIAL_RING));
    modem.set(port, TIOCM_RNG, false);
    modem.set(port, TIOCM_CAR, true);
    ASSERT_TRUE(wait_for(SERIAL_CD_ON));
    modem.set(port, TIOCM_CAR, false);
    ASSERT_TRUE(wait_for(SERIAL_CD_OFF));
    modem.set(port, TIOCM_CAR, true); // the watch goes on after each event
    ASSERT_TRUE(wait_for(SERIAL_CD_ON, 2));
    EXPECT_EQ(
        recorder.codes_from(&port),
        (std::vector<int>{LINK_CONNECTED, SERIAL_RING, SERIAL_CD_ON, SERIAL_CD_OFF, SERIAL_CD_ON}));
}

TEST_F(SerialTest, CarrierAtOpenIsReported) {
    Tscripted_modem modem;
    // lines is the state the source reports at open. With CAR already set, the open itself yields
    // CD_ON.
    modem.lines = TIOCM_CAR;
    port.set_line_status_source(&modem);
    ASSERT_EQ(open(true), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
    // Before the open event, so a listener checking the carrier on it has seen it.
    EXPECT_EQ(recorder.codes_from(&port), (std::vector<int>{SERIAL_CD_ON, LINK_CONNECTED}));
}

TEST_F(SerialTest, WithoutLineEventsCarrierRaisesNothing) {
    Tscripted_modem modem;
    port.set_line_status_source(&modem);
    // With line events off, the source is installed but no line change raises an event.
    ASSERT_EQ(open(false), 0u);
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
    modem.set(port, TIOCM_CAR, true);
    modem.set(port, TIOCM_RNG, true);
    loop.run_until([] { return false; }, 150ms);
    EXPECT_EQ(recorder.codes_from(&port), std::vector<int>{LINK_CONNECTED});
}

TEST(SerialDestruction, DestroyingAnOpenPortStopsItsWorker) {
    Tevent_loop loop;
    Tpseudo_terminal pty;
    // The port is made on the heap so reset() destroys it while it is still open and never closed,
    // with the loop still alive afterwards.
    auto port = std::make_unique<Tserial_resource>();
    ASSERT_EQ(port->open_port(pty.slave_path().c_str(), 9600, 0, 8, false, 0, 1), 0u);
    port.reset();
    loop.process_pending(); // the worker's notifications for the destroyed port are gone
}

} // namespace
