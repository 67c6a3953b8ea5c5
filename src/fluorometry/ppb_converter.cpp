/*
 * Builds the ppb table's per-sample converter. It copies a sample's LED, turbidity, temperature
 * and conductivity readings into a fluorometer sample, converts that with the calibration, and
 * copies the LED, turbidity and conductivity results back.
 */
#include "fluorometry/ppb_converter.h"

#include "framework/number_helpers.h"

Tppb_converter ppb_converter(const Tvesk_fluo& calibration, double sensitivity) {
    return [&calibration, sensitivity](Tppb_sample& s) {
        Tfluo_sample sample;
        for (std::size_t k = 0; k < 3; ++k) {
            sample.led[k] = s.led[k];
            sample.led_present[k] = s.led_present[k];
        }
        sample.turb = s.turb;
        sample.turb_present = s.turb_present;
        sample.temperature = s.temperature;
        sample.conductivity = s.conductivity;
        sample.conductivity_present = s.conductivity_present;
        calibration.convert(sample, sensitivity);
        s.led_result = sample.led_result;
        s.turb_result = sample.turb_result;
        s.conductivity_result = sample.conductivity_result;
    };
}

// A true return from parse_double is taken as failure, as in the calibration reader, so a text
// that does not parse yields 0.
double sensitivity_value(std::string_view text) {
    double value = 0;
    if (parse_double(text, value)) return 0;
    return value;
}
