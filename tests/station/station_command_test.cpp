// Command objects run by the module resource: their answers in order, the pause of the
// station's acquisitions around them whatever their end, and failures and refusals.
#include "module_fixture.h"

#include "simulator/station_state.h"
#include "station/clock_read_command.h"
#include "station/station_command.h"

#include <memory>
#include <vector>

namespace sv = station_variables;

namespace {

// Reads each variable of a list in turn, then writes a value; records what it was told.
class Tscripted_command final : public Tstation_command {
public:
    // reads lists the variables to read, one per answer. written is the variable set to 5 once the
    // list is used up, and pause is what pauses_acquisitions reports.
    Tscripted_command(std::vector<std::uint8_t> reads, std::uint8_t written, bool pause)
        : to_read(std::move(reads)), write_to(written), pause(pause) {}

    bool pauses_acquisitions() const override { return pause; }
    // The first request goes out from start and each later one from on_answer, so only one request
    // is outstanding at a time.
    void start(Tstation_requests& station) override { next(station); }
    // Every answer is recorded. An acknowledged answer can only follow the final write, so it ends
    // the command; any other answer moves on to the next read or to the write.
    Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) override {
        answers.push_back(answer);
        if (answer.kind == Tstation_answer::Tkind::acknowledged) return Tnext::done;
        return next(station);
    }
    // The module calls these. The tests expect on_failure only for a refused command and cleanup
    // exactly once in every case.
    void on_failure() override { ++failures; }
    void cleanup() override { ++cleanups; }

    std::vector<Tstation_answer> answers;
    int failures = 0;
    int cleanups = 0;

private:
    // read_index steps past each read until the list is used up, then the write goes out. For
    // example, two reads give three answers in total.
    Tnext next(Tstation_requests& station) {
        if (read_index < to_read.size())
            station.read_variable(to_read[read_index++]);
        else
            station.write_variable(write_to, 5);
        return Tnext::wait;
    }

    std::vector<std::uint8_t> to_read;
    std::size_t read_index = 0;
    std::uint8_t write_to;
    bool pause;
};

} // namespace

// Two reads and one write give three answers in order: each read carries its variable and the
// station's value, and the write comes back acknowledged with GSM_NEXT_OFF now 5.
TEST_F(Module_loopback, a_command_object_gets_each_answer_with_its_variable) {
    station.state().set_variable(sv::GSM_INTERVAL, 3600, false);
    station.state().set_variable(sv::ACQ_INTERVAL0, 900, false);
    station.state().set_variable(sv::ACQ_ENABLE, 1, false);
    auto command = std::make_shared<Tscripted_command>(
        std::vector<std::uint8_t>{sv::GSM_INTERVAL, sv::ACQ_INTERVAL0}, sv::GSM_NEXT_OFF, false);
    ASSERT_EQ(run([&](auto& m) { return m.start(command); }), SEQUENCE_SUCCESS);
    ASSERT_EQ(command->answers.size(), 3u);
    EXPECT_EQ(command->answers[0].variable, sv::GSM_INTERVAL);
    EXPECT_EQ(command->answers[0].value, 3600u);
    EXPECT_EQ(command->answers[1].variable, sv::ACQ_INTERVAL0);
    EXPECT_EQ(command->answers[1].value, 900u);
    EXPECT_EQ(command->answers[2].kind, Tstation_answer::Tkind::acknowledged);
    EXPECT_EQ(station_variable(sv::GSM_NEXT_OFF), 5u);
    EXPECT_EQ(command->cleanups, 1);
    // Not paused: the only write is the command's own.
    EXPECT_EQ(gtp_requests(0x53).size(), 1u);
    EXPECT_EQ(module.get_state(), 0);
}

TEST_F(Module_loopback, a_pausing_command_object_has_acquisitions_put_back_whatever_its_end) {
    struct Tcase {
        const char* what;
        bool refuse_the_write;
        int result;
    };
    // The refusing case runs second, because refuse_gtp is installed only inside it. Each pass
    // first clears sent and sets ACQ_ENABLE back to 1.
    for (const Tcase c :
         {Tcase{"success", false, SEQUENCE_SUCCESS}, Tcase{"refused", true, SEQUENCE_ERROR}}) {
        station.sent.clear();
        station.state().set_variable(sv::ACQ_ENABLE, 1, false);
        if (c.refuse_the_write)
            refuse_gtp([](const Tmlp_message& r) {
                return r.frame[4] == 0x53 && r.frame[6] == sv::GSM_NEXT_OFF;
            });
        // An empty read list makes the command write at once, so the only GTP writes are the
        // module's pause, this write and the resume.
        auto command = std::make_shared<Tscripted_command>(std::vector<std::uint8_t>{},
                                                           sv::GSM_NEXT_OFF, true);
        ASSERT_EQ(run([&](auto& m) { return m.start(command); }), c.result) << c.what;
        const auto sets = gtp_requests(0x53);
        ASSERT_EQ(sets.size(), 3u) << c.what; // ACQ_ENABLE := 0, the write, ACQ_ENABLE := 1
        // frame[6] holds the variable written and frame[11] the value checked. ACQ_ENABLE goes to
        // 0 before the command's write and back to 1 after it, even when that write is refused.
        EXPECT_EQ(sets[0].frame[6], sv::ACQ_ENABLE) << c.what;
        EXPECT_EQ(sets[0].frame[11], 0) << c.what;
        EXPECT_EQ(sets[1].frame[6], sv::GSM_NEXT_OFF) << c.what;
        EXPECT_EQ(sets[2].frame[6], sv::ACQ_ENABLE) << c.what;
        EXPECT_EQ(sets[2].frame[11], 1) << c.what;
        EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u) << c.what;
        EXPECT_FALSE(module.acquisitions_paused()) << c.what;
        EXPECT_EQ(command->failures, c.refuse_the_write ? 1 : 0) << c.what;
        EXPECT_EQ(command->cleanups, 1) << c.what;
    }
}

TEST_F(Module_loopback, a_second_command_is_refused_while_one_runs) {
    auto first = std::make_shared<Tclock_read>();
    auto second = std::make_shared<Tclock_read>();
    // start returns false when a command is taken and true when it is refused. While first runs,
    // both second and a null command are refused, so second is never read.
    EXPECT_FALSE(module.start(first));
    EXPECT_TRUE(module.start(second));
    EXPECT_TRUE(module.start(nullptr));
    // The lambda starts nothing, so run only drives first to its end.
    ASSERT_EQ(run([](auto&) { return false; }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(first->read);
    EXPECT_FALSE(second->read);
}

TEST_F(Module_loopback, the_clock_read_gives_the_drift_against_the_pc_clock) {
    station.fixed_time = AT_10_17;
    station.state().set_variable(sv::TIME, AT_10_17 - 75, false);
    module.set_clock([] { return AT_10_17; });
    auto clock = std::make_shared<Tclock_read>();
    ASSERT_EQ(run([&](auto& m) { return m.start(clock); }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(clock->read);
    EXPECT_EQ(clock->station_time, AT_10_17 - 75);
    EXPECT_EQ(clock->pc_time, AT_10_17);
    // Drift is station time minus PC time: (AT_10_17 - 75) - AT_10_17 = -75 s.
    EXPECT_EQ(clock->drift(), -75);
}
