// The TCP transport against a loopback server run by the test.
#include "transport/tcp_connection.h"

#include "transport/transport_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

// The recorder listens to tcp before any connect. tcp is the last member, so it is destroyed
// first, before the recorder and the loop.
class TcpTest : public ::testing::Test {
protected:
    TcpTest() {
        tcp.set_listener(&recorder, false);
        tcp.set_option("name", "TCP/IP connection");
    }
    bool wait_for(int code, int n = 1, std::chrono::milliseconds t = 3s) {
        return loop.run_until([&] { return recorder.count(&tcp, code) >= n; }, t);
    }
    // connect() starts the connection without returning a result. The server accepting the peer,
    // LINK_CONNECTED and the TCP_CONNECTED state confirm it. The ASSERTs here only leave this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
    void connect_to(Tloopback_server& server) {
        ASSERT_TRUE(server.ok());
        tcp.connect("127.0.0.1", server.port());
        ASSERT_TRUE(server.accept_peer());
        ASSERT_TRUE(wait_for(LINK_CONNECTED));
        EXPECT_EQ(tcp.is_in_use(), TCP_CONNECTED);
    }

    Tevent_loop loop;
    Tevent_recorder recorder;
    Ttcp_connection tcp;
};

TEST_F(TcpTest, BlocksBothWays) {
    Tloopback_server server;
    ASSERT_NO_FATAL_FAILURE(connect_to(server));

    const std::uint8_t frame[] = {'$', 1, 0, 2, 0x81, 0x54, 1, 0x26, '!'};
    // False means the block was accepted.
    EXPECT_FALSE(tcp.sendData(frame, sizeof frame));
    ASSERT_TRUE(wait_for(LINK_DATA_SENT));
    const auto got = server.receive(sizeof frame);
    EXPECT_EQ(got, std::vector<std::uint8_t>(frame, frame + sizeof frame));

    ASSERT_TRUE(server.send("answer", 6));
    ASSERT_TRUE(wait_for(LINK_DATA_ARRIVAL));
    const auto answer = tcp.received();
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "answer");
    // received() keeps the block until dataHasBeenRead() clears it.
    tcp.dataHasBeenRead();
    EXPECT_EQ(tcp.received().size(), 0u);

    tcp.disconnect();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
    EXPECT_EQ(tcp.is_in_use(), TCP_NOT_CONNECTED);
    EXPECT_EQ(recorder.count(&tcp, LINK_RX_END),
              0); // our own close is no end of reception
}

// The 3000 bytes cycle through a to z, so a lost or reordered block changes the text.
TEST_F(TcpTest, BurstArrivesInFlowControlledBlocks) {
    Tloopback_server server;
    ASSERT_NO_FATAL_FAILURE(connect_to(server));
    std::string burst(3000, '\0');
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>('a' + i % 26);

    std::string got;
    std::vector<int> sizes;
    bool unread = false;
    bool overlap = false;
    recorder.on_event = [&](TeventResource*, int code) {
        if (code != LINK_DATA_ARRIVAL) return;
        // overlap turns true if an arrival comes while the previous block is still unread, that
        // is, before dataHasBeenRead() was called.
        overlap = overlap || unread;
        unread = true;
        const auto block = tcp.received();
        sizes.push_back(static_cast<int>(block.size()));
        got.append(block.begin(), block.end());
    };
    ASSERT_TRUE(server.send(burst.data(), burst.size()));
    // Each pass waits for one new arrival and releases it with dataHasBeenRead() before waiting
    // again.
    while (got.size() < burst.size()) {
        const std::size_t before = sizes.size();
        ASSERT_TRUE(loop.run_until([&] { return sizes.size() > before; }, 3s));
        unread = false;
        tcp.dataHasBeenRead();
    }
    EXPECT_EQ(got, burst);
    EXPECT_FALSE(overlap);
    EXPECT_GE(sizes.size(), 3u);
    for (int n : sizes)
        EXPECT_LE(n, TCP_RX_BUFFER_SIZE);
}

TEST_F(TcpTest, PeerCloseEndsReceptionThenDisconnects) {
    Tloopback_server server;
    ASSERT_NO_FATAL_FAILURE(connect_to(server));
    server.close_peer();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
    // Reception ends first, then the link closes.
    EXPECT_EQ(recorder.codes_from(&tcp),
              (std::vector<int>{LINK_CONNECTED, LINK_RX_END, LINK_DISCONNECTED}));
    EXPECT_EQ(tcp.is_in_use(), TCP_NOT_CONNECTED);
}

TEST_F(TcpTest, ConnectRefusals) {
    // Nothing listens on the port of a closed server.
    int closed_port;
    {
        Tloopback_server gone;
        closed_port = gone.port();
    }
    tcp.connect("127.0.0.1", closed_port);
    ASSERT_TRUE(wait_for(LINK_FAILED));
    EXPECT_EQ(tcp.is_in_use(), TCP_NOT_CONNECTED);

    // The .invalid top-level name never resolves, and port 0 cannot be connected to. Each failure
    // adds one LINK_FAILED.
    tcp.connect("no-such-host.invalid", 80);
    ASSERT_TRUE(wait_for(LINK_FAILED, 2));
    tcp.connect("127.0.0.1", 0);
    ASSERT_TRUE(wait_for(LINK_FAILED, 3));

    // A new connect is accepted afterwards; a second one while the first runs is refused.
    Tloopback_server server;
    tcp.connect("127.0.0.1", server.port());
    // The second connect, made while the first is under way, is the one that fails, bringing
    // LINK_FAILED to 4. The first still completes.
    tcp.connect("127.0.0.1", server.port());
    ASSERT_TRUE(wait_for(LINK_FAILED, 4));
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
}

TEST_F(TcpTest, RefusedBlocks) {
    Ttest_log_capture log;
    // With TCP_VERBOSE_REFUSED each refused block is logged. A null buffer and a zero length each
    // return true and raise LINK_FAILED.
    tcp.verbose = TCP_VERBOSE_REFUSED;
    EXPECT_TRUE(tcp.sendData(nullptr, 4));
    ASSERT_TRUE(wait_for(LINK_FAILED));
    const std::uint8_t b = 1;
    EXPECT_TRUE(tcp.sendData(&b, 0));
    ASSERT_TRUE(wait_for(LINK_FAILED, 2));
    ASSERT_FALSE(log.lines().empty());
    // rfind(prefix, 0) == 0 checks that the first captured line starts with this prefix.
    EXPECT_EQ(log.lines()[0].rfind("Ttcp_connection_win32::sendData ", 0), 0u);

    // While a block is being sent the next is refused. The peer reads nothing, so once the
    // socket buffers are full a send stays in progress.
    Tloopback_server server(AF_INET, 4, 4096);
    ASSERT_NO_FATAL_FAILURE(connect_to(server));
    std::vector<std::uint8_t> block(TCP_TX_BUFFER_SIZE, 'z');
    int accepted = 0;
    bool refused = false;
    for (int i = 0; i < 100000 && !refused; ++i) {
        // errors holds the LINK_FAILED count before the send, so waiting for errors + 1 shows the
        // refusal raises its own LINK_FAILED.
        const int errors = recorder.count(&tcp, LINK_FAILED);
        if (tcp.sendData(block.data(), static_cast<int>(block.size()))) {
            refused = true;
            EXPECT_TRUE(wait_for(LINK_FAILED, errors + 1));
            break;
        }
        ++accepted;
        // Each accepted block gets up to 50 ms for its LINK_DATA_SENT. A send that stays pending
        // lets the loop go on until the refusal.
        loop.run_until([&] { return recorder.count(&tcp, LINK_DATA_SENT) >= accepted; }, 50ms);
    }
    EXPECT_TRUE(refused);
    // Reading on the far side lets the send finish.
    const auto drained = server.receive(static_cast<std::size_t>(accepted) * block.size(), 5000);
    EXPECT_TRUE(wait_for(LINK_DATA_SENT, accepted));
    EXPECT_GE(drained.size(), static_cast<std::size_t>(accepted - 1) * block.size());
}

TEST_F(TcpTest, DisconnectWhenNeverConnectedRaisesNothing) {
    // Nothing was ever connected, so nothing is closed and no event appears within 100 ms.
    tcp.disconnect();
    loop.run_until([] { return false; }, 100ms);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(TcpTest, DisconnectAbandonsAConnectUnderWay) {
    // A listener whose queue is full drops further handshakes: the connect stays under way.
    Tloopback_server server(AF_INET, 0);
    ASSERT_TRUE(server.ok());
    // filler has no listener. It only takes the place in the listener's queue, so tcp's handshake
    // gets no answer.
    Ttcp_connection filler;
    filler.connect("127.0.0.1", server.port());
    ASSERT_TRUE(loop.run_until([&] { return filler.is_in_use() == TCP_CONNECTED; }, 3s));

    tcp.connect("127.0.0.1", server.port());
    loop.run_until([] { return false; }, 100ms);
    ASSERT_EQ(tcp.is_in_use(), TCP_CONNECTING);
    // A block handed over meanwhile is ignored until connected (and keeps the sender busy).
    const std::uint8_t b = 1;
    // While connecting, the first block is accepted and held; the second finds the sender busy and
    // is refused.
    EXPECT_FALSE(tcp.sendData(&b, 1));
    EXPECT_TRUE(tcp.sendData(&b, 1));
    tcp.disconnect();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
    EXPECT_EQ(tcp.is_in_use(), TCP_NOT_CONNECTED);
    EXPECT_EQ(recorder.count(&tcp, LINK_CONNECTED), 0);
    EXPECT_EQ(recorder.count(&tcp, LINK_FAILED), 1); // the second block
}

TEST_F(TcpTest, Ipv6Loopback) {
    Tloopback_server server(AF_INET6);
    if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    tcp.connect("::1", server.port());
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(wait_for(LINK_CONNECTED));
}

TEST_F(TcpTest, TraceLines) {
    Ttest_log_capture log;
    tcp.verbose = TCP_VERBOSE_TRACE;
    Tloopback_server server;
    // The expected line is built before connecting, from the server's port, to match the traced
    // connect line.
    const std::string connect_line = "connect(127.0.0.1, " + std::to_string(server.port()) + ")";
    ASSERT_NO_FATAL_FAILURE(connect_to(server));
    const std::uint8_t b[] = {'A', 'B'};
    tcp.sendData(b, 2);
    ASSERT_TRUE(wait_for(LINK_DATA_SENT));
    ASSERT_TRUE(server.send("xyz", 3));
    ASSERT_TRUE(wait_for(LINK_DATA_ARRIVAL));
    tcp.dataHasBeenRead();
    tcp.disconnect();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));

    const auto lines = log.lines();
    // True if any captured line begins with prefix, since rfind from position 0 can only match
    // there.
    auto starts = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(log.contains(connect_line));
    EXPECT_TRUE(starts("********* TCP TX  **** 2 @"));
    EXPECT_TRUE(starts("********* TCP RX  **** 3 @"));
    EXPECT_TRUE(log.contains(" "));
    EXPECT_TRUE(starts("Ttcp_connection_win32::run_tx - wait_status="));
    EXPECT_TRUE(starts("Ttcp_connection_win32::run_rx - wait_status="));
    EXPECT_TRUE(log.contains("Ttcp_connection_win32::dataHasBeenRead"));
    EXPECT_TRUE(log.contains("Ttcp_connection_win32::run_tx - hStopTxEvent"));
    EXPECT_TRUE(log.contains("tcp_connection_win32::run_tx(3) - TCP_CONNECTION_DISCONNECTED"));

    // Ending the threads with nothing connected.
    tcp.stop();
    EXPECT_TRUE(log.contains("Ttcp_connection_win32::run_tx - terminated"));
    EXPECT_TRUE(log.contains("Ttcp_connection_win32::run_rx - terminated"));
}

TEST_F(TcpTest, StaleDisconnectDoesNotEndTheNextConnection) {
    Tloopback_server server;
    // The stray disconnect must not be kept to end the connection made afterwards: the send
    // succeeds and no DISCONNECTED appears.
    tcp.disconnect(); // nothing connected: ignored, and not kept for later
    ASSERT_NO_FATAL_FAILURE(connect_to(server));
    const std::uint8_t b[] = {'o', 'k'};
    ASSERT_FALSE(tcp.sendData(b, 2));
    ASSERT_TRUE(wait_for(LINK_DATA_SENT));
    EXPECT_EQ(server.receive(2).size(), 2u);
    EXPECT_EQ(recorder.count(&tcp, LINK_DISCONNECTED), 0);
    EXPECT_EQ(tcp.is_in_use(), TCP_CONNECTED);
}

TEST_F(TcpTest, DisconnectEndsASendThePeerNeverReads) {
    Tloopback_server server(AF_INET, 4, 4096);
    ASSERT_NO_FATAL_FAILURE(connect_to(server));
    std::vector<std::uint8_t> block(TCP_TX_BUFFER_SIZE, 'z');
    // Fill the socket buffers until a send stays in progress.
    int accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        if (tcp.sendData(block.data(), static_cast<int>(block.size()))) break;
        ++accepted;
        loop.run_until([&] { return recorder.count(&tcp, LINK_DATA_SENT) >= accepted; }, 50ms);
    }
    // At least one accepted block has not yet reported LINK_DATA_SENT, so a send is still pending
    // when disconnect() is called.
    ASSERT_LT(recorder.count(&tcp, LINK_DATA_SENT), accepted);
    tcp.disconnect();
    ASSERT_TRUE(wait_for(LINK_DISCONNECTED));
    EXPECT_EQ(tcp.is_in_use(), TCP_NOT_CONNECTED);
    // The block that never left is reported as failed, before the close.
    const auto codes = recorder.codes_from(&tcp);
    EXPECT_EQ(codes.back(), LINK_DISCONNECTED);
    // codes holds at least LINK_CONNECTED and LINK_DISCONNECTED, so index size() - 2 is in range.
    EXPECT_EQ(codes[codes.size() - 2], LINK_FAILED);
}

TEST(TcpLifetime, StopJoinsTheThreadsWithAConnectionOpen) {
    Tevent_loop loop;
    Tloopback_server server;
    // The connection is made on the heap so reset() can destroy it while still connected, with the
    // loop still alive for process_pending().
    auto tcp = std::make_unique<Ttcp_connection>();
    tcp->connect("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(loop.run_until([&] { return tcp->is_in_use() == TCP_CONNECTED; }, 3s));
    tcp.reset(); // joins both threads; must not hang
    loop.process_pending();
}

} // namespace
