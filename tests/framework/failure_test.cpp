// The failure reason as text and as JSON.
#include "framework/failure.h"

#include "framework/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// failure_text joins text and advice with "; ", while failure_json writes the kind's name, the
// text and the advice as three members and backslash-escapes the quotes inside the advice.
TEST(Failure, TextAndJson) {
    const Tfailure busy{Tfailure_kind::busy, "device busy: /dev/ttyUSB0", "close \"it\""};
    EXPECT_EQ(failure_text(busy), "device busy: /dev/ttyUSB0; close \"it\"");
    EXPECT_EQ(failure_json(busy), "{\"reason\":\"busy\",\"text\":\"device busy: /dev/ttyUSB0\","
                                  "\"advice\":\"close \\\"it\\\"\"}");
    // With empty advice the text stands alone, with no trailing separator.
    const Tfailure plain{Tfailure_kind::timed_out, "no answer", ""};
    EXPECT_EQ(failure_text(plain), "no answer");
    // A default Tfailure reports not failed, while one carrying a kind such as timed_out reports
    // failed.
    EXPECT_FALSE(Tfailure{}.failed());
    EXPECT_TRUE(plain.failed());
}

TEST(Failure, EveryKindHasItsOwnName) {
    std::vector<std::string> names;
    // Casts every value from 0 up to other, so this relies on other being the last enumerator with
    // no gaps; after sorting, adjacent_find finds any two kinds that share a name.
    for (int k = 0; k <= static_cast<int>(Tfailure_kind::other); ++k)
        names.push_back(failure_name(static_cast<Tfailure_kind>(k)));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // A value outside the enumeration falls back to the name other.
    EXPECT_STREQ(failure_name(static_cast<Tfailure_kind>(200)), "other");
}

TEST(JsonText, Escapes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

} // namespace
