// The fleet overview: one row per station of the archive and of the setup, built from what the
// archive holds and from the scheduled collector's records, and the cells, sort values and
// warning levels that the command line and the desktop window both show.
#pragma once

#include "archive/collection_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Tstation_archive;

struct Tfleet_row {
    std::uint32_t station = 0;
    std::string description;       // from the setup; empty when the station is not in it
    std::int64_t last_contact = 0; // latest download, status report or successful collection
    std::int64_t elements = 0;     // time elements archived
    std::optional<Tcollection_record> last; // the collector's last attempt
    std::vector<Talert_record> alerts;      // open alerts, oldest first
};

// A station the setup names.
struct Tfleet_station {
    std::uint32_t id = 0;
    std::string description;
};

// Every station of the archive and of setup_stations, in station order.
std::vector<Tfleet_row> fleet_rows(Tstation_archive& archive,
                                   const std::vector<Tfleet_station>& setup_stations);

enum class Tfleet_column {
    station,
    description,
    last_contact,
    last_result,
    battery,
    flash,
    clock_drift,
    next_window,
    next_due,
    elements,
    alerts,
};
inline constexpr std::array<Tfleet_column, 11> FLEET_COLUMNS{
    Tfleet_column::station,     Tfleet_column::description, Tfleet_column::last_contact,
    Tfleet_column::last_result, Tfleet_column::battery,     Tfleet_column::flash,
    Tfleet_column::clock_drift, Tfleet_column::next_window, Tfleet_column::next_due,
    Tfleet_column::elements,    Tfleet_column::alerts};

// The column's name: a CSV header and JSON key.
std::string_view fleet_header(Tfleet_column column);
// The column's title as an operator reads it (the window's header).
std::string_view fleet_title(Tfleet_column column);
// The columns whose JSON value is a number.
bool fleet_numeric(Tfleet_column column);
// A cell as text; "-" when there is nothing to show. Times are UTC (YYYY-MM-DDTHH:MM:SSZ); now
// places the next modem window after the last one recorded.
std::string fleet_cell(const Tfleet_row& row, Tfleet_column column, std::int64_t now);
// A cell's value for sorting: a number for the numeric and time columns (nullopt when empty),
// nullopt for the text columns (sorted by their text).
std::optional<double> fleet_sort_value(const Tfleet_row& row, Tfleet_column column,
                                       std::int64_t now);

// The next switch-on of the station's modem at or after now, or the start of the window open
// now; nullopt when the collector never learnt the station's window.
std::optional<std::int64_t> next_modem_window(const Tcollection_record& record, std::int64_t now);
// Flash occupancy in percent, when both numbers are known.
std::optional<double> flash_percent(const Tcollection_record& record);

// How a cell should stand out: an open alert that concerns it, or a failed last attempt.
enum class Tfleet_level { normal, warning, alert };
Tfleet_level fleet_level(const Tfleet_row& row, Tfleet_column column);
