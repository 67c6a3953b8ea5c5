/*
 * Turns x values into axis label text and picks a time axis for a span, with no Qt involved. The
 * date and time modes split a value into UTC calendar fields, clamped to the unsigned 32-bit
 * seconds range. choose_time_axis uses date_grid_first to align the grid: to whole hours for short
 * spans and to whole days for longer ones.
 */
#include "plot/plot_labels.h"

#include "framework/time_helpers.h"

#include <cmath>
#include <cstdio>

namespace {

// Clamps to what fields_from_seconds accepts. The test is written as !(v > 0) so that NaN maps to
// 0 along with zero and negatives, and values past the 32-bit range stick at its maximum.
std::uint32_t as_seconds(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// Callers always pass three ints. A format with fewer conversions simply leaves the extra
// arguments unused, as the day and hour labels do.
std::string formatted(const char* format, int a, int b, int c) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

std::string numeric_label(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// The fields are computed once before the switch, even for modes that never read them. A negative
// v therefore reads as second 0.
Tlabel_lines x_label_lines(int mode, double v) {
    const time_fields f = fields_from_seconds(as_seconds(v), time_mode::utc);
    switch (mode) {
    case X_LABEL_NUMERIC:
        return {numeric_label(v), {}};
    case X_LABEL_LOCAL_DATETIME:
        return {formatted("%04d-%02d-%02d", f.year, f.month, f.day),
                formatted("%02d:%02d:%02d", f.hour, f.minute, f.second)};
    case X_LABEL_LOCAL_DAY:
        // weekday indexes weekday_abbreviations directly, so it must stay within that table's
        // size.
        return {weekday_abbreviations[f.weekday],
                formatted("%04d-%02d-%02d", f.year, f.month, f.day)};
    case X_LABEL_LOCAL_MONTH:
        return {formatted("%02d", f.day, 0, 0), {}};
    case X_LABEL_LOCAL_HOUR:
    case X_LABEL_LOCAL_HOUR6:
        return {formatted("%02dh", f.hour, 0, 0), {}};
    default:
        return {};
    }
}

double date_grid_first(int mode, double x0) {
    switch (mode) {
    case X_LABEL_LOCAL_HOUR:
    case X_LABEL_LOCAL_HOUR6:
        // Rounds up to the next whole hour. For example, x0 = 5400 gives ceil(1.5) = 2, so the
        // grid starts at 7200, and x0 = 7200 stays at 7200.
        return std::ceil(x0 / 3600.0) * 3600.0;
    case X_LABEL_LOCAL_DAY: {
        time_fields f = fields_from_seconds(as_seconds(x0), time_mode::utc);
        // Clearing the time of day gives the midnight of x0's day, which is on or before x0.
        f.hour = f.minute = f.second = 0;
        return utc_seconds_from_fields(f);
    }
    case X_LABEL_LOCAL_MONTH: {
        time_fields f = fields_from_seconds(as_seconds(x0), time_mode::utc);
        f.day = 1;
        f.hour = f.minute = f.second = 0;
        return utc_seconds_from_fields(f);
    }
    default:
        return x0;
    }
}

// The modes are chosen by span thresholds. Up to one day uses hour labels, up to four days uses
// six-hour labels, up to twenty days uses day labels, and anything longer uses date and time
// labels. Only the day-based modes widen the range.
Ttime_axis choose_time_axis(double x0, double x1) {
    const double span = x1 - x0;
    if (span <= 86400) return {"local_hour", x0, x1, date_grid_first(X_LABEL_LOCAL_HOUR, x0), 3600};
    if (span <= 4 * 86400)
        return {"local_hour6", x0, x1, date_grid_first(X_LABEL_LOCAL_HOUR6, x0), 3600};
    const double first = date_grid_first(X_LABEL_LOCAL_DAY, x0);
    // last is the midnight that follows x1's day, so the widened range covers all of x1's last
    // day. It stays at x1's own midnight only when x1 does not pass first.
    const double last = date_grid_first(X_LABEL_LOCAL_DAY, x1) + (x1 > first ? 86400 : 0);
    if (span <= 20 * 86400) return {"local_day", first, last, first, 86400};
    // Long spans: about six date and time labels on whole days.
    const double step = std::ceil(span / 6 / 86400) * 86400;
    return {"local_datetime", first, last, first, step};
}
