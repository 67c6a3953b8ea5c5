// The file named on the desktop program's command line: setup, measurement, or neither (said
// why) without ever blocking on a FIFO.
#include "application/start_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(Start_file, KindFromTheFirstElementOnly) {
    const Ttemp_folder dir("start_file");
    const struct {
        const char* name;
        std::string text; // the file's content; ignored for the special files below
        Tstart_file kind;
        const char* why;
    } cases[] = {
        {"setup.xml", "<?xml version='1.0'?>\n<!-- stations -->\n<SETUP/>", Tstart_file::setup, ""},
        {"any_root.xml", "<lumeno><STATIONS/></lumeno>", Tstart_file::setup, ""},
        {"measures.xml", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' ?>\r\n<FLASH_CONTENT>",
         Tstart_file::measurement, ""},
        {"empty.xml", "", Tstart_file::neither, "empty"},
        {"binary.bin", std::string("\x00\x01\xff<SETUP/>", 11), Tstart_file::neither,
         "not an XML file"},
        {"text.txt", "hello <SETUP/>", Tstart_file::neither, "not an XML file"},
        {"fifo.xml", "", Tstart_file::neither, "not a regular file"},
        {"folder.xml", "", Tstart_file::neither, "a folder"},
        {"missing.xml", "", Tstart_file::neither, "No such file or directory"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / c.name;
        const std::string name = c.name;
        if (name == "fifo.xml")
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (name == "folder.xml")
            fs::create_directory(path);
        else if (name != "missing.xml")
            std::ofstream(path, std::ios::binary) << c.text;
        std::string why = "stale";
        EXPECT_EQ(start_file_kind(path.c_str(), why), c.kind) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

} // namespace
