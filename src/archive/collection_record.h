// What the scheduled collector keeps of each attempt to collect a station and of each alert it
// raises, in the archive's event table (kinds "collection" and "alert", the detail as JSON), so
// that the fleet overview reads the same records the collector wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Tcollection_record {
    std::uint32_t station = 0;
    std::int64_t started = 0; // seconds since 1970, PC clock
    bool ok = false;
    std::string reason;       // why it failed; empty when ok
    std::string failure_kind; // "busy", "unreachable", "refused", "early_end", ... ; empty when ok
    std::int64_t elements_added = 0;
    std::optional<double> vbat;              // volts, from the health report
    std::optional<std::int64_t> flash_used;  // bytes (MMS_PT)
    std::optional<std::int64_t> flash_size;  // bytes
    std::optional<std::int64_t> clock_drift; // station minus PC, seconds, before correction
    bool clock_corrected = false;
    std::optional<std::int64_t> next_due;        // the collector's next turn for the station
    std::optional<std::int64_t> window_next;     // the modem's next switch-on (GSM_NEXT)
    std::optional<std::int64_t> window_duration; // seconds the modem stays on (GSM_DURATION)
    std::optional<std::int64_t> window_interval; // seconds between switch-ons (GSM_INTERVAL)
};

struct Talert_record {
    std::uint32_t station = 0;
    std::int64_t time = 0;
    std::string kind;    // "not_reached", "battery_low", "flash_full", "clock_drift",
                         // "download_ended_early", "archive_import_failed"
    std::string message; // what happened
    std::string action;  // what to do
};

// The detail texts of the event table, and back; a detail that is not such a record gives
// nullopt.
std::string collection_detail(const Tcollection_record& record);
std::optional<Tcollection_record>
collection_from_detail(std::uint32_t station, std::int64_t started, const std::string& detail);
std::string alert_detail(const Talert_record& alert);
std::optional<Talert_record> alert_from_detail(std::uint32_t station, std::int64_t time,
                                               const std::string& detail);
// The alert as one line of events.jsonl: {"time":..,"station":..,"kind":..,"message":..,
// "action":..}.
std::string alert_json_line(const Talert_record& alert);

inline constexpr const char* COLLECTION_EVENT = "collection";
inline constexpr const char* ALERT_EVENT = "alert";
