// The measurement reader: slots filled from a measurement file, and the round trip from the
// simulated station's flash content through the decoder back into records.
#include "measurement/flash_format.h"
#include "measurement/flash_parser.h"
#include "measurement/measurement_test_support.h"
#include "measurement/xml_parser.h"
#include "simulator/flash_generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

using namespace test_support;

namespace {

std::string measures(const std::string& data) {
    return "<?xml version='1.0' encoding='utf-8' ?>\r\n<FLASH_CONTENT>\r\n"
           "    <DOWNLOAD timestamp=\"1\" station_id=\"77\"/>\r\n<DATA>\r\n" +
           data + "</DATA>\r\n</FLASH_CONTENT>\r\n";
}

int load(Txml_parser& reader, const std::string& text) {
    return reader.load_text(text.data(), text.size());
}

} // namespace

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
    EXPECT_EQ(first.channel(145 - 128).integer, 0); // not an unsigned decimal
    EXPECT_EQ(first.channel(166 - 128).integer, 12);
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
    EXPECT_FALSE(second.named(Tflash_parser_data::A17_OFF).valid);
    EXPECT_DOUBLE_EQ(second.channel(146 - 128).value, 2.5);
}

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
    EXPECT_EQ(load(reader, measures("<time v=\"1\"/><!</time>")), 1);
    EXPECT_TRUE(reader.records().empty());
    EXPECT_EQ(load(reader, measures("<time v=\"1\"><!DOCTYPE x></time>")), 1);
    EXPECT_EQ(load(reader, measures("<time v=\"1\"/><!-- note --><![CDATA[x]]><time v=\"2\"/>")),
              0);
    EXPECT_EQ(reader.records().size(), 2u);
}

// ---- round trip -----------------------------------------------------------------------------

namespace {

// Decimal places of a fixed element's text (-1: unsigned integer, -2: not read back as a value).
int decimals(int type) {
    switch (type) {
    case 137:
    case 139:
    case 163:
    case 166:
    case 167:
    case 168:
    case 171:
    case 172:
    case 173:
    case 174:
    case 175:
        return -1;
    case 152:
    case 153:
        return 0;
    case 161:
    case 162:
    case 178:
    case 179:
    case 180:
        return 3;
    case 164:
    case 181:
        return 4;
    case 169:
    case 170:
    case 176:
    case 183:
    case 184:
        return 5;
    case 144:
    case 145:
    case 146:
    case 147:
    case 148:
    case 149:
    case 150:
    case 151:
    case 154:
    case 155:
    case 158:
    case 159:
    case 160:
    case 165:
    case 182:
        return 2;
    default:
        return -2;
    }
}

float float_at(const std::uint8_t* p) {
    return std::bit_cast<float>(
        static_cast<std::uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]));
}
std::uint32_t u32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

} // namespace

TEST(MeasurementReader, RoundTripFromGeneratedFlash) {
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

    // Walk the flash bytes independently and compare every value with the record read back.
    std::size_t pos = 0, record = 0, fixed_checked = 0, raw_count = 0;
    bool open = false;
    const Tflash_parser_data* current = nullptr;
    while (pos < content.size()) {
        const std::uint8_t* e = content.data() + pos;
        std::uint8_t type = e[0];
        std::size_t length = 0;
        if (type >= 0x80 && type <= 0xBF)
            length = 5;
        else if (type < 0x80)
            length = 2 + (e[1] ? e[1] : 256);
        else
            length = 3 + (static_cast<std::size_t>(e[1]) << 8 | e[2]);
        ASSERT_LE(pos + length, content.size());
        if (type == flash_format::TYPE_CHECKED) { // unwrap: the inner element is the value
            e += 3;
            type = e[0];
        }
        if (type == flash_format::TYPE_TIME) {
            ASSERT_LT(record, reader.records().size());
            current = &reader.records()[record++];
            EXPECT_EQ(current->time(), u32_at(e + 1));
            open = true;
        } else if (type == flash_format::TYPE_TIMESTAMP_INFO) {
            open = false;
        } else if (open && type >= 128 && type <= 191 && decimals(type) != -2) {
            const Tvalue_slot slot = current->channel(type - 128);
            ASSERT_TRUE(slot.valid) << "a" << int(type);
            if (decimals(type) == -1) {
                EXPECT_EQ(static_cast<std::uint32_t>(slot.integer), u32_at(e + 1));
            } else {
                EXPECT_NEAR(slot.value, float_at(e + 1),
                            0.5 * std::pow(10.0, -decimals(type)) + 1e-9)
                    << "a" << int(type);
            }
            ++fixed_checked;
        } else if (open && type >= 17 && type <= 20) {
            const int base = Tflash_parser_data::A17_OFF + 2 * (type - 17);
            EXPECT_NEAR(current->named(base).value, float_at(e + 2), 0.005 + 1e-9);
            EXPECT_NEAR(current->named(base + 1).value, float_at(e + 6), 0.005 + 1e-9);
        } else if (open && type == 22) {
            EXPECT_NEAR(current->named(Tflash_parser_data::A22_K).value, float_at(e + 2),
                        0.0005 + 1e-9);
        } else if (open && type >= 32 && type <= 35) {
            const int base = Tflash_parser_data::A32_V + 2 * (type - 32);
            EXPECT_EQ(static_cast<std::uint32_t>(current->named(base).integer), u32_at(e + 2));
            EXPECT_EQ(static_cast<std::uint32_t>(current->named(base + 1).integer), u32_at(e + 6));
        } else if (open && type == 48) {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(static_cast<std::uint32_t>(
                              current->named(Tflash_parser_data::A48_V1_PRE + k).integer),
                          u32_at(e + 2 + 4 * k));
        } else if (open && type == flash_format::TYPE_SERIAL_CAPTURE &&
                   e[4] == flash_format::MODE_SENSOR) {
            const std::size_t n = static_cast<std::size_t>(e[1]) << 8 | e[2];
            std::string hex;
            for (std::size_t i = 5; i < 3 + n - 1; ++i) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02X", e[i]);
                hex += pair;
            }
            bool found = false;
            for (const Trawdata& raw : current->raw)
                found = found || raw.text.str() == hex;
            EXPECT_TRUE(found);
            ++raw_count;
        } else if (open && type == flash_format::TYPE_SERIAL_CAPTURE &&
                   e[4] == flash_format::MODE_GPS) {
            const std::string sentence(reinterpret_cast<const char*>(e + 5), 20);
            if (sentence.find(",A,") != std::string::npos) {
                EXPECT_TRUE(current->named(Tflash_parser_data::GPS_LATITUDE).valid);
                EXPECT_NEAR(current->named(Tflash_parser_data::GPS_LATITUDE).value, 46.2, 0.1);
            }
        }
        pos += length;
    }
    EXPECT_EQ(record, reader.records().size());
    EXPECT_EQ(record, 100u);
    EXPECT_GT(fixed_checked, 2000u);
    EXPECT_GT(raw_count, 0u);
}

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
    EXPECT_STREQ(attribute_text(reader.time_element(0, part), "v"), "1");
    EXPECT_STREQ(attribute_text(reader.time_element(1, part), "v"), "2");
    EXPECT_EQ(reader.time_element(2, part), nullptr);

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
