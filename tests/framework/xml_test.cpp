/*
 * Tests the XML layer: each fixture test parses one fixed setup document, then queries it through
 * free functions that take nodes rather than member calls. The other tests build documents with
 * new_element and the set_attribute calls, and check the captured log lines that dump_element and
 * read_attribute write. Round trips go through print and load_text, and through save_file and
 * load_file in a temporary folder. The expectations pin down the edge cases: missing attributes,
 * partial number parses, truncated text and malformed or oversized input.
 */
#include "framework/option_helpers.h"
#include "framework/xml.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The second B carries awkward values on purpose: a count with trailing letters, a four-letter
// size for a three-character buffer and a value above INT32_MAX. The comment and the padded,
// escaped text of D test sibling skipping and how text is kept.
const char* const SETUP = R"(<?xml version="1.0"?>
<SETUP version="2">
  <A id="first">
    <B name="b1">text of b1</B>
    <B name="b2" flag="TRUE" count="12x" size="abcd" big="4000000000" ratio="0.5"/>
  </A>
  <A id="second"><C/></A>
  <!-- a comment -->
  <D>  padded &amp; escaped  </D>
</SETUP>)";

// Each test gets a fresh document; the ASSERT in SetUp stops the test if SETUP fails to parse.
struct Xml : ::testing::Test {
    myXMLdocument doc;
    void SetUp() override { ASSERT_NE(doc.load_text(SETUP), nullptr); }
};

// As these checks show, a path must start with '/', and doubled or trailing slashes are ignored.
// Segments are matched below the root, never against the root's own name, and each step follows
// only the first child of that name.
TEST_F(Xml, FindPathTable) {
    Txml_node* b1 = find_path(&doc, "/A/B");
    ASSERT_NE(b1, nullptr);
    EXPECT_STREQ(attribute(b1, "name"), "b1");
    EXPECT_EQ(find_path(&doc, "/A//B"), b1);
    EXPECT_EQ(find_path(&doc, "//A/B/"), b1);
    EXPECT_EQ(find_path(&doc, "/"), doc.root());
    EXPECT_EQ(find_path(&doc, "A/B"), nullptr);
    EXPECT_EQ(find_path(&doc, "/A/C"), nullptr);   // only the first A is searched
    EXPECT_EQ(find_path(&doc, "/SETUP"), nullptr); // the root's own name is not part of it
    EXPECT_EQ(find_path(static_cast<const myXMLdocument*>(nullptr), "/A"), nullptr);
    // A 254-character segment ends the walk at the node already reached, here the first A, while a
    // 253-character segment is still looked up and, matching nothing, gives null.
    const std::string long_segment = "/A/" + std::string(254, 'x') + "/B";
    EXPECT_EQ(find_path(&doc, long_segment.c_str()), find_path(&doc, "/A"));
    const std::string longest = "/A/" + std::string(253, 'x');
    EXPECT_EQ(find_path(&doc, longest.c_str()), nullptr);
}

// Names compare case-sensitively, and the sibling helpers pass over the comment. element_text
// returns null for an element without text when its flag is false, and an empty string when it is
// true; entities are decoded and padding kept.
TEST_F(Xml, NavigationSkipsOtherNodes) {
    Txml_node* root = doc.root();
    EXPECT_TRUE(is_element(root, "SETUP"));
    EXPECT_FALSE(is_element(root, "setup"));
    Txml_node* a1 = first_child_element(root);
    Txml_node* a2 = next_sibling_element(a1);
    EXPECT_STREQ(attribute(a2, "id"), "second");
    Txml_node* d = next_sibling_element(a2); // past the comment
    EXPECT_STREQ(element_name(d), "D");
    EXPECT_EQ(next_sibling_element(d), nullptr);
    EXPECT_EQ(find_next_element(a1, "D"), d);
    EXPECT_EQ(find_next_element(a1, "A"), a2);
    EXPECT_EQ(parent_element(a1), root);
    EXPECT_EQ(parent_element(root), nullptr);
    EXPECT_STREQ(element_text(find_path(&doc, "/A/B"), false), "text of b1");
    EXPECT_EQ(element_text(a1, false), nullptr);
    EXPECT_STREQ(element_text(a1, true), "");
    EXPECT_STREQ(element_text(d, true), "  padded & escaped  ");
    EXPECT_EQ(element_name(nullptr), nullptr);
    EXPECT_EQ(first_child_element(nullptr), nullptr);
}

TEST_F(Xml, AttributeReaders) {
    Txml_node* b2 = find_next_element(find_path(&doc, "/A/B"), "B");
    ASSERT_NE(b2, nullptr);
    // The value is "TRUE", so attribute_equals ignores case.
    EXPECT_TRUE(attribute_equals(b2, "flag", "true"));
    EXPECT_FALSE(attribute_equals(b2, "missing", "true"));
    EXPECT_STREQ(attribute_text(b2, "missing"), "");
    EXPECT_EQ(attribute(b2, "missing"), nullptr);
    // "12x" reads as its leading digits, 12; a missing attribute reads as 0.
    EXPECT_EQ(attribute_int(b2, "count"), 12);
    EXPECT_EQ(attribute_int(b2, "missing"), 0);
    EXPECT_EQ(attribute_uint(b2, "big"), 4000000000u);

    std::int32_t count = -1;
    // read_attribute returns false when the whole value is not converted, yet still stores what
    // was parsed.
    EXPECT_FALSE(read_attribute(b2, "count", CONVERT_INT, &count, 0, nullptr));
    EXPECT_EQ(count, 12); // stored though it failed
    char size[4] = "zz";
    // Text keeps at most size minus one characters, so "abcd" in four bytes becomes "abc", and the
    // cut counts as a failure.
    EXPECT_FALSE(read_attribute(b2, "size", CONVERT_TEXT, size, sizeof size, nullptr));
    EXPECT_STREQ(size, "abc");
    std::int32_t untouched = 77;
    EXPECT_FALSE(read_attribute(b2, "missing", CONVERT_INT, &untouched, 0, nullptr));
    EXPECT_EQ(untouched, 77);
    Tmy_string name;
    EXPECT_TRUE(read_attribute(b2, "name", CONVERT_STRING, &name, 0, nullptr));
    EXPECT_STREQ(name.c_str(), "b2");
    double ratio = 0;
    // The element name "b" matches B regardless of case, while "A" does not.
    EXPECT_TRUE(read_attribute_if(b2, "b", "ratio", CONVERT_DOUBLE, &ratio, 0, nullptr));
    EXPECT_DOUBLE_EQ(ratio, 0.5);
    EXPECT_FALSE(read_attribute_if(b2, "A", "ratio", CONVERT_DOUBLE, &ratio, 0, nullptr));
}

// With a prefix, each successful read logs the prefix, two spaces and name="value". Doubles print
// with six decimals, so 0.5 becomes 0.500000.
TEST_F(Xml, ReadAttributeTraceLines) {
    Ttest_log_capture log;
    Txml_node* b2 = find_next_element(find_path(&doc, "/A/B"), "B");
    std::uint32_t big = 0;
    double ratio = 0;
    char text[8];
    std::int32_t count = 0;
    read_attribute(b2, "big", CONVERT_UINT, &big, 0, "cfg");
    read_attribute(b2, "ratio", CONVERT_DOUBLE, &ratio, 0, "cfg");
    read_attribute(b2, "name", CONVERT_TEXT, text, sizeof text, "cfg");
    read_attribute(b2, "count", CONVERT_INT, &count, 0, "cfg"); // fails: no line
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"cfg  big=\"4000000000\"", "cfg  ratio=\"0.500000\"",
                                        "cfg  name=\"b2\""}));
}

TEST_F(Xml, AttributeIterationInDocumentOrder) {
    Txml_node* b2 = find_next_element(find_path(&doc, "/A/B"), "B");
    std::string seen;
    for (const Txml_attribute* a = first_attribute(b2); a; a = next_attribute(a))
        seen += std::string(attribute_name(a)) + "=" + attribute_value(a) + ";";
    EXPECT_EQ(seen, "name=b2;flag=TRUE;count=12x;size=abcd;big=4000000000;ratio=0.5;");
    EXPECT_EQ(first_attribute(nullptr), nullptr);
}

// The second attribute goes on a new line after CRLF, indented six spaces, the width of "<Item ",
// so both names line up; & is escaped.
TEST(XmlDump, TwoAttributesAlignUnderEachOther) {
    Ttest_log_capture log;
    myXMLdocument doc("Item");
    set_attribute_int(doc.root(), "first", -1);
    set_attribute(doc.root(), "second", "a&b");
    dump_element(doc.root(), 0, -1);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"<Item first=\"-1\"\r\n      second=\"a&amp;b\"/>"}));
}

// The second argument indents by four spaces per level. The third limits depth: 0 prints the
// element alone, self-closed though it has children; 1 adds one level; -1 prints everything. Open
// tags print as "<R >", and text is indented like a child, with < escaped.
TEST(XmlDump, LevelsAndIndent) {
    Ttest_log_capture log;
    myXMLdocument doc("R");
    Txml_node* child = new_element(doc.root(), "C");
    set_element_text(child, "x<y");
    new_element(child, "G");
    dump_element(doc.root(), 1, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"    <R/>"}));
    log.clear();
    dump_element(doc.root(), 0, -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"<R >", "    <C >", "    x&lt;y",
                                                     "        <G/>", "    </C>", "</R>"}));
    log.clear();
    dump_element(doc.root(), 0, 1);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"<R >", "    <C >", "    x&lt;y", "    </C>", "</R>"}));
}

// The value above INT32_MAX and the embedded quote must survive print and reload.
TEST(XmlWrite, CreatedDocumentPrintsAndReloads) {
    myXMLdocument doc("STATUS");
    doc.add_declaration();
    Txml_node* v = new_element(doc.root(), "VAR");
    set_attribute_uint(v, "value", 4000000000u);
    set_attribute(v, "name", "a\"b");
    EXPECT_EQ(new_element(nullptr, "X"), nullptr);
    Tmy_string text;
    doc.print(text);
    myXMLdocument again;
    ASSERT_NE(again.load_text(text.c_str()), nullptr);
    EXPECT_EQ(attribute_uint(find_path(&again, "/VAR"), "value"), 4000000000u);
    EXPECT_STREQ(attribute(find_path(&again, "/VAR"), "name"), "a\"b");

    const Ttemp_folder folder("xml");
    const fs::path file = folder / "saved.xml";
    ASSERT_TRUE(doc.save_file(file.c_str()));
    myXMLdocument loaded;
    ASSERT_NE(loaded.load_file(file.c_str()), nullptr);
    EXPECT_STREQ(element_name(loaded.root()), "STATUS");
}

// A failed load drops the previous root, here the one named "kept", and leaves a non-empty error
// text.
TEST(XmlLoad, BadInputGivesANullRoot) {
    myXMLdocument doc("kept");
    EXPECT_EQ(doc.load_text("<a><b></a>"), nullptr);
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_STRNE(doc.error_text(), "");
    EXPECT_EQ(doc.load_text(""), nullptr);
    EXPECT_EQ(doc.load_text(nullptr), nullptr);
    EXPECT_EQ(doc.load_text("just text"), nullptr);
    EXPECT_EQ(doc.load_file("/nonexistent/lumeno.xml"), nullptr);
    EXPECT_EQ(doc.load_file(fs::temp_directory_path().c_str()), nullptr); // a directory
    EXPECT_EQ(doc.load_file(nullptr), nullptr);
    // Deep nesting is refused by the parser's depth limit, not by the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_EQ(doc.load_text(deep.c_str()), nullptr);
    // A buffer without a terminator is read only up to its size.
    const char buffer[] = {'<', 'x', '/', '>', '<'};
    EXPECT_NE(doc.load_text(buffer, 4), nullptr);
    EXPECT_STREQ(element_name(doc.root()), "x");
}

} // namespace
