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
#include "process_memory.h"
#include "simulator/flash_generator.h"
#include "ui/result_viewer.h"

#include <QApplication>
#include <QEventLoop>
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
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Tclock = std::chrono::steady_clock;

double seconds_since(Tclock::time_point start) {
    return std::chrono::duration<double>(Tclock::now() - start).count();
}

// CPU time of the calling thread: on a shared machine it tells the work done, where the wall
// clock also counts the waits for a core. Both are printed.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of every thread of the process: the reader reads large files on several threads.
double process_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Ttimes {
    double cpu = 0;
    double wall = 0;
    double all_threads = 0;
};

template <typename Work> Ttimes timed(Work work) {
    const auto wall = Tclock::now();
    const double cpu = thread_seconds();
    const double all = process_seconds();
    work();
    return {thread_seconds() - cpu, seconds_since(wall), process_seconds() - all};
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

    // The reader's peak first, before the whole-document parses have grown the heap.
    auto reader = std::make_shared<Txml_parser>();
    reset_peak_rss();
    const long before_load = status_kib("VmHWM:");
    reader->load(file.c_str());
    const long peak_added = status_kib("VmHWM:") - before_load;
    std::printf("reader peak memory added: %.1f MiB = %.2f x the file; records %zu\n",
                peak_added / 1024.0, peak_added / 1024.0 / mib, reader->records().size());

    // Parse rates, best of three, alternating so that both see the same machine load.
    Ttimes whole{1e9, 1e9, 1e9}, loaded{1e9, 1e9, 1e9};
    {
        const std::string text = read_text(file);
        for (int i = 0; i < 3; ++i) {
            {
                myXMLdocument document;
                const Ttimes t = timed([&] { document.load_text(text.data(), text.size()); });
                whole = {std::min(whole.cpu, t.cpu), std::min(whole.wall, t.wall),
                         std::min(whole.all_threads, t.all_threads)};
            }
            Txml_parser again;
            const Ttimes t = timed([&] { again.load(file.c_str()); });
            loaded = {std::min(loaded.cpu, t.cpu), std::min(loaded.wall, t.wall),
                      std::min(loaded.all_threads, t.all_threads)};
        }
    }
    std::printf("parse, CPU time of all threads: whole document from memory %.3f s (%.0f MiB/s); "
                "reader load from the file %.3f s (%.0f MiB/s) = %.2f of the whole-document rate\n",
                whole.all_threads, mib / whole.all_threads, loaded.all_threads,
                mib / loaded.all_threads, whole.all_threads / loaded.all_threads);
    std::printf("parse, wall clock: whole document %.3f s; reader %.3f s = %.2f\n", whole.wall,
                loaded.wall, whole.wall / loaded.wall);

    // The viewer: loaded records to the first painted screen.
    TFaffiche viewer;
    viewer.set_display_option("display_type", "zdl-1f");
    viewer.set_display_option("display_extension", "extension_fluorimeter");
    viewer.resize(1280, 800);
    viewer.show();
    QApplication::processEvents();
    const long rss_before = status_kib("VmRSS:");
    const Ttimes first_paint = timed([&] {
        viewer.show_records(reader, QString::fromStdString(file.string()), true);
        viewer.grid()->viewport()->repaint();
    });
    QApplication::processEvents();
    const long rss_added = status_kib("VmRSS:") - rss_before;
    const std::size_t records = reader->records().size();
    std::printf("viewer: records to first painted screen %.1f ms CPU (%.1f ms wall); memory "
                "beyond the records %.1f bytes a row (%ld KiB)\n",
                first_paint.cpu * 1000, first_paint.wall * 1000,
                rss_added * 1024.0 / static_cast<double>(records), rss_added);

    // Scrolling from top to bottom: at most 2000 evenly spaced positions, one paint each.
    QScrollBar* bar = viewer.grid()->verticalScrollBar();
    const int steps = std::min(2000, std::max(1, bar->maximum() / std::max(1, bar->pageStep())));
    std::vector<double> cpu, wall;
    for (int i = 0; i <= steps; ++i) {
        const Ttimes t = timed([&] {
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / steps));
            viewer.grid()->viewport()->repaint();
        });
        cpu.push_back(t.cpu * 1000);
        wall.push_back(t.wall * 1000);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("scrolling, %zu frames: CPU median %.2f ms, 99th percentile %.2f ms, max %.2f ms; "
                "wall median %.2f ms, max %.2f ms\n",
                cpu.size(), cpu[cpu.size() / 2], cpu[cpu.size() * 99 / 100], cpu.back(),
                wall[wall.size() / 2], wall.back());

    for (const bool csv : {false, true}) {
        const fs::path out = dir / (csv ? "saved.csv" : "saved.txt");
        bool saved = false;
        // The save runs in the background: timed until the window hears that it ended.
        const Ttimes t = timed([&] {
            QEventLoop wait;
            QObject::connect(&viewer, &TFaffiche::saved, &wait, [&](bool ok) {
                saved = ok;
                wait.quit();
            });
            const QString name = QString::fromStdString(out.string());
            csv ? viewer.save_csv_to(name) : viewer.save_tabular_to(name);
            wait.exec();
        });
        const double out_mib = saved ? static_cast<double>(fs::file_size(out)) / (1 << 20) : 0;
        std::printf("%s: %.3f s wall, %.3f s CPU, %.0f rows/s, %.0f MiB/s%s\n",
                    csv ? "save as CSV" : "save tabular", t.wall, t.all_threads, records / t.wall,
                    out_mib / t.wall, saved ? "" : " (failed)");
        fs::remove(out);
    }
    fs::remove(file);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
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
