// The status values of lumenoctl's JSON report, for a view with every kind of item.
#include "commands.h"
#include "framework/json_text.h"
#include "station/module_view.h"
#include "support/status_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// status_values_json writes members, "values" and "clock_offset_s", into an object that is already
// open, so the object is opened and closed around it here.
std::string values_of(const Tmodule_view& view) {
    Tjson_writer json;
    json.begin_object();
    status_values_json(view, json);
    json.end_object();
    return json.text();
}

// A default view lists only TIME, with a null value and text, and a clock offset of 0.
TEST(Status_json, only_the_clock_until_more_is_asked_for) {
    Tmodule_view view;
    EXPECT_EQ(values_of(view), "{\"values\":[{\"name\":\"TIME\",\"unit\":\"s since 1970 "
                               "(UTC)\",\"value\":null,\"text\":null}],\"clock_offset_s\":0}");
}

TEST(Status_json, every_requested_item_with_its_unit_value_and_text_in_order) {
    // Starting from every item known, three are then marked unknown. They stay in their places in
    // the list, with a null value and text, while acq_mode_fast.set(0) gives ACQ_MODE the value 0
    // and the text "SLOW".
    Tmodule_view view = every_status_item_known();
    // Shown unchanged as clock_offset_s.
    view.clock_offset = -12;
    view.acq_next.known = view.acq_interval1.known = view.station_id.known = false;
    view.acq_mode_fast.set(0);
    const std::string expected =
        "{\"values\":["
        "{\"name\":\"TIME\",\"unit\":\"s since 1970 (UTC)\",\"value\":1466431509,"
        "\"text\":\"Mon 2016-Jun-20 14:05:09\"},"
        "{\"name\":\"ACQ_ENABLE\",\"unit\":\"\",\"value\":0,\"text\":\"disabled\"},"
        "{\"name\":\"ACQ_NEXT\",\"unit\":\"s since 1970 (UTC)\",\"value\":null,\"text\":null},"
        "{\"name\":\"ACQ_INTERVAL0\",\"unit\":\"s\",\"value\":600,\"text\":\"600\"},"
        "{\"name\":\"ACQ_INTERVAL1\",\"unit\":\"s\",\"value\":null,\"text\":null},"
        "{\"name\":\"ACQ_MODE\",\"unit\":\"\",\"value\":0,\"text\":\"SLOW\"},"
        "{\"name\":\"GSM_ENABLE\",\"unit\":\"\",\"value\":7,\"text\":\"ENABLED\"},"
        "{\"name\":\"GSM_NEXT\",\"unit\":\"s since 1970 (UTC)\",\"value\":1466438400,"
        "\"text\":\"Mon 2016-Jun-20 16:00:00\"},"
        "{\"name\":\"GSM_NEXT_OFF\",\"unit\":\"s since 1970 (UTC)\",\"value\":1466438700,"
        "\"text\":\"Mon 2016-Jun-20 16:05:00\"},"
        "{\"name\":\"GSM_INTERVAL\",\"unit\":\"s\",\"value\":3600,\"text\":\"3600\"},"
        "{\"name\":\"GSM_DURATION\",\"unit\":\"s\",\"value\":59,\"text\":\"59\"},"
        "{\"name\":\"MMS_PT\",\"unit\":\"byte address\",\"value\":524288,\"text\":\"524288\"},"
        "{\"name\":\"ACQ_LAST_BLOCK\",\"unit\":\"byte address\",\"value\":4294967295,"
        "\"text\":\"4294967295\"},"
        "{\"name\":\"NEXT_DOWNLOAD_ADDRESS\",\"unit\":\"byte address\",\"value\":4294967295,"
        "\"text\":\"4294967295\"},"
        "{\"name\":\"STATION_ID\",\"unit\":\"\",\"value\":null,\"text\":null},"
        "{\"name\":\"SYSTEM_INFO\",\"unit\":\"\",\"value\":1403060224,\"text\":\"x53A10000\"}"
        "],\"clock_offset_s\":-12}";
    // The items appear in a fixed order, from TIME to SYSTEM_INFO.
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
