// The ppb conversion table: fluorometer readings of each record converted into dye
// concentrations, turbidity and conductivity by a calibration-backed converter.
#pragma once

#include "measurement/result_table.h"
#include "measurement/xml_parser.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The readings of one row handed to the converter, and its results.
struct Tppb_sample {
    std::array<double, 3> led{};
    std::array<bool, 3> led_present{};
    double turb = 0;
    bool turb_present = false;
    double temperature = 0;
    double conductivity = 0;
    bool conductivity_present = false;
    std::array<double, 3> led_result{};
    double turb_result = 0;
    double conductivity_result = 0;
};

// Fills the result fields of the sample (the calibration's convert with the sensitivity).
using Tppb_converter = std::function<void(Tppb_sample&)>;

// 8 columns: "Timestamp", "Timestamp", "T [°C]", "LED1 [ppb]", "LED2 [ppb]", "LED3 [ppb]",
// "TURB []", "Cond. [uS]". rows is the result table's row count (records + 2 for the standard
// table); cells below the header that get no value show "-".
Tgrid_table build_ppb_table(const std::vector<Tflash_parser_data>& records, int rows,
                            std::int32_t zone_offset, const Tppb_converter& convert);
