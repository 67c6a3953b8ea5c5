#include "measurement/ppb_table.h"

#include <cmath>
#include <cstdio>

namespace {

std::string result_text(double value) {
    if (!std::isfinite(value)) return "-"; // the calibration gave no usable curve
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(static_cast<float>(value)));
    return text;
}

} // namespace

Tgrid_table build_ppb_table(const std::vector<Tflash_parser_data>& records, int rows,
                            std::int32_t zone_offset, const Tppb_converter& convert) {
    Tgrid_table table(rows, 8, 1, {140, 80, 70, 70, 70, 70, 70, 70});
    static const char* const headers[] = {"Timestamp",  "Timestamp",  "T [\u00b0C]", "LED1 [ppb]",
                                          "LED2 [ppb]", "LED3 [ppb]", "TURB []",     "Cond. [uS]"};
    for (int c = 0; c < 8; ++c)
        table.set(0, c, headers[c]);
    table.fill_rows(1, "-");

    Tppb_sample sample;
    int p = 1;
    for (const Tflash_parser_data& record : records) {
        const int row = p++;
        if (row >= rows) break;
        if (!record.has_time()) continue;
        std::string when;
        append_long_time(when, record.time(), zone_offset);
        table.set(row, 0, std::move(when));
        table.set(row, 1, std::to_string(record.channel(0).integer));
        const Tvalue_slot temperature = record.channel(144 - 128);
        if (temperature.valid) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", temperature.value);
            table.set(row, 2, text);
        }

        // Readings: a145..a148, replaced by on - off of a17..a20 when both are present. The
        // temperature of the previous row stays when this one has none.
        sample.led_present = {};
        sample.turb_present = false;
        sample.conductivity_present = false;
        sample.led_result = {};
        for (int k = 0; k < 4; ++k) {
            double reading = 0;
            bool present = false;
            const Tvalue_slot fixed = record.channel(145 - 128 + k);
            if (fixed.valid) {
                reading = fixed.value;
                present = true;
            }
            const Tvalue_slot off = record.named(Tflash_parser_data::A17_OFF + 2 * k);
            const Tvalue_slot on = record.named(Tflash_parser_data::A17_OFF + 2 * k + 1);
            if (off.valid && on.valid) {
                reading = on.value - off.value;
                present = true;
            }
            if (k < 3) {
                sample.led[static_cast<std::size_t>(k)] = reading;
                sample.led_present[static_cast<std::size_t>(k)] = present;
            } else {
                sample.turb = reading;
                sample.turb_present = present;
            }
        }
        if (temperature.valid) sample.temperature = temperature.value;
        const Tvalue_slot probe_temperature = record.named(Tflash_parser_data::A22_K + 1);
        if (probe_temperature.valid) sample.temperature = probe_temperature.value;
        const Tvalue_slot conductivity = record.named(Tflash_parser_data::A22_K);
        if (conductivity.valid) {
            sample.conductivity = conductivity.value;
            sample.conductivity_present = true;
        }

        if (convert) convert(sample);

        for (int k = 0; k < 3; ++k)
            if (sample.led_present[static_cast<std::size_t>(k)])
                table.set(row, 3 + k, result_text(sample.led_result[static_cast<std::size_t>(k)]));
        if (sample.turb_present) table.set(row, 6, result_text(sample.turb_result));
        if (sample.conductivity_present) table.set(row, 7, result_text(sample.conductivity_result));
    }
    return table;
}
