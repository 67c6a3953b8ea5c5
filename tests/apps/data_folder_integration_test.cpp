// Data folders given with --data-dir are taken as the operator wrote them: long ones up to the
// system's limit for a path (beyond it a clear error before the station is called), and every
// file of a download lands in that one folder.
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "framework/json_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A relative folder of the given length, in parts of at most 200 characters (a name's limit is
// 255).
std::string long_folder(std::size_t length) {
    std::string folder;
    while (folder.size() < length) {
        if (!folder.empty()) folder += '/';
        folder += std::string(std::min<std::size_t>(200, length - folder.size()), 'd');
    }
    return folder;
}

// The names of the files in a folder ("" when it does not exist).
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct DataFolder : ::testing::Test {
    Ttemp_folder dir{"data_folder"};
    Tstation_process station;
    std::string saved_home;

    void SetUp() override {
        ASSERT_TRUE(station.start_tcp(
            LUMENO_BIN_DIR, {"--station-id", "77", "--flash-records", "3", "--seed", "2"}))
            << station.error();
        // The default folder, where a dropped --data-dir would send the downloads.
        if (const char* home = std::getenv("HOME")) saved_home = home;
        fs::create_directories(dir / "home");
        ::setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override {
        if (saved_home.empty())
            ::unsetenv("HOME");
        else
            ::setenv("HOME", saved_home.c_str(), 1);
    }

    Tctl_result download(const std::string& folder) {
        return run_lumenoctl(dir.string(),
                             {"--lan", station.endpoint(), "--data-dir", folder, "download"});
    }
};

TEST_F(DataFolder, LongFoldersHoldEveryFileOfADownload) {
    // 508: its temporary file's path once passed 511 characters; 600: the folder was dropped.
    for (const std::size_t length : {508U, 600U, 3000U}) {
        const std::string folder = long_folder(length);
        const Tctl_result r = download(folder);
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        const auto names = names_in(dir / folder);
        ASSERT_EQ(names.size(), 3U) << length; // download_, measures_, tmp
        EXPECT_TRUE(names[0].starts_with("download_00000077_")) << names[0];
        EXPECT_TRUE(names[1].starts_with("measures_00000077_")) << names[1];
        EXPECT_TRUE(names[2].starts_with("tmp")) << names[2];
        EXPECT_TRUE(names_in(dir / "home").empty()) << length;
        fs::remove_all(dir / std::string(200, 'd')); // the first part of every folder
    }
}

TEST_F(DataFolder, AFolderBeyondThePathLimitIsRefusedBeforeTheCall) {
    const std::string folder = long_folder(4060);
    const Tctl_result r = download(folder);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--data-dir is too long: the paths of its files would exceed the 4095 "
                         "characters a path may have"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / folder.substr(0, 200)));
    EXPECT_TRUE(names_in(dir / "home").empty());
}

TEST_F(DataFolder, FolderNamesAreTakenByteForByte) {
    // A backslash is part of a name, and a name need not be UTF-8: the JSON document still
    // gives each path so that it names the file.
    for (const std::string folder : {"back\\slash", "caf\xe9"}) {
        const Tctl_result r =
            run_lumenoctl(dir.string(), {"--lan", station.endpoint(), "--data-dir", folder,
                                         "--json", "download"});
        EXPECT_EQ(r.status, 0) << folder << r.err;
        const auto names = names_in(dir / folder);
        ASSERT_EQ(names.size(), 3U) << folder;
        const auto document = parse_json(r.out);
        ASSERT_TRUE(document) << r.out;
        for (const char* member : {"download_file", "measures_file"}) {
            const fs::path path = document->text_of(member);
            EXPECT_TRUE(fs::exists(path.is_absolute() ? path : dir / path)) << path;
            EXPECT_EQ(path.parent_path().filename(), folder) << member;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "back"));
}

} // namespace
