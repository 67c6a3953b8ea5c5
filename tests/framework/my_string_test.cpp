/*
 * Tests Tmy_string: its own printf-style formatter and its buffer growth. The formatter ignores
 * width and precision for texts and honours them for numbers. %a backslash-escapes quotes and
 * backslashes, %m writes XML entities, and %r percent-encodes all but a small unreserved set.
 * Numbers always use a decimal point.
 */
#include "framework/my_string.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

struct FormatCase {
    std::string expected;
    std::string actual;
};

// Wraps vappend_printf so each table row is one call.
std::string fmt(const char* format, ...) {
    Tmy_string s;
    va_list args;
    va_start(args, format);
    s.vappend_printf(format, args);
    va_end(args);
    return s.str();
}

TEST(MyString, FormattingTable) {
    // %u with -1 gives 4294967295 because the argument is read as a 32-bit int; %m writes a
    // non-ASCII byte or a tab as a decimal character reference.
    const FormatCase cases[] = {
        {"ab|", fmt("%-10s|", "ab")},      // width ignored for texts
        {"ab", fmt("%.1s", "ab")},         // precision too
        {"003.1", fmt("%05.1f", 3.14159)}, // numeric formats honoured
        {"00FF", fmt("%04X", 255)},
        {"  -42", fmt("%5d", -42)},
        {"-42  |", fmt("%-5i|", -42)},
        {"4294967295", fmt("%u", -1)},
        {"ff", fmt("%x", 255)},
        {"7", fmt("%ld", 7)}, // length letters read a 32-bit int
        {"1.500000e+02", fmt("%e", 150.0)},
        {"0.25", fmt("%g", 0.25)},
        {"100%", fmt("%d%%", 100)},
        {"x=A", fmt("x=%c", 'A')},
        {"[]", fmt("[%s]", static_cast<const char*>(nullptr))},
        {"it\\'s \\\"q\\\" a\\\\b", fmt("%a", "it's \"q\" a\\b")},
        {"a&lt;b&amp;", fmt("%m", "a<b&")},
        {"&quot;&apos;&gt;", fmt("%m", "\"'>")},
        {"&#233;&#9;", fmt("%m", "\xE9\t")},
        {"a%2Fb%20c", fmt("%r", "a/b c")},
        {"-_.!*'()AZaz09%7E", fmt("%r", "-_.!*'()AZaz09~")},
        {"1 two 3.0", fmt("%d %s %.1f", 1, "two", 3.0)},
        {"cut", fmt("cut%5")}, // a format ending inside a conversion stops there
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// If neither comma-decimal locale exists the test is skipped; the saved name is restored
// afterwards even if the check fails, since EXPECT does not return.
TEST(MyString, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(fmt("%.1f", 3.5), "3.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(MyString, GrowthFollowsTheRule) {
    Tmy_string s;
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_STREQ(s.c_str(), "");
    s.append("0123456789");
    // Ten characters first allocate 128 bytes; 210 characters need the next step of 256.
    EXPECT_EQ(s.capacity(), 128u);
    s.append(std::string(200, 'x').c_str());
    EXPECT_EQ(s.capacity(), 256u);
    EXPECT_EQ(s.length(), 210);
    // printf empties the text but keeps the 256-byte buffer; a null format changes nothing, and
    // clear frees the buffer.
    s.printf("%d", 5); // emptied, buffer kept
    EXPECT_EQ(s.view(), "5");
    EXPECT_EQ(s.capacity(), 256u);
    s.printf(nullptr); // unchanged
    EXPECT_EQ(s.view(), "5");
    s.clear();
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.length(), 0);
}

TEST(MyString, AppendCountsAndNulls) {
    Tmy_string s;
    // A count of 3 takes a prefix; a null pointer or a negative count adds nothing.
    s.append("abcdef", 3);
    s.append(nullptr);
    s.append("zz", -1);
    EXPECT_EQ(s.view(), "abc");
    // The count limits the escaped input to "<>", which expands to two entities.
    s.append_xml_escaped("<>x", 2);
    EXPECT_EQ(s.view(), "abc&lt;&gt;");
    Tmy_string copy = s;
    Tmy_string moved = std::move(copy);
    EXPECT_EQ(moved.view(), "abc&lt;&gt;");
}

} // namespace
