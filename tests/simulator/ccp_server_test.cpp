// The station's CCP side: what it sends back for initialisations, new and repeated requests,
// pending answers and answers in parts.
#include "link/ccp_codes.h"
#include "simulator/ccp_server.h"

#include "link/message_catalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One packet the server sent, kept so whole sequences can be compared at once.
struct Sent {
    int type, seq;
    std::vector<std::uint8_t> data;
    bool operator==(const Sent&) const = default;
};

class CcpServer : public ::testing::Test {
protected:
    // Builds a server whose handler counts its calls, answers OK only for type 0x54 and FAIL
    // otherwise, and returns the request data followed by extra; every packet the server sends is
    // recorded in sent.
    Tccp_server make(Tccp_server_config config = {}) {
        return Tccp_server(
            [this](std::uint8_t type, const std::uint8_t* data, std::size_t n) {
                ++handled;
                Tccp_reply r;
                r.status = type == 0x54 ? ccp::STATUS_OK : ccp::STATUS_FAIL;
                r.data.assign(data, data + n);
                // extra lengthens answers so that they need several parts.
                r.data.insert(r.data.end(), extra.begin(), extra.end());
                return r;
            },
            [this](const Tccp_packet& p) {
                sent.push_back({p.type, p.seq, p.data});
            },
            config);
    }
    int handled = 0;
    std::vector<std::uint8_t> extra;
    std::vector<Sent> sent;
};

TEST_F(CcpServer, RequestsNeedAnInitialisationAndRepeatsGetTheSameAnswer) {
    Tccp_server server = make();
    server.on_packet({0x54, 21, {1}}, 0);
    // A request before any initialisation gets no answer at all.
    EXPECT_TRUE(sent.empty()); // nothing before CCP_SEQ_INIT

    server.on_packet({ccp::SEQ_INIT, 20, {}}, 0);
    server.on_packet({0x54, 21, {1}}, 0);
    server.on_packet({0x54, 21, {1}}, 0); // retransmission
    server.on_packet({0x53, 22, {2}}, 0);
    // The initialisation is answered OK with its own sequence number; the retransmitted 21 gets
    // the stored answer again.
    EXPECT_EQ(sent, (std::vector<Sent>{{ccp::STATUS_OK, 20, {}},
                                       {ccp::STATUS_OK, 21, {1}},
                                       {ccp::STATUS_OK, 21, {1}},
                                       {ccp::STATUS_FAIL, 22, {2}}}));
    EXPECT_EQ(handled, 2); // the repeat was not performed again
}

TEST_F(CcpServer, PendingAnswerIsRepeatedUntilAcknowledged) {
    Tccp_server_config config;
    config.pending_ms[0x54] = 500;
    config.late_repeat_ms = 100;
    config.late_repeats = 5;
    Tccp_server server = make(config);
    server.on_packet({ccp::SEQ_INIT, 20, {}}, 0);
    server.on_packet({0x54, 21, {9}}, 0);
    // 0x54 takes 500 ms here, so the first answer is PENDING.
    EXPECT_EQ(sent.back(), (Sent{ccp::STATUS_PENDING, 21, {}}));
    server.on_packet({0x54, 21, {9}}, 10); // repeated request while pending
    EXPECT_EQ(sent.back(), (Sent{ccp::STATUS_PENDING, 21, {}}));
    // The real answer is due 500 ms after the request at time 0.
    ASSERT_EQ(server.next_deadline(), 500u);

    server.poll(499);
    // Three so far: the initialisation reply and two PENDING replies.
    EXPECT_EQ(sent.size(), 3u);
    server.poll(500);
    server.poll(600);
    // At 500 the real answer is sent, and at 600 it is repeated after late_repeat_ms.
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[3], (Sent{ccp::STATUS_OK, 21, {9}}));
    EXPECT_EQ(sent[4], sent[3]);
    // LATE_ACKNOWLEDGE for sequence 21 stops the repeats and leaves no deadline.
    server.on_packet({ccp::LATE_ACKNOWLEDGE, 21, {}}, 650);
    server.poll(10000);
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_FALSE(server.next_deadline());
}

TEST_F(CcpServer, UnacknowledgedLateAnswerStopsAfterItsCopies) {
    Tccp_server_config config;
    config.pending_ms[0x54] = 0;
    config.late_repeat_ms = 10;
    config.late_repeats = 3;
    Tccp_server server = make(config);
    server.on_packet({ccp::SEQ_INIT, 1, {}}, 0);
    server.on_packet({0x54, 2, {}}, 0);
    for (std::uint64_t t = 0; t < 200; t += 5)
        server.poll(t);
    // The initialisation reply and the request's first reply, then late_repeats copies of the late
    // answer, and nothing more however long polling goes on.
    EXPECT_EQ(sent.size(), 2u + 3u);
}

TEST_F(CcpServer, LongAnswerTravelsInPartsAskedForWithNext) {
    Tccp_server_config config;
    config.multipart = {0x54};
    config.part_size = 4;
    extra = {2, 3, 4, 5, 6, 7, 8, 9, 10};
    Tccp_server server = make(config);
    server.on_packet({ccp::SEQ_INIT, 250, {}}, 0);
    server.on_packet({0x54, 251, {1}}, 0);
    server.on_packet({ccp::NEXT, 252, {}}, 0);
    server.on_packet({ccp::NEXT, 252, {}}, 0); // a repeated NEXT gets the same part
    server.on_packet({ccp::NEXT, 253, {}}, 0);
    // The answer is {1} plus 9 extra bytes, 10 in all, so with 4-byte parts it goes as 4, 4 and 2;
    // the last part carries STATUS_OK.
    EXPECT_EQ(sent, (std::vector<Sent>{{ccp::STATUS_OK, 250, {}},
                                       {ccp::PART_FIRST, 251, {1, 2, 3, 4}},
                                       {ccp::PART, 252, {5, 6, 7, 8}},
                                       {ccp::PART, 252, {5, 6, 7, 8}},
                                       {ccp::STATUS_OK, 253, {9, 10}}}));
    server.on_packet({ccp::NEXT, 254, {}}, 0); // nothing left
    // After the last part a further NEXT gets no reply.
    EXPECT_EQ(sent.size(), 5u);
}

} // namespace
