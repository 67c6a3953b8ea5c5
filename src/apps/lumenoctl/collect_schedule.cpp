/*
 * Turns each station's plan and each finished turn into the station's next attempt time, its
 * archive record and its alerts, without touching processes or clocks. The free functions parse
 * durations, find when a modem window is open, sort failure reasons into classes and pick retry
 * delays. Tcollect_schedule keeps a plans vector and a map of one Tplace per station ID, and
 * set_plans must fill both before due or next_attempt are used, because due looks up every plan's
 * place with at(). record moves the regular cadence forward, sets the next attempt from success,
 * back-off or blocking, moves it into the modem window, and returns the record with the alerts of
 * turn_alerts.
 */
#include "collect_schedule.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// 366 days in seconds (31,622,400): parse_duration rejects anything longer.
constexpr std::int64_t LONGEST_DURATION = 366 * 86400;
constexpr std::int64_t BUSY_RETRY = 30;
// The waits after the first, second and third failure in a row (1, 5 and 15 minutes); retry_delay
// caps each one at the station's interval.
constexpr std::array<std::int64_t, 3> BACK_OFF{60, 300, 900};
// The due time of a blocked station; due() and next_attempt() skip blocked places anyway.
constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();

// Division that rounds toward minus infinity, where C++ division truncates toward zero:
// floor_div(-7, 3) gives -2 from a / b, the remainder -1 is nonzero and the signs differ, so the
// result is -3. window_open_at needs this for times before the window's first start.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The text is cut at 511 characters by snprintf; the values must match the pattern's conversions.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

} // namespace

// An optional last letter sets the unit and is removed; without one, the number is taken as
// seconds. "90m" gives unit 60 and n 90, so 5400. "0s", "s", "" and "1.5h" give nullopt.
std::optional<std::int64_t> parse_duration(std::string_view text) {
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            text.remove_suffix(1);
            break;
        case 'm':
            unit = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            unit = 3600;
            text.remove_suffix(1);
            break;
        case 'd':
            unit = 86400;
            text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    // With at most 9 digits, n * unit stays below about 8.7e13, so it cannot overflow before the
    // one-year check.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n == 0 || n * unit > LONGEST_DURATION) return std::nullopt;
    return n * unit;
}

// A one-shot window (interval 0 or less) answers next before it opens, at while it is open and
// nullopt after it. A repeating window finds the start of the period holding at. With next=1000,
// interval=3600 and duration=600: at=5000 gives start 4600 and is open, so 5000; at=5300 gives
// 8200; at=500 gives start -2600, already closed, so 1000.
std::optional<std::int64_t> window_open_at(const Tmodem_window& w, std::int64_t at) {
    // A window of no length is never open.
    if (w.duration <= 0) return std::nullopt;
    if (w.interval <= 0) {
        if (at < w.next) return w.next;
        if (at < w.next + w.duration) return at;
        return std::nullopt;
    }
    const std::int64_t start = w.next + floor_div(at - w.next, w.interval) * w.interval;
    if (at < start + w.duration) return at;
    return start + w.interval;
}

// Exact matches only; any other name, the empty one included, is other.
Tfailure_class failure_class(std::string_view reason) {
    if (reason == "busy") return Tfailure_class::busy;
    if (reason == "authentication_refused" || reason == "pin_too_long")
        return Tfailure_class::refused;
    if (reason == "line_dropped") return Tfailure_class::early_end;
    if (reason == "timed_out" || reason == "connection_refused" || reason == "host_not_found" ||
        reason == "no_such_device")
        return Tfailure_class::unreachable;
    return Tfailure_class::other;
}

const char* failure_class_name(Tfailure_class c) {
    switch (c) {
    case Tfailure_class::busy:
        return "busy";
    case Tfailure_class::unreachable:
        return "unreachable";
    case Tfailure_class::refused:
        return "refused";
    case Tfailure_class::early_end:
        return "early_end";
    default:
        return "other";
    }
}

// refused gives nullopt, which record turns into a blocked station. busy waits 30 s whatever the
// count. The other classes wait 60, 300 or 900 s for failures 1 to 3, and the interval for a count
// of 0 or from 4 on, always at most the interval: with interval 600, the third failure waits
// min(900, 600) = 600.
std::optional<std::int64_t> retry_delay(Tfailure_class c, unsigned failures_in_row,
                                        std::int64_t interval) {
    if (c == Tfailure_class::refused) return std::nullopt;
    if (c == Tfailure_class::busy) return std::min(BUSY_RETRY, interval);
    if (failures_in_row >= 1 && failures_in_row <= BACK_OFF.size())
        return std::min(BACK_OFF[failures_in_row - 1], interval);
    return interval;
}

// Each check is independent, so one turn can raise none, one or several alerts.
std::vector<Talert_record> turn_alerts(const Tturn_result& turn, const Tstation_plan& plan,
                                       unsigned not_reached_in_row) {
    std::vector<Talert_record> alerts;
    const auto raise = [&](const char* kind, std::string message, std::string action) {
        alerts.push_back({turn.station, turn.started, kind, std::move(message), std::move(action)});
    };
    const std::string station = "station " + std::to_string(turn.station);
    // This fires only when the count equals NOT_REACHED_ALERT exactly, so once per streak, not
    // again at 4, 5 and so on.
    if (!turn.ok && !turn.reached && not_reached_in_row == NOT_REACHED_ALERT)
        raise("not_reached",
              format("%s not reached %u times in a row (last: %s)", station.c_str(),
                     not_reached_in_row, turn.text.c_str()),
              "check its line, power and modem; the collector keeps trying at each due time");
    if (turn.vbat && plan.battery_min && *turn.vbat < *plan.battery_min)
        raise("battery_low",
              format("%s battery at %.2f V, below the %.2f V of battery_min", station.c_str(),
                     *turn.vbat, *plan.battery_min),
              "replace or recharge the battery at the next visit");
    // flash_size > 0 keeps the percent below from dividing by zero. The percent is integer
    // division: 850 of 1000 bytes prints 85.
    if (turn.mms_pt && plan.flash_size && *plan.flash_size > 0 &&
        static_cast<double>(*turn.mms_pt) >
            FLASH_FULL_ALERT * static_cast<double>(*plan.flash_size))
        raise("flash_full",
              format("%s flash %lld %% full (%lld of %lld bytes)", station.c_str(),
                     static_cast<long long>(*turn.mms_pt * 100 / *plan.flash_size),
                     static_cast<long long>(*turn.mms_pt),
                     static_cast<long long>(*plan.flash_size)),
              "clear the flash once it is collected (lumenoctl control 6) or plan a visit "
              "before it fills");
    // Drift is the station clock minus the PC clock, so a positive value means the station is
    // ahead.
    if (turn.clock_drift && std::llabs(*turn.clock_drift) > CLOCK_DRIFT_ALERT)
        raise("clock_drift",
              format("%s clock was %lld s %s the PC clock%s", station.c_str(),
                     static_cast<long long>(std::llabs(*turn.clock_drift)),
                     *turn.clock_drift > 0 ? "ahead of" : "behind",
                     turn.clock_corrected ? " (set to the PC clock)" : " (not corrected)"),
              "check the station's clock at the next visit; it is set at every collection");
    // Only a turn that reached the station counts here, so a drop before the status arrived is not
    // reported as an early end.
    if (!turn.ok && turn.reached && failure_class(turn.reason) == Tfailure_class::early_end)
        raise("download_ended_early",
              format("%s download ended early: %s; what arrived is kept", station.c_str(),
                     turn.text.c_str()),
              "nothing: the next collection goes on from there; check the line if it repeats");
    if (turn.import_failed)
        raise("archive_import_failed",
              format("%s archive import failed: %s", station.c_str(), turn.text.c_str()),
              "check the archive and its disk; the downloaded files are kept: lumenoctl archive "
              "import FILE adds them");
    return alerts;
}

// A station stays only when it is both in places and in the old plans; stations missing from
// new_plans are dropped, because places is rebuilt from kept.
void Tcollect_schedule::set_plans(const std::vector<Tstation_plan>& new_plans, std::int64_t now,
                                  const std::map<std::uint32_t, Tcollection_record>& last) {
    std::map<std::uint32_t, Tplace> kept;
    for (const auto& p : new_plans) {
        const Tstation_plan* old = plan(p.station);
        // The old plan has to be looked up here, before plans is replaced further down.
        if (const auto found = places.find(p.station); found != places.end() && old) {
            Tplace place = found->second;
            // A refused station is tried again once its setup changed.
            if (place.blocked && old->fingerprint != p.fingerprint) {
                place.blocked = false;
                place.failures_in_row = 0;
                place.due = now;
            }
            kept.emplace(p.station, place);
            continue;
        }
        Tplace place;
        place.due = place.regular = now;
        if (const auto record = last.find(p.station); record != last.end()) {
            const auto& r = record->second;
            // A next_due in the past makes the station due at now.
            if (r.next_due) place.due = place.regular = std::max(now, *r.next_due);
            // A window is restored only when both its start and its duration were recorded; a
            // missing interval makes it a one-shot window.
            if (r.window_next && r.window_duration)
                place.window = Tmodem_window{*r.window_next, *r.window_duration,
                                             r.window_interval.value_or(0)};
        }
        place.due = inside_window(p, place, place.due);
        kept.emplace(p.station, place);
    }
    // plans and places are replaced together, so every plan has a place, as due() needs for
    // places.at().
    plans = new_plans;
    places = std::move(kept);
}

std::vector<std::uint32_t> Tcollect_schedule::due(std::int64_t now) const {
    std::vector<std::uint32_t> ids;
    for (const auto& p : plans) {
        // Results come in plan order; blocked stations are left out even when their due time has
        // passed.
        const Tplace& place = places.at(p.station);
        if (!place.blocked && place.due <= now) ids.push_back(p.station);
    }
    return ids;
}

std::optional<std::int64_t> Tcollect_schedule::next_attempt() const {
    std::optional<std::int64_t> first;
    // This goes through places in station-ID order; the earliest due time can already be in the
    // past.
    for (const auto& [id, place] : places)
        if (!place.blocked && (!first || place.due < *first)) first = place.due;
    return first;
}

const Tcollect_schedule::Tplace* Tcollect_schedule::place(std::uint32_t station) const {
    const auto found = places.find(station);
    return found == places.end() ? nullptr : &found->second;
}

// A linear search; the pointer into plans is no longer valid after the next set_plans.
const Tstation_plan* Tcollect_schedule::plan(std::uint32_t station) const {
    for (const auto& p : plans)
        if (p.station == station) return &p;
    return nullptr;
}

std::int64_t Tcollect_schedule::inside_window(const Tstation_plan& p, const Tplace& place,
                                              std::int64_t t) const {
    // If the window never opens again, t is returned unchanged.
    if (!p.windowed || !place.window) return t;
    return window_open_at(*place.window, t).value_or(t);
}

std::pair<Tcollection_record, std::vector<Talert_record>>
Tcollect_schedule::record(const Tturn_result& turn, std::int64_t now) {
    const Tstation_plan* p = plan(turn.station);
    // operator[] makes a default place, with regular 0, for a station the schedule does not know.
    Tplace& place = places[turn.station];
    Tstation_plan fallback;
    if (!p) {
        fallback.station = turn.station;
        fallback.interval = 86400;
        p = &fallback;
    }
    // The reported switch-on time is on the station clock; subtracting the drift (station minus
    // PC) turns it into PC time. With drift +120, a station time of 10000 becomes 9880.
    if (turn.window) {
        // A corrected clock keeps its switch-on times: they are then PC times.
        const std::int64_t shift = turn.clock_corrected ? 0 : turn.clock_drift.value_or(0);
        place.window = *turn.window;
        place.window->next -= shift;
    }
    // The regular turns keep their cadence, whatever the attempts in between.
    while (place.regular <= now)
        place.regular += p->interval;

    Tfailure_class c = Tfailure_class::other;
    if (turn.ok) {
        // Success clears both counters and goes back to the regular turn.
        place.failures_in_row = place.not_reached_in_row = 0;
        place.due = place.regular;
    } else {
        c = failure_class(turn.reason);
        ++place.failures_in_row;
        // Busy turns and turns that reached the station do not add to the not-reached count, and
        // they do not reset it either.
        if (!turn.reached && c != Tfailure_class::busy) ++place.not_reached_in_row;
        if (const auto delay = retry_delay(c, place.failures_in_row, p->interval)) {
            // A retry never comes later than the next regular turn: with now=5000, a delay of 60
            // and regular 8200, due becomes 5060.
            place.due = std::min(now + *delay, place.regular);
        } else {
            // The station stays blocked until set_plans sees its fingerprint change.
            place.blocked = true;
            place.due = NEVER;
        }
    }
    if (!place.blocked) place.due = inside_window(*p, place, place.due);

    Tcollection_record r;
    r.station = turn.station;
    r.started = turn.started;
    r.ok = turn.ok;
    if (!turn.ok) {
        // The failure's text goes in reason and its class name in failure_kind.
        r.reason = turn.text;
        r.failure_kind = failure_class_name(c);
    }
    r.elements_added = turn.elements_added;
    r.vbat = turn.vbat;
    r.flash_used = turn.mms_pt;
    r.flash_size = p->flash_size;
    r.clock_drift = turn.clock_drift;
    r.clock_corrected = turn.clock_corrected;
    // A blocked station's record has no next_due.
    if (!place.blocked) r.next_due = place.due;
    if (place.window) {
        r.window_next = place.window->next;
        r.window_duration = place.window->duration;
        r.window_interval = place.window->interval;
    }
    // The alerts see the not-reached count as this turn has updated it.
    return {r, turn_alerts(turn, *p, place.not_reached_in_row)};
}
