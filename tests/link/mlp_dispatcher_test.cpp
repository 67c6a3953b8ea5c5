/*
 * Exercises Tmlp_dispatcher_resource over a Tmemory_line. It covers registrations by protocol and
 * station address, sending one message at a time with completions routed back, routing of received
 * frames, release of held messages, frame checks, scrambling and the local address. The fixture
 * attaches the line to the dispatcher. receive encodes a station frame and feeds it through the
 * line's decoder, which delivers it before feed returns, and sent_frames decodes what the
 * dispatcher wrote. Trecording_listener copies each arriving message and, by default, releases it
 * at once.
 */
#include "link/mlp_dispatcher.h"

#include "link/line_format.h"
#include "link/link_test_helpers.h"
#include "link/memory_line.h"
#include "link/scrambler.h"

#include <gtest/gtest.h>

namespace {

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() {
        // The name set here prefixes the dispatcher's log lines, as in "dispatcher : sendMessage,
        // message dropped".
        dispatcher.set_option("name", "dispatcher");
        // Attaching gives the line its dispatcher pointer and sets its receive limit to
        // MLP_FRAME_SIZE, as the first test checks.
        dispatcher.attach_transport(&line);
    }

    // The station sends m: encoded onto the line and fed to the decoder.
    void receive(const Tmlp_message& m) {
        std::uint8_t buf[MLP_MAX_ENCODED];
        // encode_mscp returns the wire length. The frame reaches listeners before feed returns, so
        // tests can check results right after this call.
        line.feed(buf, encode_mscp(m, buf));
    }
    // Decodes what the PC put on the line.
    std::vector<Tmlp_message> sent_frames() {
        std::vector<Tmlp_message> out;
        Tline_decoder d;
        for (auto b : line.output)
            if (d.feed(b, false)) {
                out.push_back(*d.get_received());
                d.release();
            }
        return out;
    }

    Tmemory_line line;
    Tmlp_dispatcher_resource dispatcher;
};

TEST_F(DispatcherTest, AttachSetsTheTransportsDispatcherAndLimit) {
    EXPECT_EQ(line.dispatcher, &dispatcher);
    EXPECT_EQ(line.rx_limit, MLP_FRAME_SIZE);
}

TEST_F(DispatcherTest, RegistrationsAreUniquePerProtocolAndAddress) {
    Trecording_listener a, b;
    // register_listener returns false on success and true on refusal. A second listener for the
    // same protocol and address is refused, but another address is a separate slot.
    EXPECT_FALSE(dispatcher.register_listener(&a, MLP_PROTOCOL_GTP, STATION));
    EXPECT_TRUE(dispatcher.register_listener(&b, MLP_PROTOCOL_GTP, STATION));
    EXPECT_FALSE(dispatcher.register_listener(&b, MLP_PROTOCOL_GTP, 2));
    EXPECT_EQ(dispatcher.registration_count(), 2u);

    // "Any station" makes every later registration for the protocol fail.
    EXPECT_FALSE(dispatcher.register_listener(&a, MLP_PROTOCOL_BTP, MLP_ANY_ADDRESS));
    // BTP 7 is refused because the any-address registration already covers every station.
    EXPECT_TRUE(dispatcher.register_listener(&b, MLP_PROTOCOL_BTP, 7));

    // Unregistering needs the same listener.
    dispatcher.unregister_listener(&b, MLP_PROTOCOL_GTP, STATION);
    // b is not the listener registered for GTP at STATION, so nothing is removed and the count
    // stays 3: GTP/1, GTP/2 and BTP/any.
    EXPECT_EQ(dispatcher.registration_count(), 3u);
    dispatcher.unregister_listener(&a, MLP_PROTOCOL_GTP, STATION);
    EXPECT_EQ(dispatcher.registration_count(), 2u);
    // Once a's slot is free, b can take it.
    EXPECT_FALSE(dispatcher.register_listener(&b, MLP_PROTOCOL_GTP, STATION));
}

TEST_F(DispatcherTest, OneMessageWithTheTransportAtATime) {
    Trecording_listener gtp(&dispatcher), btp(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    dispatcher.register_listener(&btp, MLP_PROTOCOL_BTP, STATION);

    const Tmlp_message first = make_message(STATION, 0, MLP_PROTOCOL_GTP, {0x54, 1});
    const Tmlp_message older = make_message(STATION, 0, MLP_PROTOCOL_BTP, {0x41, 1});
    const Tmlp_message newer = make_message(STATION, 0, MLP_PROTOCOL_BTP, {0x41, 2});
    // sendMessage returns false on acceptance. The first message goes onto the line at once, and
    // the dispatcher stays busy until its completion arrives.
    EXPECT_FALSE(dispatcher.sendMessage(&gtp, &first));
    EXPECT_TRUE(dispatcher.is_busy());
    // Two messages for one registration before it reaches the line: only the newer leaves.
    EXPECT_FALSE(dispatcher.sendMessage(&btp, &older));
    // newer replaces older in BTP's pending slot, so only one line send has happened so far.
    EXPECT_FALSE(dispatcher.sendMessage(&btp, &newer));
    EXPECT_EQ(line.messages_sent, 1);

    // The completion is reported to gtp, whose message it was.
    line.complete_send();
    EXPECT_EQ(gtp.sent, 1);
    EXPECT_EQ(line.messages_sent, 2); // the next one left before the sender heard of the first
    line.complete_send();
    EXPECT_EQ(btp.sent, 1);
    EXPECT_FALSE(dispatcher.is_busy());

    const auto frames = sent_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame[3], MLP_PROTOCOL_GTP);
    // Offset 3 is the protocol and offset 5 the second payload byte; the value 2 shows that newer,
    // not older, went out.
    EXPECT_EQ(frames[1].frame[5], 2);
}

TEST_F(DispatcherTest, CompletionFollowsTheListenerWhileItTakesPart) {
    Trecording_listener module(&dispatcher);
    dispatcher.register_listener(&module, MLP_PROTOCOL_PIPO, STATION);
    // One listener may hold several registrations.
    dispatcher.register_listener(&module, MLP_PROTOCOL_PIPO, 253);
    const Tmlp_message m = make_message(STATION, 0, MLP_PROTOCOL_PIPO, {'P', 'I', 'N', 'G'});

    // Leaving one registration keeps the completion of the message already on the line.
    dispatcher.sendMessage(&module, &m);
    // The listener still holds its STATION registration, so the completion of the message already
    // on the line is delivered.
    dispatcher.unregister_listener(&module, MLP_PROTOCOL_PIPO, 253);
    line.complete_send();
    EXPECT_EQ(module.sent, 1);

    // Leaving the last one drops it: nothing is delivered to a listener that has gone.
    dispatcher.sendMessage(&module, &m);
    dispatcher.unregister_listener(&module, MLP_PROTOCOL_PIPO, STATION);
    line.complete_send();
    // Still 1: the completion was dropped once the last registration went.
    EXPECT_EQ(module.sent, 1);
    EXPECT_FALSE(dispatcher.is_busy());
}

TEST_F(DispatcherTest, SendingEdgeCases) {
    Trecording_listener gtp(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    dispatcher.verbose = MLP_VERBOSE_FRAMES;
    Ttest_log_capture log;

    // A null message is refused with true. An empty message returns false but never reaches the
    // line.
    EXPECT_TRUE(dispatcher.sendMessage(&gtp, nullptr));
    Tmlp_message empty;
    EXPECT_FALSE(dispatcher.sendMessage(&gtp, &empty));
    EXPECT_EQ(line.messages_sent, 0);

    // Nobody registered for this protocol and no default listener: dropped.
    const Tmlp_message orphan = make_message(STATION, 0, MLP_PROTOCOL_SAP, {1, 2});
    // With no SAP registration and no default listener, sendMessage still returns false, logs the
    // drop and sends nothing.
    EXPECT_FALSE(dispatcher.sendMessage(&gtp, &orphan));
    EXPECT_TRUE(log.contains("dispatcher : sendMessage, message dropped"));
    EXPECT_EQ(line.messages_sent, 0);

    // A refused message is dropped and the dispatcher is free again.
    line.refusing = true;
    const Tmlp_message m = make_message(STATION, 0, MLP_PROTOCOL_GTP, {0x54, 3});
    // The line refuses the send, so the message is dropped and the dispatcher does not stay busy.
    EXPECT_FALSE(dispatcher.sendMessage(&gtp, &m));
    EXPECT_FALSE(dispatcher.is_busy());
    line.refusing = false;
    // A completion with nothing pending leaves messages_sent at 0, because the refused send was
    // never counted.
    line.complete_send();
    EXPECT_EQ(line.messages_sent, 0);

    // The trace of a sent frame.
    EXPECT_FALSE(dispatcher.sendMessage(&gtp, &m));
    // At MLP_VERBOSE_FRAMES each sent frame logs a header line followed by its trace_text line.
    EXPECT_TRUE(log.contains("#<mlpTx ----------"));
    EXPECT_TRUE(log.contains("1 <<-- 0  [2], GTP, VARGET (3)"));
}

TEST_F(DispatcherTest, ReceivedMessagesGoToTheirRegistration) {
    Trecording_listener gtp(&dispatcher), other(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    dispatcher.register_listener(&other, MLP_PROTOCOL_GTP, 2);
    // Frames for address 0 are accepted while no local address is set. Within those, the source
    // address selects the registration.
    receive(make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 21, 0, 0, 0, 42}));
    receive(make_message(0, 2, MLP_PROTOCOL_GTP, {240, 22}));
    ASSERT_EQ(gtp.received.size(), 1u);
    // The payload starts at offset 4, so offset 9 is its sixth byte, the 42 sent.
    EXPECT_EQ(gtp.received[0].frame[9], 42);
    // The event source passed to the listener is the dispatcher itself.
    EXPECT_EQ(gtp.events[0].first, &dispatcher);
    ASSERT_EQ(other.received.size(), 1u);
    EXPECT_EQ(other.received[0].frame[5], 22);
}

TEST_F(DispatcherTest, UntakenMessagesAreReleased) {
    Trecording_listener gtp(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    // Each of these three frames is released without delivery. If one were held, the decoder would
    // drop later frames and the final receive would not arrive.
    receive(make_message(5, STATION, MLP_PROTOCOL_GTP, {240, 1}));  // for another address
    receive(make_message(0, STATION, MLP_PROTOCOL_BTP, {0x41, 1})); // nobody registered
    receive(make_message(0, 9, MLP_PROTOCOL_GTP, {240, 1}));        // unknown station
    EXPECT_TRUE(gtp.received.empty());
    EXPECT_EQ(line.get_received(), nullptr); // each was released: the decoder goes on
    receive(make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 2}));
    EXPECT_EQ(gtp.received.size(), 1u);
}

TEST_F(DispatcherTest, ListenerKeepsTheMessageUntilItReleases) {
    // With release false, each arriving message stays held until release_received is called.
    Trecording_listener slow(&dispatcher, false);
    dispatcher.register_listener(&slow, MLP_PROTOCOL_GTP, STATION);
    receive(make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 1}));
    receive(make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 2})); // lost: not yet released
    ASSERT_EQ(slow.received.size(), 1u);
    // Releasing lets the decoder accept frames again; the third frame, whose second payload byte
    // is 3, arrives.
    dispatcher.release_received();
    receive(make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 3}));
    ASSERT_EQ(slow.received.size(), 2u);
    EXPECT_EQ(slow.received[1].frame[5], 3);
}

TEST_F(DispatcherTest, DefaultListenerTakesTheRest) {
    Trecording_listener gtp(&dispatcher), fallback(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    dispatcher.set_default_listener(&fallback);
    // The default listener takes frames with no matching registration, including frames for
    // another destination address, which would otherwise be released unseen.
    receive(make_message(0, STATION, MLP_PROTOCOL_SAP, {1, 1}));
    receive(make_message(7, STATION, MLP_PROTOCOL_GTP, {240, 1})); // another address
    EXPECT_EQ(fallback.received.size(), 2u);
    EXPECT_TRUE(gtp.received.empty());

    // Messages for nobody go out through the default slot, completions to the default listener.
    const Tmlp_message m = make_message(STATION, 0, MLP_PROTOCOL_SAP, {0x41, 5});
    // The SAP message has no registration, so it goes out through the default slot. Its completion
    // goes to fallback, not to the sender gtp.
    EXPECT_FALSE(dispatcher.sendMessage(&gtp, &m));
    line.complete_send();
    EXPECT_EQ(fallback.sent, 1);

    dispatcher.remove_default_listener(&gtp); // not the default: kept
    receive(make_message(0, STATION, MLP_PROTOCOL_SAP, {1, 2}));
    EXPECT_EQ(fallback.received.size(), 3u);
    // After the real default listener is removed, the next SAP frame no longer reaches fallback.
    dispatcher.remove_default_listener(&fallback);
    receive(make_message(0, STATION, MLP_PROTOCOL_SAP, {1, 3}));
    EXPECT_EQ(fallback.received.size(), 3u);
}

TEST_F(DispatcherTest, BadFramesAreDroppedWithTheirErrorLines) {
    Trecording_listener gtp(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    dispatcher.verbose = MLP_VERBOSE_FRAMES;
    Ttest_log_capture log;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
        const char* line;
    };
    Tmlp_message good = make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 1});
    // Flipping bit 4 of the second payload byte at offset 5 leaves the frame's length intact but
    // breaks its checksum.
    std::vector<std::uint8_t> bad_sum(good.frame.begin(), good.frame.begin() + good.len);
    bad_sum[5] ^= 0x10;
    // A valid frame with one byte too many: the checksum holds, the size does not match.
    const Tmlp_message three = make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 1, 0});
    std::vector<std::uint8_t> bad_size(three.frame.begin(), three.frame.begin() + three.len);
    bad_size.push_back(0x00);
    const std::vector<Case> cases = {
        {"five bytes", {0, STATION, 0, MLP_PROTOCOL_GTP, 0}, "ERROR : dispatcher : check sum (B)"},
        {"wrong checksum", bad_sum, "ERROR : dispatcher : check sum (A)"},
        {"size mismatch", bad_size, "ERROR : size error "},
    };
    for (const auto& c : cases) {
        log.clear();
        // The wire is built by hand because encode_mscp takes only a message. The escaping matches
        // the encoder: each framing byte becomes the escape byte followed by the byte XOR
        // MSCP_ESCAPE_XOR.
        std::vector<std::uint8_t> wire = {MSCP_START};
        for (auto b : c.frame) {
            if (b == MSCP_START || b == MSCP_END || b == MSCP_ESCAPE) {
                wire.push_back(MSCP_ESCAPE);
                wire.push_back(b ^ MSCP_ESCAPE_XOR);
            } else {
                wire.push_back(b);
            }
        }
        wire.push_back(MSCP_END);
        line.feed(wire.data(), wire.size());
        // Five bytes fail with check sum (B), a bad sum with check sum (A), and a size byte that
        // disagrees with the length with a size error. Each rejected frame is released, so the
        // decoder goes on.
        EXPECT_TRUE(log.contains(c.line)) << c.what;
        EXPECT_EQ(line.get_received(), nullptr) << c.what;
    }
    EXPECT_TRUE(gtp.received.empty());

    // A 70-byte frame never reaches a listener.
    std::vector<std::uint8_t> overlong = {MSCP_START};
    for (int i = 0; i < 70; ++i)
        overlong.push_back(0x30);
    overlong.push_back(MSCP_END);
    // The line's limit is MLP_FRAME_SIZE, so the decoder never holds all 70 bytes as one frame,
    // and nothing of it reaches gtp.
    line.feed(overlong.data(), overlong.size());
    EXPECT_TRUE(gtp.received.empty());

    receive(good);
    EXPECT_EQ(gtp.received.size(), 1u);
    // A good frame after the failures still arrives, and at this verbosity it logs its receive
    // trace.
    EXPECT_TRUE(log.contains("dispatcher : process_rx, message added"));
    EXPECT_TRUE(log.contains("#>mlpOnRx ----------"));
}

TEST_F(DispatcherTest, ScramblingCoversEveryProtocolButPipo) {
    Trecording_listener gtp(&dispatcher), pipo(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    dispatcher.register_listener(&pipo, MLP_PROTOCOL_PIPO, STATION);
    // The key given here drives scrambler::scramble over the payload of each non-PIPO message.
    dispatcher.set_scrambling(true);
    dispatcher.set_scrambling_key(0x12345678);

    const Tmlp_message clear = make_message(STATION, 0, MLP_PROTOCOL_GTP, {0x54, 9, 1, 2, 3});
    dispatcher.sendMessage(&gtp, &clear);
    line.complete_send();
    const Tmlp_message ping = make_message(STATION, 0, MLP_PROTOCOL_PIPO, {'P', 'I', 'N', 'G'});
    dispatcher.sendMessage(&pipo, &ping);
    line.complete_send();

    const auto frames = sent_frames();
    ASSERT_EQ(frames.size(), 2u);
    // On the wire the GTP payload is the keystream XOR the clear bytes, sealed again.
    Tmlp_message expected = clear;
    // The expected wire frame has its five payload bytes scrambled with the same key, and
    // seal_message recomputes the checksum over the changed bytes.
    scrambler::scramble(0x12345678, expected.payload(), 5);
    seal_message(expected);
    EXPECT_TRUE(std::equal(expected.frame.begin(), expected.frame.begin() + expected.len,
                           frames[0].frame.begin()));
    // check_message returns false for a valid frame, so the scrambled frame is still well formed.
    EXPECT_FALSE(check_message(frames[0]));
    EXPECT_TRUE(
        std::equal(ping.frame.begin(), ping.frame.begin() + ping.len, frames[1].frame.begin()));

    // The station's scrambled answer arrives in clear.
    Tmlp_message answer = make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 9, 0xAB});
    scrambler::scramble(0x12345678, answer.payload(), 3);
    seal_message(answer);
    // The dispatcher descrambles the payload before delivery: 240 and 0xAB come back in clear, and
    // the frame is resealed so its checksum holds.
    receive(answer);
    ASSERT_EQ(gtp.received.size(), 1u);
    EXPECT_EQ(gtp.received[0].frame[4], 240);
    EXPECT_EQ(gtp.received[0].frame[6], 0xAB);
    EXPECT_FALSE(check_message(gtp.received[0]));
}

TEST_F(DispatcherTest, LocalAddressSelectsWhatIsOurs) {
    Trecording_listener gtp(&dispatcher);
    dispatcher.register_listener(&gtp, MLP_PROTOCOL_GTP, STATION);
    // With local address 3, only frames addressed to 3 are delivered; the one for 0 is not.
    dispatcher.set_local_address(3);
    receive(make_message(0, STATION, MLP_PROTOCOL_GTP, {240, 1}));
    EXPECT_TRUE(gtp.received.empty());
    receive(make_message(3, STATION, MLP_PROTOCOL_GTP, {240, 1}));
    EXPECT_EQ(gtp.received.size(), 1u);
}

} // namespace
