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
// table); table row p shows record p - 1. Cells below the header that get no value show "-".
// The results are kept as the single-precision values they are printed from and the cells are
// written on demand.
class Tppb_table : public Tresult_table {
public:
    // The table as opened: headers, every other cell "-".
    Tppb_table(const std::vector<Tflash_parser_data>& records, int rows, std::int32_t zone_offset);
    // Converts every row that has a time (the temperature of a row without one is that of the
    // row before).
    void convert(const Tppb_converter& convert);

    int row_count() const override { return rows; }
    int column_count() const override { return 8; }
    int fixed_rows() const override { return 1; }
    int column_width(int column) const override;
    void append_cell(std::string& out, int row, int column) const override;

private:
    struct Trow {
        std::array<float, 5> result; // LED1..LED3, TURB, conductivity
        std::uint8_t present;        // bit k: result k present
    };
    const std::vector<Tflash_parser_data>* records;
    int rows;
    std::int32_t zone;
    std::vector<Trow> converted; // empty until convert
};

Tppb_table build_ppb_table(const std::vector<Tflash_parser_data>& records, int rows,
                           std::int32_t zone_offset, const Tppb_converter& convert);
