/*
 * Checks store_variable, which takes a variable number and value along with the PC time and a zone
 * offset. It stores the value in the module view and returns a log line, a status file line and a
 * hex status code. Time variables also get a value_text in that zone, and TIME sets the view's
 * clock offset. Variables without a view item give empty results, and the system info, mode and
 * NVFLAGS lines also have builders of their own.
 */
#include "station/variable_store.h"

#include "station/module_codes.h"

#include <gtest/gtest.h>

using namespace module_codes;

TEST(Variable_store, every_variable_gives_its_lines_code_and_view_item) {
    struct Tcase {
        std::uint8_t variable;
        std::uint32_t value;
        const char* log_line;
        const char* file_line;
        const char* code;
    };
    // value_text in zone +01:00 for the time variables.
    const Tcase cases[] = {
        {station_variables::TIME, 1466431509, "VAR_TIME         = 1466431509",
         "\t<VARIABLE name=\"TIME\" value=\"1466431509\" value_text=\"Mon 2016-06-20 15:05:09 "
         "GMT+01:00\"/>\n",
         "805767F815"},
        {station_variables::ACQ_INTERVAL0, 600, "VAR_ACQ_INTERVAL0 = 600",
         "\t<VARIABLE name=\"ACQ_INTERVAL0\" value=\"600\"/>\n", ""},
        {station_variables::ACQ_NEXT, 0x10, "VAR_ACQ_NEXT     = 16",
         "\t<VARIABLE name=\"ACQ_NEXT\" value=\"16\" value_text=\"Thu 1970-01-01 01:00:16 "
         "GMT+01:00\"/>\n",
         "9C00000010"},
        {station_variables::ACQ_ENABLE, 1, "VAR_ACQ_ENABLE   = 1",
         "\t<VARIABLE name=\"ACQ_ENABLE\" value=\"1\"/>\n", ""},
        {station_variables::ACQ_INTERVAL1, 60, "VAR_ACQ_INTERVAL1 = 60",
         "\t<VARIABLE name=\"ACQ_INTERVAL1\" value=\"60\"/>\n", ""},
        {station_variables::MMS_PT, 0xABCDEF, "VAR_MMS_PT       = 11259375",
         "\t<VARIABLE name=\"MMS_PT\" value=\"11259375\"/>\n", "8C00ABCDEF"},
        {station_variables::GSM_INTERVAL, 3600, "VAR_GSM_INTERVAL = 3600",
         "\t<VARIABLE name=\"GSM_INTERVAL\" value=\"3600\"/>\n", ""},
        {station_variables::GSM_DURATION, 300, "VAR_GSM_DURATION = 300",
         "\t<VARIABLE name=\"GSM_DURATION\" value=\"300\"/>\n", ""},
        {station_variables::GSM_ENABLE, 0, "VAR_GSM_ENABLE   = 0",
         "\t<VARIABLE name=\"GSM_ENABLE\" value=\"0\"/>\n", ""},
        {station_variables::ACQ_LAST_BLOCK, 9, "VAR_ACQ_LAST_BLOCK = 9",
         "\t<VARIABLE name=\"ACQ_LAST_BLOCK\" value=\"9\"/>\n", ""},
        {station_variables::STATION_ID, 1000, "VAR_STATION_ID       = 1000",
         "\t<VARIABLE name=\"STATION_ID\" value=\"1000\"/>\n", "82000003E8"},
        {station_variables::NEXT_DOWNLOAD_ADDRESS, 4294967295u,
         "VAR_NEXT_DOWNLOAD_ADDRESS = 4294967295",
         "\t<VARIABLE name=\"NEXT_DOWNLOAD_ADDRESS\" value=\"4294967295\"/>\n", "8EFFFFFFFF"},
    };
    for (const auto& c : cases) {
        Tmodule_view view;
        // Value and PC time are equal here, and 3600 is the zone offset. So TIME 1466431509, which
        // is 14:05:09 UTC, shows as 15:05:09, and ACQ_NEXT 16 shows as 01:00:16 on the first day
        // of 1970.
        const auto r = store_variable(view, c.variable, c.value, c.value, 3600);
        SCOPED_TRACE(c.log_line);
        EXPECT_TRUE(r.in_view);
        EXPECT_EQ(r.log_line, c.log_line);
        EXPECT_EQ(r.file_line, c.file_line);
        // A code is a two-digit tag followed by the value in eight hex digits. MMS_PT 0xABCDEF
        // gives "8C00ABCDEF" and 4294967295 gives "8EFFFFFFFF"; the cases with no code expect an
        // empty string.
        EXPECT_EQ(r.status_code, c.code);
    }
}

TEST(Variable_store, time_sets_the_clock_offset_and_its_status_code) {
    Tmodule_view view;
    // The offset is the station value minus the PC time: 0x5767F815 - (0x5767F815 - 1000) = 1000.
    // The second store gives 100 - 160 = -60 and replaces the earlier offset.
    const auto r = store_variable(view, station_variables::TIME, 0x5767F815, 0x5767F815 - 1000, 0);
    EXPECT_EQ(view.clock_offset, 1000);
    EXPECT_TRUE(view.time.known);
    EXPECT_EQ(r.status_code, "805767F815");
    store_variable(view, station_variables::TIME, 100, 160, 0);
    EXPECT_EQ(view.clock_offset, -60);
}

TEST(Variable_store, the_gsm_times_fill_their_items) {
    Tmodule_view view;
    // GSM_NEXT and GSM_NEXT_OFF each get a code of their own, even with zero PC time and zone
    // offset.
    const auto next = store_variable(view, station_variables::GSM_NEXT, 7, 0, 0);
    const auto off = store_variable(view, station_variables::GSM_NEXT_OFF, 8, 0, 0);
    EXPECT_EQ(next.status_code, "8D00000007");
    EXPECT_EQ(off.status_code, "8F00000008");
    EXPECT_EQ(off.log_line, "VAR_GSM_NEXT_OFF = 8");
    EXPECT_EQ(view.gsm_next.value, 7u);
    EXPECT_TRUE(view.gsm_next_off.known);
}

TEST(Variable_store, enables_keep_the_low_byte) {
    Tmodule_view view;
    // Only the low byte counts: 0x101 keeps 1 and 0x200 becomes 0.
    store_variable(view, station_variables::ACQ_ENABLE, 0x101, 0, 0);
    EXPECT_EQ(view.acq_enable.value, 1);
    store_variable(view, station_variables::GSM_ENABLE, 0x200, 0, 0);
    EXPECT_EQ(view.gsm_enable.value, 0);
}

TEST(Variable_store, system_info_is_decoded_in_its_line) {
    Tmodule_view view;
    const auto r = store_variable(view, station_variables::SYSTEM_INFO, 0x21430005, 0, 0);
    // The log line shows the raw value as x and eight hex digits, while the file line spells out
    // the numbers, counters and flags packed into it. The value is kept in the view but gives no
    // status code.
    EXPECT_EQ(r.log_line, "VAR_SYSTEM_INFO       = x21430005");
    EXPECT_EQ(r.file_line,
              "\t<VARIABLE name=\"SYSTEM_INFO\" value=\"x21430005\" acq_number=\"2\"   "
              "acq_counter=\"1\"  gsm_number=\"4\"   gsm_counter=\"3\"  acq_enabled=\"on\" "
              "mode=\"fast\"/>\n");
    // A zero value decodes to zero counts, acquisitions off and slow mode.
    EXPECT_EQ(system_info_line(0),
              "\t<VARIABLE name=\"SYSTEM_INFO\" value=\"x00000000\" acq_number=\"0\"   "
              "acq_counter=\"0\"  gsm_number=\"0\"   gsm_counter=\"0\"  acq_enabled=\"off\" "
              "mode=\"slow\"/>\n");
    EXPECT_TRUE(view.system_info.known);
    EXPECT_TRUE(r.status_code.empty());
}

TEST(Variable_store, other_variables_only_keep_the_value_elsewhere) {
    Tmodule_view view;
    // PULSE_COUNTER0 has no view item, so nothing is stored and every string comes back empty.
    const auto r = store_variable(view, station_variables::PULSE_COUNTER0, 5, 0, 0);
    EXPECT_FALSE(r.in_view);
    EXPECT_TRUE(r.log_line.empty());
    EXPECT_TRUE(r.file_line.empty());
    EXPECT_TRUE(r.status_code.empty());
}

TEST(Variable_store, mode_and_nvflags_lines) {
    // The mode line turns the flag into 1 or 0, and the NVFLAGS line prints its byte in decimal.
    EXPECT_EQ(acq_mode_line(true), "\t<VARIABLE name=\"ACQ_MODE_FAST\" value=\"1\"/>\n");
    EXPECT_EQ(acq_mode_line(false), "\t<VARIABLE name=\"ACQ_MODE_FAST\" value=\"0\"/>\n");
    EXPECT_EQ(nvflags_line(200), "\t<VARIABLE name=\"NVFLAGS\" value=\"200\"/>\n");
}
