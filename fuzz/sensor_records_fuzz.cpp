// Raw sensor records come from a measurement file (outside input): the walk must stop at any
// record that does not decode, never read outside the bytes, and keep its rows consistent.
#include "measurement/sensor_records.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    Tsensor_records records;
    // The bytes as hexadecimal text (the walk proper), then the input itself as text (any
    // character, any length).
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    records.add_raw(1, hex);
    records.add_raw(2, std::string(reinterpret_cast<const char*>(data), size));
    for (const Tcourbe& c : records.curves)
        if (c.count < 0 || c.count > 300 || c.min > c.max) __builtin_trap();
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        if (records.has_tab(tab) != [&] {
                switch (tab) {
                case Tsensor_records::TEMPERATURE:
                    return !records.temperature.empty();
                case Tsensor_records::PRESSURE1:
                    return !records.pressure1.empty();
                case Tsensor_records::PRESSURE2:
                    return !records.pressure2.empty();
                case Tsensor_records::FLOW:
                    return !records.flow.empty();
                case Tsensor_records::HISTOGRAMS:
                    return !records.histograms.empty();
                default:
                    return !records.curves.empty();
                }
            }())
            __builtin_trap();
    return 0;
}
