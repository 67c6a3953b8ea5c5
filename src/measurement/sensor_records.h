// The raw sensor records of a measurement file (pressure loggers and ultrasonic sensors), walked
// into the rows of the pressure-logger viewer: temperature, pressure 1 and 2 statistics, flow,
// histograms and curves.
#pragma once

#include "measurement/xml_parser.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Tpressure_row {
    std::uint32_t time = 0;
    std::uint32_t snr = 0;
    float avg = 0, dev = 0, min = 0, max = 0;
    std::uint32_t n = 0;
};

struct Ttemperature_row {
    std::uint32_t time = 0;
    std::uint32_t snr = 0;
    float actual = 0, min = 0, avg = 0, max = 0;
};

struct Tflow_row {
    std::uint32_t time = 0;
    std::uint32_t snr = 0;
    std::uint32_t flow = 0;
    std::uint32_t flow_max = 0;
};

// One histogram with its table row.
struct Thistogram {
    std::uint32_t time = 0;
    std::uint32_t snr = 0;
    int source = 0; // 1 pressure 1, 2 pressure 2
    float p_low = 0, p_high = 0;
    std::array<float, 256> counts{};
};

// One curve with its table row.
struct Tcourbe {
    std::uint32_t time = 0;
    std::uint32_t snr = 0;
    int source = 0;
    std::int32_t count = 0;
    float x_step = 0;
    float min = 0, max = 0;
    std::array<float, 300> values{};
};

class Tsensor_records {
public:
    enum Ttab : int { TEMPERATURE, PRESSURE1, PRESSURE2, FLOW, HISTOGRAMS, CURVES, TABS };

    void clear();
    // Every valid raw record of every record with a valid time, in file order.
    void read(const std::vector<Tflash_parser_data>& records);
    // One raw record (hexadecimal text) read at time. Returns false when its walk stopped at a
    // record that does not decode (the rows before it are kept).
    bool add_raw(std::uint32_t time, std::string_view hex);

    bool has_tab(int tab) const { return tab >= 0 && tab < TABS && flags[tab]; }

    std::vector<Ttemperature_row> temperature;
    std::vector<Tpressure_row> pressure1, pressure2;
    std::vector<Tflow_row> flow;
    std::vector<Thistogram> histograms;
    std::vector<Tcourbe> curves;

private:
    bool walk_pressure_logger(std::uint32_t time, std::uint8_t tag, const std::uint8_t* v,
                              std::size_t length);
    bool walk_ultrasonic(std::uint8_t tag, const std::uint8_t* v, std::size_t length);
    Tflow_row& flow_row(std::uint32_t time);

    std::array<bool, TABS> flags{};
    std::uint32_t snr = 0;
    std::unordered_map<std::uint32_t, std::size_t> flow_by_time;
    std::vector<std::uint8_t> bytes;
};

// The bytes of a text of hexadecimal pairs; false (and no bytes) for an odd length or a
// character that is not a hexadecimal digit.
bool bytes_from_hex(std::string_view hex, std::vector<std::uint8_t>& out);
