/*
 * Converts between 32-bit second counts since 1970 UTC and calendar fields, and formats them in
 * fixed styles. UTC fields come from gmtime_r and PC local time from localtime_r. PC standard time
 * adds the TZ offset from pc_zone_offset before a UTC conversion. The reverse direction counts
 * days by hand in utc_seconds_from_fields, and every formatter writes into a Tmy_string through
 * printf.
 */
#include "framework/time_helpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

const char* const weekday_abbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Days before the first of each month in a common year: March gets 59 = 31 + 28. A leap year adds
// one more for months after February.
constexpr std::int32_t DAYS_BEFORE_MONTH[12] = {0,   31,  59,  90,  120, 151,
                                                181, 212, 243, 273, 304, 334};

time_fields from_tm(const std::tm& tm) {
    time_fields f;
    f.year = tm.tm_year + 1900;
    f.month = tm.tm_mon + 1;
    f.day = tm.tm_mday;
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
    f.second = tm.tm_sec;
    f.weekday = tm.tm_wday;
    return f;
}

time_fields utc_fields(std::int64_t seconds) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    // A failed conversion gives the default fields, 1970-01-01 00:00:00, a Thursday.
    if (!gmtime_r(&t, &tm)) return {};
    return from_tm(tm);
}

const char* weekday_name(std::int32_t weekday) {
    // An out-of-range index falls back to the first entry ("Sun", or "Jan" in month_name) instead
    // of reading outside the array.
    return weekday_abbreviations[weekday >= 0 && weekday < 7 ? weekday : 0];
}

const char* month_name(std::int32_t month) {
    return month_abbreviations[month >= 1 && month <= 12 ? month - 1 : 0];
}

} // namespace

bool is_leap_year(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t days_in_month(std::int32_t year, std::int32_t month) {
    switch (month) {
    case 2:
        return is_leap_year(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    default:
        // Every month outside 1..12, negative ones included, gives 0.
        return 0;
    }
}

std::uint32_t utc_seconds_from_fields(const time_fields& f) {
    std::int64_t days = 0;
    for (std::int32_t y = 1970; y < f.year; ++y)
        days += is_leap_year(y) ? 366 : 365;
    for (std::int32_t y = f.year; y < 1970; ++y)
        days -= is_leap_year(y) ? 366 : 365;
    const std::int32_t month = f.month < 1 ? 1 : (f.month > 12 ? 12 : f.month);
    // The day is not clamped. Worked example for 2016-03-01: the 46 years before it hold 11 leap
    // years, so 16801 days; add 59 for January and February and 1 for 2016's leap day, giving
    // 16861 days, or 1456790400 seconds.
    days += DAYS_BEFORE_MONTH[month - 1] + f.day - 1;
    if (is_leap_year(f.year) && month > 2) ++days;
    const std::int64_t seconds =
        days * 86400 + std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 + f.second;
    return static_cast<std::uint32_t>(seconds);
}

std::uint32_t now_utc_seconds() {
    // The fine clock: time() reads a coarse one that can still show the last second for a tick
    // after the other clocks (a peer's, the file stamps') have moved on.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

void format_now_stamp(Tmy_string& out) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // The count is split at the thousand: 1466431509123 ms prints as "1466431509.123", with the
    // seconds right-aligned in ten columns.
    out.printf("%10u.%03d", static_cast<unsigned>(ms / 1000), static_cast<int>(ms % 1000));
}

std::int32_t pc_zone_offset() {
    tzset();
    // POSIX timezone counts seconds west of UTC and excludes daylight saving; negating it gives
    // seconds east, e.g. +3600 for a zone one hour ahead.
    return static_cast<std::int32_t>(-timezone);
}

std::uint32_t seconds_from_fields(const time_fields& fields, std::int32_t zone) {
    // Unsigned arithmetic: noon read in zone +3600 becomes 11:00 UTC, while a negative zone is
    // added back through the wrap of the cast.
    return utc_seconds_from_fields(fields) - static_cast<std::uint32_t>(zone);
}

time_fields fields_from_seconds(std::uint32_t t, time_mode mode) {
    switch (mode) {
    case time_mode::utc:
        return utc_fields(t);
    case time_mode::pc_standard: {
        std::int64_t s = std::int64_t{t} + pc_zone_offset();
        // A shifted value outside the 32-bit range falls back to 0, the epoch.
        if (s < 0 || s > 0xFFFFFFFFll) s = 0;
        return utc_fields(s);
    }
    case time_mode::pc_local: {
        // localtime_r applies daylight saving, unlike the pc_standard path.
        tzset();
        std::tm tm{};
        const std::time_t value = static_cast<std::time_t>(t);
        if (!localtime_r(&value, &tm)) return {};
        return from_tm(tm);
    }
    }
    return {};
}

void format_date(Tmy_string& out, std::uint32_t t, bool pc_standard) {
    const time_fields f =
        fields_from_seconds(t, pc_standard ? time_mode::pc_standard : time_mode::pc_local);
    out.printf("%04d-%02d-%02d", f.year, f.month, f.day);
}

void format_day_time(Tmy_string& out, std::uint32_t t, bool pc_standard) {
    const time_fields f =
        fields_from_seconds(t, pc_standard ? time_mode::pc_standard : time_mode::pc_local);
    out.printf("%s %04d-%s-%02d %02d:%02d:%02d", weekday_name(f.weekday), f.year,
               month_name(f.month), f.day, f.hour, f.minute, f.second);
}

void format_time_with_zone(Tmy_string& out, std::uint32_t t, std::int32_t zone, bool long_form) {
    const std::int64_t s = std::int64_t{t} + zone;
    time_fields f;
    // Only a negative zone can push s below zero, and then s lies in -86399..-1 for any zone under
    // a day. Adding a day gives the time of day, and weekday 3 is Wednesday, the day before
    // Thursday 1970-01-01. E.g. t 0 with zone -3600 prints 1969-12-31T23:00:00-01:00.
    if (zone < 0 && std::int64_t{t} < -std::int64_t{zone}) {
        // Before the epoch in that zone: its own time of day on 1969-12-31.
        f = utc_fields(s + 86400);
        f.year = 1969;
        f.month = 12;
        f.day = 31;
        f.weekday = 3;
    } else {
        f = utc_fields(s);
    }
    // Magnitude and sign are printed separately, so zone -16200 shows as -04:30; any leftover
    // seconds of the offset are dropped.
    const std::int64_t magnitude = zone < 0 ? -std::int64_t{zone} : zone;
    const int offset_hours = static_cast<int>(magnitude / 3600);
    const int offset_minutes = static_cast<int>((magnitude / 60) % 60);
    const int sign = zone < 0 ? '-' : '+';
    if (long_form) {
        out.printf("%s %04d-%02d-%02d %02d:%02d:%02d GMT%c%02d:%02d", weekday_name(f.weekday),
                   f.year, f.month, f.day, f.hour, f.minute, f.second, sign, offset_hours,
                   offset_minutes);
    } else {
        out.printf("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", f.year, f.month, f.day, f.hour,
                   f.minute, f.second, sign, offset_hours, offset_minutes);
    }
}

std::string utc_time_text(std::int64_t t) {
    if (t <= 0) return "-";
    const time_fields f = fields_from_seconds(static_cast<std::uint32_t>(t), time_mode::utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

void format_duration(Tmy_string& out, std::uint32_t seconds) {
    // Each unit is the remainder within the next larger one: 90061 seconds prints "00001d 01h 01m
    // 01s".
    out.printf("%05dd %02dh %02dm %02ds", static_cast<int>(seconds / 86400),
               static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
               static_cast<int>(seconds % 60));
}
