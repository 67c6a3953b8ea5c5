// Builds the station's state from the command-line options: address, identity, PIN, flash
// content (a file or generated acquisitions) and EEPROM image.
#pragma once

#include "simulator/simulator_options.h"
#include "simulator/station_state.h"

#include <cstdint>
#include <string>
#include <vector>

// Generated flash content: records acquisitions (more when min_bytes asks for a larger image),
// deterministic for a seed. Tests rebuild a station's content with the same arguments.
std::vector<std::uint8_t> station_flash_content(std::uint32_t records, std::uint64_t seed,
                                                std::uint32_t station_id = 1000,
                                                std::size_t min_bytes = 0);

// False with a one-line message when a file cannot be read or is not acceptable.
bool setup_station_state(const Tsimulator_options& options, Tstation_state& state,
                         std::string& error);

// Reads a flash file: raw bytes, or a download result file whose one-line header is skipped.
bool load_flash_file(const std::string& path, std::vector<std::uint8_t>& flash, std::string& error);
