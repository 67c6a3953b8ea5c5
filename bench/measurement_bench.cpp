// Measurement data at scale: decoding a 16 MiB flash image (bytes/s of flash input), loading the
// resulting measurement file (bytes/s of XML, with the peak resident memory the load adds), and
// the standard and ppb tables of 100 000 rows written out as tabular text.
#include "framework/log.h"
#include "measurement/column_set.h"
#include "measurement/flash_parser.h"
#include "measurement/ppb_table.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"
#include "process_memory.h"
#include "simulator/flash_generator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// 16 << 20 is 16 777 216 bytes, passed as the generator's min_bytes for the large image.
constexpr std::size_t FLASH_BYTES = 16u << 20;

// The function-local static creates the pid-named folder once, on first use; main removes it after
// all benchmarks.
fs::path work_directory() {
    static const fs::path dir = [] {
        const fs::path d =
            fs::temp_directory_path() / ("lumeno_measurement_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A download file holding generated flash content; returns its path.
fs::path write_download(const std::string& name, const Tflash_generator_options& options,
                        std::size_t* content_size = nullptr) {
    // The file is a DOWNLOAD header element whose download_size matches the content, followed
    // directly by the raw flash bytes.
    const std::vector<std::uint8_t> content = generate_flash_content(options);
    const fs::path path = work_directory() / name;
    // The stream is closed when out goes out of scope on return, so the file is complete before
    // any caller parses it.
    std::ofstream out(path, std::ios::binary);
    const std::string header = "<DOWNLOAD timestamp=\"1466431509\" station_id=\"42\" "
                               "download_address=\"0\" download_size=\"" +
                               std::to_string(content.size()) + "\"/>";
    out << header;
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (content_size) *content_size = content.size();
    return path;
}

// The 16 MiB image and the measurement file decoded from it, made once.
struct Tlarge_files {
    fs::path download;
    std::size_t flash_size = 0;
    // Stays empty, with measures_size 0, when the decode fails; BM_ReaderLoad skips itself in that
    // case.
    fs::path measures;
    std::size_t measures_size = 0;
};

// The static initialiser runs on the first call, so generating and decoding the image happens
// outside any timed loop and only once per process.
const Tlarge_files& large_files() {
    static const Tlarge_files files = [] {
        Tlarge_files f;
        Tflash_generator_options options;
        options.seed = 16;
        options.min_bytes = FLASH_BYTES;
        f.download = write_download("download_16MiB.bin", options, &f.flash_size);
        Tflash_parser parser;
        char path[1024];
        // parse_file returns 0 on success and writes the path of the measurement file it produced
        // into path.
        if (parser.parse_file(work_directory().c_str(), f.download.c_str(), path, sizeof path) ==
            0) {
            f.measures = path;
            f.measures_size = fs::file_size(f.measures);
        }
        return f;
    }();
    return files;
}

void BM_DecodeFlash16MiB(benchmark::State& state) {
    const Tlarge_files& files = large_files();
    // Log output is swallowed during the timed decodes and restored to the default by the empty
    // function afterwards.
    log_set_capture([](std::string_view) {}); // the end-of-data line
    char path[1024];
    for (auto _ : state) {
        Tflash_parser parser;
        if (parser.parse_file(work_directory().c_str(), files.download.c_str(), path,
                              sizeof path) != 0)
            state.SkipWithError("decode failed");
    }
    log_set_capture({});
    // Throughput counts flash input bytes, so the rate does not depend on how large the XML comes
    // out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.flash_size));
    state.counters["flash_MiB"] = static_cast<double>(files.flash_size) / (1 << 20);
    state.counters["xml_MiB"] = static_cast<double>(files.measures_size) / (1 << 20);
}
BENCHMARK(BM_DecodeFlash16MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReaderLoad(benchmark::State& state) {
    const Tlarge_files& files = large_files();
    // Without a measurement file there is nothing to load.
    if (files.measures.empty()) {
        state.SkipWithError("no measurement file");
        return;
    }
    std::size_t records = 0;
    long peak_added_kib = 0;
    for (auto _ : state) {
        // Resetting the peak and reading the baseline RSS are left out of the timing; peak_known
        // is false where the peak cannot be reset, and the peak counter then stays 0.
        state.PauseTiming();
        const bool peak_known = reset_peak_rss();
        const long before = status_kib("VmRSS:");
        state.ResumeTiming();
        {
            Txml_parser reader;
            if (reader.load(files.measures.c_str()) != 0) state.SkipWithError("load failed");
            records = reader.records().size();
            // Pausing inside the block leaves the reader's destruction out of the measured time.
            state.PauseTiming();
        }
        if (peak_known) {
            // The added peak is the high-water mark minus the RSS before the load; the largest
            // value over all iterations is kept.
            const long added = status_kib("VmHWM:") - before;
            if (added > peak_added_kib) peak_added_kib = added;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.measures_size));
    state.counters["records"] = static_cast<double>(records);
    state.counters["xml_MiB"] = static_cast<double>(files.measures_size) / (1 << 20);
    state.counters["peak_added_MiB"] = static_cast<double>(peak_added_kib) / 1024;
    // KiB are turned into bytes and divided by the file size, e.g. 100 MiB added for a 50 MiB file
    // gives 2.
    state.counters["peak_per_file_byte"] =
        static_cast<double>(peak_added_kib) * 1024 / static_cast<double>(files.measures_size);
}
BENCHMARK(BM_ReaderLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 000 time elements with the probe values of every kind, read back once.
const Txml_parser& hundred_thousand_rows() {
    // The reader is static, so the 100 000 rows are generated, decoded and loaded once and shared
    // by both table benchmarks; loaded only triggers that one-time work.
    static Txml_parser reader;
    static const bool loaded = [] {
        Tflash_generator_options options;
        options.seed = 5;
        options.record_count = 100000;
        const fs::path download = write_download("download_100k.bin", options);
        Tflash_parser parser;
        char path[1024];
        log_set_capture([](std::string_view) {});
        const bool decoded =
            parser.parse_file(work_directory().c_str(), download.c_str(), path, sizeof path) == 0;
        log_set_capture({});
        // load runs only when the decode succeeded, because of the short-circuit.
        return decoded && reader.load(path) == 0;
    }();
    (void)loaded;
    return reader;
}

void BM_StandardTable100k(benchmark::State& state) {
    const Txml_parser& reader = hundred_thousand_rows();
    Tcolumn_set columns;
    columns.set_display_option("display_type", "zdl-1f");
    if (state.range(0)) columns.set_display_option("default_affiche", "all_on");
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Table construction and text output are both inside the timed loop; bytes keeps the text
        // size of the last iteration.
        const Tstandard_table table(reader.records(), columns, 3600);
        std::string text;
        append_tabular_text(table, text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["rows"] = static_cast<double>(reader.records().size());
    state.counters["text_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
// 0: the zdl-1f display (16 columns); 1: every column (67).
BENCHMARK(BM_StandardTable100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PpbTable100k(benchmark::State& state) {
    const Txml_parser& reader = hundred_thousand_rows();
    // The converter only copies each raw value to its result field, so the timing covers building
    // and writing the table and no real conversion.
    const Tppb_converter convert = [](Tppb_sample& s) {
        s.led_result = s.led;
        s.turb_result = s.turb;
        s.conductivity_result = s.conductivity;
    };
    for (auto _ : state) {
        const int rows = static_cast<int>(reader.records().size()) + 2;
        std::string text;
        append_tabular_text(build_ppb_table(reader.records(), rows, 3600, convert), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["rows"] = static_cast<double>(reader.records().size());
}
BENCHMARK(BM_PpbTable100k)->Unit(benchmark::kMillisecond);

// One element with N attributes: loading and tabling it must grow linearly with N (compare the
// times per attribute across the arguments).
void BM_TableOfOneElementWithManyAttributes(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    // Builds one time element holding an a145 attribute plus count more; for count 2 the element
    // carries x0="0" x1="1".
    std::string text = "<FLASH_CONTENT><DATA><time v=\"1466431200\"><a145 v=\"1\"";
    for (int i = 0; i < count; ++i)
        text += " x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    text += "/></time></DATA></FLASH_CONTENT>";
    Tcolumn_set columns;
    columns.set_display_option("default_affiche", "all_on");
    for (auto _ : state) {
        Txml_parser reader;
        if (reader.load_text(text.data(), text.size()) != 0) state.SkipWithError("load failed");
        std::string out;
        append_tabular_text(Tstandard_table(reader.records(), columns, 0), out);
        benchmark::DoNotOptimize(out);
    }
    // Items are attributes, so the time per item is directly comparable across the arguments.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TableOfOneElementWithManyAttributes)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // work_directory() creates the folder if no benchmark touched it, and it is then removed at
    // once; errors are ignored through the error_code.
    fs::remove_all(work_directory(), ignored);
    return 0;
}
