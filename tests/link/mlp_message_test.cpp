/*
 * Checks how seal_message, check_message and copy_message treat Tmlp_message frames. A sealed
 * frame's len is four header bytes, plus the payload size, plus one checksum byte. Its first len
 * bytes sum to 0xFF modulo 256. check_message returns false for a good frame and true otherwise.
 */
#include "link/mlp_message.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Adds the first len bytes and keeps the low 8 bits, which the checksum byte must bring to 0xFF.
unsigned frame_sum(const Tmlp_message& m) {
    return std::accumulate(m.frame.begin(), m.frame.begin() + m.len, 0u) & 0xFFu;
}

TEST(MlpMessage, SealSetsLengthAndChecksum) {
    Tmlp_message m;
    m.frame = {1, 0, 2, MLP_PROTOCOL_GTP, 0x54, 21};
    seal_message(m);
    // A size of 2 gives 4 + 2 + 1 = 7 bytes.
    EXPECT_EQ(m.len, 7);
    EXPECT_EQ(frame_sum(m), 0xFFu);
    EXPECT_FALSE(check_message(m));

    m.frame[5] ^= 0x01;
    EXPECT_TRUE(check_message(m));
}

TEST(MlpMessage, LargestPayloadFillsTheRecord) {
    Tmlp_message m;
    m.frame[MLP_SIZE] = 60;
    for (int i = 0; i < 60; ++i)
        m.frame[4 + i] = static_cast<std::uint8_t>(i * 7);
    seal_message(m);
    EXPECT_EQ(m.len, 65);
    EXPECT_FALSE(check_message(m));
}

TEST(MlpMessage, SizeBeyondTheRecordIsNeverSealedOrRead) {
    Tmlp_message m;
    m.frame.fill(0xAA);
    // 61 is one past the largest size that seals, so len stays 0 and the frame reads as bad.
    m.frame[MLP_SIZE] = 61;
    seal_message(m);
    EXPECT_EQ(m.len, 0);
    EXPECT_TRUE(check_message(m));
    m.frame[MLP_SIZE] = 255;
    EXPECT_TRUE(check_message(m));
}

TEST(MlpMessage, CopyTakesLenBytes) {
    Tmlp_message from;
    const std::uint8_t payload[] = {'P', 'I', 'N', 'G'};
    build_message(from, 1, 0, MLP_PROTOCOL_PIPO, payload, sizeof payload);
    Tmlp_message to;
    to.frame.fill(0xEE);
    copy_message(to, from);
    // 4 header bytes + 4 payload bytes + 1 checksum byte = 9.
    EXPECT_EQ(to.len, 9);
    EXPECT_TRUE(std::equal(from.frame.begin(), from.frame.begin() + 9, to.frame.begin()));
    EXPECT_EQ(to.frame[9], 0xEE); // nothing past len

    from.len = 1000; // a corrupt length is limited to the record
    copy_message(to, from);
    EXPECT_EQ(to.len, MLP_FRAME_SIZE);
}

} // namespace
