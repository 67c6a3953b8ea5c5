// The station's protocol engine fed with encoded bytes; its output decoded with the same line
// decoder the PC uses.
#include "link/btp_codes.h"
#include "link/ccp_codes.h"
#include "link/gtp_codes.h"
#include "simulator/simulator_options.h"
#include "simulator/station_simulator.h"
#include "simulator/station_state.h"

#include "framework/number_helpers.h"
#include "link/line_format.h"
#include "link/message_catalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class StationSimulator : public ::testing::Test {
protected:
    // Fills 1000 flash bytes with i ^ (i >> 3) so that nearby bytes differ. For example, i = 10
    // gives 10 ^ 1 = 11.
    void SetUp() override {
        state.flash.resize(1000);
        for (std::size_t i = 0; i < state.flash.size(); ++i)
            state.flash[i] = static_cast<std::uint8_t>(i ^ (i >> 3));
    }

    // Encodes a message to dst from address 0, copying only the encoded bytes.
    std::vector<std::uint8_t> encode(std::uint8_t dst, std::uint8_t protocol,
                                     std::vector<std::uint8_t> payload) {
        Tmlp_message m;
        build_message(m, dst, 0, protocol, payload.data(), payload.size());
        std::uint8_t out[MLP_MAX_ENCODED];
        const std::size_t n = encode_mscp(m, out);
        return {out, out + n};
    }
    void send(Tstation_simulator& sim, std::uint8_t protocol, std::vector<std::uint8_t> payload,
              std::uint8_t dst = 1) {
        const auto bytes = encode(dst, protocol, std::move(payload));
        sim.receive(bytes.data(), bytes.size(), now);
    }
    // Everything the station has sent so far, decoded; the output is drained.
    std::vector<Tmlp_message> drain(Tstation_simulator& sim) {
        std::vector<Tmlp_message> frames;
        Tline_decoder decoder;
        while (sim.output_size() > 0) {
            const std::size_t n = sim.output_size();
            std::vector<std::uint8_t> chunk(sim.output(), sim.output() + n);
            sim.consume_output(n);
            for (std::size_t i = 0; i < chunk.size(); ++i)
                if (decoder.feed(chunk[i], i + 1 == chunk.size())) {
                    frames.push_back(*decoder.get_received());
                    decoder.release();
                }
            sim.poll(now);
        }
        return frames;
    }

    std::uint64_t now = 0;
    Tstation_state state{[] { return 1700000000u; }};
    Tsimulator_options options;
};

TEST_F(StationSimulator, StreamsTheRequestedRangeInFramesOfAtMost65Bytes) {
    Tstation_simulator sim(state, options);
    // After the code, a four-byte start address and a four-byte length.
    send(sim, MLP_PROTOCOL_BTP, {btp::START, 0, 0, 0, 10, 0, 0, 0x03, 0xE8}); // 1000 from 10
    std::vector<std::uint8_t> got;
    std::uint32_t expected_address = 10;
    for (const Tmlp_message& m : drain(sim)) {
        // check_message returns false for a valid frame.
        ASSERT_FALSE(check_message(m));
        ASSERT_LE(m.len, MLP_FRAME_SIZE);
        EXPECT_EQ(m.protocol(), MLP_PROTOCOL_BTP);
        EXPECT_EQ(m.dst(), 0);
        EXPECT_EQ(m.src(), 1);
        // Each frame starts with its four-byte address, which must follow on from the data already
        // received.
        EXPECT_EQ(be32(m.payload()), expected_address);
        got.insert(got.end(), m.payload() + 4, m.payload() + m.size());
        expected_address += m.size() - 4;
    }
    ASSERT_EQ(got.size(), 1000u);
    // Flash holds 1000 bytes, so from address 10 only 990 come from it. The last 10 requested
    // bytes read as 0xFF.
    for (std::size_t i = 0; i < 990; ++i)
        ASSERT_EQ(got[i], state.flash[10 + i]);
    for (std::size_t i = 990; i < 1000; ++i)
        ASSERT_EQ(got[i], 0xFF); // erased beyond MMS_PT
    EXPECT_FALSE(sim.streaming());
}

TEST_F(StationSimulator, StopEndsTheStreamAndTheBacklogStaysShort) {
    Tstation_simulator sim(state, options);
    send(sim, MLP_PROTOCOL_BTP, {btp::START, 0, 0, 0, 0, 0, 1, 0, 0}); // 64 KiB
    EXPECT_TRUE(sim.streaming());
    // Right after the 64 KiB request, less than 512 bytes are queued. After STOP, fewer than 10
    // frames drain.
    EXPECT_LT(sim.output_size(), 512u); // produced only as the line drains
    send(sim, MLP_PROTOCOL_BTP, {btp::STOP});
    EXPECT_FALSE(sim.streaming());
    EXPECT_LT(drain(sim).size(), 10u);
}

TEST_F(StationSimulator, AnswersOnlyValidFramesAtItsAddress) {
    state.address = 5;
    Tstation_simulator sim(state, options);
    // A frame to address 1 gets no reply from station 5.
    send(sim, MLP_PROTOCOL_GTP, {ccp::SEQ_INIT, 20}, 1);
    EXPECT_TRUE(drain(sim).empty());

    auto bytes = encode(5, MLP_PROTOCOL_GTP, {ccp::SEQ_INIT, 20});
    // Flipping one bit in the second-to-last byte makes the frame rejected, and it is counted
    // once.
    bytes[bytes.size() - 2] ^= 0x01; // checksum
    sim.receive(bytes.data(), bytes.size(), now);
    EXPECT_TRUE(drain(sim).empty());
    EXPECT_EQ(sim.stats().frames_rejected, 1u);

    send(sim, MLP_PROTOCOL_GTP, {ccp::SEQ_INIT, 20}, 5);
    send(sim, MLP_PROTOCOL_GTP, {gtp::VARGET, 21, 38}, 5);
    const auto frames = drain(sim);
    ASSERT_EQ(frames.size(), 2u);
    // The second reply comes from address 5, with the status at byte 0 and the 32-bit value from
    // byte 2.
    EXPECT_EQ(frames[1].src(), 5);
    EXPECT_EQ(frames[1].payload()[0], ccp::STATUS_OK);
    EXPECT_EQ(be32(frames[1].payload() + 2), 1000u);

    // The PIN message goes to address 1 whatever the station's address.
    send(sim, MLP_PROTOCOL_PIPO, {'@', '1', '2', '3', '4'}, 1);
    const auto auth = drain(sim);
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].payload()[0], 'A');
    EXPECT_EQ(auth[0].payload()[1], 1);
}

TEST_F(StationSimulator, ModemRepliesComeBackInBasicioFrames) {
    Tstation_simulator sim(state, options);
    // A leading 'C' marks modem text going in. Replies start with 'B', and their text is joined
    // across frames before it is checked.
    std::vector<std::uint8_t> line{'C'};
    for (char c : std::string("AT&V\r"))
        line.push_back(static_cast<std::uint8_t>(c));
    send(sim, MLP_PROTOCOL_BASICIO, line);
    std::string reply;
    for (const Tmlp_message& m : drain(sim)) {
        EXPECT_EQ(m.protocol(), MLP_PROTOCOL_BASICIO);
        EXPECT_EQ(m.payload()[0], 'B');
        reply.append(reinterpret_cast<const char*>(m.payload() + 1), m.size() - 1);
    }
    EXPECT_NE(reply.find("ACTIVE PROFILE"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 6), "\r\nOK\r\n");
}

TEST_F(StationSimulator, FaultsAreReproducibleForASeed) {
    options.drop = 0.1;
    options.corrupt = 0.1;
    options.seed = 42;
    // Each run uses a fresh state with the same flash, so the two runs share nothing but the
    // options. The same seed must give identical bytes and fault counts, with at least one fault
    // and more than 500 bytes.
    auto run = [&] {
        Tstation_state s{[] { return 1700000000u; }};
        s.flash = state.flash;
        Tstation_simulator sim(s, options);
        // Asked several times: the way in has its faults too.
        for (int i = 0; i < 5; ++i)
            send(sim, MLP_PROTOCOL_BTP, {btp::START, 0, 0, 0, 0, 0, 0, 0x03, 0xE8});
        std::vector<std::uint8_t> bytes;
        while (sim.output_size() > 0) {
            bytes.insert(bytes.end(), sim.output(), sim.output() + sim.output_size());
            sim.consume_output(sim.output_size());
            sim.poll(now);
        }
        return std::make_pair(bytes, sim.faults_out().dropped + sim.faults_out().corrupted +
                                         sim.faults_in().dropped + sim.faults_in().corrupted);
    };
    const auto first = run();
    const auto second = run();
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);
    EXPECT_GT(first.second, 0u);
    EXPECT_GT(first.first.size(), 500u);
}

TEST_F(StationSimulator, SilenceAnswersNothing) {
    // Frames are still counted in, but nothing is ever written out.
    options.silence = true;
    Tstation_simulator sim(state, options);
    send(sim, MLP_PROTOCOL_GTP, {ccp::SEQ_INIT, 20});
    send(sim, MLP_PROTOCOL_BTP, {btp::START, 0, 0, 0, 0, 0, 0, 0, 100});
    EXPECT_EQ(sim.output_size(), 0u);
    EXPECT_EQ(sim.stats().frames_in, 2u);
}

TEST_F(StationSimulator, SurvivesGarbageAndOverlongFrames) {
    Tstation_simulator sim(state, options);
    // A run of 300 bytes longer than any frame, then short malformed pieces. None of them may get
    // a reply, and a valid frame afterwards is still answered.
    std::vector<std::uint8_t> junk{'$'};
    for (int i = 0; i < 300; ++i)
        junk.push_back(static_cast<std::uint8_t>(i * 37));
    junk.push_back('!');
    junk.insert(junk.end(), {'$', '!', '~', '~', '!', '$', 0x01, '!'});
    sim.receive(junk.data(), junk.size(), now);
    EXPECT_TRUE(drain(sim).empty());
    send(sim, MLP_PROTOCOL_GTP, {ccp::SEQ_INIT, 20}); // still answers afterwards
    EXPECT_EQ(drain(sim).size(), 1u);
}

} // namespace
