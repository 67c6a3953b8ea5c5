/*
 * Drives TeventResource's option and listener rules and Tsequence's step machine through
 * Tprobe_sequence. Each notification runs begin_event, then the step switch repeatedly while
 * advance() reports a step change, then the base OnNotification. on_event records a transition
 * when source and code match, the last match winning, and entered marks the pass that first runs a
 * new step. Tests set the state directly and feed notifications by hand or through a Tevent_loop.
 * They then check steps, entry counts, listener results, release calls and log lines.
 */
#include "framework/event_loop.h"
#include "framework/event_resource.h"
#include "support/event_recorder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A step machine written the way every sequence of the system is written.
class Tprobe_sequence : public Tsequence {
public:
    // An arbitrary code the probe posts to itself to leave step 0.
    static constexpr int GO = 20;
    TeventResource* other = nullptr;
    int entries_of_2 = 0;
    int entries_of_3 = 0;
    bool peek_matched = false;

    void start() { post_notification(this, GO); }
    // Sets the step directly with no entry pass; the tests that start in step 2 keep entries_of_2
    // at 0.
    void set_state(int s) { state = s; }

    void OnNotification(TeventResource* source, int code) override {
        trace_notification(source, code);
        begin_event(source, code);
        do {
            switch (state) {
            case 0:
                on_event(this, GO, 1);
                on_event(this, GO, 2); // the last match decides
                break;
            case 2:
                if (entered) ++entries_of_2;
                on_event(this, GO, 1); // would match in the entry pass if tests were live
                on_event(other, 5, 3);
                // A target of -1 reports the match without leaving the step or running an entry.
                if (on_event(other, 6, -1)) peek_matched = true;
                // The stop event that request_stop leads to is what moves a running probe into the
                // cancelled step.
                on_event(this, SEQUENCE_EVENT_STOP, STEP_CANCELLED);
                break;
            case 3:
                if (entered) {
                    ++entries_of_3;
                    // Posted during the entry pass, so the next transition waits for this 9 to
                    // come back through the queue.
                    post_notification(this, 9);
                }
                on_event(this, 9, STEP_SUCCESS);
                break;
            case STEP_SUCCESS:
                if (entered) terminate(SEQUENCE_SUCCESS);
                break;
            case STEP_CANCELLED:
                if (entered) terminate(SEQUENCE_CANCELLED);
                break;
            case STEP_ERROR:
                if (entered) terminate(SEQUENCE_ERROR);
                break;
            default:
                break;
            }
        } while (advance());
        Tsequence::OnNotification(source, code);
    }

protected:
    // Counts calls; each termination makes one, as the four terminations in the trace test show.
    void release_operation() override { ++released; }

public:
    int released = 0;
};

TEST(EventResource, NameOptionIsCaseInsensitiveAndOthersAreEmpty) {
    TeventResource r;
    EXPECT_STREQ(r.get_option("name"), "");
    r.set_option("name", "module delay");
    EXPECT_STREQ(r.get_option("NAME"), "module delay");
    r.set_option("Name", nullptr); // no value: ignored
    EXPECT_STREQ(r.get_option("name"), "module delay");
    r.set_option("colour", "red");
    EXPECT_STREQ(r.get_option("colour"), "");
    EXPECT_STREQ(r.get_option(nullptr), "");
    EXPECT_STREQ(r.event_name(3), "");
}

TEST(EventResource, ListenerIsKeptUnlessForced) {
    TeventResource r;
    Tevent_recorder a, b;
    // Re-setting the current listener succeeds, a different one is refused unless forced, and null
    // is refused even when forced.
    EXPECT_FALSE(r.set_listener(nullptr, true));
    EXPECT_TRUE(r.set_listener(&a, false));
    EXPECT_TRUE(r.set_listener(&a, false)); // already the listener
    EXPECT_FALSE(r.set_listener(&b, false));
    EXPECT_EQ(r.get_listener(), &a);
    EXPECT_TRUE(r.set_listener(&b, true));
    EXPECT_EQ(r.get_listener(), &b);
    r.remove_listener(&a); // not the listener: nothing
    EXPECT_EQ(r.get_listener(), &b);
    r.remove_listener(&b);
    EXPECT_EQ(r.get_listener(), nullptr);
}

TEST(Sequence, EventNamesOfTheResultCodes) {
    Tsequence s;
    EXPECT_STREQ(s.event_name(0), "SEQUENCE_SUCCESS");
    EXPECT_STREQ(s.event_name(1), "SEQUENCE_CANCELLED");
    EXPECT_STREQ(s.event_name(2), "SEQUENCE_ERROR");
    EXPECT_STREQ(s.event_name(255), "SEQUENCE_EVENT_STOP");
    EXPECT_STREQ(s.event_name(10), "");
}

TEST(Sequence, LastMatchingTransitionWinsAndEntryRunsOnceWithTestsDisabled) {
    Tevent_loop loop;
    Tprobe_sequence seq;
    seq.start();
    EXPECT_EQ(loop.process_pending(), 1);
    // (self, GO) matched 0->1 and 0->2: the last one decides. In the entry pass of step 2 the
    // same event would match 2->1, but tests are disabled there.
    EXPECT_EQ(seq.get_state(), 2);
    EXPECT_EQ(seq.entries_of_2, 1);
}

TEST(Sequence, UnnamedSourceLeavesStepAndRunsNoEntry) {
    Tevent_loop loop;
    Tevent_recorder stranger;
    Tprobe_sequence seq;
    seq.other = &stranger;
    seq.set_state(2);
    seq.OnNotification(&stranger, 4); // no test names (stranger, 4)
    // Neither notification is named by a test in step 2, so the step and its entry count stay
    // unchanged.
    seq.OnNotification(nullptr, 5);
    EXPECT_EQ(seq.get_state(), 2);
    EXPECT_EQ(seq.entries_of_2, 0);
}

TEST(Sequence, PeekMatchKeepsTheStep) {
    Tprobe_sequence seq;
    Tevent_recorder other;
    seq.other = &other;
    seq.set_state(2);
    seq.OnNotification(&other, 6);
    EXPECT_TRUE(seq.peek_matched);
    EXPECT_EQ(seq.get_state(), 2);
    EXPECT_EQ(seq.entries_of_2, 0);
}

TEST(Sequence, EntryActionPostsAndTheNextStepComesAfterWhatIsQueued) {
    Tevent_loop loop;
    Tevent_recorder owner, bystander;
    Tprobe_sequence seq;
    seq.set_listener(&owner, false);
    seq.other = &bystander;
    seq.set_state(2);
    // Runs synchronously: the step is 3 and its entry has run before the call returns.
    seq.OnNotification(&bystander, 5); // 2 -> 3, entry posts (self, 9)
    EXPECT_EQ(seq.get_state(), 3);
    EXPECT_EQ(seq.entries_of_3, 1);
    post_notification(&bystander, 77); // queued behind the 9
    // Delivers only the queued 9, leaving 77 waiting.
    EXPECT_TRUE(loop.process_one());
    EXPECT_EQ(seq.get_state(), 0); // 3 -> 1000 -> terminate
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0], Tdelivery(&seq, SEQUENCE_SUCCESS));
    EXPECT_EQ(seq.released, 1);
}

TEST(Sequence, RequestStopOnlyFromTheListener) {
    Tevent_loop loop;
    Tevent_recorder owner, intruder;
    Tprobe_sequence seq;
    seq.set_listener(&owner, false);
    seq.set_state(2);
    // While a listener is set, requests from another resource or from null are ignored.
    seq.request_stop(&intruder);
    EXPECT_EQ(loop.process_pending(), 0);
    seq.request_stop(nullptr);
    EXPECT_EQ(loop.process_pending(), 0);
    seq.request_stop(&owner);
    EXPECT_EQ(loop.process_pending(), 1);
    EXPECT_EQ(seq.get_state(), 0);
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].second, SEQUENCE_CANCELLED);

    Tprobe_sequence orphan; // no listener: a null requester matches
    orphan.set_state(2);
    orphan.request_stop(nullptr);
    EXPECT_EQ(loop.process_pending(), 1);
    EXPECT_EQ(orphan.get_state(), 0);
}

TEST(Sequence, TraceAndTerminationLinesFollowTheVerboseBits) {
    Ttest_log_capture log;
    Tevent_recorder owner;
    owner.set_option("name", "owner");
    Tprobe_sequence seq;
    seq.set_option("name", "probe");
    seq.set_listener(&owner, false);
    seq.set_state(7); // a step without tests: nothing moves
    seq.verbose = 1;
    // With bit 1 set, each incoming notification is traced. A code unknown to the source's
    // event_name prints empty, as owner's 3 does.
    seq.OnNotification(&seq, SEQUENCE_EVENT_STOP);
    seq.OnNotification(&owner, 3);
    seq.verbose = 0;
    seq.OnNotification(&seq, 0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"probe : OnNotification(probe, SEQUENCE_EVENT_STOP) @ 7",
                                        "probe : OnNotification(owner, ) @ 7"}));
    log.clear();
    seq.verbose = 2;
    // With verbose 2 each termination is logged, the error one with an ERROR prefix. At verbose 0
    // nothing is logged, yet every call still notifies the listener and releases.
    seq.terminate(SEQUENCE_SUCCESS);
    seq.terminate(SEQUENCE_CANCELLED);
    seq.terminate(SEQUENCE_ERROR);
    seq.verbose = 0;
    seq.terminate(SEQUENCE_ERROR);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"probe : terminated SEQUENCE_SUCCESS",
                                                     "probe : terminated SEQUENCE_CANCELLED",
                                                     "ERROR : probe : terminated SEQUENCE_ERROR"}));
    EXPECT_EQ(owner.events.size(), 4u);
    EXPECT_EQ(seq.released, 4);
}

} // namespace
