/*
 * Tests copy_text, which refuses text that does not fit, join_path, which joins a folder and a
 * name with one '/', and replace_char, equals_nocase and file_size.
 */
#include "framework/text_helpers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TextHelpers, CopyTextRefusesWhatDoesNotFit) {
    char out[4] = "zzz";
    // "abc" fits four bytes with its terminator and returns its length 3; "abcd" does not, so out
    // is emptied and 0 is returned.
    EXPECT_EQ(copy_text(out, "abc", sizeof out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(copy_text(out, "abcd", sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(copy_text(out, nullptr, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(TextHelpers, JoinPathTable) {
    struct Case {
        const char* dir;
        const char* name;
        std::size_t size;
        const char* expected; // null: refused, buffer untouched
    };
    // A trailing '/' on the folder and a leading '/' on the name are dropped so exactly one
    // separator remains; an empty part leaves the other alone.
    const Case cases[] = {
        {"c:\\data", "a.xml", 64, "c:\\data/a.xml"},
        {"dir/", "/x", 64, "dir/x"},
        // A backslash is part of a name, not a separator.
        {"dir\\", "x", 64, "dir\\/x"},
        {"dir", "\\x", 64, "dir/\\x"},
        {"", "x", 64, "x"},
        {"d", "", 64, "d"},
        {"ab", "cd", 7, "ab/cd"}, // 2 + 2 + 2 < 7
        {"ab", "cd", 6, nullptr}, // 2 + 2 + 2 is not < 6
    };
    for (const auto& c : cases) {
        char buf[64] = "untouched";
        const int n = join_path(buf, c.size, c.dir, c.name);
        if (c.expected) {
            EXPECT_STREQ(buf, c.expected) << c.dir << " + " << c.name;
            EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_STREQ(buf, "untouched");
        }
    }
}

TEST(TextHelpers, ReplaceCompareAndFileSize) {
    char text[] = "a\\b\\c";
    replace_char(text, '\\', '/');
    EXPECT_STREQ(text, "a/b/c");
    // Searching for the terminator replaces nothing.
    replace_char(text, 0, 'x');
    EXPECT_STREQ(text, "a/b/c");
    EXPECT_TRUE(equals_nocase("Name", "nAME"));
    EXPECT_FALSE(equals_nocase("name", "names"));
    // A null operand never compares equal.
    EXPECT_FALSE(equals_nocase(nullptr, "x"));

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fseek(f, 3, SEEK_SET);
    // file_size measures the whole file and puts the position back where it was.
    EXPECT_EQ(file_size(f), 10);
    EXPECT_EQ(std::ftell(f), 3);
    std::fclose(f);
    EXPECT_EQ(file_size(nullptr), -1);
}

} // namespace
