// The station archive at scale: a decoded measurement file of ROWS time elements (the viewer's
// scale) imported into each archive location given, then imported again (nothing new), one
// column read back, the station exported; with the time of each, the archive's size beside the
// file's, and the import's peak memory for a tenth of the file and the whole (which stay equal
// when the import streams).
//   archive_scale DIR ROWS LOCATION...   (a path: SQLite; postgresql://...: PostgreSQL)
#include "archive/station_archive.h"
#include "measurement/flash_parser.h"
#include "simulator/flash_generator.h"

#include "process_memory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path measurement_file(const fs::path& dir, std::uint32_t rows) {
    Tflash_generator_options options;
    options.record_count = rows;
    options.long_elements = false;
    options.seed = rows;
    const std::vector<std::uint8_t> content = generate_flash_content(options);
    const fs::path download = dir / ("download_" + std::to_string(rows) + ".bin");
    {
        std::ofstream out(download, std::ios::binary);
        out << "<DOWNLOAD timestamp=\"" << 1466431509 + rows
            << "\" station_id=\"42\" download_address=\"0\" download_size=\"" << content.size()
            << "\"/>";
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    Tflash_parser parser;
    char path[1024];
    if (parser.parse_file(dir.c_str(), download.c_str(), path, sizeof path) != 0) return {};
    fs::remove(download);
    return path;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes the archive takes: the SQLite file (and its WAL), or the server's tables and indexes.
double archive_mib(const std::string& location, Tstation_archive& archive) {
    double bytes = 0;
    if (is_server_location(location)) {
        archive.connection().run(
            "SELECT SUM(pg_total_relation_size(c.oid)) FROM pg_class c JOIN pg_namespace n ON"
            " n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relkind = 'r'",
            {}, [&](const Tsql_row& row) { bytes = static_cast<double>(row.integer(0)); });
    } else {
        // What a closed archive holds: the log checkpointed into the file.
        archive.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        for (const char* suffix : {"", "-wal"}) {
            std::error_code error;
            const auto n = fs::file_size(location + suffix, error);
            if (!error) bytes += static_cast<double>(n);
        }
    }
    return bytes / 1048576.0;
}

double peak_import_mib(const std::string& location, const fs::path& file) {
    Tstation_archive archive(location);
    reset_peak_rss();
    const long before = status_kib("VmHWM:");
    archive.import_file(file.string());
    return static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: archive_scale DIR ROWS LOCATION...\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const auto rows = static_cast<std::uint32_t>(std::stoul(argv[2]));
    fs::create_directories(dir);
    const fs::path small = measurement_file(dir, rows / 10), whole = measurement_file(dir, rows);
    const double xml_mib = static_cast<double>(fs::file_size(whole)) / 1048576.0;
    std::printf("measurement file: %u time elements, %.1f MiB\n", rows, xml_mib);
    for (int i = 3; i < argc; ++i) {
        const std::string location = argv[i];
        try {
            Tstation_archive archive(location);
            std::printf("\n== %s\n", shown_location(location).c_str());
            Timport_result first;
            const double import_s = seconds([&] { first = archive.import_file(whole.string()); });
            const double again_s = seconds([&] { archive.import_file(whole.string()); });
            std::size_t values = 0;
            const double values_s = seconds([&] {
                archive.values(42, {"Vbat [V]"}, {}, [&](std::int64_t, const auto&) { ++values; });
            });
            std::FILE* out = std::fopen((dir / "export.xml").c_str(), "wb");
            std::int64_t exported = 0;
            const double export_s =
                seconds([&] { exported = archive.export_measures(42, {}, out); });
            std::fclose(out);
            std::printf("import %lld new time elements: %.2f s\n",
                        static_cast<long long>(first.elements_added), import_s);
            std::printf("import again (nothing new): %.2f s\n", again_s);
            std::printf("values of one column, %zu rows: %.3f s\n", values, values_s);
            std::printf("export, %lld time elements: %.2f s\n", static_cast<long long>(exported),
                        export_s);
            const double mib = archive_mib(location, archive);
            std::printf("archive size: %.1f MiB = %.2f x the measurement file\n", mib,
                        mib / xml_mib);
        } catch (const Tarchive_error& error) {
            std::printf("%s: %s\n", shown_location(location).c_str(), error.what());
        }
    }
    // Peak memory of an import of a tenth of the file and of the whole, each into a new
    // SQLite archive.
    const double small_peak = peak_import_mib((dir / "peak_small.db").string(), small);
    const double whole_peak = peak_import_mib((dir / "peak_whole.db").string(), whole);
    std::printf("\nimport peak memory: %.1f MiB for %u rows, %.1f MiB for %u rows\n", small_peak,
                rows / 10, whole_peak, rows);
    return 0;
}
