// The download manager against a scripted station: a recording dispatcher takes its BTP
// messages, the harness answers each download request with data messages (minus the bytes a
// test wants lost), and the manager's delay is expired by hand instead of waiting.
#include "link/btp_codes.h"
#include "station/download_manager.h"
#include "station_test_support.h"

#include "framework/event_loop.h"
#include "framework/number_helpers.h"
#include "link/message_catalogue.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_resource_interface.h"
#include "link/recording_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Records every notification code in arrival order. run() stops as soon as one arrives, and tests
// compare the whole vector, so a second, late notification would also fail them.
class Tresult_listener : public TeventResource {
public:
    void OnNotification(TeventResource*, int code) override { results.push_back(code); }
    std::vector<int> results;
};

// Keeps every progress text and percentage so tests can check the single start message and that
// the percentages only rise and stay at or below 100.
class Tprogress_record : public Tprogress_display {
public:
    void progress_show(std::string_view text) override { shown.emplace_back(text); }
    void progress_set(int percent) override { values.push_back(percent); }
    void progress_hide() override {}
    std::vector<std::string> shown;
    std::vector<int> values;
};

// The address and length decoded from one START request. The defaulted == lets whole request lists
// be compared in one expectation.
struct Trequest {
    std::uint32_t address, length;
    bool operator==(const Trequest&) const = default;
};

class DownloadManager : public ::testing::Test {
protected:
    // The dispatcher is given destination 1, which the first test checks on the manager's first
    // message.
    void SetUp() override {
        manager.set_listener(&listener, false);
        manager.set_option("name", "download manager");
        manager.set_dispatcher(&dispatcher, 1);
        manager.set_progress_display(&progress);
        // 64 KiB of patterned flash. The i >> 8 term shifts the i * 7 pattern on each 256-byte
        // page, so a copy that is off by a multiple of 256 bytes still fails to compare.
        flash.resize(1 << 16);
        for (std::size_t i = 0; i < flash.size(); ++i)
            flash[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }

    std::string path() const { return (scratch.path() / "download.bin").string(); }

    // Sends the data messages of one request; lost(address) drops single bytes' messages.
    void stream(std::uint32_t address, std::uint32_t length, int request_index) {
        // Walks the request in 56-byte messages and cuts the last one short. For example, {9192,
        // 1808} gives 32 full messages and one of 16 bytes.
        for (std::uint32_t at = address; at < address + length;) {
            const std::uint32_t n = std::min<std::uint32_t>(56, address + length - at);
            std::vector<std::uint8_t> payload(4);
            put_be32(payload.data(), at);
            std::uint32_t kept_from = at;
            // Split the message around lost bytes so that exactly those bytes never arrive.
            for (std::uint32_t a = at; a <= at + n; ++a) {
                const bool end = a == at + n;
                // lost gets the 1-based index of the request being answered, so a test can drop
                // bytes only from the first answer and let the refetches through.
                if (end || (lost && lost(a, request_index))) {
                    if (a > kept_from) send_data(kept_from, a - kept_from);
                    kept_from = a + 1;
                }
            }
            at += n;
        }
    }
    // The message carries a 4-byte big-endian address and then the flash bytes. The caller must
    // keep address + n within the 64 KiB flash. Each message is delivered copies times to simulate
    // duplicates.
    void send_data(std::uint32_t address, std::uint32_t n) {
        std::vector<std::uint8_t> payload(4);
        put_be32(payload.data(), address);
        payload.insert(payload.end(), flash.begin() + address, flash.begin() + address + n);
        Tmlp_message m;
        build_message(m, 0, 1, MLP_PROTOCOL_BTP, payload.data(), payload.size());
        for (int copy = 0; copy < copies; ++copy)
            dispatcher.deliver(&manager, m);
    }

    // Runs the transfer to its end: queued events, then the station's answers to new requests,
    // then the running delay expired by hand.
    void run(int max_rounds = 2000) {
        // Each round first drains queued events, then answers requests. Only when nothing new was
        // asked does it expire the armed delay by hand, so data is never outrun by a timeout. The
        // loop ends on the first result or after max_rounds.
        for (int round = 0; round < max_rounds && listener.results.empty(); ++round) {
            loop.process_pending();
            bool answered = false;
            // handled survives between run() calls, so a second run() does not answer old requests
            // again.
            for (; handled < dispatcher.sent.size(); ++handled) {
                const Tmlp_message& m = dispatcher.sent[handled];
                if (m.payload()[0] == btp::START) {
                    // A START payload has the command byte, then a big-endian address at offset 1
                    // and a big-endian length at offset 5.
                    const Trequest r{be32(m.payload() + 1), be32(m.payload() + 5)};
                    requests.push_back(r);
                    // A silent station records the request but sends nothing, leaving the manager
                    // to its timers.
                    if (!silent) stream(r.address, r.length, static_cast<int>(requests.size()));
                    answered = true;
                } else if (m.payload()[0] == btp::STOP) {
                    ++stops;
                }
            }
            if (answered) continue;
            loop.process_pending();
            if (listener.results.empty() && manager.get_delay().armed()) {
                ++expiries;
                manager.get_delay().on_timer();
            }
        }
        // Delivers a notification queued by the last step of the round.
        loop.process_pending();
    }

    Tevent_loop loop;
    Tscratch_dir scratch;
    Trecording_dispatcher dispatcher;
    Tresult_listener listener;
    Tprogress_record progress;
    Tdownload_manager manager;
    std::vector<std::uint8_t> flash;
    // When empty, no byte is dropped (see the check in stream()).
    std::function<bool(std::uint32_t address, int request)> lost;
    int copies = 1;
    bool silent = false;
    std::vector<Trequest> requests;
    int stops = 0;
    int expiries = 0;
    std::size_t handled = 0; // messages of dispatcher.sent already answered
};

// Turns file text into bytes so it can be compared with flash.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// 10000 bytes from 1000 split into blocks of 4096, 4096 and then the 1808 that remain (10000 -
// 8192).
TEST_F(DownloadManager, TransfersInBlocksOf4096AndWritesEachOnce) {
    ASSERT_EQ(dispatcher.registrations.size(), 1u);
    EXPECT_EQ(dispatcher.registrations[0].protocol, MLP_PROTOCOL_BTP);

    ASSERT_FALSE(manager.start_transfer(path().c_str(), 1000, 10000));
    EXPECT_TRUE(manager.start_transfer(path().c_str(), 0, 1)); // one at a time
    run();
    ASSERT_EQ(listener.results, std::vector<int>{SEQUENCE_SUCCESS});
    EXPECT_EQ(requests, (std::vector<Trequest>{{1000, 4096}, {5096, 4096}, {9192, 1808}}));
    EXPECT_EQ(dispatcher.sent.front().payload()[0], btp::STOP); // an earlier stream ends first
    EXPECT_EQ(dispatcher.sent.front().dst(), 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(bytes_of(read_file(path())),
              std::vector<std::uint8_t>(flash.begin() + 1000, flash.begin() + 11000));
    ASSERT_EQ(progress.shown.size(), 1u);
    EXPECT_EQ(progress.shown[0], "INFO    : Downloading 10000 bytes, please wait. Minimum "
                                 "required time is 12 sec");
    // The manager is expected to end in state 0, the same value it is assumed to start from.
    EXPECT_EQ(progress.values.back(), 100);
    EXPECT_EQ(manager.get_state(), 0);
}

// Only the first answer loses bytes 100..149 and 300..309. Each hole is then asked for exactly,
// and the holes are asked for in address order.
TEST_F(DownloadManager, RefetchesEachHoleInTurn) {
    lost = [](std::uint32_t a, int request) {
        return request == 1 && ((a >= 100 && a < 150) || (a >= 300 && a < 310));
    };
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 4096));
    run();
    ASSERT_EQ(listener.results, std::vector<int>{SEQUENCE_SUCCESS});
    EXPECT_EQ(requests, (std::vector<Trequest>{{0, 4096}, {100, 50}, {300, 10}}));
    EXPECT_EQ(bytes_of(read_file(path())),
              std::vector<std::uint8_t>(flash.begin(), flash.begin() + 4096));
}

TEST_F(DownloadManager, SeventeenthHoleEndsWithAnErrorKeepingEarlierBlocks) {
    lost = [](std::uint32_t a, int) { return a == 4500; };
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 6000));
    run();
    ASSERT_EQ(listener.results, std::vector<int>{SEQUENCE_ERROR});
    ASSERT_EQ(requests.size(), 1u + 1u + 16u); // block 1, block 2, 16 hole requests
    for (std::size_t i = 2; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], (Trequest{4500, 1}));
    EXPECT_EQ(manager.get_refetch_count(), 17u);
    EXPECT_EQ(bytes_of(read_file(path())),
              std::vector<std::uint8_t>(flash.begin(), flash.begin() + 4096));
}

// 120 bytes from 64 in the slow protocol become 52 + 52 + 16.
TEST_F(DownloadManager, SlowModeRequestsAtMost52BytesAndDataEndsTheWait) {
    manager.protocol = Tdownload_protocol::slow_btp;
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 64, 120));
    run();
    ASSERT_EQ(listener.results, std::vector<int>{SEQUENCE_SUCCESS});
    EXPECT_EQ(requests, (std::vector<Trequest>{{64, 52}, {116, 52}, {168, 16}}));
    EXPECT_EQ(expiries, 1); // only the 200 ms wait after the first stop
    EXPECT_EQ(bytes_of(read_file(path())),
              std::vector<std::uint8_t>(flash.begin() + 64, flash.begin() + 184));
}

// A zero-length range still creates the file but sends no STOP or START.
TEST_F(DownloadManager, SizeZeroCreatesAnEmptyFileAndSendsNothing) {
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 0));
    run();
    ASSERT_EQ(listener.results, std::vector<int>{SEQUENCE_SUCCESS});
    EXPECT_TRUE(dispatcher.sent.empty());
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_EQ(std::filesystem::file_size(path()), 0u);
}

// Every data message arrives three times, and unrelated data plus a 2-byte message come before any
// request. The received count must still be exactly 5000.
TEST_F(DownloadManager, DuplicatesAndForeignDataNeverPushProgressPast100) {
    copies = 3;
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 5000));
    // Data for other addresses, and a message too short to carry an address, arrive first.
    loop.process_pending();
    send_data(20000, 56);
    Tmlp_message runt;
    const std::uint8_t two[2] = {0, 0};
    build_message(runt, 0, 1, MLP_PROTOCOL_BTP, two, 2);
    dispatcher.deliver(&manager, runt);
    run();
    ASSERT_EQ(listener.results, std::vector<int>{SEQUENCE_SUCCESS});
    EXPECT_EQ(manager.get_received(), 5000u);
    EXPECT_LE(*std::max_element(progress.values.begin(), progress.values.end()), 100);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_EQ(bytes_of(read_file(path())),
              std::vector<std::uint8_t>(flash.begin(), flash.begin() + 5000));
}

// run(40) bounds the rounds because a silent station would never end the transfer.
TEST_F(DownloadManager, SilentStationIsAwaitedUpToTheWaitLimitThenAskedAgain) {
    silent = true;
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 4096));
    run(40);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], (Trequest{0, 4096}));
    EXPECT_EQ(requests[1], (Trequest{0, 4096})); // the whole block is the first hole
    // 200 ms stop wait, then 4096 / 300 + 2 = 15 periods before the hole check.
    EXPECT_GE(expiries, 16);
    // Re-enabling the station after the stop makes sure the cancellation wins over any late
    // answer.
    manager.request_stop(&listener);
    silent = false;
    run();
    EXPECT_EQ(listener.results, std::vector<int>{SEQUENCE_CANCELLED});
}

TEST_F(DownloadManager, StopSendsStopWaitsAndCancels) {
    silent = true;
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 9000));
    // Three rounds are enough to send the first request and arm the first wait without expiring
    // it.
    run(3); // in the first wait period
    ASSERT_EQ(requests.size(), 1u);
    manager.request_stop(&listener);
    run();
    EXPECT_EQ(listener.results, std::vector<int>{SEQUENCE_CANCELLED});
    // The stop before the first block and the one that ends the transfer.
    const auto is_stop = [](const Tmlp_message& m) { return m.payload()[0] == btp::STOP; };
    EXPECT_EQ(std::count_if(dispatcher.sent.begin(), dispatcher.sent.end(), is_stop), 2);
    EXPECT_TRUE(is_stop(dispatcher.sent.back()));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(manager.get_delay().armed());
}

// The first stop leaves the manager waiting after its STOP with no result yet. A second stop in
// that wait must end the transfer without further waiting.
TEST_F(DownloadManager, SecondStopDuringTheStopWaitEndsAtOnce) {
    silent = true;
    ASSERT_FALSE(manager.start_transfer(path().c_str(), 0, 9000));
    run(3);
    manager.request_stop(&listener);
    loop.process_pending();
    EXPECT_TRUE(listener.results.empty());
    manager.request_stop(&listener);
    loop.process_pending();
    EXPECT_EQ(listener.results, std::vector<int>{SEQUENCE_CANCELLED});
}

// The parent directory does not exist, so creating the file fails before any STOP or START is
// sent.
TEST_F(DownloadManager, UnwritableFileIsAnErrorBeforeAnythingIsSent) {
    Tcaptured_log log;
    const std::string bad = (scratch.path() / "missing" / "x.bin").string();
    ASSERT_FALSE(manager.start_transfer(bad.c_str(), 0, 100));
    run();
    EXPECT_EQ(listener.results, std::vector<int>{SEQUENCE_ERROR});
    EXPECT_TRUE(dispatcher.sent.empty());
    EXPECT_TRUE(
        log.mentions("ERROR : download manager : unable to create result file \"" + bad + "\""));
}

} // namespace
