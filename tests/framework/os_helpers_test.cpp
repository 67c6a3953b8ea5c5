/*
 * Tests is_absolute_path on drive, backslash and slash forms, make_path, which creates every level
 * of a folder path and reports 0 on success or 1 on failure, and current_directory.
 */
#include "framework/os_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(OsHelpers, AbsolutePathTable) {
    EXPECT_TRUE(is_absolute_path("c:"));
    EXPECT_TRUE(is_absolute_path("\\share"));
    EXPECT_TRUE(is_absolute_path("/tmp"));
    EXPECT_FALSE(is_absolute_path("c"));
    // A lone "/" is not treated as absolute, nor is a single letter without a colon.
    EXPECT_FALSE(is_absolute_path("/"));
    EXPECT_FALSE(is_absolute_path("data/x"));
    EXPECT_FALSE(is_absolute_path(nullptr));
}

TEST(OsHelpers, MakePathCreatesEveryLevelOfTheFolderTheFileLayerOpens) {
    const Ttemp_folder folder("make_path");
    const fs::path base = folder / "base";
    // A backslash is part of a name: the folder made is the one files are then written into.
    const std::string mixed = base.string() + "/one\\two//three/";
    // The doubled slash and the trailing slash are taken as single separators; running it again on
    // existing folders still succeeds.
    EXPECT_EQ(make_path(mixed.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(base / "one\\two" / "three"));
    EXPECT_FALSE(fs::exists(base / "one"));
    EXPECT_EQ(make_path(mixed.c_str()), 0); // already there

    std::ofstream(base / "file") << "x";
    // A path component that is a file makes it fail, as does a null path.
    EXPECT_EQ(make_path((base / "file" / "below").c_str()), 1);
    EXPECT_EQ(make_path(nullptr), 1);
}

TEST(OsHelpers, CurrentDirectory) {
    Tmy_string out("stale");
    current_directory(out);
    EXPECT_EQ(fs::path(out.c_str()), fs::current_path());
}

} // namespace
