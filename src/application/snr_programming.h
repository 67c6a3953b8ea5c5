// Serial-number programming: the station identity n written into EEPROM page 7 through the
// configuration compiler, as a configuration ready for upload_configuration.
#pragma once

#include "configuration/eeprom_configurer.h"

#include <cstdint>

// Builds STATION / CONFIGURATION value="7" / STATION_ID value="n" and compiles it (station
// identity 0, no PIN, standard instruction set) into configuration. Returns the compile result.
int build_snr_configuration(std::uint32_t n, Teeprom_configurer& configuration);
