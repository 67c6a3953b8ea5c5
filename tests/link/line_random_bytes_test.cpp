// Seeded random input through the line decoder and the dispatcher: nothing crashes, nothing
// reads past the record, only valid frames reach a listener, and valid frames sent between the
// noise still arrive.
#include "link/line_format.h"
#include "link/link_test_helpers.h"
#include "link/memory_line.h"
#include "link/mlp_dispatcher.h"

#include <gtest/gtest.h>

#include <random>

namespace {

void expect_valid(const Tmlp_message& m) {
    EXPECT_GE(m.len, 6);
    EXPECT_LE(m.len, MLP_FRAME_SIZE);
    EXPECT_FALSE(check_message(m));
    EXPECT_EQ(m.frame[MLP_SIZE] + 5u, m.len);
}

TEST(LineRandomBytes, NoiseNeverReachesAListenerUnchecked) {
    for (Tline_format format : {Tline_format::mscp, Tline_format::none}) {
        Tmemory_line line(format);
        Tmlp_dispatcher_resource dispatcher;
        dispatcher.attach_transport(&line);
        Trecording_listener any(&dispatcher);
        dispatcher.set_default_listener(&any);

        std::mt19937 rng(20261216);
        // Bias the bytes towards the framing bytes so frames start and end often.
        std::uniform_int_distribution<int> pick(0, 15);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> chunk(1, 300);
        std::vector<std::uint8_t> buf;
        for (int round = 0; round < 2000; ++round) {
            buf.resize(static_cast<std::size_t>(chunk(rng)));
            for (auto& b : buf) {
                const int p = pick(rng);
                b = p == 0   ? MSCP_START
                    : p == 1 ? MSCP_END
                    : p == 2 ? MSCP_ESCAPE
                             : static_cast<std::uint8_t>(byte(rng));
            }
            line.feed(buf.data(), buf.size());
            ASSERT_EQ(line.get_received(), nullptr);
        }
        for (const auto& m : any.received)
            expect_valid(m);
    }
}

TEST(LineRandomBytes, FramesBetweenNoiseArrive) {
    Tmemory_line line;
    Tmlp_dispatcher_resource dispatcher;
    dispatcher.attach_transport(&line);
    Trecording_listener gtp(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, 1);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    int sent = 0;
    for (int round = 0; round < 500; ++round) {
        // Noise ending with an end byte, so any frame it left open is closed (and rejected).
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(byte(rng) % 40));
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(byte(rng));
        noise.push_back(MSCP_END);
        line.feed(noise.data(), noise.size());

        std::vector<std::uint8_t> payload(static_cast<std::size_t>(2 + byte(rng) % 50));
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(byte(rng));
        payload[1] = static_cast<std::uint8_t>(round);
        const Tmlp_message m = make_message(0, 1, MLP_PROTOCOL_GTP, payload);
        std::uint8_t wire[MLP_MAX_ENCODED];
        line.feed(wire, encode_mscp(m, wire));
        ++sent;
    }
    // Noise may itself form a valid frame; every frame sent must be among the received.
    std::size_t found = 0;
    for (const auto& m : gtp.received) {
        expect_valid(m);
        if (m.frame[MLP_SRC] == 1) ++found;
    }
    EXPECT_GE(found, static_cast<std::size_t>(sent));
}

} // namespace
