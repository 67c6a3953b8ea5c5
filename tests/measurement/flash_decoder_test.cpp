// Element texts of the flash decoder, byte for byte, and whole-file decoding.
#include "framework/log.h"
#include "measurement/element_formats.h"
#include "measurement/flash_format.h"
#include "measurement/flash_parser.h"
#include "measurement/measurement_test_support.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace test_support;

namespace {

// Decodes one element into a new text. The parser passed in keeps whatever state earlier elements
// left, so a test that needs a preceding time element shares one parser across calls.
std::string decode(Tflash_parser& parser, const Tbytes& bytes) {
    Tmy_string text;
    parser.decode_element(text, bytes.data(), static_cast<int>(bytes.size()));
    return text.str();
}

// A new parser per call has no open time element, so a lone time element opens one and a live
// timestamp info writes a closing </time> first.
std::string decode(const Tbytes& bytes) {
    Tflash_parser parser;
    return decode(parser, bytes);
}

// A long element: type, 16-bit length, data.
Tbytes long_element(std::uint8_t type, const Tbytes& data) {
    // The length goes high byte first and is cut to 16 bits: two data bytes give {type, 0, 2}, and
    // 65536 bytes would wrap to {type, 0, 0}.
    return concat({{type, static_cast<std::uint8_t>(data.size() >> 8),
                    static_cast<std::uint8_t>(data.size())},
                   data});
}

// Copies the characters only, with no terminating zero, so the byte count equals the string
// length.
Tbytes text_bytes(std::string_view s) {
    return Tbytes(s.begin(), s.end());
}

// One single-element case; name is streamed into the failure message.
struct Tcase {
    const char* name;
    Tbytes bytes;
    std::string expected;
};

// Each constant holds a float's four bytes most significant first, the order the element texts
// expect.
const Tbytes F2_0 = {0x40, 0, 0, 0};     // 2.0f
const Tbytes F1_5 = {0x3F, 0xC0, 0, 0};  // 1.5f
const Tbytes F21_5 = {0x41, 0xAC, 0, 0}; // 21.5f
const Tbytes F100 = {0x42, 0xC8, 0, 0};  // 100.0f
const Tbytes F0_125 = {0x3E, 0, 0, 0};   // 0.125f
const Tbytes F12_5 = {0x41, 0x48, 0, 0}; // 12.5f

} // namespace

// Each entry is one element decoded with a fresh parser. The type byte picks how many decimals a
// float gets: 144 two, 152 none, 161 three, 164 four, 169 five. An unlisted fixed type prints its
// four bytes as hex. Type 32 reads its value as sign and magnitude and type 33 as two's
// complement, so 0x80000005 and 0xFFFFFFFB both give -5. Bytes 0, 0, 1, 0 read high byte first
// give 256.
TEST(FlashDecoder, ElementTexts) {
    // The chunk byte 0x82 gives last=1 from its top bit and chunk_ix=2 from the rest. Radio text
    // takes its first data byte '1' (49) as channel_id, and s is 1 + 4 + 2 = 7. In txt the quote
    // becomes an apostrophe, < and & become entities, and 0x01 and 0xE9 become dots, while v keeps
    // all six bytes. A checked element 0xC6 wraps the station element and two check bytes under
    // length 7. Swapped check bytes, a length of 8, or a fixed element with too few bytes produce
    // no text.
    const std::vector<Tcase> cases = {
        {"station id", {0x82, 0, 0, 0, 5}, "    <a130 station_id=\"5\" />"},
        {"information",
         {0x81, 1, 2, 3, 4},
         "    <a129 information_identifier=\"1\" software_version=\"2\" "
         "configuration_checksum=\"3\" status=\"4\"  />"},
        {"unsigned", {137, 0, 0, 1, 0}, "    <a137 v=\"256\" />"},
        {"two decimals", concat({{144}, F21_5}), "    <a144 v=\"21.50\" />"},
        {"no decimals", concat({{152}, F100}), "    <a152 v=\"100\" />"},
        {"three decimals", concat({{161}, F0_125}), "    <a161 v=\"0.125\" />"},
        {"four decimals", concat({{164}, F0_125}), "    <a164 v=\"0.1250\" />"},
        {"five decimals", concat({{169}, F0_125}), "    <a169 v=\"0.12500\" />"},
        {"other fixed as hex", {0x83, 0xDE, 0xAD, 0xBE, 0xEF}, "    <a131 v=\"DEADBEEF\" />"},
        {"lone time element", concat({{0x80}, be32(1466431509)}),
         "<time v=\"1466431509\" iso=\"2016-06-20T15:05:09+01:00\"  >"},
        {"off and on", concat({{17, 8}, F2_0, F100}), "    <a17 off=\"2.00\" on=\"100.00\"/>"},
        {"ratio", concat({{21, 8, 0, 2, 0, 3}, F12_5}), "    <a21 m0=\"2\" m1=\"3\" T=\"12.50\"/>"},
        {"conductivity", concat({{22, 8}, F0_125, F21_5}), "    <a22 k=\"0.125\" T=\"21.50\"/>"},
        {"meter index sign and magnitude",
         {32, 12, 0x80, 0, 0, 5, 0, 0, 0, 7, 1, 2, 1, 3},
         "    <a32 v=\"-5\" sn=\"7\" conf=\"1\" dot=\"2\" manuf=\"1\" media=\"3\"/>"},
        {"meter index two's complement, no extras",
         {33, 8, 0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 9},
         "    <a33 v=\"-5\" sn=\"9\"/>"},
        {"meter value", concat({{36, 8}, F0_125, be32(42)}), "    <a36 v=\"0.12500\" sn=\"42\"/>"},
        {"double", {38, 8, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, "    <a38 v=\"1.500000\" />"},
        {"volumes", concat({{48, 16}, be32(1), be32(2), be32(3), be32(4)}),
         "    <a48 v1_pre=\"1\" v1_post=\"2\" v2_pre=\"3\" v2_post=\"4\"/>"},
        {"gas", concat({{58, 20}, F0_125, F2_0, F1_5, F21_5, F100}),
         "    <a58 qb=\"0.1250\" qm=\"2.0000\" z=\"1.5000\" t=\"21.50\" p=\"100.0000\"/>"},
        {"analog", concat({{59, 16}, F2_0, F1_5, F21_5, F100}),
         "    <a59 v0=\"2.00\" v2=\"1.50\" v3=\"21.50\" v7=\"100.00\"/>"},
        // A live element opens no time element, so timestamp info closes one first.
        {"timestamp info slow",
         {64, 5, 0, 0, 0, 10, 0},
         "</time>\r\n<timestamp_info information=\"slow\" timestamp=\"10\"/>"},
        {"timestamp info fast",
         {64, 5, 0, 0, 0, 10, 1},
         "</time>\r\n<timestamp_info information=\"fast\" timestamp=\"10\"/>"},
        {"timestamp info alarm",
         {64, 5, 0, 0, 0, 10, 0x13},
         "</time>\r\n<timestamp_info information=\"alarm\" value=\"3\" timestamp=\"10\"/>"},
        {"timestamp info other", {64, 5, 0, 0, 0, 10, 5}, "</time>\r\n"},
        {"chunk",
         {65, 5, 0x82, 4, 0xAA, 0xBB, 0xCC},
         "    <a65 s=\"5\" last=\"1\" chunk_ix=\"2\" channel_id=\"4\"  v=\"AABBCC\"/>"},
        {"unlisted short as hex", {5, 3, 1, 2, 3}, "    <a5 s=\"3\" v=\"010203\"/>"},
        {"unlisted long as hex", long_element(0xC2, {0xAB, 0xCD}),
         "    <a194 s=\"2\" hexa=\"ABCD\"/>"},
        {"radio text", long_element(0xC1, concat({{'1'}, text_bytes("a\"<&"), {0x01, 0xE9}})),
         "    <a193 s=\"7\" channel_id=\"49\" txt=\"a'&lt;&amp;..\"\r\n v=\"61223C2601E9\"/>"},
        {"serial text", long_element(0xC4, concat({{1, 3}, text_bytes("OK\n"), {'F'}})),
         "    <a196 s=\"6\" channel_id=\"1\" mode_id=\"3\" txt=\"OK.\"\r\n"
         "          hexa=\"4F4B0A\" error=\"0\"/>"},
        {"serial text with error", long_element(0xC4, concat({{1, 3}, text_bytes("OK"), {'E'}})),
         "    <a196 s=\"5\" channel_id=\"1\" mode_id=\"3\" txt=\"OK\"\r\n"
         "          hexa=\"4F4B\" error=\"1\"/>"},
        {"meter history",
         long_element(0xC0, concat({{7, 0x10, 0x0E, 0xE0, 0x07, 6, 20, 14, 5, 9, 2, 0},
                                    be32(1),
                                    be32(2),
                                    text_bytes("ABCDEFGHIJKLMNO&"),
                                    text_bytes("12345678"),
                                    {'F'}})),
         "    <a192  media=\"7\" interval=\"3600\" date=\"2016-06-20T14:05:09\" "
         "values=\"00000001;00000002\" comet_snr=\"ABCDEFGHIJKLMNO&amp;\" "
         "meter_snr=\"12345678\" error=\"0\"/>"},
        {"checked element",
         {0xC6, 0, 7, 0x82, 0, 0, 0, 5, 0x9C, 0x1D},
         "    <a130 station_id=\"5\" crc=\"ok\"/>"},
        {"checked element, wrong check", {0xC6, 0, 7, 0x82, 0, 0, 0, 5, 0x1D, 0x9C}, ""},
        {"checked element, wrong length", {0xC6, 0, 8, 0x82, 0, 0, 0, 5, 0x9C, 0x1D}, ""},
        {"fixed element cut short", {0x90, 1, 2}, ""},
    };
    // EXPECT lets every case run after a failure, and the streamed name tells which one did not
    // match.
    for (const Tcase& c : cases)
        EXPECT_EQ(decode(c.bytes), c.expected) << c.name;
}

// Values are written without printf: every float bit pattern (NaN, infinities, subnormals, the
// largest values, ties) must still come out as printf writes it.
TEST(FlashDecoder, NumbersAsPrintfWritesThem) {
    // The fixed seed makes the 20000 random patterns the same on every run, so a failing pattern
    // can be reproduced.
    std::mt19937 random(11);
    std::vector<std::uint32_t> bits = {0,          0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000,
                                       0xFFC00001, 0x00000001, 0x7F7FFFFF, 0xFF7FFFFF, 0x40680000,
                                       0x3C23D70A, 0x3F7FFFFF, 0x4B800001};
    for (int i = 0; i < 20000; ++i)
        bits.push_back(random());
    for (const std::uint32_t b : bits) {
        // Widening float to double is exact, so snprintf and append_fixed format the same value.
        const double value = std::bit_cast<float>(b);
        // These are the decimal counts the float element types use in ElementTexts.
        for (int decimals : {0, 2, 3, 4, 5}) {
            // The largest float printed with %.0f has 39 digits; 512 bytes leave room for sign,
            // point and five decimals.
            char expected[512];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            Tmy_string text;
            element_formats::append_fixed(text, value, decimals);
            // Stops at the first mismatch, reporting the bit pattern in hex and the decimal count.
            ASSERT_EQ(text.str(), expected) << std::hex << b << " " << decimals;
        }
        char expected[32];
        // The same 32 bits as unsigned decimal, as signed decimal and as eight uppercase hex
        // digits, joined by spaces like the three append calls below.
        std::snprintf(expected, sizeof expected, "%u %d %08X", b, static_cast<std::int32_t>(b), b);
        Tmy_string text;
        element_formats::append_unsigned(text, b);
        text.append(" ");
        element_formats::append_signed(text, static_cast<std::int32_t>(b));
        text.append(" ");
        element_formats::append_hex32(text, b);
        ASSERT_EQ(text.str(), expected);
    }
}

TEST(FlashDecoder, ShortAndLongLengthZeroMeanTheLargestSize) {
    // A short length byte of 0 is read as 256 data bytes, so all 256 values follow.
    Tbytes short256{0x05, 0};
    for (int i = 0; i < 256; ++i)
        short256.push_back(static_cast<std::uint8_t>(i));
    const std::string text = decode(short256);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("    <a5 s=\"256\" v=\"000102", 0), 0u);
    // 256 bytes print as 512 hex digits on top of the fixed text.
    EXPECT_EQ(text.size(), std::string("    <a5 s=\"256\" v=\"\"/>").size() + 512);

    // A long length of 0, 0 is read as 65536 bytes, which print as 131072 hex digits.
    Tbytes long65536{0xC2, 0, 0};
    long65536.resize(3 + 65536, 0xAB);
    const std::string long_text = decode(long65536);
    EXPECT_EQ(long_text.rfind("    <a194 s=\"65536\" hexa=\"ABAB", 0), 0u);
    EXPECT_EQ(long_text.size(), std::string("    <a194 s=\"65536\" hexa=\"\"/>").size() + 131072);
}

TEST(FlashDecoder, AbsurdLengthsAreLimitedToTheBytesPresent) {
    // Length fields far beyond the element: only the bytes present are formatted.
    EXPECT_EQ(decode({0x05, 200, 1, 2}), "    <a5 s=\"2\" v=\"0102\"/>");
    // The long length 0xFFFF claims 65535 bytes but only one is present, so s is 1.
    EXPECT_EQ(decode({0xC2, 0xFF, 0xFF, 0xEE}), "    <a194 s=\"1\" hexa=\"EE\"/>");
    // A meter history whose count claims 65535 values shows the values that fit.
    const std::string history = decode(long_element(
        0xC0, concat({{7, 0x10, 0x0E, 0xE0, 0x07, 6, 20, 14, 5, 9, 0xFF, 0xFF}, be32(1)})));
    // Only one four-byte value follows the count, so one value is shown. Nothing is left for the
    // serial numbers, and error is 1, where the complete history in ElementTexts ends in 'F' and
    // gets 0.
    EXPECT_NE(history.find("values=\"00000001\" comet_snr=\"\" meter_snr=\"\" error=\"1\"/>"),
              std::string::npos)
        << history;
}

// ---- GPS ------------------------------------------------------------------------------------

namespace {
std::string gps_suffix(std::string_view sentence) {
    // The sentence goes into a 0xC3 element after channel 2 and mode 10 and before a closing 'F'.
    const std::string text =
        decode(long_element(0xC3, concat({{2, 10}, text_bytes(sentence), {'F'}})));
    const std::size_t at = text.find(" error=\"0\"");
    // When error is absent, the whole text is returned so the mismatch shows what came out.
    return at == std::string::npos ? text : text.substr(at);
}
} // namespace

// Latitude 4807.038 is 48 degrees plus 7.038 minutes: 48 + 7.038 / 60 = 48.1173. Longitude
// 01131.000 gives 11 + 31 / 60 = 11.516667. Speed 022.4 times 1.852 is 41.4848. S and W make the
// values negative.
TEST(FlashDecoder, GpsFieldsArePositional) {
    // Empty magnetic variation, as real receivers send it.
    EXPECT_EQ(gps_suffix("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,,A*6A\r\n"),
              " error=\"0\" latitude=\"48.117300\" longitude=\"11.516667\" speed=\"41.484800\" "
              "heading=\"84.400000\" status=\"valid\"/>");
    // An empty speed stays in its place: heading is not shifted into speed.
    EXPECT_EQ(gps_suffix("$GPRMC,123519,A,4807.038,S,01131.000,W,,084.4,230394,,,A*6A\r\n"),
              " error=\"0\" latitude=\"-48.117300\" longitude=\"-11.516667\" speed=\"0.000000\" "
              "heading=\"84.400000\" status=\"valid\"/>");
    // No fix: most fields empty, the status still read from field 2.
    EXPECT_EQ(gps_suffix("$GPRMC,123519,V,,,,,,,230394,,,N*53\r\n"),
              " error=\"0\" status=\"invalid\"/>");
    // Eleven fields or fewer add nothing.
    EXPECT_EQ(gps_suffix("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,\r\n"),
              " error=\"0\"/>");
}

TEST(FlashDecoder, GpsCaptureWholeText) {
    // The sentence ends in a bare newline, which txt writes as a dot while hexa keeps every byte
    // including it.
    const std::string sentence = "$GPRMC,1,A,4807.038,N,01131.000,E,1,2,3,,,A*6A\n";
    const std::string text =
        decode(long_element(0xC3, concat({{2, 10}, text_bytes(sentence), {'F'}})));
    std::string hex;
    for (unsigned char c : sentence) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    // s counts the sentence plus the channel, mode and closing bytes; speed 1 becomes 1 times
    // 1.852 = 1.852.
    EXPECT_EQ(text, "    <a195 s=\"" + std::to_string(sentence.size() + 3) +
                        "\" channel_id=\"2\" mode_id=\"10\" txt=\"" +
                        sentence.substr(0, sentence.size() - 1) + ".\"\r\n          hexa=\"" + hex +
                        "\" error=\"0\" latitude=\"48.117300\" longitude=\"11.516667\" "
                        "speed=\"1.852000\" heading=\"2.000000\" status=\"valid\"/>");
}

// ---- sensor records ---------------------------------------------------------------------------

namespace {
// Wraps sensor bytes in a 0xC3 element with channel 3, mode 11 and a closing 'F'. The first sensor
// byte selects the type written.
std::string sensor_text(const Tbytes& s) {
    return decode(long_element(0xC3, concat({{3, 11}, s, {'F'}})));
}

// Two uppercase hex digits per byte, the form of the hexa attribute.
std::string hex_of(const Tbytes& bytes) {
    std::string hex;
    for (std::uint8_t c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    return hex;
}
} // namespace

TEST(FlashDecoder, PressureLoggerRecord) {
    // The leading 1 gives the pressure logger type, and record 70 adds nothing to the text. The
    // histogram spans p_low 2.0 to p_high 6.0 in 2 bins, so each bin is (6 - 2) / 2 = 2 wide. That
    // gives p_000 = 2.00 and p_001 = 4.00, paired with counts 5 and 9.
    const Tbytes s =
        concat({{1},
                record(1, be32(0x01020304)),
                record(5, be32(7)),
                record(70, {0, 0}),
                record(3, concat({{0, 2}, F2_0, {0x40, 0xC0, 0, 0}, be32(5), be32(9)})),
                record(4, concat({F21_5, F2_0, F1_5, F100}))});
    // 0x01020304 reads as 16909060. Record 4's floats 21.5, 2.0, 1.5 and 100 come out as
    // temperature, min, avg and max, so the second float is the minimum and the third the average.
    EXPECT_EQ(sensor_text(s),
              "    <a195 s=\"" + std::to_string(s.size() + 3) +
                  "\" channel_id=\"3\" mode_id=\"11\"          hexa=\"" + hex_of(s) +
                  "\" error=\"0\"\r\n\t type=\"norvik.pressure_logger\" snr=\"16909060\" "
                  "counter=\"7\" content=\"p0_histo\" n=\"2\" p_low=\"2.00\" p_high=\"6.00\""
                  "\r\n\t\t p_000=\"2.00\" nbr_000=\"5\" p_001=\"4.00\" nbr_001=\"9\""
                  "\r\n\t\t temperature=\"21.500000\"\r\n\t\t temperature_avg=\"1.500000\""
                  "\r\n\t\t temperature_min=\"2.000000\"\r\n\t\t temperature_max=\"100.000000\"/>");
}

TEST(FlashDecoder, PressureLoggerCurveAndStatistics) {
    const Tbytes s = concat(
        {{1},
         record(8, concat({F2_0, F1_5, F0_125, F100, be32(3)})),
         record(10, concat({{10, 0, 5}, be32(1466431509), F2_0, F1_5, F21_5, F100, F12_5}))});
    const std::string text = sensor_text(s);
    // Only the part from type on is compared; PressureLoggerRecord checks the part before it.
    const std::size_t at = text.find("\r\n\t type=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(
        text.substr(at),
        "\r\n\t type=\"norvik.pressure_logger\""
        "\r\n\t\t statistics2_avg=\"2.000000\"\r\n\t\t statistics2_dev=\"1.500000\""
        "\r\n\t\t statistics2_min=\"0.125000\"\r\n\t\t statistics2_max=\"100.000000\""
        "\r\n\t\t statistics2_n=\"3\" content=\"p1_curve\" count=\"5\" acq_freq=\"10\" "
        "timestamp=\"1466431509\" timestamp_iso=\"2016-06-20T15:05:09+01:00\" "
        "\r\n\t\t v_0=\"2.00\" v_1=\"1.50\" v_2=\"21.50\" v_3=\"100.00\"\r\n\t\t v_4=\"12.50\"/>");
}

TEST(FlashDecoder, SensorRecordsStayWellFormed) {
    // A histogram that claims 1000 entries but holds 2: only those are written.
    const Tbytes cut = concat(
        {{1}, record(3, concat({{0x03, 0xE8}, F2_0, {0x40, 0xC0, 0, 0}, be32(5), be32(9)}))});
    const std::string cut_text = sensor_text(cut);
    EXPECT_NE(cut_text.find(" n=\"1000\""), std::string::npos);
    EXPECT_NE(cut_text.find("nbr_001=\"9\"/>"), std::string::npos) << cut_text;
    EXPECT_EQ(cut_text.find("nbr_002"), std::string::npos);
    // The same record twice writes each attribute once (a repeat would be malformed XML).
    const Tbytes twice = concat({{1}, record(5, be32(1)), record(5, be32(2))});
    const std::string twice_text = sensor_text(twice);
    EXPECT_NE(twice_text.find(" counter=\"1\"/>"), std::string::npos) << twice_text;
    EXPECT_EQ(twice_text.find("counter=\"2\""), std::string::npos);
    // Fewer than 8 bytes: the line break only.
    EXPECT_NE(sensor_text({1, 1, 0, 4}).find("error=\"0\"\r\n\t/>"), std::string::npos);
}

TEST(FlashDecoder, RecordWithRepeatedNamesIsLeftOutWhole) {
    // p0 and p1 histograms share "content", "n", "p_low", ...: the p1 histogram, with more bins,
    // must not lend its higher bins to the p0 one. The curve after it is still written.
    const Tbytes p0 = concat({{0, 1}, F2_0, {0x40, 0xC0, 0, 0}, be32(5)});
    const Tbytes p1 = concat({{0, 3}, F2_0, {0x40, 0xC0, 0, 0}, be32(7), be32(8), be32(9)});
    const Tbytes s = concat({{1},
                             record(3, p0),
                             record(9, p1),
                             record(1, be32(4)),
                             record(1, be32(6)),
                             record(10, concat({{10, 0, 1}, be32(1466431509), F2_0}))});
    const std::string text = sensor_text(s);
    // hexa still holds every raw byte even though some records are not written.
    EXPECT_NE(text.find("hexa=\"" + hex_of(s) + "\""), std::string::npos);
    EXPECT_NE(text.find(" content=\"p0_histo\" n=\"1\""), std::string::npos) << text;
    for (const char* absent : {"p1_histo", "nbr_001", "nbr_002", "p_001", "snr=\"6\""})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in " << text;
    // Of the two serial number records, only the first, 4, is written.
    EXPECT_NE(text.find(" snr=\"4\""), std::string::npos);
    // The curve's "content" repeats the histogram's: left out as well, count and values with it.
    EXPECT_EQ(text.find("count="), std::string::npos) << text;
    EXPECT_EQ(text.find("v_0="), std::string::npos) << text;
}

TEST(FlashDecoder, UltrasonicRecord) {
    // Leading byte 2 gives the ultrasonic type. Record 2's eight bytes are four 16-bit values,
    // high byte first, giving 1 to 4.
    const Tbytes s =
        concat({{2}, record(1, be32(9)), record(2, {0, 1, 0, 2, 0, 3, 0, 4}), record(9, {1})});
    const std::string text = sensor_text(s);
    const std::size_t at = text.find("\r\n\t type=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at), "\r\n\t type=\"norvik.ultrasonic_sensor\" snr=\"9\" "
                               "content=\"curve\" nbr_of_values=\"4\"\r\n\t\t v_0=\"1\" v_1=\"2\" "
                               "v_2=\"3\" v_3=\"4\"/>");
}

// ---- meter telegrams (vectors from tests/data/measurement/meter_vectors.py) -----------------

TEST(FlashDecoder, StandardMeterTelegram) {
    // Bytes 4 to 7 are 0x78, 0x56, 0x34, 0x12, which SNR prints low byte first as 12345678.
    Tbytes t(55, 0);
    t[0] = 0x2E;
    t[1] = 0x44;
    t[2] = 165;
    t[3] = 17;
    t[4] = 0x78;
    t[5] = 0x56;
    t[6] = 0x34;
    t[7] = 0x12;
    t[12] = 0x7A;
    t.push_back(255); // signal strength
    // Channel byte 0x40 is channel_id 64. s is 57: one channel byte + 55 telegram bytes + the
    // signal byte. Signal 255 is written as 100%.
    const std::string text = decode(long_element(0xC1, concat({{0x40}, t})));
    EXPECT_EQ(text, "    <a193 s=\"57\" channel_id=\"64\"  manuf=\"DIEHL\"      SNR=\"12345678\" "
                    "OMS=\"true\"   RSSI=\"100%\"          hexa=\"" +
                        hex_of(t) + "\"/>");
}

TEST(FlashDecoder, OwnMeterTelegramIsDescrambled) {
    const Tbytes t = hex_bytes(
        "2E44563A00324E61BC000000850000000084BE2CB40BDB75FDC3B0DB00008066DBCC140C8FA6E82EC6DEAF47"
        "9059000041B3F1C965F0AB80");
    // Channel byte 0x41 is 65. The values v1 and v2 come from the descrambled bytes, while hexa
    // shows t as received.
    const std::string text = decode(long_element(0xC1, concat({{0x41}, t})));
    EXPECT_EQ(text, "    <a193 s=\"57\" channel_id=\"65\"  manuf=\"NORVIK\"     SNR=\"12345678\" "
                    "OMS=\"false\"  media1=\"7\" v1=\"1523.650000\"  media2=\"3\" "
                    "v2=\"-1.234000\"  RSSI=\"50%\"          hexa=\"" +
                        hex_of(t) + "\"/>");
}

TEST(FlashDecoder, OtherMeterTelegramWithHourlyHistory) {
    const Tbytes t = hex_bytes(
        "564424230000112233440000A20020000094D1ACF1F56856EB1D99230000A721A849836BBC0B561FABB43B5C"
        "4F6C00006E9128283FAA0A2570E57DA882327A7B000017E96B8627B44B76491CCFD8289F82830000FF4517B7"
        "E086602A4C050C15CD9C79FF");
    Tflash_parser parser;
    decode(parser, concat({{0x80}, be32(1466431509)})); // the history is dated from last_time
    // The same parser carries the time set by the previous call into the history's t0.
    const std::string text = decode(parser, long_element(0xC1, concat({{0x50}, t})));
    std::string deltas;
    // Builds the 24 expected deltas with a line break and tab before every eighth. The values run
    // 1 to 23, then -1 for the last: i = 0 gives delta_H0="1" and i = 23 gives delta_H23="-1".
    for (int i = 0; i < 24; ++i) {
        if (i % 8 == 0) deltas += "\n\t";
        deltas +=
            " delta_H" + std::to_string(i) + "=\"" + std::to_string(i < 23 ? i + 1 : -1) + "\"";
    }
    EXPECT_EQ(text, "    <a193 s=\"101\" channel_id=\"80\"  manuf=\"HYDROMETER\" SNR=\"44332211\" "
                    "OMS=\"false\"  v=\"1000\" status=\"error\" interval=\"3600\" n=\"24\" "
                    "t0=\"1466294400\"" +
                        deltas + "\r\n\t  RSSI=\"100%\"          hexa=\"" + hex_of(t) + "\"/>");
}

TEST(FlashDecoder, MeterTelegramCutShortReadsNothingBeyondIt) {
    // A frame whose length field promises 290 bytes, of which 3 are present.
    const std::string text = decode(long_element(0xC1, {0x40, 0xFF, 0x44, 36}));
    // s counts only the four bytes present (the channel and three telegram bytes), and SNR is
    // zeros because its bytes are absent.
    EXPECT_EQ(text.rfind("    <a193 s=\"4\" channel_id=\"64\" SNR=\"00000000\" OMS=\"true\" ", 0),
              0u)
        << text;
}

// ---- whole files ----------------------------------------------------------------------------

namespace {

struct Tdecoded {
    // Starts at 1, the result parse_file gives for unreadable input, so a result never set reads
    // as a failure.
    int result = 1;
    std::string path;
    std::string xml;
    std::vector<std::string> log;
    Tdecode_summary summary;
};

// Writes content to download.bin in a new directory and decodes it with output under dir / out. It
// gathers the result, the output path, the log lines and the summary.
Tdecoded decode_file(const std::string& name, const std::string& content) {
    const auto dir = fresh_directory(name);
    write_file(dir / "download.bin", content);
    Tdecoded out;
    Tflash_parser parser;
    char path[512];
    {
        // The capture lives only for the parse_file call, so the log holds that call's lines
        // alone.
        const Ttest_log_capture log;
        out.result = parser.parse_file((dir / "out").c_str(), (dir / "download.bin").c_str(), path,
                                       sizeof path);
        out.log = log.lines();
    }
    out.path = path;
    out.summary = parser.summary;
    // The output file is read only when parsing did not fail.
    if (out.result != 1) out.xml = read_file(out.path);
    return out;
}

std::string as_text(const Tbytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Start of every output file, with CRLF line ends.
const std::string XML_START = "<?xml version='1.0' encoding='utf-8' ?>\r\n<FLASH_CONTENT>\r\n";

} // namespace

TEST(FlashDecoderFile, HeaderAndErasedFlash) {
    // Timestamp, station 42, download address 100 and size 1, as the expected DOWNLOAD attributes
    // show.
    const std::string header = download_header(1466431509, 42, 100, 1);
    // The single 0xFF after the header ends decoding, logged at header size + 1, just past its
    // type byte. next_download_address is 100 + 1 = 101. The file name joins station 42 in eight
    // digits with the timestamp.
    const Tdecoded d = decode_file("erased", header + "\xFF");
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(std::filesystem::path(d.path).filename(), "measures_00000042_20160620150509.xml");
    EXPECT_EQ(d.xml, XML_START +
                         "    <DOWNLOAD timestamp=\"1466431509\" year=\"2016\" month=\"06\" "
                         "day=\"20\" hour=\"15\" minute=\"05\" seconds=\"09\" station_id=\"42\" "
                         "download_address=\"100\" download_size=\"1\" "
                         "next_download_address=\"101\"/>\r\n<DATA>\r\n</DATA>\r\n"
                         "</FLASH_CONTENT>\r\n");
    ASSERT_EQ(d.log.size(), 1u);
    EXPECT_EQ(d.log[0], "END (FF) element @pos " + std::to_string(header.size() + 1));
}

TEST(FlashDecoderFile, NoHeaderDecodesFromTheStart) {
    // With no header, every field is zero. The bytes are a value (5), a time (5), a value (5), a
    // time (5), the end 0x00 at offset 20 and one more 0x90. The end is logged at 21, and the two
    // bytes from it on are undecoded.
    const Tbytes content = concat({{0x90},
                                   F2_0,
                                   {0x80},
                                   be32(1466431509),
                                   {0x90},
                                   F2_0,
                                   {0x80},
                                   be32(1466431510),
                                   {0x00},
                                   {0x90}});
    const Tdecoded d = decode_file("no_header", as_text(content));
    // The byte after the end element is no blank flash: it was not decoded.
    ASSERT_EQ(d.result, Tflash_parser::PARSE_UNDECODED);
    EXPECT_EQ(d.summary.undecoded, 2u);
    EXPECT_EQ(std::filesystem::path(d.path).filename(), "measures_00000000_00000000000000.xml");
    EXPECT_EQ(d.xml,
              XML_START +
                  "    <DOWNLOAD timestamp=\"0\" year=\"0000\" month=\"00\" day=\"00\" "
                  "hour=\"00\" minute=\"00\" seconds=\"00\" station_id=\"0\" "
                  "download_address=\"0\" download_size=\"0\" next_download_address=\"0\"/>\r\n"
                  "<DATA>\r\n"
                  "\r\n" // a value element before any time element gives an empty line
                  "<time v=\"1466431509\" iso=\"2016-06-20T15:05:09+01:00\"  >\r\n"
                  "    <a144 v=\"2.00\" />\r\n"
                  "</time>\r\n<time v=\"1466431510\" iso=\"2016-06-20T15:05:10+01:00\"  >\r\n"
                  "</time>\r\n</DATA>\r\n</FLASH_CONTENT>\r\n");
    ASSERT_EQ(d.log.size(), 2u);
    EXPECT_EQ(d.log[0], "END (00) element @pos 21");
}

TEST(FlashDecoderFile, BytesThatAreNoWholeRecordAreCountedNotDecoded) {
    const std::string header = download_header(1466431509, 42, 0, 0);
    // One time element and one value, 10 bytes in all, after a header whose size is 0.
    const Tbytes record = concat({{0x80}, be32(10), {0x90}, F2_0});
    struct Tleft_case {
        const char* name;
        Tbytes tail;             // after one whole record
        std::uint64_t undecoded; // bytes of the tail not decoded
        std::string log;
    };
    const std::vector<Tleft_case> cases = {
        {"erased flash", {0xFF, 0xFF, 0x00}, 0, "END (FF)"},
        {"end element", {0x00, 0xFF}, 0, "END (00)"},
        {"data after the end", {0x00, 0x90, 0x40, 0, 0, 0}, 6, "END (00)"},
        {"unknown element", {0xE5, 0x90}, 2, "UNKNOWN"},
        {"off and on element cut short", {17, 8, 0x40, 0}, 4, ""},
        {"long element cut short", {0xC2, 0xFF, 0xFF, 0x01}, 4, ""},
        {"length byte missing", {17}, 1, ""},
    };
    for (const Tleft_case& c : cases) {
        const Tdecoded d = decode_file("left", header + as_text(concat({record, c.tail})));
        // A last element cut short is a record the range ended in, no error.
        const bool cut = c.log.empty();
        // Bytes left after an end or unknown element make the result PARSE_UNDECODED. A last
        // element cut short sets cut_short and still returns 0.
        EXPECT_EQ(d.result, c.undecoded && !cut ? Tflash_parser::PARSE_UNDECODED : 0) << c.name;
        EXPECT_EQ(d.summary.cut_short, cut) << c.name;
        EXPECT_EQ(d.summary.undecoded, c.undecoded) << c.name;
        EXPECT_EQ(d.summary.decoded, record.size()) << c.name;
        EXPECT_EQ(d.summary.records, 1u) << c.name;
        // Undecoded tail bytes are not consumed. A tail with none undecoded counts as consumed,
        // e.g. 10 + 3 = 13 for the erased flash.
        EXPECT_EQ(d.summary.consumed(), c.undecoded ? record.size() : record.size() + c.tail.size())
            << c.name;
        // The whole record is written, nothing of the rest.
        EXPECT_NE(d.xml.find("  >\r\n    <a144 v=\"2.00\" />\r\n</time>\r\n</DATA>"),
                  std::string::npos)
            << c.name << d.xml;
        // The tail's first type byte sits at header size + 10, and the log position is one past
        // it.
        const std::size_t after_type = header.size() + record.size() + 1;
        if (!c.log.empty()) {
            EXPECT_EQ(d.log.front(),
                      std::string(c.log) + " element @pos " + std::to_string(after_type))
                << c.name;
        }
    }
}

// A download that ended early (fewer bytes than its header promises) holds a last record whose
// other elements may still follow in the flash: it is left to the next download, whole.
TEST(FlashDecoderFile, ADownloadEndedEarlyDecodesItsWholeRecordsOnly) {
    // first closes its time element with a timestamp info of type 64 and length 5. second is a
    // time element with one value and nothing closing it.
    const Tbytes first = concat({{0x80}, be32(10), {0x90}, F2_0, {64, 5}, be32(11), {0}});
    const Tbytes second = concat({{0x80}, be32(20), {0x90}, F1_5});
    struct Tearly_case {
        const char* name;
        Tbytes held;
        std::uint64_t decoded;
        std::uint64_t records;
    };
    const std::vector<Tearly_case> cases = {
        {"inside the second record's values", concat({first, second, {0x90, 0x40}}), first.size(),
         1},
        {"after the second record's last whole value", concat({first, second}), first.size(), 1},
        {"after a closing timestamp info", first, first.size(), 1},
        {"within the first time element", Tbytes{0x80, 0, 0}, 0, 0},
    };
    for (const Tearly_case& c : cases) {
        // The header promises 1000 bytes while far fewer are held, so the download counts as ended
        // early.
        const std::string header = download_header(1466431509, 42, 100, 1000);
        const Tdecoded d = decode_file("early", header + as_text(c.held));
        EXPECT_EQ(d.result, Tflash_parser::PARSE_INCOMPLETE) << c.name;
        EXPECT_FALSE(d.summary.complete) << c.name;
        EXPECT_EQ(d.summary.held, c.held.size()) << c.name;
        // Only the first, closed record is decoded. The second record and a time element cut short
        // stay undecoded for the next download.
        EXPECT_EQ(d.summary.decoded, c.decoded) << c.name;
        EXPECT_EQ(d.summary.consumed(), c.decoded) << c.name;
        EXPECT_EQ(d.summary.undecoded, c.held.size() - c.decoded) << c.name;
        EXPECT_EQ(d.summary.records, c.records) << c.name;
        // The second record's time 20 is never written.
        EXPECT_EQ(d.xml.find("v=\"20\""), std::string::npos) << c.name << d.xml;
    }
    // The same bytes as a whole download: the last record is complete.
    const Tbytes held = concat({first, second});
    // With the header's size equal to the bytes held, the download's end closes the second record,
    // so it counts.
    const Tdecoded whole =
        decode_file("whole", download_header(1466431509, 42, 100, held.size()) + as_text(held));
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(whole.summary.records, 2u);
    EXPECT_EQ(whole.summary.consumed(), held.size());
    EXPECT_NE(whole.xml.find("<a144 v=\"1.50\" />\r\n</time>"), std::string::npos) << whole.xml;
}

TEST(FlashDecoderFile, UnreadableInputFails) {
    // A header without its closing '>' and input that is no header both fail.
    EXPECT_EQ(decode_file("no_gt", "<DOWNLOAD timestamp=\"1\"").result, 1);
    EXPECT_EQ(decode_file("not_xml", "<<>\x01\x02").result, 1);
    const Tdecoded missing = [] {
        Tflash_parser parser;
        // The buffer starts non-empty so the check below shows that a failed open clears it.
        char path[64] = "x";
        Tdecoded d;
        d.result = parser.parse_file("/tmp", "/nonexistent/download.bin", path, sizeof path);
        d.path = path;
        return d;
    }();
    EXPECT_EQ(missing.result, 1);
    EXPECT_EQ(missing.path, "");
}

// Result files written during a long session carry a long status text in their header: they
// decode whole; only a header that does not end within 64 KiB is refused, and says so.
TEST(FlashDecoderFile, HeaderOfAnySaneLengthIsRead) {
    const std::string bytes = download_header(1466431509, 42, 100, 1);
    // The status text is found by its marker in the header and replaced by 300, 4000 and then
    // 60000 letters. Each header still decodes whole.
    const std::size_t status_at = bytes.find("TI5767F815");
    for (const std::size_t status_size :
         {std::size_t{300}, std::size_t{4000}, std::size_t{60000}}) {
        SCOPED_TRACE(status_size);
        std::string header = bytes;
        header.replace(status_at, 10, std::string(status_size, 'A'));
        const Tdecoded d = decode_file("long_header", header + "\xFF");
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(std::filesystem::path(d.path).filename(), "measures_00000042_20160620150509.xml");
        EXPECT_NE(d.xml.find(" download_address=\"100\" download_size=\"1\""), std::string::npos);
        EXPECT_EQ(d.log, std::vector<std::string>{"END (FF) element @pos " +
                                                  std::to_string(header.size() + 1)});
    }
    std::string endless = bytes;
    // A status of HEADER_MAX letters keeps the header from ending within the limit, so parsing
    // fails with a log line saying so.
    endless.replace(status_at, 10, std::string(Tflash_parser::HEADER_MAX, 'A'));
    const Tdecoded refused = decode_file("endless_header", endless + "\xFF");
    EXPECT_EQ(refused.result, 1);
    ASSERT_FALSE(refused.log.empty());
    EXPECT_NE(refused.log.back().find("the header does not end within its first 65536 bytes"),
              std::string::npos)
        << refused.log.back();
}

TEST(FlashDecoderFile, AFailedDecodeLeavesTheEarlierMeasurementFileWhole) {
    const auto dir = fresh_directory("full_disk");
    std::string bytes = download_header(1466431509, 7, 0, 0);
    // 20000 five-byte elements make a large output; the first decode runs with no size limit and
    // succeeds.
    for (int i = 0; i < 20000; ++i)
        bytes += std::string("\x81\x00\x00\x00\x01", 5);
    write_file(dir / "download.bin", bytes);
    Tflash_parser parser;
    char path[512];
    ASSERT_EQ(parser.parse_file(dir.c_str(), (dir / "download.bin").c_str(), path, sizeof path), 0);
    const std::string good = read_file(path);
    {
        // While this limit is in force, the second decode of the same input fails.
        const Tfile_size_limit full(4096);
        EXPECT_EQ(parser.parse_file(dir.c_str(), (dir / "download.bin").c_str(), path, sizeof path),
                  1);
    }
    // The earlier file is unchanged, and the directory holds only download.bin and that file, so
    // no partial output is left.
    EXPECT_EQ(read_file(path), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST(FlashDecoderFile, OutputPathIsTruncatedToTheBuffer) {
    const auto dir = fresh_directory("truncated");
    write_file(dir / "download.bin", download_header(1466431509, 7, 0, 0));
    Tflash_parser parser;
    // A 10-byte buffer holds 9 characters and the terminator, so only the first 9 characters of
    // the path, which starts with the directory, come back.
    char path[10];
    ASSERT_EQ(parser.parse_file(dir.c_str(), (dir / "download.bin").c_str(), path, sizeof path), 0);
    EXPECT_EQ(std::string(path), dir.string().substr(0, 9));
}

// Every element shape and kind, in and out of time elements, CRC-wrapped, up to an end element
// (tests/data/measurement/every_kind.py writes the input; every_kind.xml was checked element by
// element).
TEST(FlashDecoderFile, EveryElementKindMatchesTheFixture) {
    // Decodes the fixture input and compares the whole output with every_kind.xml.
    const Tdecoded d =
        decode_file("every_kind", read_file(LUMENO_TEST_DATA "/measurement/every_kind.bin"));
    // The end element and the value after it are left, and counted.
    ASSERT_EQ(d.result, Tflash_parser::PARSE_UNDECODED);
    EXPECT_EQ(d.summary.undecoded, 6u);
    EXPECT_EQ(d.summary.records, 3u);
    EXPECT_EQ(std::filesystem::path(d.path).filename(), "measures_00000042_20160620150509.xml");
    EXPECT_TRUE(d.xml == read_file(LUMENO_TEST_DATA "/measurement/every_kind.xml"))
        << "decoded output differs from every_kind.xml: " << d.path;
    // The end element's type byte sits just before offset 1250.
    EXPECT_EQ(d.log.front(), "END (00) element @pos 1250");
}
