// The result viewer at scale: measurement files of 10 000, 100 000 and 1 000 000 time elements
// (generated probe values only, decoded by the flash decoder), and for each
//   - the reader's load time and its rate against the XML layer's whole-document parse of the
//     same text in the same run, and the peak memory the load adds against the file's size;
//   - the viewer: time from loaded records to the first painted screen, resident memory the
//     shown table adds per row, frame times while scrolling from top to bottom, and the
//     throughput of "Save tabular" and "Save as CSV".
// Usage: viewer_scale [ROWS...] (default 10000 100000 1000000). Runs offscreen.
#include "framework/xml.h"
#include "measurement/csv_writer.h"
#include "measurement/flash_parser.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"
#include "simulator/flash_generator.h"
#include "ui/result_viewer.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Tclock = std::chrono::steady_clock;

double seconds_since(Tclock::time_point start) {
    return std::chrono::duration<double>(Tclock::now() - start).count();
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n));
    return -1;
}

void reset_peak_rss() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A decoded measurement file of about rows time elements; returns its path.
fs::path measurement_file(const fs::path& dir, std::uint32_t rows) {
    Tflash_generator_options options;
    options.record_count = rows;
    options.long_elements = false;
    options.seed = rows;
    const std::vector<std::uint8_t> content = generate_flash_content(options);
    const fs::path download = dir / ("download_" + std::to_string(rows) + ".bin");
    {
        std::ofstream out(download, std::ios::binary);
        out << "<DOWNLOAD timestamp=\"1466431509\" station_id=\"42\" download_address=\"0\" "
               "download_size=\""
            << content.size() << "\"/>";
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    Tflash_parser parser;
    char path[1024];
    if (parser.parse_file(dir.c_str(), download.c_str(), path, sizeof path) != 0) return {};
    fs::remove(download);
    return path;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void run(const fs::path& dir, std::uint32_t rows) {
    const fs::path file = measurement_file(dir, rows);
    if (file.empty()) {
        std::printf("%u rows: the generated download did not decode\n", rows);
        return;
    }
    const double mib = static_cast<double>(fs::file_size(file)) / (1 << 20);
    std::printf("\n== %u time elements: %s, %.1f MiB\n", rows, file.filename().c_str(), mib);

    // Parse rates, best of three, alternating so that both see the same machine load.
    double whole = 1e9, reader_best = 1e9;
    {
        const std::string text = read_text(file);
        for (int i = 0; i < 3; ++i) {
            {
                myXMLdocument document;
                const auto start = Tclock::now();
                document.load_text(text.data(), text.size());
                whole = std::min(whole, seconds_since(start));
            }
            Txml_parser reader;
            const auto start = Tclock::now();
            reader.load(file.c_str());
            reader_best = std::min(reader_best, seconds_since(start));
        }
    }
    std::printf("parse: whole document %.3f s (%.0f MiB/s); reader load from file %.3f s "
                "(%.0f MiB/s) = %.2f of the whole-document rate\n",
                whole, mib / whole, reader_best, mib / reader_best, whole / reader_best);

    auto reader = std::make_shared<Txml_parser>();
    reset_peak_rss();
    const long before_load = status_kib("VmHWM:");
    reader->load(file.c_str());
    const long peak_added = status_kib("VmHWM:") - before_load;
    std::printf("reader peak memory added: %.1f MiB = %.2f x the file; records %zu\n",
                peak_added / 1024.0, peak_added / 1024.0 / mib, reader->records().size());

    // The viewer: loaded records to the first painted screen.
    TFaffiche viewer;
    viewer.set_display_option("display_type", "zdl-1f");
    viewer.set_display_option("display_extension", "extension_fluorimeter");
    viewer.resize(1280, 800);
    viewer.show();
    QApplication::processEvents();
    const long rss_before = status_kib("VmRSS:");
    const auto shown = Tclock::now();
    viewer.show_records(reader, QString::fromStdString(file.string()), true);
    viewer.grid()->viewport()->repaint();
    const double first_paint = seconds_since(shown);
    QApplication::processEvents();
    const long rss_added = status_kib("VmRSS:") - rss_before;
    const std::size_t records = reader->records().size();
    std::printf("viewer: records to first painted screen %.1f ms; memory beyond the records "
                "%.1f bytes a row (%ld KiB)\n",
                first_paint * 1000, rss_added * 1024.0 / static_cast<double>(records), rss_added);

    // Scrolling from top to bottom: at most 2000 evenly spaced positions, one paint each.
    QScrollBar* bar = viewer.grid()->verticalScrollBar();
    const int steps = std::min(2000, std::max(1, bar->maximum() / std::max(1, bar->pageStep())));
    std::vector<double> frames;
    for (int i = 0; i <= steps; ++i) {
        const auto start = Tclock::now();
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / steps));
        viewer.grid()->viewport()->repaint();
        frames.push_back(seconds_since(start) * 1000);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scrolling: %zu frames, median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                frames.size(), frames[frames.size() / 2], frames[frames.size() * 99 / 100],
                frames.back());

    for (const bool csv : {false, true}) {
        const fs::path out = dir / (csv ? "saved.csv" : "saved.txt");
        const auto start = Tclock::now();
        const bool saved = csv ? viewer.save_csv_to(QString::fromStdString(out.string()))
                               : viewer.save_tabular_to(QString::fromStdString(out.string()));
        const double t = seconds_since(start);
        const double out_mib = saved ? static_cast<double>(fs::file_size(out)) / (1 << 20) : 0;
        std::printf("%s: %.3f s, %.0f rows/s, %.0f MiB/s%s\n", csv ? "save as CSV" : "save tabular",
                    t, records / t, out_mib / t, saved ? "" : " (failed)");
        fs::remove(out);
    }
    fs::remove(file);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    std::vector<std::uint32_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    const fs::path dir =
        fs::temp_directory_path() / ("lumeno_viewer_scale_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const std::uint32_t rows : sizes)
        run(dir, rows);
    fs::remove_all(dir);
    return 0;
}
