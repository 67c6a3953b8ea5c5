// The CCP socket driven frame by frame: a recording dispatcher stands in for the line, the tick
// is called by hand, and the listener records what the socket reports.
#include "framework/log.h"
#include "link/ccp_codes.h"
#include "link/ccp_socket.h"
#include "link/gtp_codes.h"
#include "link/link_test_helpers.h"
#include "link/message_catalogue.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_resource_interface.h"
#include "link/recording_dispatcher.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every notification code. On an answer arrival it acknowledges the answer at once unless
// consume is cleared, which lets a test see the socket stay BUSY.
class Tsocket_listener : public TeventResource {
public:
    void OnNotification(TeventResource*, int code) override {
        codes.push_back(code);
        if (code == CCPSOCKET_ANSWER_ARRIVAL && consume) socket->answer_consumed();
    }
    std::vector<int> codes;
    Tmscp_ccpSocket* socket = nullptr;
    bool consume = true;
};

// Builds a frame from the station to the PC. Its payload begins with the type and sequence bytes,
// which the tests read back at frame[4] and frame[5], and the data follows.
Tmlp_message station_packet(std::uint8_t type, std::uint8_t seq,
                            std::vector<std::uint8_t> data = {}, std::uint8_t src = STATION,
                            std::uint8_t protocol = MLP_PROTOCOL_GTP) {
    std::vector<std::uint8_t> payload{type, seq};
    payload.insert(payload.end(), data.begin(), data.end());
    Tmlp_message m;
    build_message(m, MLP_ADDRESS_PC, src, protocol, payload.data(), payload.size());
    return m;
}

class CcpSocket : public ::testing::Test {
protected:
    // The listener needs the socket pointer before any answer arrives; bind_socket registers with
    // the recording dispatcher, which the first test inspects.
    void SetUp() override {
        listener.socket = &socket;
        socket.set_listener(&listener, false);
        socket.set_option("name", "test_socket");
        socket.bind_socket(&dispatcher, MLP_PROTOCOL_GTP, STATION);
    }

    // Only the type and variable bytes are filled; the sent frames show that the socket adds the
    // sequence number and the addresses.
    void request_varget(std::uint8_t variable) {
        Tmlp_message m;
        m.frame[4] = gtp::VARGET;
        m.frame[6] = variable;
        socket.sendRequest(&m, 1);
    }
    void answer(std::uint8_t type, std::uint8_t seq, std::vector<std::uint8_t> data = {}) {
        const Tmlp_message m = station_packet(type, seq, std::move(data));
        dispatcher.deliver(&socket, m);
    }
    // Type and sequence number of the i-th frame sent.
    std::pair<int, int> sent(std::size_t i) const {
        return {dispatcher.sent.at(i).frame[4], dispatcher.sent.at(i).frame[5]};
    }
    // Afterwards the socket is READY with number 22, and the records of sent frames and
    // notifications are empty.
    void establish() { // init 20 acknowledged, request 21 answered
        request_varget(0);
        answer(ccp::STATUS_OK, 20);
        answer(ccp::STATUS_OK, 21, {0, 0, 0, 1});
        dispatcher.sent.clear();
        listener.codes.clear();
    }
    bool logged(const std::string& line) const { return log.mentions(line); }

    Trecording_dispatcher dispatcher;
    Tsocket_listener listener;
    Tmscp_ccpSocket socket;
    Ttest_log_capture log;
};

using P = std::pair<int, int>;

// A new socket first sends SEQ_INIT with number 20 and holds the request back. The init
// acknowledgement releases the request with number 21.
TEST_F(CcpSocket, FirstRequestInitialisesTheSequenceThenSendsWithTheNextNumber) {
    ASSERT_EQ(dispatcher.registrations.size(), 1u);
    EXPECT_EQ(dispatcher.registrations[0].address, STATION);

    request_varget(38);
    ASSERT_EQ(dispatcher.sent.size(), 1u);
    EXPECT_EQ(sent(0), P(ccp::SEQ_INIT, 20));
    EXPECT_EQ(dispatcher.sent[0].len, 7);
    EXPECT_EQ(dispatcher.sent[0].dst(), STATION);
    EXPECT_EQ(dispatcher.sent[0].src(), 0);
    EXPECT_FALSE(check_message(dispatcher.sent[0]));
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::WAIT_INIT_ACK);

    answer(ccp::STATUS_OK, 20);
    ASSERT_EQ(dispatcher.sent.size(), 2u);
    EXPECT_EQ(sent(1), P(gtp::VARGET, 21));
    EXPECT_EQ(dispatcher.sent[1].frame[6], 38);
    EXPECT_EQ(dispatcher.sent[1].size(), 3);
    EXPECT_FALSE(check_message(dispatcher.sent[1]));
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::WAIT_REQ_ACK);

    // With consume off the answer is not acknowledged inside the notification, so the socket stays
    // BUSY.
    listener.consume = false;
    answer(ccp::STATUS_OK, 21, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_ANSWER_ARRIVAL});
    // Accepting answer 21 advances the number to 22, which the next request uses.
    EXPECT_EQ(socket.get_seq(), 22);
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::BUSY);
    EXPECT_EQ(socket.answer_record().frame[6], 0x12);
    EXPECT_EQ(socket.request_record().frame[4], gtp::VARGET);
    // The four data bytes of a single-frame answer are kept as the collected parts.
    ASSERT_EQ(socket.parts_size(), 4);
    EXPECT_EQ(socket.parts_data()[3], 0x78);
    // Both delivered frames, the init acknowledgement and the answer, were given back to the
    // dispatcher.
    EXPECT_EQ(dispatcher.releases, 2);

    // BUSY: a second request is refused, logged with the state number, and not sent.
    socket.verbose = CCP_VERBOSE_REQUESTS;
    request_varget(1);
    EXPECT_EQ(dispatcher.sent.size(), 2u);
    EXPECT_TRUE(logged("ERROR : Tmscp_ccpSocket::sendRequest Rejected (4)"));

    socket.answer_consumed();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::READY);
    request_varget(1); // READY: straight out with the current number
    ASSERT_EQ(dispatcher.sent.size(), 3u);
    EXPECT_EQ(sent(2), P(gtp::VARGET, 22));
}

// Request 22 is open. None of the following counts as its answer: the old 21 again, a frame from
// source 9, or a frame cut to 6 bytes. None of them changes state, number or sends.
TEST_F(CcpSocket, IgnoresDuplicatesWrongSourcesAndShortFrames) {
    establish();
    request_varget(1); // 22
    const std::size_t before = dispatcher.sent.size();

    answer(ccp::STATUS_OK, 21, {1, 2, 3, 4}); // duplicate of the previous answer
    Tmlp_message foreign = station_packet(ccp::STATUS_OK, 22, {1, 2, 3, 4}, 9);
    dispatcher.deliver(&socket, foreign);
    Tmlp_message shortened = station_packet(ccp::STATUS_OK, 22);
    shortened.len = 6;
    dispatcher.deliver(&socket, shortened);

    EXPECT_TRUE(listener.codes.empty());
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::WAIT_REQ_ACK);
    EXPECT_EQ(socket.get_seq(), 22);
    EXPECT_EQ(dispatcher.sent.size(), before);
    EXPECT_EQ(dispatcher.releases, 2 + 3); // every delivered frame is released

    // A failure status still ends the request and is reported as an answer arrival.
    answer(ccp::STATUS_FAIL, 22);
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_ANSWER_ARRIVAL});
    EXPECT_EQ(socket.answer_record().frame[4], ccp::STATUS_FAIL);
}

// PART_FIRST and PART answers are each acknowledged with NEXT on the following number and their
// data appended. Only the final STATUS_OK notifies the listener.
TEST_F(CcpSocket, MultiPartAnswerIsAskedForWithNextAndCollected) {
    establish(); // seq 22
    request_varget(2);
    ASSERT_EQ(sent(0), P(gtp::VARGET, 22));

    answer(ccp::PART_FIRST, 22, {1, 2, 3});
    ASSERT_EQ(dispatcher.sent.size(), 2u);
    EXPECT_EQ(sent(1), P(ccp::NEXT, 23));
    answer(ccp::PART, 23, {4, 5});
    ASSERT_EQ(dispatcher.sent.size(), 3u);
    EXPECT_EQ(sent(2), P(ccp::NEXT, 24));
    EXPECT_TRUE(listener.codes.empty());

    // A lost NEXT is what the retransmission resends.
    for (int i = 0; i < 3; ++i)
        socket.OnTimer();
    ASSERT_EQ(dispatcher.sent.size(), 4u);
    EXPECT_EQ(sent(3), P(ccp::NEXT, 24));

    answer(ccp::STATUS_OK, 24, {6});
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_ANSWER_ARRIVAL});
    const std::vector<std::uint8_t> all(socket.parts_data(),
                                        socket.parts_data() + socket.parts_size());
    EXPECT_EQ(all, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    // Numbers 22, 23 and 24 carried the request and the two NEXT frames, so 25 is next.
    EXPECT_EQ(socket.get_seq(), 25);
}

TEST_F(CcpSocket, PartsBeyondTheBufferAreDroppedButStillAcknowledged) {
    establish();
    request_varget(2);
    std::uint8_t seq = 22;
    // One first part, 45 middle parts and a final answer make 47 answers of 50 bytes. Each answer
    // except the final one draws a NEXT.
    answer(ccp::PART_FIRST, seq++, std::vector<std::uint8_t>(50, 1));
    for (int i = 0; i < 45; ++i)
        answer(ccp::PART, seq++, std::vector<std::uint8_t>(50, 2));
    answer(ccp::STATUS_OK, seq++, std::vector<std::uint8_t>(50, 3));
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_ANSWER_ARRIVAL});
    EXPECT_EQ(socket.parts_size(), 1950);        // 39 parts of 50; the 40th would reach 2000
    EXPECT_EQ(dispatcher.sent.size(), 1u + 46u); // the request and one NEXT per part
}

// PENDING postpones the answer: the number stays 21, nothing is sent and ticks cause no resend.
TEST_F(CcpSocket, LateAnswerIsAcknowledgedOnEveryCopy) {
    request_varget(0);
    answer(ccp::STATUS_OK, 20);
    dispatcher.sent.clear();

    answer(ccp::STATUS_PENDING, 21);
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_PENDING_ARRIVAL});
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::REQUEST_MODE_WAIT_LATE);
    EXPECT_EQ(socket.get_seq(), 21);
    EXPECT_TRUE(dispatcher.sent.empty());
    socket.OnTimer(); // no retransmission while waiting for the late answer
    EXPECT_TRUE(dispatcher.sent.empty());

    // The late answer is reported and acknowledged with LATE_ACKNOWLEDGE on its own number 21, and
    // the number then moves on to 22.
    answer(ccp::STATUS_OK, 21, {0, 0, 0, 7});
    EXPECT_EQ(listener.codes,
              (std::vector<int>{CCPSOCKET_PENDING_ARRIVAL, CCPSOCKET_ANSWER_ARRIVAL}));
    ASSERT_EQ(dispatcher.sent.size(), 1u);
    EXPECT_EQ(sent(0), P(ccp::LATE_ACKNOWLEDGE, 21));
    EXPECT_EQ(socket.get_seq(), 22);

    answer(ccp::STATUS_OK, 21, {0, 0, 0, 7}); // the station repeats it
    EXPECT_EQ(listener.codes.size(), 2u);
    ASSERT_EQ(dispatcher.sent.size(), 2u);
    EXPECT_EQ(sent(1), P(ccp::LATE_ACKNOWLEDGE, 21));

    request_varget(1); // a new request ends the late acknowledgements
    // Only the new request is added to the sent frames; this copy of 21 draws no acknowledgement.
    answer(ccp::STATUS_OK, 21, {0, 0, 0, 7});
    EXPECT_EQ(dispatcher.sent.size(), 3u);
}

// With pending timeout 3, two ticks leave the socket waiting, and the third closes it and reports
// ACK_TIMEOUT.
TEST_F(CcpSocket, PendingAnswerThatNeverComesTimesOut) {
    socket.set_pending_timeout(3);
    request_varget(0);
    answer(ccp::STATUS_OK, 20);
    answer(ccp::STATUS_PENDING, 21);
    socket.OnTimer();
    socket.OnTimer();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::REQUEST_MODE_WAIT_LATE);
    socket.OnTimer();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::CLOSED);
    EXPECT_EQ(listener.codes, (std::vector<int>{CCPSOCKET_PENDING_ARRIVAL, CCPSOCKET_ACK_TIMEOUT}));
}

TEST_F(CcpSocket, FourRetransmissionsThenTimeout) {
    socket.verbose = CCP_VERBOSE_RETRANSMIT;
    socket.set_retry_timer(2);
    socket.set_retry_count(4);
    request_varget(0);
    std::vector<int> resend_ticks;
    // With retry timer 2 a resend happens on every third tick: 3, 6, 9, 12. After the fourth,
    // three more ticks reach 15, where the timeout closes the socket and the loop stops.
    for (int tick = 1; tick <= 20 && listener.codes.empty(); ++tick) {
        const std::size_t before = dispatcher.sent.size();
        socket.OnTimer();
        if (dispatcher.sent.size() > before) resend_ticks.push_back(tick);
        if (!listener.codes.empty()) {
            EXPECT_EQ(tick, 15);
        }
    }
    EXPECT_EQ(resend_ticks, (std::vector<int>{3, 6, 9, 12}));
    for (std::size_t i = 0; i < dispatcher.sent.size(); ++i)
        EXPECT_EQ(sent(i), P(ccp::SEQ_INIT, 20)); // the same number each time
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_ACK_TIMEOUT});
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::CLOSED);
    int retransmits = 0;
    // Under CCP_VERBOSE_RETRANSMIT each resend logs exactly one line reading Re-Transmit.
    for (const auto& l : log.lines())
        retransmits += l == "Re-Transmit";
    EXPECT_EQ(retransmits, 4);
}

// A resent request keeps its data byte and the number 22 it was first sent with.
TEST_F(CcpSocket, RetransmittedRequestCarriesTheCurrentNumber) {
    establish();
    request_varget(3);
    for (int i = 0; i < 3; ++i)
        socket.OnTimer();
    ASSERT_EQ(dispatcher.sent.size(), 2u);
    EXPECT_EQ(sent(1), P(gtp::VARGET, 22));
    EXPECT_EQ(dispatcher.sent[1].frame[6], 3);
    EXPECT_FALSE(check_message(dispatcher.sent[1]));
}

// With init timer 2 an idle READY socket survives two ticks and closes silently on the third. The
// next request initialises again, starting from 22, where the old sequence stopped.
TEST_F(CcpSocket, ReadySequenceExpiresAndTheNextRequestInitialisesAgain) {
    socket.set_init_timer(2);
    establish();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::READY);
    socket.OnTimer();
    socket.OnTimer();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::READY);
    socket.OnTimer();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::CLOSED);
    EXPECT_TRUE(listener.codes.empty());
    request_varget(0);
    EXPECT_EQ(sent(0), P(ccp::SEQ_INIT, 22));
}

TEST_F(CcpSocket, SequenceNumberWrapsAfter255) {
    // The number is a uint8_t. The init takes 20 and 241 answers follow, so it ends at 261 - 256 =
    // 5.
    std::uint8_t expected = 20;
    request_varget(0);
    answer(ccp::STATUS_OK, expected++);
    for (int i = 0; i < 240; ++i) {
        answer(ccp::STATUS_OK, expected++);
        ASSERT_EQ(listener.codes.back(), CCPSOCKET_ANSWER_ARRIVAL);
        request_varget(0);
    }
    EXPECT_EQ(expected, 5); // 20 + 241 wrapped
    EXPECT_EQ(dispatcher.sent.back().frame[5], 5);
    EXPECT_EQ(socket.get_seq(), 5);
}

// reset_socket returns to CLOSED and clears the retry count; the next request re-initialises with
// 21, the number after the acknowledged init.
TEST_F(CcpSocket, ResetAndCloseClearTheClientSide) {
    request_varget(0);
    answer(ccp::STATUS_OK, 20);
    socket.reset_socket();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::CLOSED);
    EXPECT_EQ(socket.get_req_ret_cnt(), 0);
    answer(ccp::STATUS_OK, 21); // an answer after the reset reports nothing
    EXPECT_TRUE(listener.codes.empty());
    request_varget(0);
    EXPECT_EQ(dispatcher.sent.back().frame[4], ccp::SEQ_INIT);
    EXPECT_EQ(dispatcher.sent.back().frame[5], 21);
    socket.close_socket();
    EXPECT_EQ(socket.get_state(), Tmscp_ccpSocket::CLOSED);
}

// Bound to MLP_ANY_ADDRESS, the socket answers as server. Its remote is 255 until a SEQ_INIT
// arrives; then it takes the sender 7, acknowledges on the init's number 90, and moves to server
// state 1.
TEST(CcpSocketServer, AcceptAnyLearnsTheStationFromItsInitialisation) {
    Trecording_dispatcher dispatcher;
    Tsocket_listener listener;
    Tmscp_ccpSocket socket;
    listener.socket = &socket;
    socket.set_listener(&listener, false);
    socket.bind_socket(&dispatcher, MLP_PROTOCOL_GTP, MLP_ANY_ADDRESS);
    EXPECT_TRUE(socket.get_accept_any());
    EXPECT_EQ(socket.get_remote(), 255);
    ASSERT_EQ(dispatcher.registrations.size(), 1u);
    EXPECT_EQ(dispatcher.registrations[0].address, MLP_ANY_ADDRESS);

    const Tmlp_message init = station_packet(ccp::SEQ_INIT, 90, {}, 7);
    dispatcher.deliver(&socket, init);
    EXPECT_EQ(socket.get_remote(), 7);
    EXPECT_EQ(socket.get_server_state(), 1);
    ASSERT_EQ(dispatcher.sent.size(), 1u);
    EXPECT_EQ(dispatcher.sent[0].frame[4], ccp::STATUS_OK);
    EXPECT_EQ(dispatcher.sent[0].frame[5], 90);
    EXPECT_EQ(dispatcher.sent[0].dst(), 7);

    // A request from another station is ignored; the next one from 7 is reported.
    dispatcher.deliver(&socket, station_packet(0x41, 91, {}, 8));
    EXPECT_TRUE(listener.codes.empty());
    dispatcher.deliver(&socket, station_packet(0x41, 91, {5}, 7));
    EXPECT_EQ(listener.codes, std::vector<int>{CCPSOCKET_REQUEST_ARRIVAL});
    EXPECT_EQ(socket.request_received().frame[6], 5);
    EXPECT_EQ(socket.get_server_seq(), 91);

    // A repeated initialisation is answered again; a skipped number changes nothing.
    dispatcher.deliver(&socket, station_packet(0x41, 93, {}, 7));
    EXPECT_EQ(listener.codes.size(), 1u);
    dispatcher.deliver(&socket, station_packet(0x41, 91, {}, 7));
    ASSERT_EQ(dispatcher.sent.size(), 2u); // the stored answer resent
    // The resent frame is the only answer sent so far, the acknowledgement of init 90.
    EXPECT_EQ(dispatcher.sent[1].frame[5], 90);

    // Rebinding to a fixed station unregisters the any-station registration.
    socket.bind_socket(&dispatcher, MLP_PROTOCOL_GTP, 3);
    ASSERT_EQ(dispatcher.registrations.size(), 1u);
    EXPECT_EQ(dispatcher.registrations[0].address, 3);
    EXPECT_FALSE(socket.get_accept_any());
}

// Bound to remote 1 under REDP, an init from station 2 leaves server state 0 and draws no reply.
TEST(CcpSocketServer, FixedSocketIgnoresInitialisationFromOtherStations) {
    Trecording_dispatcher dispatcher;
    Tmscp_ccpSocket socket;
    socket.bind_socket(&dispatcher, MLP_PROTOCOL_REDP, 1);
    dispatcher.deliver(&socket, station_packet(ccp::SEQ_INIT, 5, {}, 2, MLP_PROTOCOL_REDP));
    EXPECT_EQ(socket.get_server_state(), 0);
    EXPECT_TRUE(dispatcher.sent.empty());
}

} // namespace
