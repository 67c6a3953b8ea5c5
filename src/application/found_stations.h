// Stations found on serial ports (lumenoctl discover's JSON document) and their addition to a
// setup file: a direct COMPORT for each new device at the rate found, a STATION for each new
// identity reached through it. What the file already holds stays as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Tfound_station {
    std::string device;
    std::uint32_t baud = 0;
    std::uint32_t station_id = 0;
};

// The stations of a discover --json document whose identity was read; none for anything else.
std::vector<Tfound_station> found_stations_of(std::string_view discover_json);

struct Tsetup_addition {
    int ports_added = 0, stations_added = 0;
    std::string error; // why the file was not changed ("" when it was, or had all already)
};

// Adds found to the setup file at path, written whole under a temporary name and then renamed,
// so that a failure leaves the file as it was.
Tsetup_addition add_found_stations(const std::string& path,
                                   const std::vector<Tfound_station>& found);
