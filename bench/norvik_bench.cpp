// The pressure-logger viewer's rebuild for a file with 10 000 sensor records: the walk of the
// raw records into rows and the charts filled and drawn from them.
#include "measurement/sensor_records.h"
#include "plot/norvik_charts.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds one hex-encoded record: fixed leading bytes, two tagged blocks of four floats plus a
// fixed word, a block of four floats and two fixed fields. Each float is written as the 8 hex
// digits of its bit pattern. Only the first float changes with i, stepping by 0.01 and repeating
// every 100 records.
std::string statistics_capture(std::uint32_t i) {
    std::string hex = "01"
                      "01000400000001"; // kind, snr
    auto f32 = [&](float v) {
        // Eight hex digits plus the terminating null.
        char text[9];
        std::snprintf(text, sizeof text, "%08X", std::bit_cast<std::uint32_t>(v));
        hex += text;
    };
    for (const char* tag : {"020014", "080014"}) {
        hex += tag;
        f32(3.0f + (i % 100) * 0.01f);
        f32(0.1f);
        f32(2.5f);
        f32(3.5f);
        hex += "00000384";
    }
    hex += "040010";
    for (int k = 0; k < 4; ++k)
        f32(12.0f + k);
    hex += "05000400000100"
           "06000400000005";
    return hex;
}

void BM_norvik_rebuild_10000(benchmark::State& state) {
    // The 10 000 records are built once, outside the timing; their channel-0 values are 600 apart,
    // each record with one valid raw capture.
    std::vector<Tflash_parser_data> records(10000);
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        records[i].set_channel(0, 0, static_cast<std::int32_t>(1466431200 + 600 * i));
        Trawdata raw;
        raw.text.append(statistics_capture(i).c_str());
        raw.valid = true;
        records[i].raw.push_back(raw);
    }
    Tsensor_records sensor;
    Tnorvik_charts charts;
    // Each iteration reads the records again, rebuilds the charts and resizes all four tabs to 800
    // by 300, so drawing is part of the measured time.
    for (auto _ : state) {
        sensor.read(records);
        charts.rebuild(sensor);
        for (int tab = 0; tab < 4; ++tab)
            charts.resize(tab, 800, 300);
    }
}
BENCHMARK(BM_norvik_rebuild_10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only when QT_QPA_PLATFORM is not already set, and the
    // QGuiApplication exists before any chart is made.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
