// Compiles configuration XML written inline and captures the log lines it writes.
#pragma once

#include "configuration/eeprom_configurer.h"
#include "support/log_capture.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Tbytes = std::vector<std::uint8_t>;

struct Tcompiled {
    int result = 0;
    Teeprom_configurer image;
    std::vector<std::string> log;
    // The used bytes of a page, from offset 0.
    Tbytes page(int number = 0) const;
};

// Compiles <STATION>station_content</STATION>.
Tcompiled compile_station_xml(std::string_view station_content, int instruction_set = 0,
                              std::int32_t station_id = 1234, const char* pin = "4321");
// Compiles the settings inside <CONFIGURATION value="page">.
Tcompiled compile_settings(std::string_view settings, int instruction_set = 0, int page = 0);

// Bytes written as hex text, e.g. "07 03 00 00 05".
Tbytes hex_bytes(std::string_view text);
std::string hex_text(const Tbytes& bytes);
