// The line resource over its three paths: a direct line and a scripted modem on a
// pseudo-terminal, and TCP to a loopback server.
#include "transport/modem_resource.h"

#include "link/line_format.h"
#include "link/mlp_dispatcher.h"
#include "transport/pseudo_terminal.h"
#include "transport/transport_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <netinet/in.h>
#include <string>
#include <thread>

namespace {

using Tclock = std::chrono::steady_clock;

// Registered for GTP with station 1: keeps what arrives, releases at once.
struct Tgtp_user : TeventResource {
    // Keeps a reference to the dispatcher, which must outlive this user, to fetch and release each
    // arrived message.
    explicit Tgtp_user(Tmlp_dispatcher_resource& d) : dispatcher(d) {}
    // Counts MLP_EVENT_MSG_SENT and copies each MLP_EVENT_MSG_ARRIVAL; every other code is
    // ignored.
    void OnNotification(TeventResource*, int code) override {
        if (code == MLP_EVENT_MSG_SENT) ++sent;
        if (code != MLP_EVENT_MSG_ARRIVAL) return;
        // The copy is taken before release_received, while the dispatcher still holds the message.
        received.push_back(*dispatcher.received_message());
        dispatcher.release_received();
    }
    Tmlp_dispatcher_resource& dispatcher;
    std::vector<Tmlp_message> received;
    int sent = 0;
};

// Builds a GTP frame with a five-byte payload: the type and sequence first, then three fixed
// bytes.
Tmlp_message gtp_message(std::uint8_t dst, std::uint8_t src, std::uint8_t type, std::uint8_t seq) {
    Tmlp_message m;
    const std::uint8_t payload[] = {type, seq, 0x24, 0x21, 0x7E};
    build_message(m, dst, src, MLP_PROTOCOL_GTP, payload, sizeof payload);
    return m;
}

// Encodes into a buffer of the largest encoded size and uses encode_mscp's return as the length,
// so the string holds exactly the encoded bytes that the tests compare with what the line writes.
std::string encoded(const Tmlp_message& m) {
    std::uint8_t buf[MLP_MAX_ENCODED];
    return std::string(reinterpret_cast<const char*>(buf), encode_mscp(m, buf));
}

class ModemTest : public ::testing::Test {
protected:
    // user is built from dispatcher, which is declared earlier and so is already constructed. The
    // owner recorder gets the modem's results, the dispatcher sends through the modem, and the
    // user gets GTP messages for station 1. The port is the pseudo-terminal slave, whose master
    // side the test reads and writes.
    ModemTest() : user(dispatcher) {
        modem.set_listener(&owner, false);
        modem.set_option("name", "modem");
        dispatcher.set_option("name", "dispatcher");
        dispatcher.attach_transport(&modem);
        dispatcher.register_listener(&user, MLP_PROTOCOL_GTP, 1);
        modem.set_option("port", pty.slave_path().c_str());
        modem.set_option("baudrate", "38400");
    }

    // Holds once the owner has seen the code n times in total, earlier deliveries included, so a
    // second result with the same code needs n = 2.
    bool wait_result(int code, int n = 1, std::chrono::milliseconds t = 3s) {
        return loop.run_until([&] { return owner.count(&modem, code) >= n; }, t);
    }
    // Reads what the line wrote to the master, exactly n bytes.
    std::string master_text(std::size_t n, int timeout_ms = 3000) {
        std::string s(n, '\0');
        // read_exact's return is the count actually read, so after a time-out the string is
        // shorter than n and comparisons fail, instead of holding trailing zero bytes.
        s.resize(pty.read_exact(s.data(), n, timeout_ms));
        return s;
    }
    // Runs the loop until the master has n bytes, keeping the time they were complete.
    std::string master_text_while_running(std::size_t n, Tclock::time_point* at = nullptr) {
        std::string got;
        loop.run_until(
            [&] {
                char buf[256];
                const ssize_t k = pty.read_some(buf, sizeof buf, 0);
                if (k > 0) got.append(buf, static_cast<std::size_t>(k));
                return got.size() >= n;
            },
            5s);
        if (at != nullptr) *at = Tclock::now();
        return got;
    }
    // Takes the serial line's status bits, carrier among them, from the scripted source and makes
    // it a modem line. Dial, guard and hang-up times become tens of milliseconds, so the tests run
    // fast.
    void use_scripted_modem() {
        modem.serial_line().set_line_status_source(&lines);
        modem.set_option("modem", "true");
        modem.set_option("dial_timeout", "80");
        modem.set_option("guard_time", "40");
        modem.set_option("hangup_time", "30");
    }

    // Declaration order sets construction order, and destruction runs in reverse: user goes first,
    // modem before dispatcher, and the loop last.
    Tevent_loop loop;
    Tpseudo_terminal pty;
    Tscripted_modem lines;
    Tevent_recorder owner;
    Tmlp_dispatcher_resource dispatcher;
    Tmodem_resource modem;
    Tgtp_user user;
};

TEST_F(ModemTest, DefaultsAndOptions) {
    // A separate resource, so none of the options set by the fixture's constructor hide the
    // defaults.
    Tmodem_resource fresh;
    EXPECT_STREQ(fresh.get_option("port"), "Com1");
    EXPECT_STREQ(fresh.get_option("baudrate"), "9600");
    EXPECT_STREQ(fresh.get_option("modem"), "false");
    EXPECT_STREQ(fresh.get_option("answer"), "false");
    EXPECT_STREQ(fresh.get_option("tel_nbr"), "1");
    EXPECT_STREQ(fresh.get_option("encapsulation"), "mscp");
    EXPECT_STREQ(fresh.get_option("dial_timeout"), "40000");
    EXPECT_STREQ(fresh.get_option("guard_time"), "2500");
    EXPECT_STREQ(fresh.get_option("hangup_time"), "7000");
    EXPECT_EQ(fresh.rx_limit, 32);
    EXPECT_STREQ(fresh.serial_line().get_option("name"), "modem com resource");
    EXPECT_STREQ(fresh.tcp_line().get_option("name"), "TCP/IP connection");
    EXPECT_STREQ(fresh.delay().get_option("name"), "delay modem");

    // The option name is matched without case and the stored type is lowercase. An unknown type
    // such as "maybe" leaves the previous one.
    fresh.set_option("MODEM", "TCP");
    EXPECT_STREQ(fresh.get_option("modem"), "tcp");
    fresh.set_option("modem", "maybe");
    EXPECT_STREQ(fresh.get_option("modem"), "tcp");
    fresh.set_option("encapsulation", "none");
    EXPECT_STREQ(fresh.get_option("encapsulation"), "none");
    // A device path up to 255 characters (every /dev/serial/by-id name) is kept whole; a longer
    // text is refused and leaves the port empty, never a cut, different device.
    const std::string by_id = "/dev/serial/by-id/usb-Example_Serial_Adapter_A1B2C3D4-if00-port0";
    fresh.set_option("port", by_id.c_str());
    EXPECT_EQ(fresh.get_option("port"), by_id);
    fresh.set_option("port", std::string(255, '9').c_str());
    EXPECT_EQ(std::string(fresh.get_option("port")).size(), 255u);
    fresh.set_option("port", std::string(256, '9').c_str());
    EXPECT_STREQ(fresh.get_option("port"), "");
    fresh.set_option("name", "line");
    EXPECT_STREQ(fresh.get_option("name"), "line");

    fresh.set_option("ip_address", "10.0.0.1");
    fresh.reset(); // keeps the address and the encapsulation
    EXPECT_STREQ(fresh.get_option("modem"), "false");
    EXPECT_STREQ(fresh.get_option("ip_address"), "10.0.0.1");
    EXPECT_STREQ(fresh.get_option("encapsulation"), "none");
}

// The typed configuration resets the line and leaves it as the option texts would.
TEST_F(ModemTest, TypedConfigurationMatchesTheOptions) {
    // Options are first set as text, so the checks show that configure replaces them rather than
    // merging into them.
    Tmodem_resource typed;
    typed.set_option("modem", "tcp");
    typed.set_option("tel_nbr", "555");
    typed.configure({.type = MODEM_LINE_MODEM,
                     .port = "/dev/ttyS3",
                     .baudrate = 19200,
                     .tel_nbr = "0123",
                     .ip_address = std::nullopt});
    EXPECT_STREQ(typed.get_option("modem"), "true");
    EXPECT_STREQ(typed.get_option("port"), "/dev/ttyS3");
    EXPECT_STREQ(typed.get_option("baudrate"), "19200");
    EXPECT_STREQ(typed.get_option("tel_nbr"), "0123");

    // A nullopt field is not applied, so tel_nbr shows the value that the reset left.
    typed.configure({.type = MODEM_LINE_TCP,
                     .port = "2000",
                     .baudrate = 9600,
                     .tel_nbr = std::nullopt,
                     .ip_address = "127.0.0.1"});
    EXPECT_STREQ(typed.get_option("modem"), "tcp");
    EXPECT_STREQ(typed.get_option("port"), "2000");
    EXPECT_STREQ(typed.get_option("ip_address"), "127.0.0.1");
    EXPECT_STREQ(typed.get_option("tel_nbr"), "1"); // reset, as before a text configuration
}

TEST_F(ModemTest, DirectLineCarriesFramesBothWays) {
    // open_line returns false when the request is accepted, and the open runs on the loop. After
    // one loop step a second open is refused as busy, and close_line also returns true here
    // without stopping the open, which still ends in SEQUENCE_SUCCESS.
    EXPECT_FALSE(modem.open_line());
    loop.process_one();             // the open request: step 100
    EXPECT_TRUE(modem.open_line()); // busy
    EXPECT_TRUE(modem.close_line());
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    EXPECT_TRUE(modem.in_data_mode());
    EXPECT_EQ(modem.get_state(), 0);

    const Tmlp_message request = gtp_message(1, 0, 0x54, 21);
    // sendMessage returns false when it accepts the message. On a direct line the master must
    // receive exactly the encoded frame.
    EXPECT_FALSE(dispatcher.sendMessage(&user, &request));
    EXPECT_EQ(master_text(encoded(request).size()), encoded(request)); // no AT text before it
    ASSERT_TRUE(loop.run_until([&] { return user.sent == 1; }, 3s));

    // The answer arrives byte by byte, noise first.
    const Tmlp_message answer = gtp_message(0, 1, 240, 21);
    // The decoder has to skip the leading bytes that are not a frame and still find the frame
    // after them. The received copy is compared over the answer's len bytes only.
    const std::string wire = "noise" + encoded(answer);
    ASSERT_TRUE(pty.write_all(wire.data(), wire.size()));
    ASSERT_TRUE(loop.run_until([&] { return user.received.size() == 1; }, 3s));
    EXPECT_TRUE(std::equal(answer.frame.begin(), answer.frame.begin() + answer.len,
                           user.received[0].frame.begin()));

    EXPECT_FALSE(modem.close_line());
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED, 2));
    EXPECT_FALSE(modem.in_data_mode());
    EXPECT_FALSE(modem.serial_line().is_running());
    // With the line closed, a send through the dispatcher is refused (true), even with no message
    // given.
    EXPECT_TRUE(dispatcher.sendMessage(&user, nullptr));
    EXPECT_TRUE(modem.send_message(&request)); // not in data mode: refused
}

TEST_F(ModemTest, TracesOfTheLineAndItsBytes) {
    Ttest_log_capture log;
    // The expected traces below depend on all of these verbose bits.
    modem.verbose = 1 | MODEM_VERBOSE_STEPS | MODEM_VERBOSE_BYTES;
    modem.open_line();
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    EXPECT_TRUE(log.contains("modem : try COM port \"" + pty.slave_path() + "\"@38400 opened"));
    EXPECT_TRUE(log.contains("modem : OnNotification(modem com resource, SERIAL_CONNECTED) @ 100"));

    const Tmlp_message request = gtp_message(1, 0, 0x54, 21);
    dispatcher.sendMessage(&user, &request);
    ASSERT_TRUE(loop.run_until([&] { return user.sent == 1; }, 3s));
    EXPECT_TRUE(log.contains("modem : sending COM"));
    const std::string wire = encoded(gtp_message(0, 1, 240, 21));
    ASSERT_TRUE(pty.write_all(wire.data(), wire.size()));
    ASSERT_TRUE(loop.run_until([&] { return user.received.size() == 1; }, 3s));
    EXPECT_TRUE(log.contains("Tmodem_resource::OnRxData"));
    // contains matches whole lines, so these expectations pin the exact byte trace format, spacing
    // included.
    EXPECT_TRUE(log.contains("OnComRX(0x24==$)   [0],0"));
    EXPECT_TRUE(log.contains("OnComRX(0x21==!)   [1],10"));

    // Every notification is traced except the data arrivals.
    const auto lines = log.lines();
    EXPECT_TRUE(log.contains("modem : OnNotification(modem com resource, SERIAL_DATA_SENT) @ 0"));
    // Bytes did arrive, yet no captured line may mention SERIAL_DATA_ARRIVAL.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("SERIAL_DATA_ARRIVAL") != std::string::npos;
                            }),
              0);
}

TEST_F(ModemTest, DirectLineThatDropsIsReportedAtOnce) {
    modem.open_line();
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    // Closing the master end makes the slave see the line drop, which the modem must report with
    // no close request.
    pty.close_master(); // the cable is pulled
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED));
    EXPECT_EQ(modem.get_state(), 0);
    const Tmlp_message request = gtp_message(1, 0, 0x54, 1);
    EXPECT_TRUE(modem.send_message(&request)); // the closed port refuses it
    // The owner then closes the line: it ends at once.
    EXPECT_FALSE(modem.close_line());
    // Two disconnect results in total: one from the drop and one from this close.
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED, 2));
    EXPECT_EQ(modem.get_state(), 0);
}

TEST_F(ModemTest, NoneEncapsulationSendsTheFrameAsItIs) {
    // With "none" there is no framing, so the master receives the raw frame, request.len bytes.
    modem.set_option("encapsulation", "none");
    modem.open_line();
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    const Tmlp_message request = gtp_message(1, 0, 0x54, 3);
    dispatcher.sendMessage(&user, &request);
    EXPECT_EQ(master_text(request.len),
              std::string(reinterpret_cast<const char*>(request.frame.data()), request.len));
    const Tmlp_message answer = gtp_message(0, 1, 240, 3);
    // One byte per read: a "none" frame ends with each chunk, so only one-byte records arrive
    // and none of them is a valid frame.
    ASSERT_TRUE(pty.write_all(answer.frame.data(), answer.len));
    // No result is asserted here. The loop runs until get_rx_state() returns 0 or 200 ms pass, and
    // after that nothing may have reached the user.
    loop.run_until([&] { return modem.decoder().get_rx_state() == 0; }, 200ms);
    EXPECT_TRUE(user.received.empty());
}

TEST_F(ModemTest, PortThatDoesNotOpen) {
    Ttest_log_capture log;
    modem.verbose = MODEM_VERBOSE_STEPS;
    modem.set_option("port", "/dev/lumeno-none");
    // An open of a path that does not exist must end in SEQUENCE_ERROR, with the port not left
    // running.
    modem.open_line();
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR));
    EXPECT_TRUE(log.contains("ERROR : modem : failed to open COM port \"/dev/lumeno-none\"@38400"));
    EXPECT_FALSE(modem.serial_line().is_running());
    // Why, as data for the controller.
    EXPECT_EQ(modem.last_failure().kind, Tfailure_kind::no_such_device);
    EXPECT_EQ(modem.last_failure().text, "no such device: /dev/lumeno-none");
}

TEST_F(ModemTest, DialsAndWaitsForCarrier) {
    Ttest_log_capture log;
    modem.verbose = MODEM_VERBOSE_STEPS | 2;
    use_scripted_modem();
    // A long dial time-out keeps the sequence waiting for carrier while the test sends chatter;
    // the scripted 80 ms would hang up first.
    modem.set_option("dial_timeout", "5000");
    modem.set_option("tel_nbr", "0419876543");
    modem.open_line();
    // The dial text is ATDT, the number and CR LF: 4 + 10 + 2 = 16 bytes.
    EXPECT_EQ(master_text_while_running(16), "ATDT0419876543\r\n");
    // Modem chatter before the carrier is kept as a command line, not decoded.
    const Tmlp_message early = gtp_message(0, 1, 240, 1);
    // An encoded frame after the text line is not delivered as a message: user.received is still
    // empty after the connection.
    const std::string chatter = "RINGING\r\n" + encoded(early);
    ASSERT_TRUE(pty.write_all(chatter.data(), chatter.size()));
    // last_command_line holds the latest text line without its CR LF.
    loop.run_until([&] { return modem.last_command_line() == "RINGING"; }, 3s);
    EXPECT_EQ(modem.last_command_line(), "RINGING");
    // Setting TIOCM_CAR in the scripted status raises carrier detect, which ends the dial with
    // SEQUENCE_SUCCESS.
    lines.set(modem.serial_line(), TIOCM_CAR, true);
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    EXPECT_TRUE(modem.in_data_mode());
    EXPECT_TRUE(user.received.empty());
    EXPECT_EQ(user.sent, 0); // the AT text's completion is no message completion
    EXPECT_TRUE(log.contains("modem : starting DIAL 0419876543"));
    EXPECT_TRUE(log.contains("modem : CONNECTED !"));
    EXPECT_TRUE(log.contains("modem : terminated SEQUENCE_SUCCESS"));

    // Carrier lost while idle in data mode: the port closes at once, no hang-up texts.
    lines.set(modem.serial_line(), TIOCM_CAR, false);
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED, 2));
    EXPECT_TRUE(log.contains("modem : terminated MLP_SEQUENCE_DISCONNECTED"));
    EXPECT_FALSE(modem.serial_line().is_running());
    char rest[16];
    // read_some with a 50 ms wait returns zero or less when nothing was written.
    EXPECT_LE(pty.read_some(rest, sizeof rest, 50), 0);
}

TEST_F(ModemTest, AnswersAnIncomingCall) {
    use_scripted_modem();
    // With answer set, the modem sends ATA, 5 bytes with CR LF, instead of dialling.
    modem.set_option("answer", "true");
    Ttest_log_capture log;
    modem.verbose = MODEM_VERBOSE_STEPS;
    modem.open_line();
    EXPECT_EQ(master_text_while_running(5), "ATA\r\n");
    lines.set(modem.serial_line(), TIOCM_CAR, true);
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    EXPECT_TRUE(log.contains("modem : starting ANSWER"));
}

TEST_F(ModemTest, NoCarrierHangsUpWithGuardTimes) {
    Ttest_log_capture log;
    modem.verbose = MODEM_VERBOSE_STEPS;
    use_scripted_modem();
    modem.set_option("tel_nbr", "0419876543");
    // start is taken before open_line, so each measured interval covers the whole sequence from
    // the dial on.
    const auto start = Tclock::now();
    modem.open_line();
    EXPECT_EQ(master_text_while_running(16), "ATDT0419876543\r\n");
    Tclock::time_point escape_at, hangup_at;
    EXPECT_EQ(master_text_while_running(3, &escape_at), "+++");
    EXPECT_EQ(master_text_while_running(6, &hangup_at), "ATH0\r\n");
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR));
    const auto done_at = Tclock::now();
    // Timers are lower bounds: dial time-out, guard, "+++", guard, "ATH0", hang-up wait.
    EXPECT_GE(escape_at - start, 80ms + 40ms);
    EXPECT_GE(hangup_at - start, 80ms + 40ms + 40ms);
    EXPECT_GE(done_at - start, 80ms + 40ms + 40ms + 30ms);
    EXPECT_TRUE(log.contains("ERROR : modem : Timeout (no answer)"));
    EXPECT_FALSE(modem.serial_line().is_running());
    EXPECT_FALSE(modem.in_data_mode());
    // The no-answer time-out reaches the controller as timed_out.
    EXPECT_EQ(modem.last_failure().kind, Tfailure_kind::timed_out);
}

TEST_F(ModemTest, CarrierAlreadyPresent) {
    Ttest_log_capture log;
    modem.verbose = MODEM_VERBOSE_STEPS;
    use_scripted_modem();
    // Carrier is present before the open begins.
    lines.lines = TIOCM_CAR;
    modem.open_line();
    EXPECT_EQ(master_text_while_running(3), "+++"); // no dial command, straight to hang-up
    EXPECT_EQ(master_text_while_running(6), "ATH0\r\n");
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR));
    EXPECT_TRUE(log.contains("ERROR : modem : CD already active"));
}

TEST_F(ModemTest, CarrierDropDuringHangUpClosesAtOnce) {
    use_scripted_modem();
    // The test waits for state 520 and then drops carrier; the 5 s guard keeps the sequence from
    // moving past that state first.
    modem.set_option("guard_time", "5000");
    lines.lines = TIOCM_CAR;
    modem.open_line();
    ASSERT_TRUE(loop.run_until([&] { return modem.get_state() == 520; }, 3s));
    lines.set(modem.serial_line(), TIOCM_CAR, false);
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR));
    char rest[16];
    EXPECT_LE(pty.read_some(rest, sizeof rest, 0), 0); // no "+++"
}

TEST_F(ModemTest, StopWhileDiallingHangsUpAndCancels) {
    use_scripted_modem();
    modem.set_option("dial_timeout", "5000");
    modem.open_line();
    EXPECT_EQ(master_text_while_running(7), "ATDT1\r\n");
    // State 320 is reached after the dial text is out. A stop there must still hang up with "+++"
    // and ATH0 before the owner gets SEQUENCE_CANCELLED.
    ASSERT_TRUE(loop.run_until([&] { return modem.get_state() == 320; }, 3s));
    modem.request_stop(&owner);
    EXPECT_EQ(master_text_while_running(3), "+++");
    EXPECT_EQ(master_text_while_running(6), "ATH0\r\n");
    ASSERT_TRUE(wait_result(SEQUENCE_CANCELLED));
}

TEST_F(ModemTest, TelephoneNumberLimits) {
    use_scripted_modem();
    modem.set_option("tel_nbr", std::string(32, '7').c_str()); // too long: left empty
    modem.open_line();
    // With the empty number the dial text is 4 + 0 + 2 = 6 bytes. With no carrier the dial still
    // times out into SEQUENCE_ERROR.
    EXPECT_EQ(master_text_while_running(6), "ATDT\r\n");
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR, 1, 5s));
    // The hang-up bytes are read and dropped, so the next check starts with nothing left on the
    // master.
    master_text_while_running(9); // "+++" and "ATH0\r\n"

    // 31 characters are kept: the dial text is 4 + 31 + 2 = 37 bytes, and this run's error is the
    // second SEQUENCE_ERROR in total.
    modem.set_option("tel_nbr", std::string(31, '7').c_str());
    modem.open_line();
    EXPECT_EQ(master_text_while_running(37), "ATDT" + std::string(31, '7') + "\r\n");
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR, 2, 5s));
}

class ModemTcpTest : public ModemTest {
protected:
    // A TCP line takes the host from ip_address and the TCP port number, as text, from the port
    // option.
    void use_server(const Tloopback_server& server) {
        modem.set_option("modem", "tcp");
        modem.set_option("ip_address", "127.0.0.1");
        modem.set_option("port", std::to_string(server.port()).c_str());
    }
    // Opens the line to the server; the test goes on with it in data mode.
    void open_to(Tloopback_server& server) {
        // Counts the owner's successes before this open, so the wait asks for one more and also
        // works when a line was opened earlier.
        const int opened = owner.count(&modem, SEQUENCE_SUCCESS);
        use_server(server);
        modem.open_line();
        loop.process_pending(); // the connect request reaches the transport
        // The server accepts the peer in the test thread before the loop reports success.
        ASSERT_TRUE(server.accept_peer());
        ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS, opened + 1));
    }
};

TEST_F(ModemTcpTest, FramesBothWaysThenThePeerDrops) {
    Tloopback_server server;
    use_server(server);
    modem.open_line();
    loop.process_pending(); // the connect request reaches the transport
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));

    // Two users' messages back to back: the second waits for the first to be sent.
    Tgtp_user btp(dispatcher);
    dispatcher.register_listener(&btp, MLP_PROTOCOL_BTP, 1);
    const Tmlp_message request = gtp_message(1, 0, 0x54, 7);
    Tmlp_message stop;
    const std::uint8_t stop_payload[] = {0x5A, 0};
    build_message(stop, 1, 0, MLP_PROTOCOL_BTP, stop_payload, sizeof stop_payload);
    dispatcher.sendMessage(&user, &request);
    dispatcher.sendMessage(&btp, &stop);
    // Both sends are made before the loop runs; the server must then receive both frames in call
    // order.
    ASSERT_TRUE(loop.run_until([&] { return user.sent == 1 && btp.sent == 1; }, 3s));
    const std::string expected = encoded(request) + encoded(stop);
    const auto got = server.receive(expected.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), expected);

    // Three answers in one TCP block.
    std::string answers;
    // Answers with sequence 1 to 3 are joined and sent in one write, so the decoder must split
    // frames inside one block.
    for (std::uint8_t seq = 1; seq <= 3; ++seq)
        answers += encoded(gtp_message(0, 1, 240, seq));
    ASSERT_TRUE(server.send(answers.data(), answers.size()));
    ASSERT_TRUE(loop.run_until([&] { return user.received.size() == 3; }, 3s));
    // frame[5] of the third received message is expected to be 3, so the answers are delivered in
    // sending order.
    EXPECT_EQ(user.received[2].frame[5], 3);

    server.close_peer();
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED));
    // Closing a line that has already dropped ends at once.
    EXPECT_FALSE(modem.close_line());
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED, 2));
    EXPECT_EQ(modem.get_state(), 0);
}

TEST_F(ModemTcpTest, FrameHandedOverAsTheLineDropsStillCompletes) {
    Tloopback_server server;
    ASSERT_NO_FATAL_FAILURE(open_to(server));

    // The peer goes; the transport has closed but the line has not yet heard of it, and takes
    // one more frame, which the closed connection never sends.
    server.close_peer();
    const auto deadline = Tclock::now() + 3s;
    // Busy-waits without running the loop, so the transport's closed state is seen while the modem
    // has not yet been told. yield keeps the spin from running at full speed.
    while (modem.tcp_line().is_in_use() != TCP_NOT_CONNECTED && Tclock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(modem.tcp_line().is_in_use(), TCP_NOT_CONNECTED);
    const Tmlp_message request = gtp_message(1, 0, 0x54, 9);
    // The dispatcher still accepts the frame (false) and stays busy with it.
    EXPECT_FALSE(dispatcher.sendMessage(&user, &request));
    EXPECT_TRUE(dispatcher.is_busy());

    // The close completes it, so the dispatcher is free for the next connection.
    ASSERT_TRUE(wait_result(MLP_SEQUENCE_DISCONNECTED));
    // The message counts as sent once, although nothing went over the closed connection.
    EXPECT_EQ(user.sent, 1);
    EXPECT_FALSE(dispatcher.is_busy());
}

TEST_F(ModemTcpTest, NoneEncapsulationTakesEachBlockAsAFrame) {
    Tloopback_server server;
    use_server(server);
    modem.set_option("encapsulation", "none");
    modem.open_line();
    loop.process_pending();
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(wait_result(SEQUENCE_SUCCESS));
    const Tmlp_message request = gtp_message(1, 0, 0x54, 5);
    dispatcher.sendMessage(&user, &request);
    // The server is expected to receive the raw frame, request.len bytes with no encoding.
    const auto got = server.receive(request.len);
    EXPECT_EQ(std::string(got.begin(), got.end()),
              std::string(reinterpret_cast<const char*>(request.frame.data()), request.len));
    // A small block arrives whole in one receive: it is one frame.
    const Tmlp_message answer = gtp_message(0, 1, 240, 5);
    ASSERT_TRUE(server.send(answer.frame.data(), answer.len));
    ASSERT_TRUE(loop.run_until([&] { return user.received.size() == 1; }, 3s));
    EXPECT_TRUE(std::equal(answer.frame.begin(), answer.frame.begin() + answer.len,
                           user.received[0].frame.begin()));
}

TEST_F(ModemTcpTest, RefusedConnection) {
    int closed_port;
    {
        // Once this server is gone, its port is one it no longer listens on.
        Tloopback_server gone;
        closed_port = gone.port();
    }
    modem.set_option("modem", "tcp");
    modem.set_option("ip_address", "127.0.0.1");
    modem.set_option("port", std::to_string(closed_port).c_str());
    modem.open_line();
    ASSERT_TRUE(wait_result(SEQUENCE_ERROR));
    // After the refusal the TCP line is back to TCP_NOT_CONNECTED.
    EXPECT_EQ(modem.tcp_line().is_in_use(), TCP_NOT_CONNECTED);
    EXPECT_EQ(modem.last_failure().kind, Tfailure_kind::connection_refused);

    // The next open that succeeds leaves no reason behind.
    Tloopback_server server;
    // ASSERT_NO_FATAL_FAILURE stops this test if an assertion inside open_to failed, since an
    // ASSERT there returns only from open_to.
    ASSERT_NO_FATAL_FAILURE(open_to(server));
    EXPECT_FALSE(modem.last_failure().failed());
}

TEST_F(ModemTcpTest, StopWhileTheConnectIsUnderWay) {
    // A listener with a full queue leaves further connects under way.
    Tloopback_server server(AF_INET, 0);
    // filler fills the listener's queue, so the modem's own connect stays in TCP_CONNECTING.
    Ttcp_connection filler;
    filler.connect("127.0.0.1", server.port());
    ASSERT_TRUE(loop.run_until([&] { return filler.is_in_use() == TCP_CONNECTED; }, 3s));

    use_server(server);
    modem.open_line();
    ASSERT_TRUE(loop.run_until([&] { return modem.tcp_line().is_in_use() == TCP_CONNECTING; }, 3s));
    // The loop runs 50 ms with a predicate that never holds, and the check after it makes sure the
    // stop really meets a pending connect.
    loop.run_until([] { return false; }, 50ms);
    ASSERT_EQ(modem.tcp_line().is_in_use(), TCP_CONNECTING);
    // A stop during the connect cancels it: the owner gets SEQUENCE_CANCELLED and the TCP line
    // ends not connected.
    modem.request_stop(&owner);
    ASSERT_TRUE(wait_result(SEQUENCE_CANCELLED));
    EXPECT_EQ(modem.tcp_line().is_in_use(), TCP_NOT_CONNECTED);
    EXPECT_EQ(modem.get_state(), 0);
}

} // namespace
