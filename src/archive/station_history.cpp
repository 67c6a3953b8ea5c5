/*
 * Builds the text line and the opening range for one station in the history dialog. Times are
 * formatted to the minute in UTC, and a requested range is put in order and then narrowed to the
 * station's own span.
 */
#include "archive/station_history.h"

#include "framework/time_helpers.h"

#include <algorithm>
#include <cstdio>

namespace {

// The seconds are narrowed to 32 bits for fields_from_seconds.
std::string minute_text(std::int64_t t) {
    const time_fields f = fields_from_seconds(static_cast<std::uint32_t>(t), time_mode::utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute);
    return text;
}

} // namespace

std::string station_history_label(const Tstation_summary& station) {
    std::string label = std::to_string(station.station) + "  ";
    if (station.elements == 0) return label + "no time elements";
    label += minute_text(station.first_time) + " to " + minute_text(station.last_time) + " UTC, ";
    label += std::to_string(station.elements) +
             (station.elements == 1 ? " time element" : " time elements");
    return label;
}

// For example, a station spanning 100 to 200 asked for 250 down to 50: the bounds are swapped to
// 50..250, then clamped to 100..200.
Ttime_range station_history_range(const Tstation_summary& station, std::int64_t from,
                                  std::int64_t to) {
    if (from > to) std::swap(from, to);
    Ttime_range range;
    range.from = std::max(from, station.first_time);
    range.to = std::min(to, station.last_time);
    return range;
}
