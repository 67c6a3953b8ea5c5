/*
 * Builds one fleet overview row per station by merging the setup's stations with the archive's
 * summaries and the collector's records. It then derives each cell's text, sort value and
 * highlight level from a row. fleet_rows gathers the data once; fleet_cell, fleet_sort_value and
 * fleet_level are then called per row and column, with now used to roll the modem window forward.
 * Every column's names come from one table, which names_of searches.
 */
#include "archive/fleet_state.h"

#include "archive/station_archive.h"
#include "framework/time_helpers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace {

// The alert kinds that concern a column, besides the alerts column itself.
bool alert_concerns(std::string_view kind, Tfleet_column column) {
    // The station column is concerned by every alert kind, so any open alert marks the row's
    // station cell. Columns not listed here are concerned by no alert kind.
    switch (column) {
    case Tfleet_column::station:
        return true;
    case Tfleet_column::last_contact:
        return kind == "not_reached";
    case Tfleet_column::battery:
        return kind == "battery_low";
    case Tfleet_column::flash:
        return kind == "flash_full";
    case Tfleet_column::clock_drift:
        return kind == "clock_drift";
    case Tfleet_column::elements:
        return kind == "download_ended_early" || kind == "archive_import_failed";
    default:
        return false;
    }
}

std::string fixed(double value, int decimals) {
    char text[32];
    // Rounds to the given number of decimals, e.g. fixed(3.14159, 2) gives "3.14".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

template <typename T> std::optional<double> as_double(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

} // namespace

std::vector<Tfleet_row> fleet_rows(Tstation_archive& archive,
                                   const std::vector<Tfleet_station>& setup_stations) {
    // The map orders rows by station and merges a station that is both in the setup and in the
    // archive into one row. A station found only in the setup keeps elements and last_contact at
    // 0.
    std::map<std::uint32_t, Tfleet_row> rows;
    for (const Tfleet_station& s : setup_stations) {
        Tfleet_row& row = rows[s.id];
        row.station = s.id;
        row.description = s.description;
    }
    for (const Tstation_summary& s : archive.stations()) {
        Tfleet_row& row = rows[s.station];
        row.station = s.station;
        row.elements = s.elements;
        row.last_contact = std::max(s.last_download, s.last_status);
    }
    std::vector<Tfleet_row> list;
    list.reserve(rows.size());
    for (auto& [id, row] : rows) {
        row.last = archive.last_collection(id);
        // Each row costs one last_collection query and the two queries of open_alerts. Only a
        // successful attempt raises last_contact, and only to its start time.
        if (row.last && row.last->ok)
            row.last_contact = std::max(row.last_contact, row.last->started);
        row.alerts = archive.open_alerts(id);
        list.push_back(std::move(row));
    }
    return list;
}

namespace {

// Each column's names, once: the CSV header and JSON key, the title an operator reads, and
// whether its JSON value is a number.
struct Tcolumn_names {
    Tfleet_column column;
    std::string_view header, title;
    bool numeric;
};

// Each Tfleet_column needs exactly one entry here, because names_of dereferences its search result
// without checking for the end.
constexpr std::array<Tcolumn_names, FLEET_COLUMNS.size()> COLUMN_NAMES{{
    {Tfleet_column::station, "station", "Station", true},
    {Tfleet_column::description, "description", "Description", false},
    {Tfleet_column::last_contact, "last_contact", "Last contact", false},
    {Tfleet_column::last_result, "last_result", "Last result", false},
    {Tfleet_column::battery, "battery_v", "Battery (V)", true},
    {Tfleet_column::flash, "flash_percent", "Flash (%)", true},
    {Tfleet_column::clock_drift, "clock_drift_s", "Clock drift (s)", true},
    {Tfleet_column::next_window, "next_window", "Next modem window", false},
    {Tfleet_column::next_due, "next_due", "Next collection", false},
    {Tfleet_column::elements, "elements", "Time elements", true},
    {Tfleet_column::alerts, "alerts", "Open alerts", false},
}};

const Tcolumn_names& names_of(Tfleet_column column) {
    return *std::find_if(COLUMN_NAMES.begin(), COLUMN_NAMES.end(),
                         [column](const Tcolumn_names& n) { return n.column == column; });
}

} // namespace

std::string_view fleet_header(Tfleet_column column) {
    return names_of(column).header;
}

std::string_view fleet_title(Tfleet_column column) {
    return names_of(column).title;
}

bool fleet_numeric(Tfleet_column column) {
    return names_of(column).numeric;
}

std::optional<std::int64_t> next_modem_window(const Tcollection_record& r, std::int64_t now) {
    if (!r.window_next) return std::nullopt;
    std::int64_t start = *r.window_next;
    const std::int64_t duration = r.window_duration.value_or(0);
    // A window that has ended moves forward by (now - start - duration) / interval + 1 whole
    // intervals. With start 1000, duration 300 and interval 3600: at now 5000 the window
    // 4600..4900 has ended, so 8200 is returned. At now 4800 that window is open, so 4600 is
    // returned. A future or open window is returned unchanged.
    const std::int64_t interval = r.window_interval.value_or(0);
    // A window in the past repeats every interval; the one open now is shown as it is.
    if (interval > 0 && start + duration <= now)
        start += (now - start - duration) / interval * interval + interval;
    return start;
}

std::optional<double> flash_percent(const Tcollection_record& r) {
    // A zero or negative flash size gives nullopt rather than a division by zero; 750000 used of
    // 1000000 bytes gives 75.0.
    if (!r.flash_used || !r.flash_size || *r.flash_size <= 0) return std::nullopt;
    return 100.0 * static_cast<double>(*r.flash_used) / static_cast<double>(*r.flash_size);
}

std::string fleet_cell(const Tfleet_row& row, Tfleet_column column, std::int64_t now) {
    const Tcollection_record* last = row.last ? &*row.last : nullptr;
    switch (column) {
    case Tfleet_column::station:
        return std::to_string(row.station);
    case Tfleet_column::description:
        return row.description.empty() ? "-" : row.description;
    case Tfleet_column::last_contact:
        return utc_time_text(row.last_contact);
    case Tfleet_column::last_result:
        if (!last) return "-";
        if (last->ok) return "ok";
        // A failed attempt with an empty reason still reads as failed.
        return "failed: " + (last->reason.empty() ? std::string("no reason given") : last->reason);
    case Tfleet_column::battery:
        return last && last->vbat ? fixed(*last->vbat, 2) : "-";
    case Tfleet_column::flash: {
        const auto percent = last ? flash_percent(*last) : std::nullopt;
        return percent ? fixed(*percent, 1) : "-";
    }
    case Tfleet_column::clock_drift:
        return last && last->clock_drift ? std::to_string(*last->clock_drift) : "-";
    case Tfleet_column::next_window: {
        const auto next = last ? next_modem_window(*last, now) : std::nullopt;
        if (!next) return "-";
        // A start at or before now means next_modem_window found the window open, so the cell
        // shows when it closes instead.
        if (*next <= now)
            return "open until " + utc_time_text(*next + last->window_duration.value_or(0));
        return utc_time_text(*next);
    }
    case Tfleet_column::next_due:
        return last && last->next_due ? utc_time_text(*last->next_due) : "-";
    case Tfleet_column::elements:
        return std::to_string(row.elements);
    case Tfleet_column::alerts: {
        // Alerts are joined oldest first as "kind: message", separated by "; ".
        if (row.alerts.empty()) return "-";
        std::string text;
        for (const Talert_record& a : row.alerts) {
            if (!text.empty()) text += "; ";
            text += a.kind + ": " + a.message;
        }
        return text;
    }
    }
    return "-";
}

std::optional<double> fleet_sort_value(const Tfleet_row& row, Tfleet_column column,
                                       std::int64_t now) {
    const Tcollection_record* last = row.last ? &*row.last : nullptr;
    switch (column) {
    case Tfleet_column::station:
        return row.station;
    case Tfleet_column::last_contact:
        // A last_contact of 0 means no contact is known, so it sorts as an empty cell rather than
        // as the oldest time.
        return row.last_contact > 0 ? std::optional<double>(row.last_contact) : std::nullopt;
    case Tfleet_column::battery:
        return last ? last->vbat : std::nullopt;
    case Tfleet_column::flash:
        return last ? flash_percent(*last) : std::nullopt;
    case Tfleet_column::clock_drift:
        return last ? as_double(last->clock_drift) : std::nullopt;
    case Tfleet_column::next_window:
        return last ? as_double(next_modem_window(*last, now)) : std::nullopt;
    case Tfleet_column::next_due:
        return last ? as_double(last->next_due) : std::nullopt;
    case Tfleet_column::elements:
        return static_cast<double>(row.elements);
    case Tfleet_column::alerts:
        return static_cast<double>(row.alerts.size());
    case Tfleet_column::description:
    case Tfleet_column::last_result:
        return std::nullopt;
    }
    return std::nullopt;
}

Tfleet_level fleet_level(const Tfleet_row& row, Tfleet_column column) {
    // Order matters: an alert outranks a warning, and the alerts column depends only on whether
    // any alert is open.
    if (column == Tfleet_column::alerts)
        return row.alerts.empty() ? Tfleet_level::normal : Tfleet_level::alert;
    if (std::any_of(row.alerts.begin(), row.alerts.end(),
                    [&](const Talert_record& a) { return alert_concerns(a.kind, column); }))
        return Tfleet_level::alert;
    // A failed last attempt, or a clock correction, only warns. For example, a corrected drift
    // with no clock_drift alert gives a warning on that column.
    if (column == Tfleet_column::last_result && row.last && !row.last->ok)
        return Tfleet_level::warning;
    if (column == Tfleet_column::clock_drift && row.last && row.last->clock_corrected)
        return Tfleet_level::warning;
    return Tfleet_level::normal;
}
