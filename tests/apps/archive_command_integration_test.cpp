// The station archive from lumenoctl against lumeno-station: what download and status save goes
// into the setup's archive as well, the archive commands read it back, and an archive that
// cannot take the files fails the command without losing them.
#include "archive/station_archive.h"
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* STATION_ID = "4711";

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path only_file(const fs::path& folder, const std::string& prefix) {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix)) found = entry.path();
    return found;
}

struct ArchiveCommands : ::testing::Test {
    Tstation_process station;
    Ttemp_folder dir{"archive_ctl"};

    ArchiveCommands() {
        std::ofstream(dir / "setup.xml")
            << "<SETUP>\n  <PATH_DATA_BIN path=\"" << (dir / "bin").string()
            << "\"/>\n  <PATH_DATA_XML path=\"" << (dir / "data" / "xml").string()
            << "\"/>\n  <PATH_STATUS_LOG path=\"" << (dir / "status").string()
            << "\"/>\n</SETUP>\n";
    }
    ~ArchiveCommands() override { station.stop(); }

    Tctl_result ctl(std::vector<std::string> args) { return run_lumenoctl(dir.string(), args); }
    std::vector<std::string> line(std::vector<std::string> command) {
        std::vector<std::string> args{"--setup", (dir / "setup.xml").string(), "--lan",
                                      station.endpoint(), "--quiet"};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
};

TEST_F(ArchiveCommands, DownloadAndStatusGoIntoTheSetupsArchive) {
    ASSERT_TRUE(station.start_tcp(
        LUMENO_BIN_DIR, {"--station-id", STATION_ID, "--flash-records", "12", "--seed", "5"}))
        << station.error();
    const Tctl_result download = ctl(line({"download"}));
    ASSERT_EQ(download.status, 0) << download.err;
    // Beside the measurement folder, by default.
    const fs::path archive = dir / "data" / "archive.db";
    EXPECT_NE(download.out.find("archived: "), std::string::npos) << download.out;
    EXPECT_TRUE(fs::exists(archive));
    const Tctl_result status = ctl(line({"status"}));
    ASSERT_EQ(status.status, 0) << status.err;

    const Tctl_result stations =
        ctl({"archive", "--setup", (dir / "setup.xml").string(), "stations", "--csv"});
    ASSERT_EQ(stations.status, 0) << stations.err;
    std::istringstream rows(stations.out);
    std::string header, row;
    std::getline(rows, header);
    std::getline(rows, row);
    EXPECT_EQ(header, "station,first,last,elements,last_download,last_status,last_contact");
    EXPECT_TRUE(row.starts_with("4711,")) << row;
    EXPECT_NE(row.find(",12,"), std::string::npos) << row;
    EXPECT_FALSE(row.ends_with(",")) << "a status time: " << row;

    // The connections are on record.
    {
        Tstation_archive opened(archive.string());
        std::int64_t connects = 0;
        opened.connection().run("SELECT COUNT(*) FROM event WHERE station = 4711 AND kind = "
                                "'connect' AND detail = 'ok'",
                                {}, [&](const Tsql_row& row) { connects = row.integer(0); });
        EXPECT_GE(connects, 1);
    }

    // The export reads as the downloaded file does.
    const fs::path measures = only_file(dir / "data" / "xml", "measures_");
    const Tctl_result exported = ctl({"archive", "--archive", archive.string(), "export",
                                      "--station", STATION_ID, "--out", "export.xml"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const Tctl_result table_of_file = ctl({"table", measures.string()});
    const Tctl_result table_of_export = ctl({"table", "export.xml"});
    EXPECT_EQ(table_of_export.out, table_of_file.out);
    EXPECT_NE(table_of_file.out.find('\n'), std::string::npos);

    const Tctl_result values = ctl({"archive", "--archive", archive.string(), "values", "--station",
                                    STATION_ID, "--column", "Vbat [V]", "--json"});
    ASSERT_EQ(values.status, 0) << values.err;
    EXPECT_TRUE(values.out.starts_with("{\"station\":4711,\"columns\":[\"Vbat [V]\"],\"rows\":[["))
        << values.out;
    const Tctl_result check = ctl({"archive", "--archive", archive.string(), "check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("no same-time conflicts"), std::string::npos) << check.out;
}

// The bytes a stopped download kept go into the archive too: the next incremental download
// starts after them, so the archive would never see them otherwise.
TEST_F(ArchiveCommands, AStoppedDownloadArchivesTheBytesThatArrived) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, {"--station-id", STATION_ID, "--flash-bytes",
                                                   "200000", "--baud-pace", "40000"}))
        << station.error();
    std::vector<std::string> args = line({"download"});
    std::erase(args, std::string("--quiet"));
    // Stopped once the progress shows some bytes.
    const auto some_bytes = [](const std::string& err) {
        for (auto at = err.find("progress "); at != std::string::npos;
             at = err.find("progress ", at + 1))
            if (std::atoi(err.c_str() + at + 9) > 0) return true;
        return false;
    };
    const Tctl_result stopped = run_lumenoctl_signalled(dir.string(), args, {{some_bytes}});
    ASSERT_TRUE(stopped.interrupted) << stopped.err;
    EXPECT_EQ(stopped.status, 3) << stopped.err;
    const fs::path kept = only_file(dir / "bin", "download_");
    ASSERT_FALSE(kept.empty()) << stopped.err;
    const fs::path archive = dir / "data" / "archive.db";
    ASSERT_TRUE(fs::exists(archive)) << stopped.err;
    Tstation_archive opened(archive.string());
    std::int64_t bytes = 0;
    opened.connection().run("SELECT COALESCE(SUM(size), 0) FROM piece WHERE station = 4711", {},
                            [&](const Tsql_row& row) { bytes = row.integer(0); });
    EXPECT_GT(bytes, 0) << stopped.err;
}

TEST_F(ArchiveCommands, AnArchiveThatCannotTakeTheFilesFailsTheCommandAndKeepsThem) {
    ASSERT_TRUE(station.start_tcp(
        LUMENO_BIN_DIR, {"--station-id", STATION_ID, "--flash-records", "4", "--seed", "5"}))
        << station.error();
    const fs::path corrupt = dir / "corrupt.db";
    const std::string bytes(4096, 'x');
    std::ofstream(corrupt, std::ios::binary) << bytes;
    const Tctl_result r = ctl(line({"--archive", corrupt.string(), "download"}));
    EXPECT_EQ(r.status, 1);
    const fs::path download = only_file(dir / "bin", "download_");
    ASSERT_FALSE(download.empty());
    EXPECT_NE(r.err.find("saved to " + download.string() + " but not archived: "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(only_file(dir / "data" / "xml", "measures_").empty());
    EXPECT_EQ(file_text(corrupt), bytes);

    // --no-archive: the files only.
    const Tctl_result without = ctl(line({"--no-archive", "download"}));
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_FALSE(fs::exists(dir / "data" / "archive.db"));
}

} // namespace
