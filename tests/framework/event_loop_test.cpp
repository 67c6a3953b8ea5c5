/*
 * Checks Tevent_loop's delivery rules. Notifications reach each resource in posting order with the
 * resource itself as source, posts from many threads keep each thread's order, a due timer waits
 * behind notifications already queued, and the startup handler runs once behind earlier posts.
 * Nested loops inside a handler, quitting from another thread, run_until's deadline, the wakeup
 * descriptor and cleanup on destruction are covered too. Tjournal_resource writes each delivery
 * into one journal shared by several resources, so a single list shows the order across them.
 */
#include "framework/delay_resource.h"
#include "framework/event_loop.h"
#include "framework/event_resource.h"
#include "support/event_recorder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Appends every delivery to a shared journal (loop thread only).
struct Tjournal {
    std::vector<std::pair<TeventResource*, int>> entries;
};

class Tjournal_resource : public TeventResource {
public:
    explicit Tjournal_resource(Tjournal& j) : journal(j) {}
    void OnNotification(TeventResource* source, int code) override {
        journal.entries.emplace_back(source, code);
        if (on_delivery) on_delivery(code);
    }
    std::function<void(int)> on_delivery;

private:
    Tjournal& journal;
};

// Waits (without asserting anything on time) until the loop's earliest timer is due.
void wait_until_due(const Tevent_loop& loop) {
    const auto deadline = loop.next_deadline();
    // ASSERT inside a void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
    // when no timer is armed.
    ASSERT_TRUE(deadline.has_value());
    std::this_thread::sleep_until(*deadline + 1ms);
}

TEST(EventLoop, TwoResourcesAreDeliveredInPostingOrderWithThemselvesAsSource) {
    Tevent_loop loop;
    Tjournal journal;
    Tjournal_resource x(journal), y(journal);
    post_notification(&x, 1);
    post_notification(&y, 2);
    // A null target is dropped, so only two deliveries are counted.
    post_notification(nullptr, 3); // dropped
    EXPECT_EQ(loop.process_pending(), 2);
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0], Tdelivery(&x, 1));
    EXPECT_EQ(journal.entries[1], Tdelivery(&y, 2));
}

TEST(EventLoop, ManyThreadsPostingLoseNothingAndKeepTheirOwnOrder) {
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 3000;
    Tevent_loop loop;
    // One resource per thread; each checks that its codes arrive as 0, 1, 2, ... modulo 256.
    struct Tcounter : TeventResource {
        // Each thread posts i % 256 for i from 0, so its resource expects 0..255 and then 0 again.
        // count changes only on the loop thread.
        int count = 0;
        bool in_order = true;
        void OnNotification(TeventResource*, int code) override {
            if (code != count % 256) in_order = false;
            ++count;
        }
    };
    // Sized before the threads start and never resized, so the references they hold stay valid.
    std::vector<Tcounter> counters(THREADS);
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&counters, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                post_notification(&counters[t], i % 256);
        });
    }
    const bool all = loop.run_until(
        [&] {
            int total = 0;
            for (const auto& c : counters)
                total += c.count;
            return total == THREADS * PER_THREAD;
        },
        20s);
    // Joined only after run_until, because the posts are drained while the threads run.
    for (auto& p : posters)
        p.join();
    EXPECT_TRUE(all);
    for (const auto& c : counters) {
        EXPECT_EQ(c.count, PER_THREAD);
        EXPECT_TRUE(c.in_order);
    }
}

TEST(EventLoop, TimerNeverOvertakesAQueuedNotification) {
    Tevent_loop loop;
    Tjournal journal;
    Tjournal_resource owner(journal), other(journal);
    Tdelay_resource timer;
    timer.set_listener(&owner, false);
    timer.start(1);
    ASSERT_NO_FATAL_FAILURE(wait_until_due(loop));
    // Posted after the timer is already due, yet both are delivered before its expiry.
    post_notification(&other, 7);
    post_notification(&other, 8);
    EXPECT_TRUE(loop.process_one());
    EXPECT_TRUE(loop.process_one());
    EXPECT_TRUE(timer.armed()); // still waiting behind the notifications
    EXPECT_TRUE(loop.process_one());
    EXPECT_FALSE(timer.armed());
    ASSERT_EQ(journal.entries.size(), 3u);
    EXPECT_EQ(journal.entries[0].second, 7);
    EXPECT_EQ(journal.entries[1].second, 8);
    EXPECT_EQ(journal.entries[2], Tdelivery(&timer, SEQUENCE_SUCCESS));
}

TEST(EventLoop, StartupEventIsDeliveredOnceBehindEarlierPosts) {
    Tjournal journal;
    Tjournal_resource early(journal);
    post_notification(&early, 1); // before any loop: queued, not lost
    Tevent_loop loop;
    int startups = 0;
    // Installed after the early post, and expected to run behind that post.
    loop.set_startup_handler([&] {
        ++startups;
        journal.entries.emplace_back(nullptr, -1);
    });
    EXPECT_EQ(loop.process_pending(), 2);
    EXPECT_EQ(loop.process_pending(), 0);
    EXPECT_EQ(startups, 1);
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].first, &early);
    EXPECT_EQ(journal.entries[1].second, -1);
}

TEST(EventLoop, NestedLoopInsideAHandlerKeepsDelivering) {
    Tevent_loop loop;
    Tjournal journal;
    Tjournal_resource a(journal), b(journal), c(journal);
    Tdelay_resource timer;
    Tjournal_resource timer_owner(journal);
    timer.set_listener(&timer_owner, false);
    bool nested_result = false;
    // The nested loop runs inside a's handler, so it delivers b, then c, then the timer before the
    // outer process_pending resumes.
    a.on_delivery = [&](int) {
        // A modal dialog: run a nested loop until the timer has expired.
        post_notification(&c, 3);
        timer.start(1);
        nested_result = loop.run_until([&] { return !timer.armed(); }, 5s);
    };
    post_notification(&a, 1);
    post_notification(&b, 2);
    loop.process_pending();
    EXPECT_TRUE(nested_result);
    ASSERT_EQ(journal.entries.size(), 4u);
    EXPECT_EQ(journal.entries[0].first, &a);
    EXPECT_EQ(journal.entries[1].first, &b); // queued before c, delivered by the nested loop
    EXPECT_EQ(journal.entries[2].first, &c);
    EXPECT_EQ(journal.entries[3].first, &timer);
}

TEST(EventLoop, RunEndsOnQuitFromAnotherThread) {
    Tevent_loop loop;
    Tjournal journal;
    Tjournal_resource r(journal);
    std::thread worker([&] {
        post_notification(&r, 1);
        post_notification(&r, 2);
    });
    r.on_delivery = [&](int code) {
        // Quit comes from a second thread while the loop thread waits inside this handler, so run
        // must end once the handler returns.
        if (code == 2) std::thread([&] { loop.quit(); }).join();
    };
    loop.run();
    worker.join();
    EXPECT_EQ(journal.entries.size(), 2u);
}

TEST(EventLoop, RunUntilGivesUpAtTheDeadline) {
    Tevent_loop loop;
    EXPECT_FALSE(loop.run_until([] { return false; }, 20ms));
    // With a zero timeout, a true predicate still succeeds, so the predicate is checked before the
    // deadline.
    EXPECT_TRUE(loop.run_until([] { return true; }, 0ms));
}

TEST(EventLoop, WakeupDescriptorSignalsPostedWork) {
    Tevent_loop loop;
    Tjournal journal;
    Tjournal_resource r(journal);
    // Drains the descriptor so the first poll starts with no pending signal.
    loop.read_wakeup();
    pollfd p{loop.wakeup_fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    std::thread([&] { post_notification(&r, 1); }).join();
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    loop.read_wakeup();
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(loop.process_pending(), 1);
    EXPECT_FALSE(loop.next_deadline().has_value());
}

TEST(EventLoop, DestroyedResourceAndLoopLeaveNothingBehind) {
    Tjournal journal;
    Tdelay_resource timer;
    {
        Tevent_loop loop;
        {
            Tjournal_resource gone(journal);
            post_notification(&gone, 1);
        }
        // The resource was destroyed while its notification waited, so nothing is delivered.
        EXPECT_EQ(loop.process_pending(), 0); // the dead resource's notification was dropped
        Tjournal_resource stale(journal);
        post_notification(&stale, 2);
        timer.start(60000);
        EXPECT_TRUE(timer.armed());
    }
    // Destroying the loop disarms its timers, and the notification posted to stale is not carried
    // over to the next loop.
    EXPECT_FALSE(timer.armed()); // its loop is gone
    Tevent_loop next;
    EXPECT_EQ(next.process_pending(), 0);
    EXPECT_TRUE(journal.entries.empty());
}

} // namespace
