// Inputs far larger than any file of their kind (sparse files, so they cost no disk) are refused
// with a message before they are read whole, instead of ending in an uncaught allocation failure.
#include "ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t GIB = 1024ULL * 1024 * 1024;

TEST(HugeInputs, AreRefusedWithAMessage) {
    const Ttemp_folder dir("huge_inputs");
    const fs::path measures = fs::path(LUMENO_TEST_DATA) / "measurement" / "every_kind.xml";
    const struct {
        const char* file;
        std::string start; // the file's first bytes, then holes up to size
        std::uintmax_t size;
        std::vector<std::string> command;
        std::string message;
    } cases[] = {
        {"firmware.xml",
         "<FIRMWARE_FILE>",
         100 * GIB,
         {"firmware", "firmware.xml", "--check"},
         "lumenoctl: firmware.xml: larger than 67108864 bytes"},
        {"filter.xml",
         "<FILTER type=\"match\">",
         100 * GIB,
         {"table", measures.string(), "--filter", "filter.xml"},
         "cannot load the filter file filter.xml: larger than 67108864 bytes"},
        {"download.bin",
         "<DOWNLOAD timestamp=\"0\" station_id=\"7\" download_address=\"0\" "
         "download_size=\"100\"/>",
         3 * GIB,
         {"decode", "download.bin", "--out", "out"},
         "download.bin holds 3221225472 bytes, more than the 1073741824 of any download"},
        // Not a download at all: refused from its first bytes.
        {"noise.bin",
         "<not a header",
         3 * GIB,
         {"decode", "noise.bin", "--out", "out"},
         "the DOWNLOAD header of noise.bin: the header does not end within its first 65536 bytes"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.file;
        std::ofstream(file, std::ios::binary) << c.start;
        fs::resize_file(file, c.size);
        const Tctl_result r = run_lumenoctl(dir.string(), c.command);
        EXPECT_EQ(r.status, 1) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
        fs::remove(file);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

} // namespace
