/*
 * Checks the module view's flags and the summary it logs. A fresh view knows and requests nothing,
 * and set_requested and clear_known each switch one flag on every item. print_summary writes a
 * line for each requested item and prints "?" for any value not known.
 */
#include "station/module_view.h"

#include "station_test_support.h"
#include "support/status_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

TEST(Module_view, starts_unknown_and_unrequested_and_flags_switch_together) {
    Tmodule_view view;
    EXPECT_FALSE(view.time.known);
    EXPECT_FALSE(view.system_info.requested);
    EXPECT_EQ(view.clock_offset, 0);

    // set_requested also covers acq_last_block, an item the status command requests but does not
    // read.
    view.set_requested(true);
    EXPECT_TRUE(view.acq_enable.requested);
    EXPECT_TRUE(view.nvflags.requested);
    EXPECT_TRUE(view.acq_last_block.requested);

    view.mms_pt.set(77);
    view.acq_mode_fast.set(1);
    EXPECT_TRUE(view.mms_pt.known);
    view.clear_known();
    EXPECT_FALSE(view.mms_pt.known);
    EXPECT_FALSE(view.acq_mode_fast.known);
    EXPECT_EQ(view.mms_pt.value, 77u); // values stay, only the flags go
    EXPECT_TRUE(view.mms_pt.requested);
}

TEST(Module_view, summary_prints_known_values_and_question_marks) {
    // The time line is printed in local time, so TZ is set to UTC to fix the expected date.
    setenv("TZ", "UTC0", 1);
    tzset();
    Tmodule_view view;
    view.set_requested(true);
    view.time.set(1466431509); // Mon 2016-Jun-20 14:05:09 UTC
    // Enable flags print as ENABLED or disabled, and acq_mode_fast as FAST or SLOW. Items left
    // unset still get a line, showing "?", because every item is requested.
    view.acq_enable.set(1);
    view.acq_mode_fast.set(0);
    view.gsm_enable.set(0);
    view.mms_pt.set(4096);
    view.system_info.set(0x21430005);
    view.nvflags.set(3);

    Tcaptured_log log;
    view.print_summary();
    const std::vector<std::string> expected = {
        "------------------------------------------------",
        "------  TIME            Mon 2016-Jun-20 14:05:09, 1466431509",
        "------  ACQ             ENABLED",
        "------  ACQ_NEXT       ?",
        "------  ACQ_INTERVAL0   ?",
        "------  ACQ_INTERVAL1   ?",
        "------  ACQ_MODE        SLOW",
        "------  GSM             disabled",
        "------  GSM_NEXT        ?",
        "------  GSM_NEXT_OFF    ?",
        "------  GSM_INTERVAL    ?",
        "------  GSM_DURATION    ?",
        "------  MMS_PT          4096",
        "------  LAST_BLOCK      ?",
        "------  NEXT_DOWNLOAD_ADDRESS      ?",
        "------  STATION_ID      ?",
        "------  SYSTEM_INFO     x21430005",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST(Module_view, summary_without_requests_prints_only_the_clock) {
    // Nothing is requested, so only the rule and the TIME line appear, and an unknown time prints
    // as a mask of X's rather than "?".
    Tmodule_view view;
    Tcaptured_log log;
    view.print_summary();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "------  TIME            XXXX-XX-XX XX:XX:XX");
}

// Every line with its value known: the layout stored summaries were compared against, numbers
// printed as signed where they always were.
TEST(Module_view, summary_of_every_known_value) {
    // Here ACQ is disabled and GSM enabled with FAST mode, the opposite of the test above, so both
    // words of each flag are covered.
    const Tmodule_view view = every_status_item_known();
    Tcaptured_log log;
    view.print_summary();
    const std::vector<std::string> expected = {
        "------------------------------------------------",
        "------  TIME            Mon 2016-Jun-20 14:05:09, 1466431509",
        "------  ACQ             disabled",
        "------  ACQ_NEXT        Mon 2016-Jun-20 14:06:09, 1466431569",
        "------  ACQ_INTERVAL0   600",
        "------  ACQ_INTERVAL1   90061",
        "------  ACQ_MODE        FAST",
        "------  GSM             ENABLED",
        "------  GSM_NEXT        Mon 2016-Jun-20 16:00:00, 1466438400",
        "------  GSM_NEXT_OFF    Mon 2016-Jun-20 16:05:00, 1466438700",
        "------  GSM_INTERVAL    3600",
        "------  GSM_DURATION    59",
        "------  MMS_PT          524288",
        "------  LAST_BLOCK      -1",
        "------  NEXT_DOWNLOAD_ADDRESS      4294967295",
        "------  STATION_ID      1000",
        "------  SYSTEM_INFO     x53A10000",
    };
    EXPECT_EQ(log.lines(), expected);
}
