// The update engine against a channel that hands each request to the simulated station's REDP
// handler and answers it later, as the link would: the write grouping, the CRC compare, the
// start timings, and every way an update must stop without sending what it should not.
#include "firmware/firmware_update.h"
#include "firmware/redp_channel.h"
#include "framework/event_loop.h"
#include "framework/number_helpers.h"
#include "simulator/station_commands.h"

#include "firmware/firmware_text.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A request as the channel received it: its REDP type byte and its payload.
struct Trequest {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};

// Requests are recorded rather than sent, and at most one is in flight. answer() plays the link by
// handing that request to the simulated station and calling the engine's matching answer method.
class Tloop_channel final : public Tredp_channel {
public:
    bool redp_request_91(std::uint8_t byte) override { return take({0x91, {byte}}); }
    // The payload is the value in four big-endian bytes, then the byte. For example, value
    // 0x4C554D31 with byte 240 gives 4C 55 4D 31 F0.
    bool redp_request_90(std::uint8_t byte, std::uint32_t value) override {
        Trequest r{0x90, std::vector<std::uint8_t>(5)};
        put_be32(r.data.data(), value);
        r.data[4] = byte;
        return take(r);
    }
    // The payload is the address in four big-endian bytes, then the data. writes() therefore
    // subtracts 4 to get the byte count.
    bool redp_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t n) override {
        Trequest r{0x6C, std::vector<std::uint8_t>(4)};
        put_be32(r.data.data(), address);
        r.data.insert(r.data.end(), bytes, bytes + n);
        return take(r);
    }
    bool redp_read(std::uint32_t address, std::uint8_t count) override {
        Trequest r{0x6E, std::vector<std::uint8_t>(5)};
        put_be32(r.data.data(), address);
        r.data[4] = count;
        return take(r);
    }
    // Aborts are counted so a test can see that the engine dropped its request, and the request in
    // flight is forgotten.
    void redp_abort() override {
        ++aborts;
        in_flight.reset();
    }
    // The answers come straight from answer(): no handler, no socket to reset, no refusal.
    void set_firmware_handler(Tfirmware_update_handler*) override {}
    bool redp_busy() const override { return false; }
    void reset_redp_socket() override {}
    std::uint8_t redp_answer_status() const override { return 0; }

    // True means refused, the result the engine sees when another command holds the channel.
    // Otherwise the request is recorded and becomes the one in flight.
    bool take(const Trequest& r) {
        if (refuse) return true;
        sent.push_back(r);
        in_flight = r;
        return false;
    }

    // Answers the request in flight through the station's handler; false when none.
    bool answer(Tfirmware_update& engine) {
        // The request in flight is cleared before the engine is called back, so a request the
        // engine makes from inside the callback becomes the new one in flight instead of being
        // erased.
        if (!in_flight) return false;
        const Trequest r = *in_flight;
        in_flight.reset();
        const Tccp_reply reply = handle_redp_request(station, r.type, r.data.data(), r.data.size());
        switch (r.type) {
        case 0x91:
            engine.on_redp_91_answer();
            break;
        case 0x90:
            engine.on_redp_90_answer();
            break;
        case 0x6C:
            engine.on_write_answer();
            break;
        default: {
            auto data = reply.data;
            // crc_answer_bytes resizes the station's read answer, so a test can hand the engine an
            // answer of a different length.
            if (crc_answer_bytes) data.resize(*crc_answer_bytes);
            engine.on_read_answer(data.data(), data.size());
        }
        }
        return true;
    }

    // Each write's address and byte count, in the order sent.
    std::vector<std::pair<std::uint32_t, std::size_t>> writes() const {
        std::vector<std::pair<std::uint32_t, std::size_t>> w;
        for (const auto& r : sent)
            if (r.type == 0x6C) w.emplace_back(be32(r.data.data()), r.data.size() - 4);
        return w;
    }

    Tstation_state station;
    std::vector<Trequest> sent;
    std::optional<Trequest> in_flight;
    bool refuse = false;
    unsigned aborts = 0;
    std::optional<std::size_t> crc_answer_bytes;
};

class Trecorded_view final : public Tfirmware_update_view {
public:
    // An empty line clears the memo, so memo holds only the lines since the last clear.
    void memo_line(std::string_view text) override {
        if (text.empty())
            memo.clear();
        else
            memo.emplace_back(text);
    }
    void show_progress(const Tfirmware_progress& p) override { last = p; }
    // ends counts every reported end, so a test can check that a refused start was still reported.
    void finished(Tfirmware_outcome o, std::string_view) override {
        ++ends;
        outcome = o;
    }
    std::vector<std::string> memo;
    Tfirmware_progress last;
    unsigned ends = 0;
    Tfirmware_outcome outcome = Tfirmware_outcome::idle;
};

struct FirmwareUpdate : ::testing::Test {
    Tevent_loop loop;
    Ttest_log_capture log;
    Tloop_channel channel;
    Trecorded_view view;
    Tfirmware_update engine{channel};
    Ttemp_folder folder{"firmware"};
    fs::path file = folder / "firmware.xml";

    FirmwareUpdate() {
        engine.set_view(&view);
        engine.set_timings({20, 10, 20});
    }

    void load(const std::string& text) {
        std::ofstream(file) << text;
        ASSERT_TRUE(engine.load_firmware_file(file.string())) << engine.file().error();
    }
    // Answers every request until the engine stops or a request stays unanswered.
    void answer_all() {
        // The loop stops when the engine ends or when no request is in flight, for example while
        // the engine waits on a timer.
        while (engine.running() && channel.answer(engine)) {
        }
    }
};

TEST_F(FirmwareUpdate, ConsecutiveRecordsAreGroupedUpToFortyEightBytes) {
    // In RFU, the records 0, 16 and 32 fill one 48-byte write, and 48 goes alone. In FIRMWARE, 0
    // and 32 are not consecutive; 64, 80 and 96 fill 48 bytes, so 112 starts a new write; 160 goes
    // alone. The firmware CRC runs are 0, 32, 64..112 and 160, which is why the last progress
    // count is 4.
    ASSERT_NO_FATAL_FAILURE(load(firmware_text({0, 16, 32, 48}, {0, 32, 64, 80, 96, 112, 160})));
    ASSERT_FALSE(engine.rfu_start());
    answer_all();
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::done) << engine.message();
    using W = std::vector<std::pair<std::uint32_t, std::size_t>>;
    EXPECT_EQ(channel.writes(), (W{{0, 48},
                                   {48, 16}, // update program
                                   {0, 16},
                                   {32, 16},
                                   {64, 48},
                                   {112, 16},
                                   {160, 16}}));
    EXPECT_EQ(channel.station.firmware_version, 1u);
    EXPECT_EQ(view.last.list, std::string("FIRMWARE/CRC"));
    EXPECT_EQ(view.last.count, 4u);
    EXPECT_EQ(view.memo,
              (std::vector<std::string>{"- Start", "- Send RFU Data", "- Check RFU Data",
                                        "- RFU start .... (wait 5 sec)",
                                        "- RFU started - Clearing memory", "- Send Firmware Data",
                                        "- Check Firmware Data", "--> New firmware Jump"}));
    EXPECT_TRUE(log.contains("------------------------------ <DONE> ----------------"));
}

TEST_F(FirmwareUpdate, RequestsFollowTheStepsWithTheGuardValues) {
    // With one record per section, each phase sends the start request, two guard values, one
    // write, one CRC read and a third guard value. The second phase repeats the same six requests.
    ASSERT_NO_FATAL_FAILURE(load(firmware_text({0}, {0})));
    ASSERT_FALSE(engine.rfu_start());
    answer_all();
    std::vector<std::string> steps;
    for (const auto& r : channel.sent) {
        char text[32];
        if (r.type == 0x90)
            std::snprintf(text, sizeof text, "90:%u:%08X", r.data[4], be32(r.data.data()));
        else
            std::snprintf(text, sizeof text, "%02X", r.type);
        steps.emplace_back(text);
    }
    const std::vector<std::string> phase = {"91", "90:240:4C554D31", "90:241:4C554D32", "6C",
                                            "6E", "90:242:4C554D33"};
    std::vector<std::string> both = phase;
    both.insert(both.end(), phase.begin(), phase.end());
    EXPECT_EQ(steps, both);
}

TEST_F(FirmwareUpdate, CrcMismatchStopsInEitherPhase) {
    // The file is reloaded on each pass, and the station is reset at its end.
    for (int phase : {1, 2}) {
        ASSERT_NO_FATAL_FAILURE(load(firmware_text({0, 16}, {0})));
        // The station's image is corrupted just before the CRC read of the phase.
        ASSERT_FALSE(engine.rfu_start());
        while (engine.running()) {
            const bool checking = engine.step() == (phase == 1 ? 506 : 1506);
            // Just before the CRC read of the phase is answered (step 506 or 1506), one byte of
            // another record's data is written over the station's address 0.
            if (checking) channel.station.firmware.write(0, record_bytes(16).data(), 1);
            ASSERT_TRUE(channel.answer(engine));
        }
        EXPECT_EQ(engine.outcome(), Tfirmware_outcome::failed) << phase;
        // Where, the values, and what the station now runs.
        const std::string list = phase == 1 ? "RFU/CRC" : "FIRMWARE/CRC";
        EXPECT_EQ(engine.message().rfind("ERROR : CRC wrong ! (phase " + std::to_string(phase) +
                                             ", " + list + " record 1 at 0x000000: expected 0x",
                                         0),
                  0u)
            << engine.message();
        EXPECT_NE(engine.message().find(phase == 1 ? "the station still runs its firmware: the "
                                                     "update program was not started)"
                                                   : "the station runs the update program, its "
                                                     "firmware is not valid: program it again)"),
                  std::string::npos)
            << engine.message();
        EXPECT_EQ(channel.station.firmware_version, 0u) << "never started";
        const bool verification_line =
            !view.memo.empty() && view.memo.back() == "!!! Data verification error";
        // The verification line appears only in phase 2, when the update program is already
        // running.
        EXPECT_EQ(verification_line, phase == 2);
        channel.station = Tstation_state();
    }
}

TEST_F(FirmwareUpdate, CrcComparesLowSixteenBitsAndAnOddAnswerCountsAsZero) {
    // The expected value 70000 of the file is compared as 4464.
    std::string text = firmware_text({0}, {0});
    // The file's CRC value is raised by 0x10000. Its low sixteen bits stay the same, so the update
    // must still end done.
    const auto pos = text.find("value=\"") + 7;
    const auto end = text.find('"', pos);
    const std::uint32_t crc = static_cast<std::uint32_t>(std::stoul(text.substr(pos, end - pos)));
    text.replace(pos, end - pos, std::to_string(crc + 0x10000));
    ASSERT_NO_FATAL_FAILURE(load(text));
    ASSERT_FALSE(engine.rfu_start());
    answer_all();
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::done) << engine.message();

    channel.station = Tstation_state();
    // The loaded file stays for a second run on a fresh station. This time the CRC answer is
    // resized to three bytes, which the engine must read as 0x0000, so phase 1 fails.
    channel.crc_answer_bytes = 3;
    ASSERT_FALSE(engine.rfu_start());
    answer_all();
    EXPECT_EQ(engine.message().rfind("ERROR : CRC wrong ! (phase 1, RFU/CRC record 1 at 0x000000: "
                                     "expected 0x",
                                     0),
              0u)
        << engine.message();
    EXPECT_NE(engine.message().find(", read 0x0000; "), std::string::npos) << engine.message();
}

TEST_F(FirmwareUpdate, ProgramWithoutACompleteFileSendsNothing) {
    // With no file loaded, Program ends the update as failed. Loading a file with no CRC list also
    // fails and is logged, and no request ever reaches the channel.
    EXPECT_TRUE(engine.rfu_start()); // no file loaded
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::failed);
    std::ofstream(file) << "<F><RFU><DATA/></RFU></F>";
    EXPECT_FALSE(engine.load_firmware_file(file.string()));
    EXPECT_TRUE(log.contains("ERROR : unable to read \"" + file.string() + "\" file correctly"));
    EXPECT_TRUE(engine.rfu_start());
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_EQ(view.ends, 2u);
}

TEST_F(FirmwareUpdate, ProgramPressedTwiceDoesNothingTheSecondTime) {
    ASSERT_NO_FATAL_FAILURE(load(firmware_text({0, 16}, {0})));
    ASSERT_FALSE(engine.rfu_start());
    // After two answers the update is running, with a request in flight.
    ASSERT_TRUE(channel.answer(engine));
    ASSERT_TRUE(channel.answer(engine));
    const auto sent = channel.sent.size();
    const int step = engine.step();
    // A second press while running sends nothing and leaves the step where it was. A new file is
    // refused as well, and the first update still completes.
    EXPECT_TRUE(engine.rfu_start());
    EXPECT_EQ(channel.sent.size(), sent);
    EXPECT_EQ(engine.step(), step);
    EXPECT_FALSE(engine.load_firmware_file(file.string())) << "no new file while running";
    answer_all();
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::done);
}

TEST_F(FirmwareUpdate, RefusalTimeoutAndAbortEndTheUpdateAndClearTheRequest) {
    ASSERT_NO_FATAL_FAILURE(load(firmware_text({0, 16, 48}, {0})));
    // Another command runs: the first request is refused.
    channel.refuse = true;
    EXPECT_TRUE(engine.rfu_start());
    EXPECT_EQ(engine.message(), "ERROR : RFU request refused: another command is running");
    channel.refuse = false;

    // No answer in the data step: the time-out is a failure, not a silent wait.
    ASSERT_FALSE(engine.rfu_start());
    while (engine.step() != 501)
        ASSERT_TRUE(channel.answer(engine));
    // The test calls on_timeout directly, as if no answer came at step 501, and the update ends as
    // failed.
    engine.on_timeout();
    EXPECT_FALSE(engine.running());
    EXPECT_EQ(engine.message(), "ERROR : RFU no answer from the station (step 501)");
    EXPECT_TRUE(log.contains("ERROR : RFU no answer from the station (step 501)"));

    // Abort in the middle: the request in flight is dropped, and a new update starts from 100.
    const unsigned aborts = channel.aborts;
    ASSERT_FALSE(engine.rfu_start());
    ASSERT_TRUE(channel.answer(engine));
    // Abort drops the request in flight through redp_abort. A cancelled update gives exit status
    // 3; a following full update gives 0 and starts again with request 0x91.
    engine.abort();
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::cancelled);
    EXPECT_EQ(channel.aborts, aborts + 1);
    EXPECT_FALSE(channel.in_flight);
    EXPECT_EQ(firmware_exit_status(engine.outcome()), 3);
    ASSERT_FALSE(engine.rfu_start());
    EXPECT_EQ(channel.sent.back().type, 0x91);
    answer_all();
    EXPECT_EQ(firmware_exit_status(engine.outcome()), 0);
}

TEST_F(FirmwareUpdate, UnansweredStartsGoOnByTheTimer) {
    ASSERT_NO_FATAL_FAILURE(load(firmware_text({0}, {0})));
    ASSERT_FALSE(engine.rfu_start());
    // Step 900 waits on the update program's start. The station handles that request here but no
    // answer is given, so only the timer moves the engine on to 1100, dropping the unanswered
    // request through one abort.
    while (engine.step() != 900)
        ASSERT_TRUE(channel.answer(engine));
    // The update program does not answer its start; after the wait the request is dropped
    // and, after a pause, the second phase begins.
    handle_redp_request(channel.station, channel.in_flight->type, channel.in_flight->data.data(),
                        channel.in_flight->data.size());
    const unsigned aborts = channel.aborts;
    ASSERT_TRUE(loop.run_until([&] { return engine.step() == 1100; }, 2s));
    EXPECT_EQ(channel.aborts, aborts + 1);
    EXPECT_TRUE(log.contains("-->starting RFU program"));
    // At step 1900 the new firmware's start also goes unanswered. The timer ends the update as
    // unconfirmed, which still gives exit status 0.
    while (engine.step() != 1900)
        ASSERT_TRUE(channel.answer(engine));
    // Nor does the new firmware: the update ends unconfirmed, which still counts as started.
    ASSERT_TRUE(loop.run_until([&] { return !engine.running(); }, 2s));
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::unconfirmed);
    EXPECT_TRUE(
        log.contains("------------------------------ <DONE - CHECK device> ----------------"));
    EXPECT_EQ(firmware_exit_status(engine.outcome()), 0);
}

// Stopped after the new firmware's start request: the station may run it already.
TEST_F(FirmwareUpdate, AnAbortAfterTheFinalStartSaysTheNewFirmwareMayRun) {
    ASSERT_NO_FATAL_FAILURE(load(firmware_text({0}, {0})));
    ASSERT_FALSE(engine.rfu_start());
    // Aborting at 1900 comes after the final start was sent, so the message is a NOTE that the new
    // firmware may be running, not an error.
    while (engine.step() != 1900)
        ASSERT_TRUE(channel.answer(engine));
    engine.abort();
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::cancelled);
    const std::string said = "NOTE  : RFU cancelled after the start of the new firmware was sent: "
                             "the new firmware may be running";
    EXPECT_EQ(engine.message(), said);
    EXPECT_TRUE(log.contains(said));
}

} // namespace
