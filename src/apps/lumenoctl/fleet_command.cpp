// lumenoctl fleet: one line per station of the archive and of the setup, with what the
// scheduled collector last learnt about it and the alerts still open.
#include "commands.h"
#include "row_output.h"

#include "application/setup.h"
#include "archive/fleet_state.h"
#include "archive/station_archive.h"
#include "framework/time_helpers.h"

#include <cstdio>

namespace {

// Passes every setup station with its description, so that stations known only from the setup can
// get rows as well.
std::vector<Tfleet_station> fleet_stations_of(const Tsetup& setup) {
    std::vector<Tfleet_station> stations;
    for (const auto& s : setup.stations())
        stations.push_back({s->id, s->description});
    return stations;
}

} // namespace

int run_fleet(const std::vector<std::string>& words) try {
    const Targuments args(words, {"--csv", "--json"}, {"--archive", "--setup"});
    args.expect_positional(0, command_synopsis("fleet"));
    const Tformat format = format_of(args);
    Tsetup setup;
    const std::string location = archive_of(args, setup);
    Tstation_archive archive(location);
    const auto rows = fleet_rows(archive, fleet_stations_of(setup));
    // Taken once so that every row's time cells are measured against the same moment.
    const std::int64_t now = now_utc_seconds();
    // Row 0 is the header, and numeric holds one flag per column in FLEET_COLUMNS order.
    std::vector<std::vector<std::string>> table(1);
    std::vector<bool> numeric;
    for (const Tfleet_column c : FLEET_COLUMNS) {
        table[0].emplace_back(fleet_header(c));
        numeric.push_back(fleet_numeric(c));
    }
    for (const Tfleet_row& row : rows) {
        auto& cells = table.emplace_back();
        for (const Tfleet_column c : FLEET_COLUMNS)
            cells.push_back(fleet_cell(row, c, now));
    }
    // Only text output gets the message; CSV and JSON still print the header with no rows.
    if (format == Tformat::text && rows.empty()) {
        print("no station in " + archive.where() + "\n");
        return EXIT_OK;
    }
    print_rows(table, format, numeric);
    return EXIT_OK;
} catch (const Tusage_error& error) {
    return usage_error("fleet", error.message);
} catch (const Tarchive_error& error) {
    // An unreadable archive ends the command with EXIT_ERROR, its reason on standard error.
    std::fprintf(stderr, "lumenoctl: %s\n", error.what());
    return EXIT_ERROR;
}
