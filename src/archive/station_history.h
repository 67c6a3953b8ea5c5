// What the "Station history..." dialog offers: a line for each archived station and the range
// it opens with, decided here without Qt.
#pragma once

#include "archive/station_archive.h"

#include <string>

// "4711  2016-06-20 14:00 to 2016-06-21 08:10 UTC, 120 time elements".
std::string station_history_label(const Tstation_summary& station);
// The range asked for, inside the station's own (a from after to is swapped).
Ttime_range station_history_range(const Tstation_summary& station, std::int64_t from,
                                  std::int64_t to);
