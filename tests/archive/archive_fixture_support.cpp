#include "archive_fixture.h"
#include "postgres_server.h"

#include "measurement/column_set.h"
#include "measurement/flash_parser.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

std::string ArchiveBackend::new_location() {
    if (GetParam() == Tbackend::sqlite) {
        static int n = 0;
        return (dir / ("archive" + std::to_string(++n) + ".db")).string();
    }
    Tpostgres_server& server = postgres_server();
    if (!server.running()) return {};
    return server.new_database();
}

std::string ArchiveBackend::skip_reason() {
    return "no PostgreSQL server for the test: " + postgres_server().why();
}

std::string backend_name(const ::testing::TestParamInfo<Tbackend>& info) {
    return info.param == Tbackend::sqlite ? "SQLite" : "PostgreSQL";
}

namespace archive_test {

fs::path write_download(const fs::path& folder, const std::string& name,
                        const std::vector<std::uint8_t>& image, std::uint32_t address,
                        std::uint32_t size, std::uint32_t held, std::uint32_t timestamp) {
    const fs::path path = folder / name;
    std::ofstream out(path, std::ios::binary);
    out << "<DOWNLOAD timestamp=\"" << timestamp << "\" station_id=\"" << STATION
        << "\" download_address=\"" << address << "\" download_size=\"" << size
        << "\" next_download_address=\"" << address + held << "\"/>";
    out.write(reinterpret_cast<const char*>(image.data()) + address, held);
    return path;
}

std::string table_of(const fs::path& measures) {
    Txml_parser reader;
    if (reader.load(measures.c_str()) != 0) return "unreadable: " + measures.string();
    Tcolumn_set columns;
    columns.set_display_option("default_affiche", "all_on");
    std::string text;
    for_each_tabular_row(Tstandard_table(reader.records(), columns, 0), [&](std::string_view row) {
        text += row;
        return true;
    });
    return text;
}

fs::path decoded(const fs::path& download, const fs::path& folder) {
    fs::create_directories(folder);
    char out[1024] = "";
    Tflash_parser parser;
    parser.parse_file(folder.c_str(), download.c_str(), out, sizeof out);
    return out;
}

fs::path exported(Tstation_archive& archive, const fs::path& path, std::uint32_t station) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    archive.export_measures(station, {}, f);
    std::fclose(f);
    return path;
}

std::int64_t element_count(Tstation_archive& archive) {
    std::int64_t n = 0;
    archive.connection().run("SELECT COUNT(*) FROM element", {},
                             [&](const Tsql_row& row) { n = row.integer(0); });
    return n;
}

} // namespace archive_test
