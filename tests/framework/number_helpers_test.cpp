/*
 * Tests lenient number parsers, byte-order and BCD decoders, and character helpers. Each parser
 * writes its value and returns true only when it stopped at a character it could not use; running
 * out of text or digits returns false. Blanks are skipped, and a null text gives 0 and true.
 */
#include "framework/number_helpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

struct IntCase {
    const char* text;
    int max_chars;
    std::int32_t value;
    bool stopped;
};

// The last sign seen applies to the whole number wherever it stands: "1-2" gives -12 and "-+7"
// gives 7. max_chars 3 cuts "98765" to 987, and 0 means no limit.
TEST(NumberHelpers, ParseIntTable) {
    const IntCase cases[] = {
        {"- 12", 0, -12, false},   {"12a", 0, 12, true},
        {"1-2", 0, -12, false},    {"98765", 3, 987, false},
        {"+7", 0, 7, false},       {"-+7", 0, 7, false},
        {"\t 4 2 ", 0, 42, false}, {"", 0, 0, false},
        {"x", 0, 0, true},         {"-2147483648", 0, INT32_MIN, false},
    };
    for (const auto& c : cases) {
        std::int32_t v = 99;
        EXPECT_EQ(parse_int(c.text, v, c.max_chars), c.stopped) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    std::int32_t v = 99;
    EXPECT_TRUE(parse_int(static_cast<const char*>(nullptr), v));
    EXPECT_EQ(v, 0);
    // A view never reads past its end.
    const char buffer[] = {'1', '2', '3'};
    // Only the view's two characters are read, giving 12 although the buffer holds a third digit.
    EXPECT_FALSE(parse_int(std::string_view(buffer, 2), v));
    EXPECT_EQ(v, 12);
}

TEST(NumberHelpers, ParseUintTable) {
    struct Case {
        const char* text;
        std::uint32_t value;
        bool stopped;
    };
    // A minus sign stops an unsigned parse with 0, and "7.5" stops at the dot with 7.
    const Case cases[] = {{"-5", 0, true},
                          {"+5", 5, false},
                          {" 1 0", 10, false},
                          {"4294967295", 4294967295u, false},
                          {"7.5", 7, true}};
    for (const auto& c : cases) {
        std::uint32_t v = 99;
        EXPECT_EQ(parse_uint(c.text, v), c.stopped) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberHelpers, ParseHexAndDouble) {
    std::uint32_t h = 0;
    EXPECT_TRUE(parse_hex("1G", h, 2));
    EXPECT_EQ(h, 0x10u);
    // The digit limit is not reached: the text ends first, so the result is false; with "12345"
    // the limit of 2 ends it without stopping.
    EXPECT_FALSE(parse_hex("aBcD", h, 8)); // stops early at the end of the text
    EXPECT_EQ(h, 0xABCDu);
    EXPECT_FALSE(parse_hex("12345", h, 2));
    EXPECT_EQ(h, 0x12u);

    struct Case {
        const char* text;
        double value;
        bool stopped;
    };
    // A comma or a second dot stops the parse; "1e400" overflows to HUGE_VAL without counting as
    // stopped.
    const Case cases[] = {{"1.5E2", 150.0, false},  {"-2.5e-1", -0.25, false},  {"3,5", 3.0, true},
                          {" 0.125", 0.125, false}, {"1e400", HUGE_VAL, false}, {"", 0.0, false},
                          {"2.5.1", 2.5, true}};
    for (const auto& c : cases) {
        double v = 99;
        EXPECT_EQ(parse_double(c.text, v), c.stopped) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(NumberHelpers, HexBytesAndDotted) {
    std::uint8_t buf[4] = {};
    // Digits pair into bytes and separators between pairs are skipped; the return is the number of
    // bytes stored.
    EXPECT_EQ(parse_hex_bytes(buf, "0A 1b-FF", 4), 3);
    EXPECT_EQ(buf[0], 0x0A);
    EXPECT_EQ(buf[1], 0x1B);
    EXPECT_EQ(buf[2], 0xFF);
    // Blanks between digits are skipped too, so "1 2 3 4" fills two bytes, 0x12 and 0x34, before
    // the limit of 2 stops it.
    EXPECT_EQ(parse_hex_bytes(buf, "1 2 3 4 5 6", 2), 2);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
    EXPECT_EQ(parse_hex_bytes(buf, "ABC", 4), 1); // a lone last digit is not a byte
    EXPECT_EQ(parse_dotted("192.168.1.2"), 0xC0A80102u);
    // Each part keeps only its low byte: 300 becomes 44, giving (44 << 8) | 1.
    EXPECT_EQ(parse_dotted("300.1"), (44u << 8) | 1u);
    EXPECT_EQ(parse_dotted(nullptr), 0u);
}

TEST(NumberHelpers, BigEndianAndBcd) {
    const std::uint8_t bcd[] = {0x21, 0x43, 0x65, 0x87};
    // Nibbles become digits high first, 0x21 0x43 0x65 0x87 giving 21436587; the little-endian
    // form takes the bytes in reverse.
    EXPECT_EQ(bcd4_be(bcd), 21436587u);
    EXPECT_EQ(bcd4_le(bcd), 87654321u);
    const std::uint8_t bad[] = {0xA1, 0x0F, 0x00, 0x00};
    // 0xA1 gives digits 9 and 1, and 0x0F gives 0 and 9, so the result is 91090000.
    EXPECT_EQ(bcd4_be(bad), 91090000u); // nibbles above 9 count as 9
    EXPECT_EQ(be16(bcd), 0x2143u);
    EXPECT_EQ(be32(bcd), 0x21436587u);
    EXPECT_EQ(be16(nullptr), 0u);
    std::uint8_t out[4] = {};
    put_be32(out, 0xDEADBEEFu);
    EXPECT_EQ(be32(out), 0xDEADBEEFu);
    put_be16(out, 0x1234);
    EXPECT_EQ(be16(out), 0x1234u);
}

TEST(NumberHelpers, CharacterHelpers) {
    // hex_digit gives the uppercase digit of the low nibble only.
    EXPECT_EQ(hex_digit(0x3C), 'C');
    bool error = false;
    EXPECT_EQ(hex_value('f', error), 15);
    EXPECT_FALSE(error);
    EXPECT_EQ(hex_value('g', error), 0);
    EXPECT_TRUE(error);
    EXPECT_TRUE(is_hex_digit('A'));
    EXPECT_FALSE(is_hex_digit('-'));
    EXPECT_TRUE(is_printable(' '));
    // 127 counts as printable while 31 does not; a char of 200 is not printable either.
    EXPECT_TRUE(is_printable(127));
    EXPECT_FALSE(is_printable(31));
    EXPECT_FALSE(is_printable(static_cast<char>(200)));
    EXPECT_TRUE(char_in_set(',', ";,"));
    EXPECT_FALSE(char_in_set(0, ";,"));
    EXPECT_FALSE(char_in_set('x', nullptr));
}

} // namespace
