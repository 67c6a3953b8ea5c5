/*
 * Drives each module command against an in-process loopback station whose state the tests set and
 * read directly, and whose requests the fixture records for `gtp_requests` to return. `run` starts
 * a command and yields its sequence result, after which the station's variables, the recorded
 * request frames, the module's view and a counting display are compared with what the command must
 * have done. `refuse_gtp` and the station's `to_station` hook make chosen requests fail or act
 * mid-exchange, to check error, cancel and restore paths.
 */
#include "link/gtp_codes.h"
#include "module_fixture.h"

#include "link/station_guards.h"
#include "simulator/station_state.h"
#include "station/module_codes.h"

using namespace module_codes;
namespace sv = station_variables;

namespace {

// Stands in for the module's display and records what the module shows and hides, for the tests to
// count.
class Tcounting_display : public Tmodule_display {
public:
    // Each pending text shown is kept in order.
    void pending_show(std::string_view text) override { shown.emplace_back(text); }
    void pending_hide() override { ++hidden; }
    void progress_hide() override { ++progress_hidden; }
    std::vector<std::string> shown;
    int hidden = 0;
    int progress_hidden = 0;
};
} // namespace

TEST_F(Module_loopback, set_variable_writes_absolute_and_relative_values) {
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::ACQ_COUNTER, 7, 0); }),
        SEQUENCE_SUCCESS);
    // With third argument 0 the value is written as given.
    EXPECT_EQ(station_variable(sv::ACQ_COUNTER), 7u);
    const std::uint32_t off = station_variable(sv::GSM_NEXT_OFF);
    // "GSM off now !": two seconds from the station's own clock.
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::GSM_NEXT_OFF, 2, 1); }),
        SEQUENCE_SUCCESS);
    // With third argument 1 the written value is the previous one plus 2.
    EXPECT_EQ(station_variable(sv::GSM_NEXT_OFF), off + 2);
}

TEST_F(Module_loopback, a_refused_write_ends_in_error) {
    // MMS_PT is the station's own pointer: it refuses the write.
    EXPECT_EQ(run([](auto& m) { return m.start_set_variable(station_variables::MMS_PT, 7, 0); }),
              SEQUENCE_ERROR);
    EXPECT_EQ(module.get_state(), 0);
}

TEST_F(Module_loopback, gsm_off_plus_15_min_adds_900_to_the_value_read) {
    // A value close to the 32-bit maximum checks that adding wraps.
    station.state().set_variable(sv::GSM_NEXT_OFF, 0xFFFFFF00u, false);
    ASSERT_EQ(
        run([](auto& m) { return m.start_add_to_variable(station_variables::GSM_NEXT_OFF, 900); }),
        SEQUENCE_SUCCESS);
    // 0xFFFFFF00 + 900 = 4294967940, which wraps to 644.
    EXPECT_EQ(station_variable(sv::GSM_NEXT_OFF), 0xFFFFFF00u + 900u); // 32-bit wrap
    // The add makes a single write request, of the sum as an absolute value.
    const auto sets = gtp_requests(0x53);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].frame[7], 0); // written absolute
}

TEST_F(Module_loopback, quick_sync_at_10_17_repairs_a_late_clock_and_past_schedules) {
    station.fixed_time = AT_10_17;
    // Station clock 11 s late, acquisition an hour past, GSM_NEXT at 5, far in the past.
    station.state().set_variable(sv::TIME, AT_10_17 - 11, false);
    station.state().set_variable(sv::ACQ_NEXT, AT_10_17 - 3600, false);
    station.state().set_variable(sv::GSM_NEXT, 5, false);
    module.set_clock([] { return AT_10_17; });
    module.set_option("station_id", "1000");
    ASSERT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(station_variable(sv::TIME), AT_10_17);
    EXPECT_EQ(station_variable(sv::ACQ_NEXT), AT_12_00);
    EXPECT_EQ(station_variable(sv::GSM_NEXT), AT_12_00 + 450 + 300);
    // Written in the order GSM_NEXT, ACQ_NEXT, TIME.
    const auto sets = gtp_requests(0x53);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].frame[6], station_variables::GSM_NEXT);
    EXPECT_EQ(sets[1].frame[6], station_variables::ACQ_NEXT);
    EXPECT_EQ(sets[2].frame[6], station_variables::TIME);
    // The view shows what was written; the offset stays what the station's clock was when read.
    EXPECT_EQ(module.view.time.value, AT_10_17);
    EXPECT_EQ(module.view.acq_next.value, AT_12_00);
    EXPECT_EQ(module.view.gsm_next.value, AT_12_00 + 450 + 300);
    // The offset stays -11, taken from the TIME read before the write.
    EXPECT_EQ(module.view.clock_offset, -11);
}

TEST_F(Module_loopback, quick_sync_leaves_a_clock_ten_seconds_behind_and_future_schedules) {
    station.fixed_time = AT_10_17;
    // 10 s behind and both schedules ahead: each value written back unchanged, where the earlier
    // case of 11 s is reset.
    station.state().set_variable(sv::TIME, AT_10_17 - 10, false);
    station.state().set_variable(sv::ACQ_NEXT, AT_10_17 + 60, false);
    station.state().set_variable(sv::GSM_NEXT, AT_10_17 + 70, false);
    module.set_clock([] { return AT_10_17; });
    ASSERT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(station_variable(sv::TIME), AT_10_17 - 10);
    EXPECT_EQ(station_variable(sv::ACQ_NEXT), AT_10_17 + 60);
    EXPECT_EQ(station_variable(sv::GSM_NEXT), AT_10_17 + 70);
    EXPECT_EQ(gtp_requests(0x53).size(), 3u); // written even when unchanged
}

TEST_F(Module_loopback, quick_sync_failing_while_writing_is_cancelled) {
    // Refusing the write request whose frame byte 6 is 2 makes the sync end as cancelled, not as
    // an error.
    refuse_gtp([](const Tmlp_message& r) { return r.frame[4] == 0x53 && r.frame[6] == 2; });
    EXPECT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_CANCELLED);
}

TEST_F(Module_loopback, quick_sync_failing_while_reading_is_an_error_and_writes_nothing) {
    // A refused read of GSM_NEXT fails the sync before any write is sent.
    refuse_gtp([](const Tmlp_message& r) {
        return r.frame[4] == gtp::VARGET && r.frame[6] == sv::GSM_NEXT;
    });
    EXPECT_EQ(run([](auto& m) { return m.start_quick_sync(); }), SEQUENCE_ERROR);
    EXPECT_TRUE(gtp_requests(gtp::VARSET).empty());
}

TEST_F(Module_loopback, outputs_pause_acquisitions_set_the_outputs_and_restore) {
    Tcounting_display display;
    module.set_display(&display);
    station.state().set_variable(sv::ACQ_ENABLE, 1, false);
    ASSERT_EQ(run([](auto& m) { return m.start_set_outputs(5, 0x0F, 0x03); }), SEQUENCE_SUCCESS);
    // The three arguments reach the station in the same order.
    EXPECT_EQ(station.state().outputs, (std::array<std::uint8_t, 3>{5, 0x0F, 0x03}));
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u);
    const auto sets = gtp_requests(0x53);
    ASSERT_EQ(sets.size(), 2u); // ACQ_ENABLE := 0, then back to 1
    // Byte 11 of each write frame holds the value: 0 to pause, then 1 to restore.
    EXPECT_EQ(sets[0].frame[11], 0);
    EXPECT_EQ(sets[1].frame[11], 1);
    // One wait message shown and one hide.
    EXPECT_EQ(display.shown, std::vector<std::string>{"Please wait a few seconds..."});
    EXPECT_EQ(display.hidden, 1);
}

TEST_F(Module_loopback, outputs_without_pausing_keep_acquisitions_running) {
    // With this option off, acquisitions are not paused before the outputs are set.
    module.set_option("disable_acq_during_download", "false");
    station.state().set_variable(sv::ACQ_ENABLE, 0, false);
    ASSERT_EQ(run([](auto& m) { return m.start_set_outputs(5, 1, 2); }), SEQUENCE_SUCCESS);
    const auto sets = gtp_requests(0x53);
    // The saved value 0 is still written back once, and no pause write comes before it.
    ASSERT_EQ(sets.size(), 1u); // only the restore of the saved value
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 0u);
}

TEST_F(Module_loopback, outputs_stopped_in_flight_hide_the_wait_and_restore_acquisitions) {
    Tcounting_display display;
    module.set_display(&display);
    module.verbose = Tmodule_resource::VERBOSE_VALUES;
    station.state().set_variable(sv::ACQ_ENABLE, 1, false);
    // The stop is asked for just as the output request reaches the station; returning true still
    // passes the request on.
    station.to_station = [this](Tmlp_message& m) {
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == gtp::OUTPUT_SET)
            module.request_stop(&h.recorder);
        return true;
    };
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_set_outputs(5, 0x0F, 0x03); }), SEQUENCE_CANCELLED);
    // The logged call shows the outputs in decimal: 0x0F is 15, 0x03 is 3.
    EXPECT_TRUE(log.contains("mscp_gtp_sendOutSet(5,15,3)"));
    EXPECT_EQ(display.hidden, 1);
    // Even when cancelled, acquisitions are restored and no longer marked paused.
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u);
    EXPECT_FALSE(module.acquisitions_paused());
}

TEST_F(Module_loopback, a_control_answer_hides_the_callers_wait_and_a_refusal_leaves_it) {
    struct Tcase {
        const char* what;
        std::uint8_t guard_low;
        int result;
        int hidden;
    };
    const std::uint8_t low = station_guards::CONTROL_CLEAR_FLASH & 0xFF;
    for (const Tcase c :
         {Tcase{"answered", low, SEQUENCE_SUCCESS, 1},
          Tcase{"refused", static_cast<std::uint8_t>(low ^ 1), SEQUENCE_ERROR, 0}}) {
        Tcounting_display display;
        module.set_display(&display);
        module.verbose = Tmodule_resource::VERBOSE_INFO;
        const std::uint8_t guard[2] = {station_guards::CONTROL_CLEAR_FLASH >> 8, c.guard_low};
        Tcaptured_log log;
        ASSERT_EQ(run([&](auto& m) { return m.start_control(gtp::CONTROL_CLEAR_FLASH, guard, 2); }),
                  c.result)
            << c.what;
        EXPECT_EQ(display.hidden, c.hidden) << c.what;
        // "DONE" is logged only when the control was answered.
        EXPECT_EQ(log.contains("INFO    : ........ DONE"), c.hidden == 1) << c.what;
        // The display is a loop-local; detaching it keeps the module from holding a pointer to it
        // after the iteration.
        module.set_display(nullptr);
    }
}

TEST_F(Module_loopback, control_codes_reach_the_station_with_their_guard) {
    // 100 bytes of flash, so clearing it has something to empty.
    station.state().flash.assign(100, 1);
    std::uint8_t guard[2] = {station_guards::CONTROL_CLEAR_FLASH >> 8,
                             station_guards::CONTROL_CLEAR_FLASH & 0xFF};
    ASSERT_EQ(run([&](auto& m) { return m.start_control(gtp::CONTROL_CLEAR_FLASH, guard, 2); }),
              SEQUENCE_SUCCESS);
    EXPECT_EQ(station.state().flash_clears, 1u);
    EXPECT_TRUE(station.state().flash.empty());
    ASSERT_EQ(run([](auto& m) { return m.start_control(gtp::CONTROL_FAST_MODE, nullptr, 0); }),
              SEQUENCE_SUCCESS);
    EXPECT_TRUE(station.state().fast_mode);
    // A wrong guard is refused by the station.
    guard[1] ^= 1;
    EXPECT_EQ(run([&](auto& m) { return m.start_control(gtp::CONTROL_CLEAR_FLASH, guard, 2); }),
              SEQUENCE_ERROR);
    // The refused clear does not add to the count of clears.
    EXPECT_EQ(station.state().flash_clears, 1u);
}
