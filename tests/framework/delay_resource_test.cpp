/*
 * Checks Tdelay_resource as a one-shot timer, driven by Tevent_loop, that sends its listener
 * SEQUENCE_SUCCESS on expiry. The fixture declares the loop first, so the loop exists before the
 * timer is started and is destroyed after it. start(0) queues the expiry instead of arming, a
 * repeated start on an armed timer keeps the first deadline, and without a loop nothing is armed.
 */
#include "framework/delay_resource.h"
#include "framework/event_loop.h"
#include "support/event_recorder.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct DelayResource : ::testing::Test {
    Tevent_loop loop;
    Tevent_recorder owner;
    Tevent_recorder bystander;
    Tdelay_resource timer;
    void SetUp() override { timer.set_listener(&owner, false); }
};

// The bystander's notification is queued first, so the zero-delay expiry must come second.
TEST_F(DelayResource, StartZeroExpiresAfterWhatIsAlreadyQueued) {
    post_notification(&bystander, 5);
    timer.start(0);
    EXPECT_TRUE(owner.events.empty()); // not within the call
    EXPECT_FALSE(timer.armed());
    EXPECT_TRUE(loop.process_one());
    EXPECT_EQ(bystander.events.size(), 1u);
    EXPECT_TRUE(owner.events.empty());
    EXPECT_TRUE(loop.process_one());
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0], Tdelivery(&timer, SEQUENCE_SUCCESS));
}

TEST_F(DelayResource, ArmedTimerIsNotRestartedOrShortened) {
    timer.start(500);
    const auto first = loop.next_deadline();
    ASSERT_TRUE(first.has_value());
    timer.start(100);
    EXPECT_EQ(loop.next_deadline(), first);
}

// The zero start queues an expiry while the 1 ms one stays armed, so the listener receives two.
TEST_F(DelayResource, StartZeroOnAnArmedTimerGivesTwoExpiries) {
    timer.start(1);
    timer.start(0);
    EXPECT_TRUE(timer.armed());
    EXPECT_TRUE(loop.run_until([&] { return owner.events.size() == 2; }, 5s));
    EXPECT_FALSE(timer.armed());
    EXPECT_EQ(owner.events[0].second, SEQUENCE_SUCCESS);
    EXPECT_EQ(owner.events[1].second, SEQUENCE_SUCCESS);
}

TEST_F(DelayResource, ExpiresOnceAndCanBeArmedAgain) {
    timer.start(1);
    EXPECT_TRUE(loop.run_until([&] { return !owner.events.empty(); }, 5s));
    EXPECT_FALSE(timer.armed());
    // Waits past the old deadline to show that no second expiry is pending.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(loop.process_pending(), 0);
    EXPECT_EQ(owner.events.size(), 1u);
    timer.start(1);
    EXPECT_TRUE(timer.armed());
    EXPECT_TRUE(loop.run_until([&] { return owner.events.size() == 2; }, 5s));
}

TEST_F(DelayResource, StopNeverNotifies) {
    timer.stop(); // never started
    timer.start(1);
    timer.stop();
    EXPECT_FALSE(timer.armed());
    EXPECT_FALSE(loop.next_deadline().has_value());
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(loop.process_pending(), 0);
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(DelayResource, StopRequestCancelsWithoutDisarming) {
    timer.start(60000);
    // Cancellation reaches the listener as SEQUENCE_CANCELLED, yet the timer stays armed and its
    // state stays 0.
    timer.request_stop(&owner);
    EXPECT_EQ(loop.process_pending(), 1);
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].second, SEQUENCE_CANCELLED);
    EXPECT_TRUE(timer.armed());
    EXPECT_EQ(timer.get_state(), 0);
}

TEST_F(DelayResource, WithoutListenerExpiresSilently) {
    Tdelay_resource lonely;
    lonely.start(0);
    // The expiry is still processed and counted with no listener to receive it.
    EXPECT_EQ(loop.process_pending(), 1);
    EXPECT_STREQ(lonely.event_name(10), "");
    EXPECT_STREQ(lonely.event_name(0), "SEQUENCE_SUCCESS");
}

TEST(DelayResourceWithoutLoop, NothingIsArmedBeforeALoopExists) {
    Tdelay_resource timer;
    timer.start(100);
    EXPECT_FALSE(timer.armed());
}

} // namespace
