/*
 * Tests calendar rules, conversion between 32-bit unsigned seconds since 1970 and time_fields, and
 * formatting, with zones set through TZ. pc_zone_offset reads the process's standard offset, and
 * pc_standard mode shifts by it alone, while the local forms also apply summer time. Shifts that
 * would leave the 32-bit range give time value 0.
 */
#include "framework/time_helpers.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and restores it.
class Tzone_scope {
public:
    // tzset after setenv makes the C library read the new TZ before the test runs.
    explicit Tzone_scope(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~Tzone_scope() {
        if (saved) {
            ::setenv("TZ", saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was unset, so the destructor unsets it instead of setting an empty value.
    std::optional<std::string> saved;
};

time_fields fields(int y, int mo, int d, int h, int mi, int s) {
    time_fields f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    return f;
}

TEST(TimeHelpers, CalendarRules) {
    EXPECT_TRUE(is_leap_year(2016));
    EXPECT_TRUE(is_leap_year(2000));
    // 1900 is divisible by 100 but not by 400, so it is not a leap year; a month outside 1..12 has
    // 0 days.
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_EQ(days_in_month(2016, 2), 29);
    EXPECT_EQ(days_in_month(2015, 2), 28);
    EXPECT_EQ(days_in_month(2015, 4), 30);
    EXPECT_EQ(days_in_month(2015, 12), 31);
    EXPECT_EQ(days_in_month(2015, 0), 0);
    EXPECT_EQ(days_in_month(2015, 13), 0);
}

TEST(TimeHelpers, SecondsFromFields) {
    EXPECT_EQ(utc_seconds_from_fields(fields(2016, 3, 1, 0, 0, 0)), 1456790400u);
    // One day before 2016-03-01 plus 12 hours: 1456790400 - 86400 + 43200 = 1456747200.
    EXPECT_EQ(utc_seconds_from_fields(fields(2016, 2, 29, 12, 0, 0)), 1456747200u);
    EXPECT_EQ(utc_seconds_from_fields(fields(1970, 1, 1, 0, 0, 0)), 0u);
    // The zone offset is subtracted: local 16:05:09 at +7200 is 14:05:09 UTC, which the utc fields
    // read back.
    EXPECT_EQ(seconds_from_fields(fields(2016, 6, 20, 16, 5, 9), 7200), 1466431509u);
    const time_fields back = fields_from_seconds(1466431509u, time_mode::utc);
    EXPECT_EQ(back.year, 2016);
    EXPECT_EQ(back.month, 6);
    EXPECT_EQ(back.day, 20);
    EXPECT_EQ(back.hour, 14);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 9);
    // Weekday 1 matches the Mon in the long form of the same second below.
    EXPECT_EQ(back.weekday, 1);
}

TEST(TimeHelpers, FormatTimeWithZoneTable) {
    struct Case {
        std::uint32_t t;
        std::int32_t zone;
        bool long_form;
        const char* expected;
    };
    const Case cases[] = {
        {1466431509u, 7200, false, "2016-06-20T16:05:09+02:00"},
        {1466431509u, -16200, false, "2016-06-20T09:35:09-04:30"},
        {1466431509u, 0, false, "2016-06-20T14:05:09+00:00"},
        {1466431509u, 7200, true, "Mon 2016-06-20 16:05:09 GMT+02:00"},
        // Before the epoch in a zone west of UTC: 1969-12-31 with its own time of day.
        {3600u, -18000, false, "1969-12-31T20:00:00-05:00"},
        {3600u, -18000, true, "Wed 1969-12-31 20:00:00 GMT-05:00"},
        {18000u, -18000, false, "1970-01-01T00:00:00-05:00"},
    };
    Tmy_string out;
    for (const auto& c : cases) {
        format_time_with_zone(out, c.t, c.zone, c.long_form);
        EXPECT_STREQ(out.c_str(), c.expected);
    }
}

TEST(TimeHelpers, DurationAndStamp) {
    Tmy_string out;
    // 90061 = 86400 + 3600 + 60 + 1, that is 1d 1h 1m 1s, with days padded to five digits.
    format_duration(out, 90061);
    EXPECT_STREQ(out.c_str(), "00001d 01h 01m 01s");
    format_duration(out, 0);
    EXPECT_STREQ(out.c_str(), "00000d 00h 00m 00s");
    format_now_stamp(out);
    // Only the shape of the stamp is checked, since its value depends on the clock.
    EXPECT_EQ(out.length(), 14);
    EXPECT_EQ(out.c_str()[10], '.');
}

TEST(TimeHelpers, PcZoneHonoursTz) {
    const Tzone_scope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The TZ rule gives a standard offset of one hour east, so 3600.
    EXPECT_EQ(pc_zone_offset(), 3600);
    Tmy_string out;
    // 2016-06-20 14:05:09 UTC: standard time 15:05, local (summer) time 16:05.
    format_day_time(out, 1466431509u, true);
    EXPECT_STREQ(out.c_str(), "Mon 2016-Jun-20 15:05:09");
    format_day_time(out, 1466431509u, false);
    EXPECT_STREQ(out.c_str(), "Mon 2016-Jun-20 16:05:09");
    // In standard time 23:00 UTC is already midnight of the next day.
    format_date(out, 1466463600u, true); // 2016-06-20 23:00 UTC
    EXPECT_STREQ(out.c_str(), "2016-06-21");
    // Adding 3600 to the largest 32-bit value leaves the range, so the time becomes 0 and the year
    // is 1970.
    const time_fields wrapped = fields_from_seconds(0xFFFFFFFFu, time_mode::pc_standard);
    EXPECT_EQ(wrapped.year, 1970); // a shift beyond the 32-bit range gives 0
}

TEST(TimeHelpers, WestZoneStandardTime) {
    const Tzone_scope zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(pc_zone_offset(), -18000);
    // 3600 - 18000 is below 0, so the time becomes 0 instead of wrapping.
    const time_fields early = fields_from_seconds(3600u, time_mode::pc_standard);
    EXPECT_EQ(early.year, 1970); // would wrap below 0: time value 0
    EXPECT_EQ(early.hour, 0);
    Tmy_string out;
    // 14:05 UTC less five hours is 09:05 on the same day.
    format_date(out, 1466431509u, true);
    EXPECT_STREQ(out.c_str(), "2016-06-20");
}

} // namespace
