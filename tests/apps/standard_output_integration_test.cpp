// Results nobody received are failures: every command whose standard output cannot be written
// (/dev/full) exits 1 and says why, and a PNG that does not fit on the disk is not left behind
// half written.
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writing to /dev/full fails with "No space left on device", and every command must report it with
// exactly this text.
constexpr const char* NO_SPACE = "lumenoctl: cannot write standard output: No space left on device";

struct StandardOutput : ::testing::Test {
    Ttemp_folder dir{"standard_output"};
    Tstation_process station;

    void SetUp() override {
        ASSERT_TRUE(station.start_tcp(
            LUMENO_BIN_DIR, {"--station-id", "42", "--flash-records", "6", "--seed", "3"}))
            << station.error();
    }

    // The measures file of a download from the station.
    std::string downloaded_measures() {
        const Tctl_result r = run_lumenoctl(
            dir.string(), {"--lan", station.endpoint(), "--data-dir", "data", "download"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Returns the first measures_ file the directory listing yields, or an empty string when
        // there is none; the callers assert against the empty string.
        for (const auto& entry : fs::directory_iterator(dir / "data"))
            if (entry.path().filename().string().starts_with("measures_"))
                return entry.path().string();
        return {};
    }
};

TEST_F(StandardOutput, EveryCommandOnAFullDeviceFails) {
    const std::string measures = downloaded_measures();
    ASSERT_FALSE(measures.empty());
    // download stays empty if no download_ file exists; when there are several, the last one
    // listed wins.
    std::string download;
    for (const auto& entry : fs::directory_iterator(dir / "data"))
        if (entry.path().filename().string().starts_with("download_"))
            download = entry.path().string();
    const std::string calibration = std::string(LUMENO_TEST_DATA) + "/fluorometry/calibrat.dat";
    const std::string setup = std::string(LUMENO_EXAMPLES) + "/setup.xml";
    const std::string firmware = std::string(LUMENO_EXAMPLES) + "/firmware.xml";
    const std::vector<std::string> lan{"--lan", station.endpoint(), "--data-dir", "data"};
    // online puts the lan arguments in front, so those commands reach the simulated station.
    auto online = [&](std::vector<std::string> command) {
        command.insert(command.begin(), lan.begin(), lan.end());
        return command;
    };
    // The list mixes commands that read only files, commands that call the station, and --help, so
    // that each kind of output path is tried.
    const std::vector<std::vector<std::string>> commands{
        {"table", measures},
        {"table", measures, "--csv"},
        {"ppb", measures, "--calibration", calibration},
        {"compile", setup, "--station", "1001"},
        {"decode", download, "--out", (dir / "decoded").string(), "--json"},
        {"firmware", firmware, "--check"},
        {"ports", "--json"},
        {"--help"},
        online({"status", "--json"}),
        online({"eeprom-download", "0x1"}),
    };
    for (const auto& command : commands) {
        std::string shown;
        for (const auto& word : command)
            shown += word + " ";
        // The last argument sends standard output to /dev/full; each command must exit 1 and print
        // NO_SPACE.
        const Tctl_result r =
            run_lumenoctl(dir.string(), command, "", std::chrono::seconds(30), "/dev/full");
        EXPECT_EQ(r.status, 1) << shown << r.err;
        EXPECT_NE(r.err.find(NO_SPACE), std::string::npos) << shown << r.err;
    }
}

TEST_F(StandardOutput, APlotThatDoesNotFitFailsAndLeavesNoFile) {
    const std::string measures = downloaded_measures();
    ASSERT_FALSE(measures.empty());
    const fs::path png = dir / "plot.png";
    const std::vector<std::string> plot{"plot",        measures, "--tab",
                                        "temperature", "--out",  png.string()};
    {
        // The limit exists only inside this block, so it is lifted before the retry below.
        const Tfile_size_limit full(512); // inherited by the child
        const Tctl_result r = run_lumenoctl(dir.string(), plot);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("lumenoctl: cannot write " + png.string() + ": "), std::string::npos)
            << r.err;
    }
    // Neither the PNG nor a temporary .plot file may remain after the failed write.
    EXPECT_FALSE(fs::exists(png));
    for (const auto& entry : fs::directory_iterator(dir)) // nor its temporary file
        EXPECT_FALSE(entry.path().filename().string().starts_with(".plot")) << entry.path();
    // The same plot succeeds without the limit and comes out larger than 512 bytes, which shows
    // the limit alone caused the first failure.
    const Tctl_result r = run_lumenoctl(dir.string(), plot);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(png), 512U);
}

} // namespace
