// Meter, network and security settings: records with structured content.
#include "compile_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Unlike Tsetting_case, the expected bytes stop at the record; the test adds the FF end marker
// itself.
struct Tstructured_case {
    const char* xml;
    const char* bytes; // the record, without the end marker
};

// The fixture has no state; it exists only so the Meters and Network value lists can be run
// through one TEST_P.
class Structured_records : public ::testing::TestWithParam<Tstructured_case> {};

// Every case must compile with result 0 and an empty log, so each input here is one the compiler
// fully accepts.
TEST_P(Structured_records, CompileToExactBytes) {
    const auto& c = GetParam();
    const Tcompiled compiled = compile_settings(c.xml);
    Tbytes expected = hex_bytes(c.bytes);
    // The single record is expected to be followed directly by the end marker.
    expected.push_back(0xFF);
    EXPECT_EQ(hex_text(compiled.page()), hex_text(expected)) << c.xml;
    EXPECT_EQ(compiled.result, 0);
    EXPECT_TRUE(compiled.log.empty());
}

// Multi-byte numbers here can be little-endian or big-endian, depending on the field. For example,
// snr 24681357 is stored as BCD pairs with the low pair first, giving 57 13 68 24.
// TASK_CONFIGURATION address 70000 (0x011170) is stored big-endian as 00 01 11 70, and register
// 40001 becomes 9C 41.
INSTANTIATE_TEST_SUITE_P(
    Meters, Structured_records,
    ::testing::Values(
        Tstructured_case{"<SNR_TEXT index='2' snr='24681357'/>", "05 07 02 57 13 68 24 FF FF"},
        Tstructured_case{"<SNR_TEXT snr='1' manufacturer='2C2D99'/>", "05 07 00 01 00 00 00 2D 2C"},
        Tstructured_case{"<SNR_TEXT snr='23456789' manufacturer='ABC'/>",
                         "05 07 00 89 67 45 23 00 AB"},
        Tstructured_case{"<SNR_TEXT integer='-2' text='ab'/>", "05 07 00 FF FF FF FE 61 62"},
        Tstructured_case{"<SNR_TEXT hexa='0A1B'/>", "05 03 00 0A 1B"},
        // The content advances by half the characters, decoded or not.
        Tstructured_case{"<SNR_TEXT hexa='0A:1B:2C'/>", "05 05 00 0A 1B 2C 00"},
        Tstructured_case{"<SNR_TEXT comet='1020AB00'/>", "05 05 00 C1 C2 BA CC"},
        // Text fills the 32-byte record; the snr part is added whole.
        Tstructured_case{"<SNR_TEXT index='1' text='abcdefghijklmnopqrstuvwxyz012' "
                         "snr='7'/>",
                         "05 24 01 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 "
                         "76 77 78 79 7A 30 31 32 07 00 00 00 FF FF"},
        Tstructured_case{"<SNR_LIST><WORD integer='7'/><WORD int2bcd='4321'/></SNR_LIST>",
                         "7D 08 00 00 00 07 00 00 43 21"},
        Tstructured_case{"<SNR_LIST><WORD snr='12'/><WORD/><OTHER integer='1'/>"
                         "<WORD int2bcd='5678-9012'/><WORD snr='9'/></SNR_LIST>",
                         "7D 0C 00 00 00 0C 56 78 90 12 00 00 00 09"},
        Tstructured_case{"<SNR_LIST/>", "7D 00"},
        Tstructured_case{"<SNR_VALUE_THRESHOLD_LIST>"
                         "<SNR_VALUE_THRESHOLD compare='lt' manufacturer='5' snr='1000' "
                         "media='7' threshold='1.5'/><OTHER/>"
                         "<SNR_VALUE_THRESHOLD snr='1'/></SNR_VALUE_THRESHOLD_LIST>",
                         "0D 14 85 00 00 03 E8 07 3F C0 00 00 00 00 00 00 01 00 00 00 00 00"},
        Tstructured_case{"<M_BUS_FILTER index='1'><FILTER_BLOCK header='2' position='3' "
                         "length='4'/><FILTER_BLOCK header='9' length='0'/>"
                         "</M_BUS_FILTER>",
                         "27 05 01 01 02 03 04"},
        Tstructured_case{"<OBIS_FILTER index='1'><OBIS_ITEM header='5' type='integer' "
                         "code='1.8.0'/></OBIS_FILTER>",
                         "27 08 00 01 05 42 01 08 00 00"},
        Tstructured_case{"<OBIS_FILTER><OBIS_ITEM header='1' code='1..2.3.4.5'/>"
                         "<OBIS_ITEM code='44'/><OBIS_ITEM/></OBIS_FILTER>",
                         "27 14 00 00 01 03 01 00 02 03 00 00 2C 00 00 00 00 00 00 00 00 00"},
        Tstructured_case{"<TASK_CONFIGURATION mode='3' address='70000' register='40001'/>",
                         "0E 07 03 00 01 11 70 9C 41"}));

INSTANTIATE_TEST_SUITE_P(
    Network, Structured_records,
    ::testing::Values(
        Tstructured_case{"<RADIO_CONFIG config='1' netID_hex='0013' devAddr_hex='26011F2A' "
                         "nwkSkey_hex='00112233445566778899AABBCCDDEEFF' appSkey_hex='01'/>",
                         "28 29 01 00 00 00 13 26 01 1F 2A 00 11 22 33 44 55 66 77 88 99 AA BB "
                         "CC DD EE FF 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        // Separators between the hexadecimal digits are skipped.
        Tstructured_case{"<RADIO_CONFIG config='1' netID_hex='00:13' devAddr_hex='26 01 1F 2A' "
                         "nwkSkey_hex='00-11-22-33-44-55-66-77-88-99-AA-BB-CC-DD-EE-FF' "
                         "appSkey_hex=' 01 '/>",
                         "28 29 01 00 00 00 13 26 01 1F 2A 00 11 22 33 44 55 66 77 88 99 AA BB "
                         "CC DD EE FF 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        Tstructured_case{"<RADIO_CONFIG/>",
                         "28 29 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        Tstructured_case{"<ETHERNET_IP fixed_ip='192.168.1.10' mask='255.255.255.0' "
                         "gateway='192.168.1.1' mscp_port='4001' dns='8.8.8.8'/>",
                         "57 12 C0 A8 01 0A FF FF FF 00 C0 A8 01 01 0F A1 08 08 08 08"},
        Tstructured_case{"<ETHERNET_IP/>",
                         "57 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        Tstructured_case{"<SERVER_IP value='10.1.2'/>", "68 04 0A 01 02 00"},
        Tstructured_case{"<SERVER_IP value='1.2.3.4'/>", "68 04 01 02 03 04"},
        Tstructured_case{"<GPRS_TCP ip='1.2.3.4' port='80' server='abc'/>",
                         "75 08 01 02 03 04 50 61 62 63"},
        Tstructured_case{"<HTTP_HOST port='80' host='example'/>", "7C 08 50 65 78 61 6D 70 6C 65"},
        Tstructured_case{"<SECURITY_CONFIG/>", "7E 05 00 00 00 00 00"},
        Tstructured_case{"<SECURITY_CONFIG authentication_mode='challenge32' "
                         "encryption_mode='PRNG32' challenge_validity='44' "
                         "authentication_duration='600'/>",
                         "7E 05 02 01 2C 02 58"},
        Tstructured_case{"<SECURITY_CONFIG authentication_mode='secret32'/>"
                         "<SECURITY_CONFIG authentication_mode='NONE' encryption_mode='x'/>",
                         "7E 05 01 00 00 00 00 7E 05 03 00 00 00 00"}));

// Builds a text record of exactly size bytes (tag, length and size - 2 characters) to control how
// much room is left on page 0.
std::string filler(int size) {
    return "<SMS_TEXT_1 value='" + std::string(static_cast<std::size_t>(size - 2), 'a') + "'/>";
}

// RADIO_CONFIG is always 43 bytes: tag, length and 41 bytes of content. With 44 bytes left, the
// record plus FF fills the page to 253. With 43 bytes left, the record is dropped without an
// error, a log line or the overflow flag, and only FF follows the filler, so 211 bytes are used.
TEST(Whole_records, RadioConfigNeedsRoomForItselfAndTheEndMarker) {
    // 43 bytes of record: written with 44 bytes left, dropped silently with 43.
    Tcompiled compiled = compile_settings(filler(253 - 44) + "<RADIO_CONFIG/>");
    EXPECT_EQ(compiled.result, 0);
    EXPECT_EQ(compiled.image.used_bytes(0), 253);
    compiled = compile_settings(filler(253 - 43) + "<RADIO_CONFIG/>");
    EXPECT_EQ(compiled.result, 0);
    EXPECT_FALSE(compiled.image.overflow());
    EXPECT_EQ(compiled.image.used_bytes(0), 253 - 43 + 1);
    EXPECT_TRUE(compiled.log.empty());
}

// These filters are written only if the record and the end marker both fit; otherwise they are
// left out silently and the result stays 0.
TEST(Whole_records, FiltersAreDroppedWholeWhenTheyDoNotFit) {
    for (const char* filter : {"<M_BUS_FILTER><FILTER_BLOCK length='1'/></M_BUS_FILTER>",
                               "<OBIS_FILTER><OBIS_ITEM code='1'/></OBIS_FILTER>"}) {
        // The record sizes are 10 bytes for the OBIS filter and 7 for the M-Bus filter, so the
        // test picks one by the element name.
        const int size = std::string(filter).find("OBIS") != std::string::npos ? 10 : 7;
        Tcompiled compiled = compile_settings(filler(253 - size) + filter);
        // With exactly size bytes left, the filter is dropped and only FF is added after the
        // filler.
        EXPECT_EQ(compiled.image.used_bytes(0), 253 - size + 1) << filter;
        EXPECT_EQ(compiled.result, 0);
        compiled = compile_settings(filler(253 - size - 1) + filter);
        // With one more byte of room, the filter and FF together fill all 253 bytes.
        EXPECT_EQ(compiled.image.used_bytes(0), 253) << filter;
        EXPECT_EQ(compiled.result, 0);
    }
}

// SECURITY_CONFIG is a seven-byte record that is not kept whole. With three bytes left, its tag,
// the length 05 and the first zero byte are written, and the result reports the overflow.
TEST(Whole_records, OtherRecordsLoseTheBytesThatDoNotFit) {
    const Tcompiled compiled = compile_settings(filler(250) + "<SECURITY_CONFIG/>");
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    const Tbytes page = compiled.page();
    EXPECT_EQ(hex_text(Tbytes(page.begin() + 250, page.end())), "7E 05 00");
}

TEST(Whole_records, OverLongServerNamesKeepTheLengthByteTrue) {
    const Tcompiled compiled =
        compile_settings("<GPRS_TCP server='" + std::string(300, 's') + "'/>");
    // The name is cut to 250 characters (an error); 255 bytes of content do not fit a page, the
    // length byte still counts them.
    EXPECT_EQ(compiled.page()[1], 255);
    // The result combines flags with bitwise OR, so one compile can report both the cut name and
    // the overflow. With the name cut to 250 characters, the four address bytes and one port byte
    // make the content 255 bytes.
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW | COMPILE_BAD_VALUE);
}

} // namespace
