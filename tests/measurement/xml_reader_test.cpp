// The measurement reader: slots filled from a measurement file, and the round trip from the
// simulated station's flash content through the decoder back into records.
#include "measurement/flash_parser.h"
#include "measurement/measurement_test_support.h"
#include "measurement/xml_parser.h"
#include "simulator/flash_generator.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace test_support;

namespace {

// Wraps the given children of DATA in the frame the reader expects. The DOWNLOAD element gives
// station_id 77, which one test checks.
std::string measures(const std::string& data) {
    return "<?xml version='1.0' encoding='utf-8' ?>\r\n<FLASH_CONTENT>\r\n"
           "    <DOWNLOAD timestamp=\"1\" station_id=\"77\"/>\r\n<DATA>\r\n" +
           data + "</DATA>\r\n</FLASH_CONTENT>\r\n";
}

// Returns the reader's result, which these tests expect as 0 when the text was read and 1 when it
// was refused.
int load(Txml_parser& reader, const std::string& text) {
    return reader.load_text(text.data(), text.size());
}

} // namespace

// Each time element becomes one record, in file order. aNNN elements with NNN of 128 and up fill
// channel(NNN - 128). Elements such as a17, a32 and a48 fill consecutive named slots in the order
// of their attributes. The unknown element ab adds nothing.
TEST(MeasurementReader, RecordsInFileOrderWithoutLeaks) {
    Txml_parser reader;
    ASSERT_EQ(load(reader, measures("    <a144 v=\"9.00\" />\r\n" // outside any time: not read
                                    "<time v=\"100\" iso=\"x\"  >\r\n"
                                    "    <a145 v=\"3.14\" />\r\n"
                                    "    <a166 v=\"12\" />\r\n"
                                    "    <a17 off=\"1.50\" on=\"4.25\"/>\r\n"
                                    "    <a32 v=\"152344\" sn=\"60010000\" conf=\"1\"/>\r\n"
                                    "    <a48 v1_pre=\"482\" v1_post=\"1625\" v2_pre=\"491\"/>\r\n"
                                    "</time>\r\n"
                                    "<time iso=\"no v\">\r\n"
                                    "    <a146 v=\"2.5\" />\r\n"
                                    "    <ab v=\"1\" />\r\n"
                                    "</time>\r\n")),
              0);
    EXPECT_EQ(reader.station_id, 77u);
    ASSERT_EQ(reader.records().size(), 2u);
    const Tflash_parser_data& first = reader.records()[0];
    EXPECT_TRUE(first.has_time());
    EXPECT_EQ(first.time(), 100u);
    EXPECT_DOUBLE_EQ(first.channel(145 - 128).value, 3.14);
    // "3.14" sets value but leaves integer 0, while "12" sets both.
    EXPECT_EQ(first.channel(145 - 128).integer, 0); // not an unsigned decimal
    EXPECT_EQ(first.channel(166 - 128).integer, 12);
    // The a144 element stood before the first time element, so it reached no record.
    EXPECT_FALSE(first.channel(144 - 128).valid);
    EXPECT_DOUBLE_EQ(first.named(Tflash_parser_data::A17_OFF).value, 1.5);
    EXPECT_DOUBLE_EQ(first.named(Tflash_parser_data::A17_OFF + 1).value, 4.25);
    EXPECT_EQ(first.named(Tflash_parser_data::A32_V).integer, 152344);
    EXPECT_EQ(first.named(Tflash_parser_data::A32_V + 1).integer, 60010000);
    EXPECT_TRUE(first.named(Tflash_parser_data::A48_V1_PRE + 2).valid);
    EXPECT_FALSE(first.named(Tflash_parser_data::A48_V1_PRE + 3).valid);

    const Tflash_parser_data& second = reader.records()[1];
    EXPECT_TRUE(second.has_time()); // without "v": time 0, still present
    EXPECT_EQ(second.time(), 0u);
    EXPECT_FALSE(second.channel(145 - 128).valid);
    // Slots do not carry over from one record to the next.
    EXPECT_FALSE(second.named(Tflash_parser_data::A17_OFF).valid);
    EXPECT_DOUBLE_EQ(second.channel(146 - 128).value, 2.5);
}

// A time that is not a plain unsigned decimal fitting 32 bits leaves the record without a time,
// but its readings still fill. 4294967295 is accepted and 4294967296, one more, is refused. Empty
// or non-numeric readings stay invalid, and an empty k in a22 does not stop T from filling.
TEST(MeasurementReader, TimesAndReadingsThatAreNotNumbersAreMissing) {
    // Not read as 0 (a day of 1970), nor wrapped or cut (2053), nor an empty reading as 0.00.
    const char* bad_times[] = {"abc", "", "12x", "1e9", "-5", "4294967296", "0x10"};
    std::string data;
    for (const char* time : bad_times)
        data += std::string("<time v=\"") + time + "\">\r\n    <a144 v=\"1.5\"/>\r\n</time>\r\n";
    data += "<time v=\"4294967295\">\r\n    <a145 v=\"\"/>\r\n    <a146 v=\"abc\"/>\r\n"
            "    <a147 v=\"2.5\"/>\r\n    <a22 k=\"\" T=\"3\"/>\r\n</time>\r\n";
    Txml_parser reader;
    ASSERT_EQ(load(reader, measures(data)), 0);
    // One record per time element, the bad ones included.
    ASSERT_EQ(reader.records().size(), std::size(bad_times) + 1);
    for (std::size_t i = 0; i < std::size(bad_times); ++i) {
        EXPECT_FALSE(reader.records()[i].has_time()) << bad_times[i];
        EXPECT_DOUBLE_EQ(reader.records()[i].channel(144 - 128).value, 1.5) << bad_times[i];
    }
    const Tflash_parser_data& last = reader.records().back();
    EXPECT_EQ(last.time(), 4294967295u);
    EXPECT_FALSE(last.channel(145 - 128).valid);
    EXPECT_FALSE(last.channel(146 - 128).valid);
    EXPECT_DOUBLE_EQ(last.channel(147 - 128).value, 2.5);
    EXPECT_FALSE(last.named(Tflash_parser_data::A22_K).valid);
    EXPECT_DOUBLE_EQ(last.named(Tflash_parser_data::A22_K + 1).value, 3);
}

// The v attributes of a59 fill separate channels, and channel 162 stays invalid because of the bad
// value. a195 with mode 10 fills the GPS slots. With mode 11, "hexa" or "v" adds a raw entry,
// while one holding only error adds none.
TEST(MeasurementReader, CompoundRecords) {
    Txml_parser reader;
    ASSERT_EQ(
        load(reader, measures("<time v=\"5\">\r\n"
                              "    <a59 v0=\"1.25\" v2=\"2.50\" v3=\"3.75\" v7=\"bad\"/>\r\n"
                              "    <a22 k=\"0.125\" T=\"21.50\"/>\r\n"
                              "    <a58 qb=\"1\" qm=\"2\" z=\"3\" t=\"4\" p=\"5\"/>\r\n"
                              "    <a195 mode_id=\"10\" latitude=\"46.5\" longitude=\"-6.25\" "
                              "speed=\"18.5\" heading=\"309.6\" status=\"valid\"/>\r\n"
                              "    <a195 mode_id=\"11\" hexa=\"0101000400\" error=\"0\"/>\r\n"
                              "    <a195 mode_id=\"11\" v=\"0201\"/>\r\n"
                              "    <a195 mode_id=\"11\" error=\"0\"/>\r\n"
                              "</time>\r\n")),
        0);
    ASSERT_EQ(reader.records().size(), 1u);
    const Tflash_parser_data& r = reader.records()[0];
    EXPECT_DOUBLE_EQ(r.channel(169 - 128).value, 1.25);
    EXPECT_DOUBLE_EQ(r.channel(178 - 128).value, 2.5);
    EXPECT_DOUBLE_EQ(r.channel(161 - 128).value, 3.75);
    EXPECT_FALSE(r.channel(162 - 128).valid);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::A22_K).value, 0.125);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::A22_K + 1).value, 21.5);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::A58_QB + 4).value, 5);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::GPS_LATITUDE).value, 46.5);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::GPS_LONGITUDE).value, -6.25);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::GPS_SPEED).value, 18.5);
    EXPECT_DOUBLE_EQ(r.named(Tflash_parser_data::GPS_HEADING).value, 309.6);
    ASSERT_EQ(r.raw.size(), 2u); // "hexa" as written by the decoder, and "v"
    EXPECT_EQ(r.raw[0].text.str(), "0101000400");
    EXPECT_TRUE(r.raw[0].valid);
    EXPECT_EQ(r.raw[1].text.str(), "0201");
}

// A self-closing time element still makes a record. An unclosed time element fails the load and
// empties the records left from the previous load. A missing file returns 1. A document without
// DATA loads with no records and station_id reset to 0.
TEST(MeasurementReader, BadFiles) {
    Txml_parser reader;
    ASSERT_EQ(load(reader, measures("<time v=\"1\"/>")), 0);
    EXPECT_EQ(reader.records().size(), 1u);
    EXPECT_EQ(load(reader, "<FLASH_CONTENT><DATA><time v=\"1\"></DATA>"), 1);
    EXPECT_TRUE(reader.records().empty());
    EXPECT_EQ(reader.load("/nonexistent/measures.xml"), 1);
    EXPECT_EQ(load(reader, "<FLASH_CONTENT><other/></FLASH_CONTENT>"), 0);
    EXPECT_EQ(reader.station_id, 0u);
    EXPECT_TRUE(reader.records().empty());
}

TEST(MeasurementReader, DeclarationInsideDataIsRefusedLikeTheWholeParserRefusesIt) {
    // Found by fuzzing: "<!...>" inside DATA was skipped as a declaration, so a document that
    // does not parse was read as if it were whole. Comments and CDATA stay allowed.
    Txml_parser reader;
    // After a refused load, the records from the earlier successful one are gone.
    EXPECT_EQ(load(reader, measures("<time v=\"1\"/><!</time>")), 1);
    EXPECT_TRUE(reader.records().empty());
    EXPECT_EQ(load(reader, measures("<time v=\"1\"><!DOCTYPE x></time>")), 1);
    // A comment and a CDATA section between two time elements are skipped, so both records are
    // read.
    EXPECT_EQ(load(reader, measures("<time v=\"1\"/><!-- note --><![CDATA[x]]><time v=\"2\"/>")),
              0);
    EXPECT_EQ(reader.records().size(), 2u);
}

// ---- round trip -----------------------------------------------------------------------------

// The hand-made download holding every element kind, through the decoder and back into records;
// the expected values are the ones its generating script wrote, not the decoder's tables.
TEST(MeasurementReader, EveryKindFixtureReadsBackItsValues) {
    // parse_file is given a directory and the input file, and it writes the name of the XML it
    // produced into path, which the reader then loads.
    const auto dir = fresh_directory("every_kind");
    write_file(dir / "download.bin", read_file(LUMENO_TEST_DATA "/measurement/every_kind.bin"));
    Tflash_parser parser;
    char path[512];
    // Its last bytes follow an end element: counted as not decoded.
    ASSERT_EQ(parser.parse_file(dir.c_str(), (dir / "download.bin").c_str(), path, sizeof path),
              Tflash_parser::PARSE_UNDECODED);
    Txml_parser reader;
    ASSERT_EQ(reader.load(path), 0);
    EXPECT_EQ(reader.station_id, 42u);
    ASSERT_EQ(reader.records().size(), 3u);
    using D = Tflash_parser_data;

    const D& first = reader.records()[0];
    EXPECT_EQ(first.time(), 1466431200u);
    struct Tchannel_case {
        int type;
        double value;
        // The integer is compared only for readings that are whole numbers.
        std::int64_t integer; // -1: not compared
    };
    for (const Tchannel_case& c : std::initializer_list<Tchannel_case>{{137, 7, 7},
                                                                       {139, 60010000, 60010000},
                                                                       {144, 21.5, -1},
                                                                       {150, 1013.25, -1},
                                                                       {152, 415, -1},
                                                                       {160, 3.62, -1},
                                                                       {164, 0.0625, -1},
                                                                       {166, 1202, 1202},
                                                                       {175, 1209, 1209},
                                                                       {176, 0.15625, -1},
                                                                       {180, 8.5, -1}}) {
        const Tvalue_slot slot = first.channel(c.type - 128);
        ASSERT_TRUE(slot.valid) << "a" << c.type;
        EXPECT_DOUBLE_EQ(slot.value, c.value) << "a" << c.type;
        if (c.integer >= 0) {
            EXPECT_EQ(slot.integer, c.integer) << "a" << c.type;
        }
    }
    EXPECT_DOUBLE_EQ(first.named(D::A17_OFF).value, 2.0);
    EXPECT_DOUBLE_EQ(first.named(D::A17_OFF + 1).value, 502.0);
    EXPECT_DOUBLE_EQ(first.named(D::A17_OFF + 6).value, 3.0); // a20 off
    EXPECT_DOUBLE_EQ(first.named(D::A22_K).value, 480.0);
    EXPECT_DOUBLE_EQ(first.named(D::A22_K + 1).value, 14.0);
    EXPECT_EQ(first.named(D::A32_V + 1).integer, 60010000);
    EXPECT_EQ(first.named(D::A32_V + 2).integer, 152344); // a33 v
    EXPECT_EQ(first.named(D::A48_V1_PRE).integer, 482);
    EXPECT_EQ(first.named(D::A48_V1_PRE + 3).integer, 2500);
    EXPECT_DOUBLE_EQ(first.named(D::A58_QB + 4).value, 100.0);
    EXPECT_NEAR(first.named(D::GPS_LATITUDE).value, 48.1173, 1e-6);
    EXPECT_NEAR(first.named(D::GPS_LONGITUDE).value, 11.516667, 1e-6);
    bool pressure_logger = false;
    for (const Trawdata& raw : first.raw)
        pressure_logger = pressure_logger || raw.text.str().rfind("0101000401", 0) == 0;
    EXPECT_TRUE(pressure_logger);

    const D& second = reader.records()[1];
    EXPECT_EQ(second.time(), 1466431800u);
    EXPECT_DOUBLE_EQ(second.channel(146 - 128).value, 12.5);
    EXPECT_FALSE(second.channel(144 - 128).valid);
    EXPECT_EQ(second.named(D::A32_V + 2).integer, 6);

    const D& third = reader.records()[2];
    EXPECT_EQ(third.time(), 1466432400u);
    EXPECT_DOUBLE_EQ(third.channel(144 - 128).value, -3.5);
    EXPECT_DOUBLE_EQ(third.named(D::A22_K + 1).value, 20.0);

    // A time element is read again from the file on demand.
    myXMLdocument part;
    // time_element parses the indexed time element again into part and returns null past the last
    // one. Index 2 is the third record.
    EXPECT_STREQ(attribute_text(reader.time_element(2, part), "v"), "1466432400");
    EXPECT_EQ(reader.time_element(3, part), nullptr);
}

// Generated content of the size of a real station's records reads back whole.
TEST(MeasurementReader, RoundTripFromGeneratedFlash) {
    // The records' times must strictly increase, and the station id 9 given to download_header
    // must come back from the decoded file.
    Tflash_generator_options options;
    options.record_count = 100;
    options.seed = 7;
    const Tbytes content = generate_flash_content(options);
    const auto dir = fresh_directory("round_trip");
    write_file(dir / "download.bin",
               download_header(1466431509, 9, 0, static_cast<std::int32_t>(content.size())) +
                   std::string(content.begin(), content.end()));
    Tflash_parser parser;
    char path[512];
    ASSERT_EQ(parser.parse_file(dir.c_str(), (dir / "download.bin").c_str(), path, sizeof path), 0);
    Txml_parser reader;
    ASSERT_EQ(reader.load(path), 0);
    EXPECT_EQ(reader.station_id, 9u);
    ASSERT_EQ(reader.records().size(), 100u);
    for (std::size_t i = 1; i < reader.records().size(); ++i)
        EXPECT_GT(reader.records()[i].time(), reader.records()[i - 1].time());
}

// The same seed must give the same bytes and a different seed different bytes. min_bytes is a
// lower bound on the size.
TEST(MeasurementReader, GeneratorIsDeterministic) {
    Tflash_generator_options options;
    options.seed = 3;
    EXPECT_EQ(generate_flash_content(options), generate_flash_content(options));
    Tflash_generator_options other = options;
    other.seed = 4;
    EXPECT_NE(generate_flash_content(options), generate_flash_content(other));
    options.min_bytes = 100000;
    EXPECT_GE(generate_flash_content(options).size(), 100000u);
}

// The decoder's whole output for generated content, byte for byte (every element kind the
// generator writes; regenerate with the decoder only after checking a change by eye).
TEST(MeasurementReader, GeneratedContentDecodesToTheFixture) {
    Tflash_generator_options options;
    options.record_count = 50;
    options.seed = 1;
    const Tbytes content = generate_flash_content(options);
    const auto dir = fresh_directory("fixture");
    write_file(dir / "download.bin",
               download_header(1466431509, 42, 4096, static_cast<std::int32_t>(content.size())) +
                   std::string(content.begin(), content.end()));
    Tflash_parser parser;
    char path[512];
    ASSERT_EQ(parser.parse_file(dir.c_str(), (dir / "download.bin").c_str(), path, sizeof path), 0);
    // An empty read means the fixture is missing, so the test stops rather than comparing against
    // nothing.
    const std::string expected = read_file(LUMENO_TEST_DATA "/measurement/generated_seed1.xml");
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(read_file(path) == expected) << "decoded output differs from the fixture: " << path;
}

// The reader finds the children of DATA in the text and parses them a run at a time: markup that
// could hide a tag, elements outside the root's first DATA, and malformed parts anywhere.
TEST(MeasurementReader, PartsOfTheDocument) {
    Txml_parser reader;
    ASSERT_EQ(load(reader, "<?xml version='1.0'?>\r\n<!-- <DATA><time v=\"9\"/></DATA> -->\r\n"
                           "<FLASH_CONTENT>\r\n"
                           "<INFO><DATA><time v=\"8\"/></DATA></INFO>\r\n"
                           "<DOWNLOAD station_id=\"12\" note=\"a > b\"/>\r\n"
                           "<DATA>\r\n"
                           "<time v=\"1\"><a144 v=\"1.5\" note='</time>'/><!-- <a145 v=\"7\"/> -->"
                           "<![CDATA[ <time v=\"5\"> ]]></time>\r\n"
                           "<timestamp_info information=\"slow\" timestamp=\"2\"/>\r\n"
                           "<time\tv=\"2\"/>\r\n"
                           "</DATA>\r\n"
                           "<DATA><time v=\"7\"/></DATA>\r\n"
                           "</FLASH_CONTENT>\r\n"),
              0)
        << reader.error_text();
    EXPECT_EQ(reader.station_id, 12u);
    ASSERT_EQ(reader.records().size(), 2u);
    EXPECT_EQ(reader.records()[0].time(), 1u);
    EXPECT_DOUBLE_EQ(reader.records()[0].channel(144 - 128).value, 1.5);
    EXPECT_FALSE(reader.records()[0].channel(145 - 128).valid);
    EXPECT_EQ(reader.records()[1].time(), 2u);
    myXMLdocument part;
    // Time elements are found again by index among the records read, so index 2 is past the end.
    EXPECT_STREQ(attribute_text(reader.time_element(0, part), "v"), "1");
    EXPECT_STREQ(attribute_text(reader.time_element(1, part), "v"), "2");
    EXPECT_EQ(reader.time_element(2, part), nullptr);

    // Each text is refused with a non-empty error_text and no records. The failures include a
    // mismatched end tag, an unclosed quote, a wrong root end, an unclosed comment, a missing root
    // end, a declaration inside DATA, trailing content after the root and an empty text.
    const char* const malformed[] = {
        "<FLASH_CONTENT><DATA><time v=\"1\"><a144 v=\"1\"></a145></time></DATA></FLASH_CONTENT>",
        "<FLASH_CONTENT><DATA><time v=\"1\"><a144 v=\"1/></time></DATA></FLASH_CONTENT>",
        "<FLASH_CONTENT><DATA><time v=\"1\"></time></DATA></FLASH_CONTEN>",
        "<FLASH_CONTENT><DATA><time v=\"1\"></time><!-- open </DATA></FLASH_CONTENT>",
        "<FLASH_CONTENT><DATA><time v=\"1\"></time></DATA>",
        "<FLASH_CONTENT><DATA><?xml version='1.0'?><time v=\"1\"></time></DATA></FLASH_CONTENT>",
        "<FLASH_CONTENT><DATA><time v=\"1\" v=\"2\"></time></DATA></FLASH_CONTENT>x</y>",
        // A vertical tab is not white space in XML.
        "<FLASH_CONTENT><DATA><time\vv=\"1\"/></DATA></FLASH_CONTENT>",
        "",
    };
    for (const char* text : malformed) {
        EXPECT_EQ(load(reader, text), 1) << text;
        EXPECT_TRUE(reader.records().empty());
        EXPECT_STRNE(reader.error_text(), "") << text;
    }
}

// A text document ends at its first zero byte, wherever it lies: read from memory or from a
// file, the reader sees exactly the text before it.
TEST(MeasurementReader, AZeroByteEndsTheDocument) {
    const std::string whole = measures("<time v=\"1\"><a144 v=\"1.5\" note='x'/></time>\r\n"
                                       "<!-- note -->\r\n"
                                       "<time v=\"2\"/>\r\n");
    const auto dir = fresh_directory("zero");
    for (const std::string_view before : {"<time v=\"2\"", "note='", "<!-- no", "<time v=\"1\">",
                                          "</FLASH_CONTENT>", "<a144", "<?xml", "<"}) {
        // Finding a marker places the zero just after it. A plain "<" would match the XML
        // declaration's first character, so that case puts the zero just after the "<" of the
        // second time element instead.
        const std::size_t at =
            before == "<" ? whole.find("<time v=\"2\"") + 1 : whole.find(before) + before.size();
        ASSERT_LT(at, whole.size()) << before;
        std::string with_zero = whole;
        with_zero.insert(at, 1, '\0');
        Txml_parser expected;
        // The expected result is whatever loading only the text before the zero gives. Both the
        // load from memory and the load from a file must match it.
        const int expected_result = load(expected, whole.substr(0, at));
        Txml_parser from_memory;
        EXPECT_EQ(load(from_memory, with_zero), expected_result) << before;
        EXPECT_EQ(from_memory.records().size(), expected.records().size()) << before;
        write_file(dir / "zero.xml", with_zero);
        Txml_parser from_file;
        EXPECT_EQ(from_file.load((dir / "zero.xml").c_str()), expected_result) << before;
        EXPECT_EQ(from_file.records().size(), expected.records().size()) << before;
    }
    // Nothing but a zero byte is an empty document.
    write_file(dir / "zero.xml", std::string(1, '\0'));
    Txml_parser reader;
    EXPECT_EQ(reader.load((dir / "zero.xml").c_str()), 1);
    EXPECT_STREQ(reader.error_text(), "empty document");
}

// Large files are read in slices on several threads: the records stay in file order, and a
// fault late in the file fails the whole load as it would read from the start.
TEST(MeasurementReader, LargeFilesReadInOrderAndFailWhole) {
    std::string data;
    // The 120-character padding inflates each time element, so the text spans several slices.
    // Every 997th record is checked for order and value.
    constexpr int TIMES = 60000; // about 12 MiB, several slices
    for (int i = 0; i < TIMES; ++i)
        data += "<time v=\"" + std::to_string(i + 1) + "\"><a144 v=\"" + std::to_string(i) +
                ".5\" /><a166 v=\"" + std::to_string(i) + "\" pad=\"" + std::string(120, 'x') +
                "\"/></time>\r\n<timestamp_info information=\"i\"/>\r\n";
    Txml_parser reader;
    ASSERT_EQ(load(reader, measures(data)), 0) << reader.error_text();
    ASSERT_EQ(reader.records().size(), static_cast<std::size_t>(TIMES));
    for (int i = 0; i < TIMES; i += 997) {
        EXPECT_EQ(reader.records()[i].time(), static_cast<std::uint32_t>(i + 1));
        EXPECT_DOUBLE_EQ(reader.records()[i].channel(144 - 128).value, i + 0.5);
    }
    myXMLdocument part;
    // The last time element is reached by index even though it lies in the last slice.
    EXPECT_STREQ(attribute_text(reader.time_element(TIMES - 1, part), "v"),
                 std::to_string(TIMES).c_str());

    // Tags that do not match are left to the parser of the slice.
    const std::size_t late = data.rfind("\"/></time>");
    data.replace(late, 10, "\"></a145></time>");
    EXPECT_EQ(load(reader, measures(data)), 1);
    EXPECT_TRUE(reader.records().empty());
    EXPECT_STREQ(reader.error_text(), "Start-end tags mismatch");
}
