/*
 * Tests the module_files helpers that name and write the station's files. They cover the temporary
 * download file for each port, the dated result and status names, and the header line. Result and
 * status files take a numeric suffix instead of replacing an existing file. A result file is the
 * header line followed by the temporary file's bytes; the tests check that a failed write leaves
 * no file under the result name and keeps the temporary one. Tests that check dates first switch
 * the process time zone to UTC.
 */
#include "station/module_files.h"

#include "station_test_support.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iterator>

namespace fs = std::filesystem;

namespace {

struct Utc_zone {
    // Sets the process time zone to UTC through TZ and tzset, so names and status fields built
    // from a timestamp come out the same on any machine.
    Utc_zone() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

} // namespace

TEST(Module_files, temporary_name_replaces_separators_of_the_port_text) {
    // A port with no separators is used as is after the tmp prefix.
    EXPECT_EQ(module_files::temporary_file_path("/data/bin", "COM1"), "/data/bin/tmpCOM1.bin");
    EXPECT_EQ(module_files::temporary_file_path("/data/bin/", "/dev/ttyUSB0"),
              "/data/bin/tmp_dev_ttyUSB0.bin");
    // Colon and backslash are replaced too, and a folder without a trailing slash gets one.
    EXPECT_EQ(module_files::temporary_file_path("d", "a:b\\c"), "d/tmpa_b_c.bin");
}

TEST(Module_files, dated_names_use_station_and_timestamp) {
    Utc_zone utc;
    // 2016-06-20 14:05:09 UTC
    EXPECT_EQ(module_files::result_file_path("/x", 1000, 1466431509),
              "/x/download_00001000_20160620140509.bin");
    // The station id is zero-padded to 8 digits, so 7 becomes 00000007; a trailing slash on the
    // folder is not doubled.
    EXPECT_EQ(module_files::status_file_path("/y/", 7, 1466431509),
              "/y/getstatus_00000007_20160620140509.xml");
}

TEST(Module_files, header_line_carries_range_status_and_next_address) {
    module_files::Tdownload_header h;
    h.timestamp = 1466431509;
    h.station_id = 1000;
    h.download_start = 4096;
    h.download_size = 512;
    h.status = "8000000001";
    // next_download_address is start plus size: 4096 + 512 = 4608.
    EXPECT_EQ(module_files::download_header_line(h),
              "<DOWNLOAD timestamp=\"1466431509\" station_id=\"1000\" download_address=\"4096\" "
              "download_size=\"512\" status=\"8000000001\" next_download_address=\"4608\"/>");
}

TEST(Module_files, result_file_is_header_then_every_temporary_byte) {
    Tscratch_dir dir;
    std::string bytes;
    // 1300 bytes are two full 512-byte pieces and 276 more, so a partial last piece must be copied
    // too.
    for (int i = 0; i < 1300; ++i)
        bytes += static_cast<char>(i * 7); // several 512-byte pieces
    const fs::path tmp = dir.path() / "tmpCOM1.bin";
    write_file(tmp, bytes);
    module_files::Tdownload_header h;
    h.download_size = 1300;
    const fs::path result = dir.path() / "download.bin";
    std::string path = result.string();
    ASSERT_FALSE(module_files::write_result_file(path, tmp.string(), h).failed());
    // No file existed, so the in-out path is left unchanged.
    EXPECT_EQ(path, result.string());
    EXPECT_EQ(read_file(result), module_files::download_header_line(h) + bytes);
}

TEST(Module_files, an_existing_result_file_is_never_replaced_the_new_one_gets_a_suffix) {
    Tscratch_dir dir;
    const fs::path tmp = dir.path() / "tmp.bin";
    const fs::path result = dir.path() / "download.bin";
    write_file(tmp, "new");
    write_file(result, "old content");
    std::string path = result.string();
    EXPECT_FALSE(module_files::write_result_file(path, tmp.string(), {}).failed());
    EXPECT_EQ(read_file(result), "old content");
    // The path argument is updated to the suffixed name the file was written under.
    EXPECT_EQ(path, (dir.path() / "download_1.bin").string());
    EXPECT_EQ(read_file(path), module_files::download_header_line({}) + "new");
}

TEST(Module_files, a_result_file_that_cannot_be_written_leaves_nothing_under_its_name) {
    Tscratch_dir dir;
    const fs::path tmp = dir.path() / "tmp.bin";
    write_file(tmp, std::string(100000, 'x'));
    const fs::path result = dir.path() / "download.bin";
    std::string path = result.string();
    Tcaptured_log log;
    {
        // Only 4096 bytes may be written inside this block, far less than the 100000-byte copy.
        const Tfile_size_limit full(4096);
        EXPECT_TRUE(module_files::write_result_file(path, tmp.string(), {}).failed());
    }
    EXPECT_FALSE(fs::exists(result));
    EXPECT_EQ(fs::file_size(tmp), 100000u); // the temporary file stays
    // Only the temporary file remains in the folder, so the failed write left no partial file
    // under any name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    bool reported = false;
    for (const std::string& line : log.lines())
        reported = reported ||
                   line.starts_with("ERROR : unable to write result file \"" + result.string());
    EXPECT_TRUE(reported);
}

TEST(Module_files, a_missing_temporary_file_is_logged_and_makes_no_result_file) {
    Tscratch_dir dir;
    const fs::path result = dir.path() / "download.bin";
    Tcaptured_log log;
    std::string path = result.string();
    EXPECT_TRUE(
        module_files::write_result_file(path, (dir.path() / "none.bin").string(), {}).failed());
    EXPECT_FALSE(fs::exists(result));
    EXPECT_TRUE(log.mentions("ERROR : unable to read temporary download file"));
}

TEST(Module_files, status_file_creates_its_folder_and_writes_the_opening) {
    Utc_zone utc;
    Tscratch_dir dir;
    const std::string folder = (dir.path() / "logs" / "status").string();
    Tfailure error;
    // Opening creates the missing logs and status folders.
    auto first = module_files::open_status_file(folder, 42, 1466431509, error);
    ASSERT_NE(first, nullptr) << error.text;
    const std::string path = folder + "/getstatus_00000042_20160620140509.xml";
    // Under its name only once finished.
    EXPECT_FALSE(fs::exists(path));
    error = module_files::finish_status_file(*first);
    ASSERT_FALSE(error.failed()) << error.text;
    EXPECT_EQ(first->path(), path);
    EXPECT_EQ(read_file(path),
              "<?xml version='1.0' encoding='utf-8' ?>\n"
              "<GET_STATUS timestamp=\"1466431509\" year=\"2016\" month=\"06\" day=\"20\" "
              "hour=\"14\" minute=\"05\" seconds=\"09\" station_id=\"42\">\n"
              "</GET_STATUS>\n");
    // A second report in the same second does not replace the first.
    auto again = module_files::open_status_file(folder, 42, 1466431509, error);
    ASSERT_NE(again, nullptr) << error.text;
    error = module_files::finish_status_file(*again);
    ASSERT_FALSE(error.failed()) << error.text;
    // The same station and second give the same base name, so the second file gets _1.
    EXPECT_EQ(again->path(), folder + "/getstatus_00000042_20160620140509_1.xml");
    EXPECT_EQ(read_file(path).size(), read_file(again->path()).size());
}

TEST(Module_files, temporary_file_is_created_empty_and_replaced) {
    Tscratch_dir dir;
    const std::string folder = (dir.path() / "bin").string();
    const std::string tmp = module_files::temporary_file_path(folder, "COM3");
    // Creating the file again empties it, so bytes left over from earlier are dropped.
    ASSERT_TRUE(module_files::create_temporary_file(folder, tmp));
    write_file(tmp, "left over");
    ASSERT_TRUE(module_files::create_temporary_file(folder, tmp));
    EXPECT_EQ(read_file(tmp), "");
}
