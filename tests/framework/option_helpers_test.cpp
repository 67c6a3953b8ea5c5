/*
 * Tests option setters, which each take the expected name, the name found and its text value. They
 * return whether the names match, compared without case, and store the converted value only then.
 * convert_value returns true when a value was cut short or stopped early, and false when it
 * converted whole.
 */
#include "framework/option_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionHelpers, NamesAreComparedWithoutCase) {
    bool flag = false;
    EXPECT_TRUE(option_bool("enabled", "ENABLED", "TRUE", flag));
    EXPECT_TRUE(flag);
    // Only "true" in any case sets the flag; any other word such as "yes" clears it.
    EXPECT_TRUE(option_bool("enabled", "enabled", "yes", flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(option_bool("enabled", "other", "false", flag));
    // A null value counts as no match and leaves the flag unchanged.
    EXPECT_FALSE(option_bool("enabled", "enabled", nullptr, flag));
    EXPECT_TRUE(flag);

    std::uint32_t u = 0;
    EXPECT_TRUE(option_uint("verbose", "Verbose", "0012", u));
    EXPECT_EQ(u, 12u);
    std::int32_t i = 0;
    EXPECT_TRUE(option_int("offset", "offset", "-30", i));
    EXPECT_EQ(i, -30);
    double d = 0;
    EXPECT_TRUE(option_double("ratio", "ratio", "2.5", d));
    EXPECT_DOUBLE_EQ(d, 2.5);
    Tmy_string s("old");
    EXPECT_TRUE(option_string("file", "FILE", "new.bin", s));
    EXPECT_STREQ(s.c_str(), "new.bin");
    char text[4] = "abc";
    // The name matches, so the result is true, but "toolong" does not fit in four bytes and the
    // text is emptied.
    EXPECT_TRUE(option_text("pin", "pin", "toolong", text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(OptionHelpers, ColorTable) {
    struct Case {
        const char* value;
        bool accepted;
        std::uint32_t color;
    };
    // "#RRGGBB" is stored with red in the low byte, so #102030 becomes 0x00302010; a missing '#',
    // five digits or a bad digit are refused and leave 0.
    const Case cases[] = {
        {"#102030", true, 0x00302010u}, {"#FFfF00", true, 0x0000FFFFu}, {"102030", false, 0},
        {"#10203", false, 0},           {"#10G030", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t color = 0;
        EXPECT_EQ(option_color("color", "color", c.value, color), c.accepted) << c.value;
        EXPECT_EQ(color, c.color) << c.value;
    }
}

TEST(OptionHelpers, ConvertValueKinds) {
    char text[4];
    // "abcd" needs five bytes and is cut to "abc", returning true; "abc" fits and returns false.
    EXPECT_TRUE(convert_value("abcd", text, CONVERT_TEXT, sizeof text)); // truncated
    EXPECT_STREQ(text, "abc");
    EXPECT_FALSE(convert_value("abc", text, CONVERT_TEXT, sizeof text));
    std::int32_t i = 0;
    // "12x" stops at the x and returns true after storing 12.
    EXPECT_TRUE(convert_value("12x", &i, CONVERT_INT, 0));
    EXPECT_EQ(i, 12);
    std::uint32_t u = 0;
    EXPECT_FALSE(convert_value("7", &u, CONVERT_UINT, 0));
    double d = 0;
    EXPECT_FALSE(convert_value("1e3", &d, CONVERT_DOUBLE, 0));
    EXPECT_DOUBLE_EQ(d, 1000.0);
    Tmy_string s;
    EXPECT_FALSE(convert_value("%d", &s, CONVERT_STRING, 0)); // copied, not used as a format
    EXPECT_STREQ(s.c_str(), "%d");
    // An unknown kind or a null value both return true.
    EXPECT_TRUE(convert_value("1", &i, 9, 0));
    EXPECT_TRUE(convert_value(nullptr, &i, CONVERT_INT, 0));
}

} // namespace
