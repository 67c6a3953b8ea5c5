// Symbolic links planted where lumenoctl writes its own files (log.txt, the temporary download
// file, a collection run's log_ID.txt) are never followed: what they point to stays untouched
// and the operator is told why the file was not written.
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* STATION_ID = "731";
constexpr const char* PRECIOUS = "someone else's file\n";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PlantedLinks : ::testing::Test {
    Ttemp_folder dir{"planted_links"};
    Tstation_process station;

    void SetUp() override {
        ASSERT_TRUE(
            station.start_tcp(LUMENO_BIN_DIR, {"--station-id", STATION_ID, "--flash-records", "4"}))
            << station.error();
        fs::create_directories(dir / "data");
    }

    // A file of someone else's, and a link to it planted at name.
    fs::path plant(const fs::path& name) {
        const fs::path target = dir / ("victim_" + name.filename().string());
        std::ofstream(target) << PRECIOUS;
        fs::create_symlink(target, name);
        return target;
    }
};

TEST_F(PlantedLinks, LogAndTemporaryFileLinksAreNotFollowed) {
    std::string port = station.endpoint(); // named after the port: tmp127_0_0_1_PORT.bin
    for (char& c : port)
        if (c == ':' || c == '.') c = '_';
    const std::string tmp_name = "tmp" + port + ".bin";
    const fs::path log_target = plant(dir / "log.txt");
    const fs::path tmp_target = plant(dir / "data" / tmp_name);

    const Tctl_result r = run_lumenoctl(
        dir.string(), {"--lan", station.endpoint(), "--data-dir", "data", "download"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("lumenoctl: cannot write the log log.txt: it is a symbolic link"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(tmp_name + "\": it is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(log_target), PRECIOUS);
    EXPECT_EQ(read_file(tmp_target), PRECIOUS);
    EXPECT_TRUE(fs::is_symlink(dir / "log.txt"));
}

TEST_F(PlantedLinks, CollectionLogLinksAreNotFollowed) {
    std::ofstream(dir / "setup.xml")
        << "<SETUP><PATH_DATA_BIN path=\"data\"/>"
           "<PATH_DATA_XML path=\"data\"/><COMPORTS>"
           "<COMPORT type=\"lan\" port=\""
        << station.endpoint() << "\"/></COMPORTS><STATIONS><STATION id=\"" << STATION_ID
        << "\" comport=\"" << station.endpoint() << "\"/></STATIONS></SETUP>\n";
    const fs::path station_log = plant(dir / (std::string("log_") + STATION_ID + ".txt"));
    const Tctl_result r = run_lumenoctl(dir.string(), {"collect", "--setup", "setup.xml"}, "",
                                        std::chrono::seconds(60));
    // The station is collected all the same; only its log is not written.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("[") + STATION_ID + "] lumenoctl: cannot write the log log_" +
                         STATION_ID + ".txt: it is a symbolic link"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(station_log), PRECIOUS);
}

} // namespace
