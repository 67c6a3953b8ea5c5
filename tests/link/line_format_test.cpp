/*
 * Tests the line format layer: how a frame is wrapped for the wire in mscp or none format, and how
 * Tline_decoder turns a byte stream back into frames. encode fills a worst-case buffer and trims
 * it. decode feeds one chunk byte by byte, then copies and releases each completed message,
 * because the decoder holds only one message at a time.
 */
#include "link/line_format.h"

#include "link/link_test_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// encode_message returns the encoded length, so the buffer sized for the largest encoding is cut
// down to the bytes actually written.
std::vector<std::uint8_t> encode(Tline_format format, const Tmlp_message& m) {
    std::vector<std::uint8_t> out(MLP_MAX_ENCODED);
    out.resize(encode_message(format, m, out.data()));
    return out;
}

// Feeds bytes as one chunk; returns the messages completed (each released at once).
std::vector<Tmlp_message> decode(Tline_decoder& d, const std::vector<std::uint8_t>& bytes) {
    std::vector<Tmlp_message> out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (d.feed(bytes[i], i + 1 == bytes.size())) {
            // Copied before release, since after release get_received returns nullptr and the
            // decoder may start the next frame.
            out.push_back(*d.get_received());
            d.release();
        }
    return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(LineFormat, MscpEscapesTheThreeFramingBytes) {
    Tmlp_message m = make_message(1, 0, MLP_PROTOCOL_BTP, {0x21, 0x7E, 0x41});
    // Frame: 01 00 03 24 21 7E 41 cs
    const auto out = encode(Tline_format::mscp, m);
    // '$', '!' and '~' are the start, end and escape bytes. Each of them inside the frame becomes
    // '~' followed by the byte XOR 0x40: 0x24 becomes 0x64, 0x21 becomes 0x61 and 0x7E becomes
    // 0x3E, while 0x41 passes unchanged.
    const std::vector<std::uint8_t> expected = {'$',  0x01, 0x00, 0x03, '~',        0x64, '~',
                                                0x61, '~',  0x3E, 0x41, m.frame[7], '!'};
    // The checksum may itself need escaping; this frame's does not.
    ASSERT_NE(m.frame[7], 0x21);
    ASSERT_NE(m.frame[7], 0x24);
    ASSERT_NE(m.frame[7], 0x7E);
    EXPECT_EQ(out, expected);
    // Eight frame bytes, plus the start and end bytes, plus one extra byte per escape: 8 + 2 + 3 =
    // 13.
    EXPECT_EQ(out.size(), m.len + 2u + 3u);
}

TEST(LineFormat, NoneIsTheFrameAsItIs) {
    Tmlp_message m = make_message(1, 0, MLP_PROTOCOL_GTP, {0x54, 21, 0x24});
    const auto out = encode(Tline_format::none, m);
    // The none format adds no start, end or escape bytes, even around the 0x24 in the payload.
    EXPECT_EQ(out, std::vector<std::uint8_t>(m.frame.begin(), m.frame.begin() + m.len));
}

TEST(LineFormat, RoundTripOfEveryByteValue) {
    Tline_decoder d;
    for (int v = 0; v < 256; ++v) {
        // Address, source, protocol and payload all carry framing bytes, and v also changes the
        // checksum, so escaping is exercised at every position. The single decoder must return to
        // idle after each frame.
        Tmlp_message m = make_message(static_cast<std::uint8_t>(v), 0x24, 0x7E,
                                      {static_cast<std::uint8_t>(v), 0x21, 0x24, 0x7E});
        const auto got = decode(d, encode(Tline_format::mscp, m));
        ASSERT_EQ(got.size(), 1u) << v;
        EXPECT_EQ(got[0].len, m.len);
        EXPECT_TRUE(std::equal(m.frame.begin(), m.frame.begin() + m.len, got[0].frame.begin()));
    }
}

TEST(LineDecoder, NoiseEmptyFramesAndRestarts) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> frames;
    };
    const std::vector<Case> cases = {
        {"noise before the first start", "xyz!abc$AB!", {"AB"}},
        {"empty frame yields nothing", "$!$!", {}},
        {"start inside a frame restarts it", "$abc$de!", {"de"}},
        {"escape XORs any byte",
         "$a~\x01"
         "b!",
         {"a\x41"
          "b"}},
        {"noise between frames", "$a!noise$b!", {"a", "b"}},
    };
    for (const auto& c : cases) {
        Tline_decoder d;
        const auto got = decode(d, bytes_of(c.input));
        std::vector<std::string> texts;
        for (const auto& m : got)
            texts.emplace_back(reinterpret_cast<const char*>(m.frame.data()), m.len);
        EXPECT_EQ(texts, c.frames) << c.what;
    }
}

TEST(LineDecoder, BytesWhileAMessageWaitsForReleaseAreDropped) {
    Tline_decoder d;
    const auto first = bytes_of("$ab!$cd!");
    int completed = 0;
    for (auto b : first)
        completed += d.feed(b, false) ? 1 : 0;
    EXPECT_EQ(completed, 1);
    ASSERT_NE(d.get_received(), nullptr);
    EXPECT_EQ(d.get_received()->len, 2);
    EXPECT_EQ(d.get_received()->frame[0], 'a'); // "$cd!" was lost, not queued
    d.release();
    EXPECT_EQ(d.get_received(), nullptr);
    const auto next = decode(d, bytes_of("$ef!"));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].frame[0], 'e');
}

TEST(LineDecoder, OverlongFrameRestartsTheRecord) {
    Tline_decoder d; // limit 65
    std::vector<std::uint8_t> input = {'$'};
    for (int i = 0; i < 70; ++i)
        input.push_back(static_cast<std::uint8_t>('A' + i % 20));
    input.push_back('!');
    const auto got = decode(d, input);
    ASSERT_EQ(got.size(), 1u);
    // With the limit of 65, the 66th data byte finds the record full. The partial record is
    // discarded and that byte starts a new one without a '$', so input[66] to input[70] form the
    // 5-byte frame closed by '!'.
    EXPECT_EQ(got[0].len, 5); // bytes 66..70 after the record restarted
    EXPECT_EQ(got[0].frame[0], input[66]);
}

TEST(LineDecoder, LimitBelowTheRecord) {
    Tline_decoder d(Tline_format::mscp, 32);
    std::vector<std::uint8_t> input = {'$'};
    for (int i = 0; i < 40; ++i)
        input.push_back(static_cast<std::uint8_t>(0x41 + i));
    input.push_back('!');
    const auto got = decode(d, input);
    ASSERT_EQ(got.size(), 1u);
    // The same rule at limit 32: data bytes 33 to 40 remain, 40 - 32 = 8, starting with 0x41 + 32.
    EXPECT_EQ(got[0].len, 8);
    EXPECT_EQ(got[0].frame[0], 0x41 + 32);
}

TEST(LineDecoder, NoneEndsAtTheChunkOrNearTheLimit) {
    Tline_decoder d(Tline_format::none, MLP_FRAME_SIZE);
    auto got = decode(d, bytes_of("hello"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].len, 5);

    std::vector<std::uint8_t> long_chunk(100, 0x55);
    got = decode(d, long_chunk);
    // Without end bytes, the none format closes a frame after 63 bytes at this limit, and the end
    // of the chunk closes the remaining 100 - 63 = 37.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].len, 63);
    EXPECT_EQ(got[1].len, 37);
}

TEST(LineFormat, FormatNames) {
    Tline_format f{};
    // Names match regardless of case; an unknown name returns false, and line_format_name gives
    // the lower-case form.
    EXPECT_TRUE(parse_line_format("NONE", f));
    EXPECT_EQ(f, Tline_format::none);
    EXPECT_TRUE(parse_line_format("mscp", f));
    EXPECT_EQ(f, Tline_format::mscp);
    EXPECT_FALSE(parse_line_format("slip", f));
    EXPECT_STREQ(line_format_name(Tline_format::none), "none");
}

} // namespace
