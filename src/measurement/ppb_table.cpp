/*
 * Builds the ppb table in two steps. The constructor stores the records, the row count and the
 * zone. convert walks the shown records, gathers each record's readings into one reused sample,
 * lets the converter fill the results, and stores them as floats with one presence bit per result.
 * append_cell prints the headers, the time and temperature columns straight from the records, and
 * the stored results. The sample is declared outside the loop, so a record without a temperature
 * keeps the previous record's. Until convert has run, every data cell shows "-".
 */
#include "measurement/ppb_table.h"

#include "measurement/number_text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* HEADERS[] = {"Timestamp",  "Timestamp",  "T [\u00b0C]", "LED1 [ppb]",
                                   "LED2 [ppb]", "LED3 [ppb]", "TURB []",     "Cond. [uS]"};

// The readings of a record handed to the converter: a145..a148, replaced by on - off of
// a17..a20 when both are present. The temperature stays that of the previous row when this one
// has none.
void take_readings(const Tflash_parser_data& record, Tppb_sample& sample) {
    // Presence flags and LED results are cleared for each record; temperature is not, which is how
    // the previous row's temperature carries over.
    sample.led_present = {};
    sample.turb_present = false;
    sample.conductivity_present = false;
    sample.led_result = {};
    for (int k = 0; k < 4; ++k) {
        double reading = 0;
        bool present = false;
        // For k = 0 this is channel index 17 (145 - 128), and k = 3 reads index 20.
        const Tvalue_slot fixed = record.channel(145 - 128 + k);
        if (fixed.valid) {
            reading = fixed.value;
            present = true;
        }
        // Off and on values alternate, so k = 1 reads A17_OFF + 2 and A17_OFF + 3. When both are
        // valid, their difference overrides the fixed reading.
        const Tvalue_slot off = record.named(Tflash_parser_data::A17_OFF + 2 * k);
        const Tvalue_slot on = record.named(Tflash_parser_data::A17_OFF + 2 * k + 1);
        if (off.valid && on.valid) {
            reading = on.value - off.value;
            present = true;
        }
        // Readings 0..2 are the three LEDs and reading 3 is turbidity.
        if (k < 3) {
            sample.led[static_cast<std::size_t>(k)] = reading;
            sample.led_present[static_cast<std::size_t>(k)] = present;
        } else {
            sample.turb = reading;
            sample.turb_present = present;
        }
    }
    const Tvalue_slot temperature = record.channel(144 - 128);
    if (temperature.valid) sample.temperature = temperature.value;
    // This slot is read after channel 16, so when both are valid it decides the temperature handed
    // to the converter.
    const Tvalue_slot probe_temperature = record.named(Tflash_parser_data::A22_K + 1);
    if (probe_temperature.valid) sample.temperature = probe_temperature.value;
    const Tvalue_slot conductivity = record.named(Tflash_parser_data::A22_K);
    if (conductivity.valid) {
        sample.conductivity = conductivity.value;
        sample.conductivity_present = true;
    }
}

} // namespace

Tppb_table::Tppb_table(const std::vector<Tflash_parser_data>& records_, int rows_,
                       std::int32_t zone_offset)
    : records(&records_), rows(rows_ < 0 ? 0 : rows_), zone(zone_offset) {}

int Tppb_table::column_width(int column) const {
    if (column == 0) return 140;
    if (column == 1) return 80;
    return column < 8 ? 70 : 0;
}

void Tppb_table::convert(const Tppb_converter& convert) {
    // rows counts the header row, so at most rows - 1 records are converted. With rows = 10 and 12
    // records, 9 are converted; rows = 0 gives none. For the standard size (records + 2), every
    // record is converted.
    const std::size_t shown =
        std::min(records->size(), static_cast<std::size_t>(rows > 0 ? rows - 1 : 0));
    // Trow{} starts with present = 0, so rows skipped for lacking a time carry no result bits.
    converted.assign(shown, Trow{});
    Tppb_sample sample;
    for (std::size_t i = 0; i < shown; ++i) {
        const Tflash_parser_data& record = (*records)[i];
        // Skipping take_readings here leaves the sample's temperature at that of the last timed
        // record.
        if (!record.has_time()) continue;
        take_readings(record, sample);
        if (convert) convert(sample);
        Trow& row = converted[i];
        const std::array<bool, 5> present = {sample.led_present[0], sample.led_present[1],
                                             sample.led_present[2], sample.turb_present,
                                             sample.conductivity_present};
        const std::array<double, 5> result = {sample.led_result[0], sample.led_result[1],
                                              sample.led_result[2], sample.turb_result,
                                              sample.conductivity_result};
        // A result is stored only when its reading was present, and bit k records it. For example,
        // LED2 (k = 1) and conductivity (k = 4) present give present = 0b10010.
        for (std::size_t k = 0; k < 5; ++k) {
            if (!present[k]) continue;
            row.result[k] = static_cast<float>(result[k]);
            row.present = static_cast<std::uint8_t>(row.present | (1u << k));
        }
    }
}

void Tppb_table::append_cell(std::string& out, int row, int column) const {
    // Positions outside rows or the 8 columns append nothing.
    if (row < 0 || row >= rows || column < 0 || column >= 8) return;
    if (row == 0) {
        out += HEADERS[column];
        return;
    }
    const auto index = static_cast<std::size_t>(row - 1);
    // Rows past the converted ones and records without a time show "-" in every column, time
    // columns included.
    if (index >= converted.size() || !(*records)[index].has_time()) {
        out += '-';
        return;
    }
    const Tflash_parser_data& record = (*records)[index];
    Tnumber_buffer buffer;
    if (column == 0) {
        append_long_time(out, record.time(), zone);
    } else if (column == 1) {
        // The second timestamp column prints channel 0's integer without checking that slot's
        // valid flag.
        out += std::to_string(record.channel(0).integer);
    } else if (column == 2) {
        const Tvalue_slot temperature = record.channel(144 - 128);
        if (temperature.valid)
            out += fixed_text(temperature.value, 2, buffer);
        else
            out += '-';
    } else {
        // Columns 3..7 map to results 0..4; column 6 ("TURB []"), for example, reads result[3].
        const Trow& r = converted[index];
        const auto k = static_cast<std::size_t>(column - 3);
        const float value = r.result[k];
        // A calibration without a usable curve gives no number.
        if (!(r.present & (1u << k)) || !std::isfinite(value))
            out += '-';
        else
            out += fixed_text(static_cast<double>(value), 3, buffer);
    }
}

Tppb_table build_ppb_table(const std::vector<Tflash_parser_data>& records, int rows,
                           std::int32_t zone_offset, const Tppb_converter& convert) {
    Tppb_table table(records, rows, zone_offset);
    table.convert(convert);
    return table;
}
