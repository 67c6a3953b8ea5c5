// Calibration files come with each instrument and are edited by hand: any text must load with a
// result code, and the conversion with whatever was loaded must not crash.
#include "fluorometry/vesk_fluo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Tvesk_fluo fluo;
    const int result = fluo.load_text(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every result is one of the codes the loader has a text for.
    if (std::string_view(Tvesk_fluo::result_text(result)) == "unknown calibration result")
        __builtin_trap();
    // Texts stay terminated within their fields.
    if (fluo.model.back() != 0 || fluo.serial.back() != 0) __builtin_trap();
    for (const auto& name : fluo.dyename)
        if (name.back() != 0) __builtin_trap();
    if (fluo.coftu_degree[0] > 9 || fluo.coftu_degree[1] > 9 || fluo.coftu_degree[2] > 9)
        __builtin_trap();

    // Every combination of present readings, with and without the turbidity correction.
    for (int mask = 0; mask < 32; ++mask) {
        Tfluo_sample sample;
        sample.led = {120.0, 45.5, 0.0};
        sample.turb = 31.0;
        sample.temperature = 18.5;
        sample.conductivity = 420.0;
        for (int k = 0; k < 3; ++k)
            sample.led_present[static_cast<std::size_t>(k)] = (mask >> k) & 1;
        sample.turb_present = (mask >> 3) & 1;
        sample.conductivity_present = (mask >> 4) & 1;
        fluo.convert(sample, mask & 1 ? 1.0 : 0.0);
    }
    return 0;
}
