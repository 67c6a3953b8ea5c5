// JSON text: escapes (RFC 8259), the writer's commas, and the reader on good and bad documents.
#include "framework/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(JsonText, EscapesEveryCharacterThatMustBeAndKeepsValidUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\b\f/", "\"\\b\\f/\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\"\xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Not UTF-8: a lone continuation byte, a Latin-1 byte, a cut sequence, an overlong
        // slash, an encoded surrogate and a code point beyond U+10FFFF.
        {"\x80", "\"\xef\xbf\xbd\""},
        {"caf\xe9", "\"caf\xef\xbf\xbd\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        // The second check proves that the writer's output, replacements included, always parses.
        EXPECT_EQ(json_string(c.in), c.out) << c.in;
        // Whatever went in, the reader takes what came out.
        EXPECT_TRUE(parse_json(json_string(c.in)).has_value()) << c.in;
    }
}

TEST(JsonText, WriterPlacesCommasAndNumbers) {
    Tjson_writer w;
    // The 64-bit value 4294967296 is one past the 32-bit range and must print exactly; NaN has no
    // JSON form and is written as null.
    w.begin_object()
        .member("name", "st\"1")
        .member("bytes", std::uint64_t{4294967296})
        .member("delta", -3)
        .member("ok", true)
        .member("seconds", 1.5)
        .member("nan", std::numeric_limits<double>::quiet_NaN());
    // key() followed by begin_array opens a member whose value is an array; commas go between
    // items, including the nested empty object and null, and an empty array gives [].
    w.key("list").begin_array().value(1).begin_object().end_object().null().end_array();
    w.key("empty").begin_array().end_array();
    w.end_object();
    EXPECT_EQ(w.text(), "{\"name\":\"st\\\"1\",\"bytes\":4294967296,\"delta\":-3,\"ok\":true,"
                        "\"seconds\":1.5,\"nan\":null,\"list\":[1,{},null],\"empty\":[]}");
}

TEST(JsonText, ReaderTakesWhatTheWriterWrites) {
    Tjson_writer w;
    w.begin_object().member("text", "a\n\"b\" \xc3\xa9").member("n", 17267).member("x", 0.25);
    w.key("a").begin_array().value(false).null().end_array().end_object();
    // Round trip: the reader undoes every escape, so text_of returns the original bytes, including
    // the newline and the quotes.
    const auto v = parse_json(w.text());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text_of("text"), "a\n\"b\" \xc3\xa9");
    EXPECT_EQ(v->number_of("n"), 17267);
    EXPECT_EQ(v->number_of("x"), 0.25);
    ASSERT_NE(v->find("a"), nullptr);
    ASSERT_EQ(v->find("a")->items.size(), 2u);
    EXPECT_EQ(v->find("a")->items[0].kind, Tjson_value::Tkind::boolean);
    EXPECT_EQ(v->find("a")->items[1].kind, Tjson_value::Tkind::null);
    // number_of falls back when the member is missing; text_of also falls back when the member
    // exists but is a number.
    EXPECT_EQ(v->number_of("missing", -1), -1);
    EXPECT_EQ(v->text_of("n", "fallback"), "fallback");
}

TEST(JsonText, ReaderEscapesAndNumbers) {
    const struct {
        const char* in;
        std::string text;
    } strings[] = {
        {R"("\u00e9\/\b")", "\xc3\xa9/\b"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"(" \u0000 ")", std::string(" \0 ", 3)},
    };
    for (const auto& c : strings) {
        const auto v = parse_json(c.in);
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(v->text, c.text) << c.in;
    }
    const struct {
        const char* in;
        double number;
    } numbers[] = {{"0", 0}, {"-12", -12}, {"1.25e2", 125}, {" 3E-1 ", 0.3}, {"-0.5", -0.5}};
    for (const auto& c : numbers) {
        const auto v = parse_json(c.in);
        ASSERT_TRUE(v) << c.in;
        EXPECT_DOUBLE_EQ(v->number, c.number) << c.in;
    }
}

TEST(JsonText, ReaderRefusesWhatIsNotJson) {
    // Covers empty input, missing values or separators, trailing commas, a leading zero or plus
    // sign, bare dots and exponents, cut literals and strings, unknown escapes, raw tabs, lone
    // surrogates, an invalid byte, content after the document, NaN and single quotes.
    const char* bad[] = {
        "",         "{",       "{\"a\":}", "{\"a\" 1}",   "[1,]",        "[1 2]",    "{\"a\":1,}",
        "01",       "+1",      "1.",       ".5",          "1e",          "nul",      "tru",
        "\"abc",    "\"\\x\"", "\"\t\"",   "\"\\ud800\"", "\"\\udc00\"", "\"\xff\"", "{} {}",
        "[\"a\"]]", "NaN",     "'a'",
    };
    for (const char* text : bad) {
        std::string why;
        EXPECT_FALSE(parse_json(text, &why)) << text;
        // Every refusal must also fill why with a reason.
        EXPECT_FALSE(why.empty()) << text;
    }
    // Deep nesting is refused, not a stack overflow.
    EXPECT_FALSE(parse_json(std::string(100000, '[')));
    // Sixty nested levels still parse, so the depth limit lies between 60 and 100000.
    EXPECT_TRUE(parse_json(std::string(60, '[') + std::string(60, ']')));
}

TEST(JsonText, TextsThatAreNotUtf8ComeBackWhole) {
    const std::string path = "/data/caf\xe9/\x80measures.xml";
    Tjson_writer w;
    w.begin_object().member("measures_file", path).member("plain", "/data/x").end_object();
    // Text that is not UTF-8 is written with replacements under its own key, followed by a sibling
    // key ending in _bytes that holds the raw bytes in hex; valid text such as plain gets no
    // sibling.
    EXPECT_EQ(w.text(),
              "{\"measures_file\":\"/data/caf\xef\xbf\xbd/\xef\xbf\xbdmeasures.xml\","
              "\"measures_file_bytes\":\"2f646174612f636166e92f806d656173757265732e786d6c\","
              "\"plain\":\"/data/x\"}");
    const auto v = parse_json(w.text());
    ASSERT_TRUE(v);
    // text_of gives back the original bytes, not the replaced text, so the reader restores them
    // from the _bytes sibling.
    EXPECT_EQ(v->text_of("measures_file"), path);
    EXPECT_EQ(v->text_of("plain"), "/data/x");
}

} // namespace
