// The scheduled collector's decisions in tables, and a day of schedule run on a fake clock with
// made-up turns: cadence, back-off, the modem window, refusal and a re-read setup.
#include "collect_loop.h"
#include "collect_schedule.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Durations accept a number followed by s, m, h or d, and a bare number counts as seconds. Zero,
// empty text, a suffix alone, negative or fractional values, unknown suffixes and leading spaces
// are rejected. The upper bound lets 366d through (366 × 86400 = 31622400) but not 367d, and
// 9999999999 is rejected.
TEST(CollectSchedule, Durations) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"6h", 21600}, {"90m", 5400}, {"30s", 30},        {"45", 45},         {"2d", 172800},
        {"0", {}},     {"", {}},      {"h", {}},          {"-5m", {}},        {"1.5h", {}},
        {"6x", {}},    {"367d", {}},  {"366d", 31622400}, {"9999999999", {}}, {" 6h", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;
}

// From the cases, a window is its first switch-on time, how long it stays open, and how often it
// repeats, where 0 means once. window_open_at returns at itself when inside a window, else the
// next switch-on, else nullopt. The window is half-open: 1099 is inside, 1100 goes to the next
// day. It also repeats backward, so 20 s into the previous day's window counts as open, and a
// zero-length window never opens.
TEST(CollectSchedule, ModemWindow) {
    const Tmodem_window daily{1000, 100, 86400};
    const Tmodem_window once{1000, 100, 0};
    const struct {
        Tmodem_window window;
        std::int64_t at;
        std::optional<std::int64_t> open;
    } cases[] = {
        {daily, 500, 1000},          // before the next switch-on
        {daily, 1000, 1000},         // at it
        {daily, 1099, 1099},         // inside
        {daily, 1100, 1000 + 86400}, // just after: the next day's
        {daily, 1000 + 86400 * 3 + 50, 1000 + 86400 * 3 + 50},
        {daily, 1000 - 86400 + 20, 1000 - 86400 + 20}, // the day before's window, still open
        {once, 500, 1000},
        {once, 1050, 1050},
        {once, 1100, std::nullopt},
        {Tmodem_window{1000, 0, 86400}, 500, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_open_at(c.window, c.at), c.open) << c.at;
}

// Unreachable kinds back off 60, 300, then 900 seconds, then wait the full interval. busy always
// retries after 30 s, and an unrecognised reason backs off like timed_out. Authentication refusals
// and over-long PINs return nullopt, meaning no retry.
TEST(CollectSchedule, BackOffByFailureKind) {
    const std::int64_t day = 86400;
    const struct {
        const char* reason;
        unsigned failures;
        std::optional<std::int64_t> delay;
    } cases[] = {
        {"timed_out", 1, 60},
        {"timed_out", 2, 300},
        {"timed_out", 3, 900},
        {"timed_out", 4, day},
        {"connection_refused", 2, 300},
        {"line_dropped", 1, 60},
        {"busy", 1, 30},
        {"busy", 7, 30},
        {"other", 3, 900},
        {"authentication_refused", 1, std::nullopt},
        {"pin_too_long", 5, std::nullopt},
    };
    // Each reason is first mapped to its class, and the delay is computed from the class, the
    // failure count and a one-day interval.
    for (const auto& c : cases)
        EXPECT_EQ(retry_delay(failure_class(c.reason), c.failures, day), c.delay)
            << c.reason << " " << c.failures;
    // Never longer than the interval itself.
    EXPECT_EQ(retry_delay(Tfailure_class::unreachable, 3, 120), 120);
}

// The plan's thresholds are a 10.5 V minimum battery and a flash of 1000. not_reached fires on
// exactly the third missed turn in a row. Battery, flash and drift alerts fire only strictly past
// their limits: 10.2 but not 10.5, 801 but not 800, and -601 but not 600. A reached turn that then
// drops the line, or a failed archive import, gets its own kind.
TEST(CollectSchedule, Alerts) {
    Tstation_plan plan;
    plan.station = 7;
    plan.battery_min = 10.5;
    plan.flash_size = 1000;
    Tturn_result ok;
    ok.station = 7;
    ok.ok = ok.reached = true;
    Tturn_result silent;
    silent.station = 7;
    silent.reason = "timed_out";
    silent.text = "time-out";
    // Takes the turn by value, applies the change and returns the copy, so every case starts from
    // an unmodified ok or silent.
    const auto with = [](Tturn_result t, auto change) {
        change(t);
        return t;
    };
    const struct {
        Tturn_result turn;
        unsigned not_reached;
        std::vector<std::string> kinds;
    } cases[] = {
        {ok, 0, {}},
        {silent, 2, {}},
        {silent, 3, {"not_reached"}},
        {silent, 4, {}}, // once per streak
        {with(ok, [](auto& t) { t.vbat = 10.2; }), 0, {"battery_low"}},
        {with(ok, [](auto& t) { t.vbat = 10.5; }), 0, {}},
        {with(ok, [](auto& t) { t.mms_pt = 801; }), 0, {"flash_full"}},
        {with(ok, [](auto& t) { t.mms_pt = 800; }), 0, {}},
        {with(ok, [](auto& t) { t.clock_drift = -601; }), 0, {"clock_drift"}},
        {with(ok, [](auto& t) { t.clock_drift = 600; }), 0, {}},
        {with(silent,
              [](auto& t) {
                  t.reached = true;
                  t.reason = "line_dropped";
              }),
         0,
         {"download_ended_early"}},
        {with(ok,
              [](auto& t) {
                  t.ok = false;
                  t.import_failed = true;
              }),
         0,
         {"archive_import_failed"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> kinds;
        // Every alert, whatever its kind, must name station 7 in its message and carry a non-empty
        // action for the operator.
        for (const auto& alert : turn_alerts(c.turn, plan, c.not_reached)) {
            kinds.push_back(alert.kind);
            EXPECT_EQ(alert.station, 7u);
            EXPECT_NE(alert.message.find("station 7"), std::string::npos) << alert.message;
            EXPECT_FALSE(alert.action.empty());
        }
        EXPECT_EQ(kinds, c.kinds) << (c.kinds.empty() ? "none" : c.kinds[0]);
    }
    // Without a threshold nothing is judged.
    EXPECT_TRUE(turn_alerts(with(ok, [](auto& t) { t.vbat = 1.0; }), Tstation_plan{}, 0).empty());
}

// wait_until jumps the clock straight to the requested time unless wake already says to go on.
// Time never moves backwards, so a whole simulated day runs instantly.
class Tfake_schedule_clock : public Tschedule_clock {
public:
    std::int64_t t = 1'700'000'000;
    std::int64_t now() override { return t; }
    void wait_until(std::int64_t until, const std::function<bool()>& wake) override {
        if (!wake()) t = std::max(t, until);
    }
};

// A day of schedule: the turns each station got, with their results made up by answer().
struct Tschedule_day {
    Tfake_schedule_clock clock;
    Tcollect_schedule schedule;
    // The day ends 86400 seconds after the clock's starting value. Tests that need a shorter run
    // overwrite this.
    std::int64_t end = clock.t + 86400;
    std::map<std::uint32_t, std::vector<std::int64_t>> calls;
    std::vector<Tcollection_record> records;
    std::vector<Talert_record> alerts;
    std::function<Tturn_result(std::uint32_t, std::int64_t)> answer;
    std::function<void(std::int64_t)> at_each_turn = [](std::int64_t) {};
    bool reload = false;
    std::vector<Tstation_plan> next_plans;

    // The plans are installed at the current fake time, and then the loop runs until the clock
    // reaches end. A pending reload hands back next_plans once and clears the flag.
    void run(const std::vector<Tstation_plan>& plans) {
        schedule.set_plans(plans, clock.now());
        Tcollect_loop loop{clock};
        loop.stop = [&] { return clock.t >= end; };
        loop.reload_pending = [&] { return reload; };
        loop.reload = [&]() -> std::optional<std::vector<Tstation_plan>> {
            reload = false;
            return next_plans;
        };
        // Each station in the batch is logged at the current time, and its made-up result gets its
        // station and start time filled in. The hook then sees the batch's start time, and only
        // afterwards does the clock move on 5 seconds, so follow-up delays count from the end of
        // the turn.
        loop.run_turns = [&](const std::vector<std::uint32_t>& ids) {
            std::vector<Tturn_result> results;
            for (const auto id : ids) {
                calls[id].push_back(clock.t);
                Tturn_result r = answer(id, clock.t);
                r.station = id;
                r.started = clock.t;
                results.push_back(r);
            }
            at_each_turn(clock.t);
            clock.t += 5; // a turn takes a moment
            return results;
        };
        loop.keep = [&](const Tcollection_record& r, const std::vector<Talert_record>& a) {
            records.push_back(r);
            alerts.insert(alerts.end(), a.begin(), a.end());
        };
        run_collect_loop(schedule, loop);
    }
};

// Every plan gets the same fingerprint; a test changes it to stand for a setup whose station
// settings were altered.
Tstation_plan schedule_plan(std::uint32_t id, std::int64_t interval, bool windowed = false) {
    Tstation_plan p;
    p.station = id;
    p.interval = interval;
    p.windowed = windowed;
    p.fingerprint = "pin 1";
    return p;
}

Tturn_result good_turn() {
    Tturn_result r;
    r.ok = r.reached = true;
    return r;
}

Tturn_result failed_turn(const char* reason) {
    Tturn_result r;
    r.reason = reason;
    r.text = reason;
    return r;
}

// With a 6-hour cadence, the good station gets four turns in the day, since the turn at +24 h
// falls on the end. The silent one retries 60, 300 and 900 s after each failed turn ends (start
// time + 5), then falls back to its regular 6-hour turn.
TEST(CollectSchedule, ADayOfCadenceAndBackOff) {
    Tschedule_day day;
    const std::int64_t start = day.clock.t;
    day.answer = [](std::uint32_t id, std::int64_t) {
        return id == 1 ? good_turn() : failed_turn("timed_out");
    };
    day.run({schedule_plan(1, 6 * 3600), schedule_plan(2, 6 * 3600)});
    // The good station every six hours, on its cadence.
    EXPECT_EQ(day.calls[1], (std::vector<std::int64_t>{start, start + 6 * 3600, start + 12 * 3600,
                                                       start + 18 * 3600}));
    // The silent one after 1, 5 and 15 minutes, then at its regular turns.
    const auto& silent = day.calls[2];
    ASSERT_GE(silent.size(), 5u);
    EXPECT_EQ(silent[1] - (silent[0] + 5), 60);
    EXPECT_EQ(silent[2] - (silent[1] + 5), 300);
    EXPECT_EQ(silent[3] - (silent[2] + 5), 900);
    EXPECT_EQ(silent[4], start + 6 * 3600);
    std::size_t not_reached = 0;
    for (const auto& a : day.alerts)
        not_reached += a.kind == "not_reached" && a.station == 2;
    // A streak of misses produces a single not_reached alert, not one per miss.
    EXPECT_EQ(not_reached, 1u) << "one alert for the streak";
    const Tcollection_record& last = day.records.back();
    EXPECT_TRUE(last.next_due.has_value());
}

// answer fails unless the call lands inside the window, so any call outside it would fail a
// record. Windows open at start+20 + k × 4 h, and k = 0 to 5 fit in the day, giving six calls.
TEST(CollectSchedule, CallsOnlyInsideTheModemWindow) {
    Tschedule_day day;
    const std::int64_t start = day.clock.t;
    // The station's modem is on for 10 minutes every 4 hours from 20 s on.
    const Tmodem_window station_window{start + 20, 600, 4 * 3600};
    day.answer = [&](std::uint32_t, std::int64_t t) {
        const auto open = window_open_at(station_window, t);
        if (!open || *open != t) return failed_turn("timed_out");
        Tturn_result r = good_turn();
        r.window = station_window;
        return r;
    };
    // Known from the last record: the collector waits for the window.
    Tcollection_record last;
    last.station = 5;
    last.window_next = start + 20;
    last.window_duration = 600;
    last.window_interval = 4 * 3600;
    // The last record carries the window learned earlier, so the very first call waits for
    // start+20 instead of going out at start.
    day.schedule.set_plans({schedule_plan(5, 3600, true)}, start, {{5, last}});
    day.run({schedule_plan(5, 3600, true)});
    ASSERT_FALSE(day.calls[5].empty());
    EXPECT_EQ(day.calls[5][0], start + 20);
    for (const auto t : day.calls[5])
        EXPECT_EQ(window_open_at(station_window, t), t) << t - start;
    for (const auto& r : day.records)
        EXPECT_TRUE(r.ok);
    // Hourly turns fall in the window once in four hours: six windows in the day.
    EXPECT_EQ(day.calls[5].size(), 6u);
}

// The first turn at start is refused. The hook then shortens the day to two hours, and with no
// retry planned that single call is all, leaving no next_due. The second run installs the plan
// whose fingerprint changed, and the station is called at once, at the re-read time.
TEST(CollectSchedule, RefusedWaitsForAChangedSetup) {
    Tschedule_day day;
    const std::int64_t start = day.clock.t;
    bool pin_right = false;
    day.answer = [&](std::uint32_t, std::int64_t) {
        return pin_right ? good_turn() : failed_turn("authentication_refused");
    };
    Tstation_plan changed = schedule_plan(3, 3600);
    changed.fingerprint = "pin 2";
    day.next_plans = {changed};
    day.at_each_turn = [&](std::int64_t t) {
        // The operator corrects the PIN two hours later and the setup is re-read.
        if (t == start) day.end = start + 2 * 3600;
    };
    day.run({schedule_plan(3, 3600)});
    EXPECT_EQ(day.calls[3], std::vector<std::int64_t>{start});
    EXPECT_FALSE(day.records.back().next_due.has_value());

    pin_right = true;
    day.reload = true;
    day.end = start + 3 * 3600;
    const std::int64_t reread = day.clock.t;
    day.run(day.next_plans); // set_plans with the changed fingerprint
    ASSERT_GE(day.calls[3].size(), 2u);
    EXPECT_EQ(day.calls[3][1], reread);
    EXPECT_TRUE(day.records.back().ok);
}

// The reload is requested during the turn at start+3600. Station 1 goes on hourly, while the new
// station 9 is first called at start+3600+5, as soon as that turn has ended.
TEST(CollectSchedule, ReloadKeepsTheScheduleAndAddsNewStations) {
    Tschedule_day day;
    const std::int64_t start = day.clock.t;
    day.answer = [](std::uint32_t, std::int64_t) { return good_turn(); };
    day.next_plans = {schedule_plan(1, 3600), schedule_plan(9, 3600)};
    day.at_each_turn = [&](std::int64_t t) {
        if (t == start + 3600) day.reload = true;
    };
    day.end = start + 3 * 3600;
    day.run({schedule_plan(1, 3600)});
    // Station 1 keeps its cadence through the re-read; 9 is collected at once.
    EXPECT_EQ(day.calls[1], (std::vector<std::int64_t>{start, start + 3600, start + 7200}));
    ASSERT_FALSE(day.calls[9].empty());
    EXPECT_EQ(day.calls[9][0], start + 3600 + 5);
}

} // namespace
