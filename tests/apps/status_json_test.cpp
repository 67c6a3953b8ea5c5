// The status values of lumenoctl's JSON report, for a view with every kind of item.
#include "commands.h"
#include "framework/json_text.h"
#include "station/module_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string values_of(const Tmodule_view& view) {
    Tjson_writer json;
    json.begin_object();
    status_values_json(view, json);
    json.end_object();
    return json.text();
}

TEST(Status_json, only_the_clock_until_more_is_asked_for) {
    Tmodule_view view;
    EXPECT_EQ(values_of(view), "{\"values\":[{\"name\":\"TIME\",\"unit\":\"s since 1970 "
                               "(UTC)\",\"value\":null,\"text\":null}],\"clock_offset_s\":0}");
}

TEST(Status_json, every_requested_item_with_its_unit_value_and_text_in_order) {
    setenv("TZ", "UTC0", 1);
    tzset();
    Tmodule_view view;
    view.set_requested(true);
    view.time.set(1466431509);
    view.clock_offset = -12;
    view.acq_enable.set(1);
    view.acq_interval0.set(600);
    view.acq_mode_fast.set(0);
    view.gsm_enable.set(0);
    view.gsm_next.set(1466438400);
    view.mms_pt.set(4096);
    view.nvflags.set(3);
    view.next_download_address.set(4294967295u);
    view.system_info.set(0x21430005);
    const std::string expected =
        "{\"values\":["
        "{\"name\":\"TIME\",\"unit\":\"s since 1970 (UTC)\",\"value\":1466431509,"
        "\"text\":\"Mon 2016-Jun-20 14:05:09\"},"
        "{\"name\":\"ACQ_ENABLE\",\"unit\":\"\",\"value\":1,\"text\":\"ENABLED\"},"
        "{\"name\":\"ACQ_NEXT\",\"unit\":\"s since 1970 (UTC)\",\"value\":null,\"text\":null},"
        "{\"name\":\"ACQ_INTERVAL0\",\"unit\":\"s\",\"value\":600,\"text\":\"600\"},"
        "{\"name\":\"ACQ_INTERVAL1\",\"unit\":\"s\",\"value\":null,\"text\":null},"
        "{\"name\":\"ACQ_MODE\",\"unit\":\"\",\"value\":0,\"text\":\"SLOW\"},"
        "{\"name\":\"GSM_ENABLE\",\"unit\":\"\",\"value\":0,\"text\":\"disabled\"},"
        "{\"name\":\"GSM_NEXT\",\"unit\":\"s since 1970 (UTC)\",\"value\":1466438400,"
        "\"text\":\"Mon 2016-Jun-20 16:00:00\"},"
        "{\"name\":\"GSM_NEXT_OFF\",\"unit\":\"s since 1970 (UTC)\",\"value\":null,\"text\":null},"
        "{\"name\":\"GSM_INTERVAL\",\"unit\":\"s\",\"value\":null,\"text\":null},"
        "{\"name\":\"GSM_DURATION\",\"unit\":\"s\",\"value\":null,\"text\":null},"
        "{\"name\":\"MMS_PT\",\"unit\":\"byte address\",\"value\":4096,\"text\":\"4096\"},"
        "{\"name\":\"ACQ_LAST_BLOCK\",\"unit\":\"byte address\",\"value\":null,\"text\":null},"
        "{\"name\":\"NEXT_DOWNLOAD_ADDRESS\",\"unit\":\"byte address\",\"value\":4294967295,"
        "\"text\":\"4294967295\"},"
        "{\"name\":\"STATION_ID\",\"unit\":\"\",\"value\":null,\"text\":null},"
        "{\"name\":\"SYSTEM_INFO\",\"unit\":\"\",\"value\":558039045,\"text\":\"x21430005\"}"
        "],\"clock_offset_s\":-12}";
    EXPECT_EQ(values_of(view), expected);

    // An item not asked for is left out; the clock never is.
    view.set_requested(false);
    view.acq_mode_fast.requested = true;
    EXPECT_EQ(values_of(view),
              "{\"values\":[{\"name\":\"TIME\",\"unit\":\"s since 1970 (UTC)\",\"value\":"
              "1466431509,\"text\":\"Mon 2016-Jun-20 14:05:09\"},{\"name\":\"ACQ_MODE\",\"unit\":"
              "\"\",\"value\":0,\"text\":\"SLOW\"}],\"clock_offset_s\":-12}");
}

} // namespace
