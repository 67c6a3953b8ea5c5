// Time values (unsigned 32-bit seconds since 1970-01-01 UTC), calendar fields, zones (signed
// seconds east of UTC) and the fixed formats of logs, status files and windows. The PC zone and
// local time come from the C library and honour TZ.
#pragma once

#include "framework/my_string.h"

#include <cstdint>
#include <string>

struct time_fields {
    std::int32_t year = 1970;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t weekday = 4; // 0 = Sunday
};

enum class time_mode { utc, pc_standard, pc_local };

bool is_leap_year(std::int32_t year);
// 0 for month 0 or above 12.
std::int32_t days_in_month(std::int32_t year, std::int32_t month);
std::uint32_t utc_seconds_from_fields(const time_fields& fields);
std::uint32_t now_utc_seconds();
// "%10u.%03d": current UTC time value and milliseconds.
void format_now_stamp(Tmy_string& out);
// The PC's standard-time offset (without daylight saving).
std::int32_t pc_zone_offset();
// The fields read as a wall-clock time in zone.
std::uint32_t seconds_from_fields(const time_fields& fields, std::int32_t zone);
time_fields fields_from_seconds(std::uint32_t t, time_mode mode);

extern const char* const weekday_abbreviations[7];
extern const char* const month_abbreviations[12];

// The format functions replace the content of out.
// "%04d-%02d-%02d" in PC standard time (pc_standard) or PC local time.
void format_date(Tmy_string& out, std::uint32_t t, bool pc_standard);
// "Mon 2016-Jun-20 14:05:09".
void format_day_time(Tmy_string& out, std::uint32_t t, bool pc_standard);
// "2016-06-20T16:05:09+02:00" or, long form, "Mon 2016-06-20 16:05:09 GMT+02:00".
void format_time_with_zone(Tmy_string& out, std::uint32_t t, std::int32_t zone, bool long_form);
// "2016-06-20T14:05:09Z"; "-" for 0 or a time before 1970.
std::string utc_time_text(std::int64_t t);
// "%05dd %02dh %02dm %02ds".
void format_duration(Tmy_string& out, std::uint32_t seconds);
