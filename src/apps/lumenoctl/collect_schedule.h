// The scheduled collector's decisions, free of processes and clocks: when each station is due,
// when its modem is on, how long to wait after a failure of each kind, and which alerts a turn
// raises. Times are seconds since 1970 on the PC clock.
#pragma once

#include "archive/collection_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "6h", "90m", "30s", "2d" or a plain number of seconds; nullopt unless above zero and at most a
// year.
std::optional<std::int64_t> parse_duration(std::string_view text);

// The modem's switch-on times: next, then every interval (0: only once), each for duration.
struct Tmodem_window {
    std::int64_t next = 0;
    std::int64_t duration = 0;
    std::int64_t interval = 0;
};

// The earliest time from `at` on when the modem is on (`at` itself inside a window); nullopt
// when it never is again.
std::optional<std::int64_t> window_open_at(const Tmodem_window& window, std::int64_t at);

// What a failure's reason (the lumenoctl failure names) means for the schedule.
enum class Tfailure_class : std::uint8_t {
    busy,        // the port is held by someone else: try again soon
    unreachable, // no answer, no line: back off
    refused,     // the station refused the access: not again until the setup changes
    early_end,   // the line dropped during the download: back off, keep what arrived
    other,
};
Tfailure_class failure_class(std::string_view reason);
// The record's failure_kind for a class: "busy", "unreachable", "refused", "early_end", "other".
const char* failure_class_name(Tfailure_class c);

// The wait before the next attempt after the failures_in_row-th failure in a row of a class
// (1, 5 and 15 minutes, then the regular interval); nullopt: not until the setup changes.
std::optional<std::int64_t> retry_delay(Tfailure_class c, unsigned failures_in_row,
                                        std::int64_t interval);

// One station's rules, from the setup and the command line.
struct Tstation_plan {
    std::uint32_t station = 0;
    std::int64_t interval = 0; // seconds between collections
    std::int64_t clock_tolerance = 30;
    std::optional<double> battery_min;      // volts
    std::optional<std::int64_t> flash_size; // bytes
    bool windowed = false;   // reached through its modem: called only inside its window
    std::string fingerprint; // the station's setup, to notice a change
};

// What one turn gave, read from the children's reports.
struct Tturn_result {
    std::uint32_t station = 0;
    std::int64_t started = 0;
    bool ok = false;
    bool cancelled = false; // stopped by the run's own end: not a failure of the station
    std::string reason;     // failure name ("timed_out", ...), empty when ok
    std::string text;       // the failure's text
    bool reached = false;   // the station answered (its status arrived)
    bool import_failed = false;
    std::int64_t elements_added = 0;
    std::optional<double> vbat;
    std::optional<std::int64_t> mms_pt;
    std::optional<std::int64_t> clock_drift; // station minus PC, before correction
    bool clock_corrected = false;
    std::optional<Tmodem_window> window; // as the station reported it, station clock
};

inline constexpr unsigned NOT_REACHED_ALERT = 3;
inline constexpr std::int64_t CLOCK_DRIFT_ALERT = 600;
inline constexpr double FLASH_FULL_ALERT = 0.8;

// The alerts a turn raises, given how many turns in a row have not reached the station.
std::vector<Talert_record> turn_alerts(const Tturn_result& turn, const Tstation_plan& plan,
                                       unsigned not_reached_in_row);

// Every station's place in the schedule. set_plans on start and on every re-read of the setup
// keeps the places of stations that stay.
class Tcollect_schedule {
public:
    struct Tplace {
        std::int64_t due = 0;     // the next attempt
        std::int64_t regular = 0; // the next regular turn, failures aside
        unsigned failures_in_row = 0;
        unsigned not_reached_in_row = 0;
        bool blocked = false;                // refused: waits for a change of its setup
        std::optional<Tmodem_window> window; // PC clock
    };

    // A station new to the schedule is due at once, or as its last record says.
    void set_plans(const std::vector<Tstation_plan>& plans, std::int64_t now,
                   const std::map<std::uint32_t, Tcollection_record>& last_records = {});
    // The stations due at now, in plan order.
    std::vector<std::uint32_t> due(std::int64_t now) const;
    // The earliest attempt of any station; nullopt when none will be tried again.
    std::optional<std::int64_t> next_attempt() const;
    // Records a turn: the station's next attempt, and the record and alerts to keep.
    std::pair<Tcollection_record, std::vector<Talert_record>> record(const Tturn_result& turn,
                                                                     std::int64_t now);
    const Tplace* place(std::uint32_t station) const;
    const Tstation_plan* plan(std::uint32_t station) const;

private:
    // Moves t into the station's modem window when it has one.
    std::int64_t inside_window(const Tstation_plan& plan, const Tplace& place,
                               std::int64_t t) const;
    std::vector<Tstation_plan> plans;
    std::map<std::uint32_t, Tplace> places;
};
