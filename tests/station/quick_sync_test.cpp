/*
 * Checks quick_sync_repair, which takes the station's time, next acquisition and next modem times
 * together with the PC time and returns them repaired. The clock is reset to the PC time only when
 * it is more than ten seconds behind, and schedules already in the past are moved forward.
 */
#include "station/quick_sync.h"
#include "station_test_support.h"

#include <gtest/gtest.h>

TEST(Quick_sync, station_clock_is_reset_only_beyond_ten_seconds) {
    const std::uint32_t now = AT_10_17;
    const std::uint32_t future = now + 100000;
    EXPECT_EQ(quick_sync_repair({now - 11, future, future}, now, 1).time, now);
    EXPECT_EQ(quick_sync_repair({now - 10, future, future}, now, 1).time, now - 10);
    // Being ahead, even by 500 s, leaves the station time unchanged.
    EXPECT_EQ(quick_sync_repair({now + 500, future, future}, now, 1).time, now + 500);
}

TEST(Quick_sync, past_schedules_move_to_the_next_hours) {
    const auto v = quick_sync_repair({AT_10_17, AT_10_17 - 60, AT_10_17 - 1}, AT_10_17, 1000);
    EXPECT_EQ(v.time, AT_10_17);
    EXPECT_EQ(v.acq_next, AT_12_00);
    EXPECT_EQ(v.gsm_next, AT_12_00 + 450 + 300);
}

TEST(Quick_sync, future_schedules_stay) {
    const auto v = quick_sync_repair({AT_10_17, AT_10_17 + 5, AT_10_17 + 6}, AT_10_17, 1000);
    EXPECT_EQ(v.acq_next, AT_10_17 + 5);
    EXPECT_EQ(v.gsm_next, AT_10_17 + 6);
}

TEST(Quick_sync, a_modem_time_in_the_past_follows_a_kept_acquisition_time) {
    const auto v = quick_sync_repair({AT_10_17, AT_10_17 + 5, 0}, AT_10_17, 551);
    EXPECT_EQ(v.gsm_next, AT_10_17 + 5 + 1 + 300);
}
