// The bookkeeping of "fast_btp" on made-up arrivals and times: when a stream counts as over,
// which bytes are asked for again, and the order in which blocks come out.
#include "station/fast_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Trange = Tfast_transfer::Trange;

constexpr std::uint32_t START = 0x1000;

class FastTransferPlan : public ::testing::Test {
protected:
    // Delivers [first, first + length) of a stream in 56-byte messages, 10 ms apart, leaving out
    // the messages whose index is in lost.
    void stream(std::uint32_t first, std::uint32_t length, const std::vector<int>& lost = {}) {
        int index = 0;
        for (std::uint32_t at = 0; at < length; at += 56, ++index) {
            now += 10ms;
            if (std::find(lost.begin(), lost.end(), index) != lost.end()) continue;
            const std::uint32_t n = std::min<std::uint32_t>(56, length - at);
            std::vector<std::uint8_t> bytes(n);
            for (std::uint32_t i = 0; i < n; ++i)
                bytes[i] = static_cast<std::uint8_t>(first + at + i);
            plan.on_data(first + at, bytes.data(), n, now);
        }
    }
    std::optional<Trange> take() {
        plan.expire(now);
        return plan.take_request(now);
    }

    Tfast_transfer plan;
    Tfast_transfer::time_point now{};
};

TEST_F(FastTransferPlan, LostMessageIsAskedForOnceTheStreamHasPassedIt) {
    plan.begin(START, 4096, 0);
    const auto first = take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, START);
    EXPECT_EQ(first->length, 4096u);
    EXPECT_EQ(first->refetch, 0u);
    stream(START, 4096, {3}); // bytes 168..223 lost; the last address ends the stream
    const auto hole = take();
    ASSERT_TRUE(hole);
    EXPECT_EQ(hole->first, START + 168);
    EXPECT_EQ(hole->length, 56u);
    EXPECT_EQ(hole->refetch, 1u);
    EXPECT_FALSE(plan.ready_block());
    stream(START + 168, 56);
    const auto block = plan.ready_block();
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 4096u);
    EXPECT_EQ((*block)[200], static_cast<std::uint8_t>(START + 200));
    plan.pop_block();
    EXPECT_TRUE(plan.complete());
}

TEST_F(FastTransferPlan, NeighbouringHolesAreMergedAndDistantOnesAskedApart) {
    plan.begin(START, 4096, 0);
    take();
    stream(START, 4096, {1, 2, 4, 40}); // 56..167 and 224..279 close together, 2240.. far
    const auto merged = take();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->first, START + 56);
    EXPECT_EQ(merged->length, 280u - 56u);
    // The next one goes when the merged one is about to end, not before.
    EXPECT_FALSE(plan.take_request(now));
    stream(START + 56, 224);
    const auto apart = take();
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->first, START + 2240);
    EXPECT_EQ(apart->length, 56u);
}

TEST_F(FastTransferPlan, QuietLineEndsAStreamAndTheRefetchLimitEndsTheTransfer) {
    plan.begin(START, 4096, 0);
    take();
    for (std::uint32_t n = 1; n <= Tfast_transfer::MAX_REFETCH + 1; ++n) {
        // Each stream brings 56 bytes more and then nothing: the quiet line ends it.
        stream(START + (n - 1) * 56, 56);
        now += 2s;
        const auto next = take();
        if (n <= Tfast_transfer::MAX_REFETCH) {
            ASSERT_TRUE(next) << n;
            EXPECT_EQ(next->first, START + n * 56);
            EXPECT_EQ(next->refetch, n);
        } else {
            EXPECT_FALSE(next);
        }
    }
    EXPECT_TRUE(plan.refetch_limit_reached());
}

TEST_F(FastTransferPlan, RangeEndingInsideABlockComesOutAsAShortLastBlock) {
    plan.begin(START + 10, 4096 + 100, 0);
    ASSERT_TRUE(take());
    // Of a message that begins before the range only its tail counts; one past it is ignored.
    const std::uint8_t outside[56] = {};
    EXPECT_EQ(plan.on_data(START - 40, outside, 56, now), 6u);
    EXPECT_EQ(plan.on_data(START + 10 + 4096 + 100, outside, 56, now), 0u);
    stream(START + 10, 4096 + 100);
    std::vector<std::size_t> sizes;
    while (const auto block = plan.ready_block()) {
        sizes.push_back(block->size());
        plan.pop_block();
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 100}));
    EXPECT_TRUE(plan.complete());
}

TEST_F(FastTransferPlan, RequestCapLimitsEveryRange) {
    plan.begin(START, 64 * 1024, 1000);
    const auto first = take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length, 1000u);
}

} // namespace
