// The compiler of CONFIGURATION pages: general settings, page capacity and overflow, the
// document rules (pages, unknown names).
#include "compile_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// One parameterized case: the settings XML handed to compile_settings and the whole expected page
// as spaced hex text, so every case also checks the trailing FF end marker.
struct Tsetting_case {
    const char* xml;
    const char* bytes; // the page, end marker included
};

// The fixture adds no state; it only binds the TEST_P below to Tsetting_case values so each case
// is reported separately.
class Setting_records : public ::testing::TestWithParam<Tsetting_case> {};

// Both sides go through hex_text, so a mismatch prints two readable byte strings; the XML is
// streamed after each check to name the failing case.
TEST_P(Setting_records, CompileToExactBytes) {
    const auto& c = GetParam();
    const Tcompiled compiled = compile_settings(c.xml);
    EXPECT_EQ(compiled.result, 0) << c.xml;
    // A text record is laid out as tag, length, then the characters. For example, SMS_NUMBER with
    // '+3361' gives tag 01, length 05, then the five ASCII codes 2B 33 33 36 31, and FF closes the
    // page.
    EXPECT_EQ(hex_text(compiled.page()), hex_text(hex_bytes(c.bytes))) << c.xml;
}

// The station compiled by compile_settings has id 1234 (0x4D2) and PIN "4321".
INSTANTIATE_TEST_SUITE_P(
    General, Setting_records,
    ::testing::Values(
        Tsetting_case{"", "FF"},
        Tsetting_case{"<!-- a comment -->text<SMS_NUMBER value='+3361'/>",
                      "01 05 2B 33 33 36 31 FF"},
        Tsetting_case{"<PHONE_NUMBER value=''/>", "02 00 FF"},
        Tsetting_case{"<SMS_TEXT_ACQ value='A'/><SMS_TEXT_EOL value='B'/>", "03 01 41 04 01 42 FF"},
        Tsetting_case{"<SMS_NUMBER_1 value='1'/><SMS_NUMBER_7 value='7'/>", "61 01 31 67 01 37 FF"},
        Tsetting_case{"<SMS_TEXT_1 value='x'/><SMS_TEXT_4 value='y'/>", "71 01 78 74 01 79 FF"},
        Tsetting_case{"<GPRS_URL value='u'/><HTTP_URL value='v'/>", "76 01 75 76 01 76 FF"},
        Tsetting_case{"<USERNAME value='u'/><GPRS_APN_USERNAME value='a'/>"
                      "<GPRS_APN_NAME value='n'/>",
                      "77 01 75 79 01 61 7B 01 6E FF"},
        Tsetting_case{"<PASSWORD value='pw'/><GPRS_APN_PASSWORD value='k'/>",
                      "78 02 70 77 7A 01 6B FF"},
        // A text element without value writes nothing.
        Tsetting_case{"<SMS_NUMBER/>", "FF"},
        Tsetting_case{"<STATION_ID value='77'/>", "82 00 00 00 4D FF"},
        Tsetting_case{"<STATION_ID/>", "82 00 00 04 D2 FF"},
        Tsetting_case{"<STATION_ID/>", "82 00 00 04 D2 FF"},
        Tsetting_case{"<ACQ_INTERVAL value='600'/><ACQ_INTERVAL0 value='600'/>",
                      "85 00 00 02 58 85 00 00 02 58 FF"},
        Tsetting_case{"<ACQ_INTERVAL1 value='1'/><ACQ_STEP value='2'/>",
                      "88 00 00 00 01 88 00 00 00 02 FF"},
        Tsetting_case{"<GSM_INTERVAL value='3600'/><GSM_DURATION value='-1'/>",
                      "86 00 00 0E 10 87 FF FF FF FF FF"},
        Tsetting_case{"<GSM_SMS_DURATION value='5'/><GPRS_MAX_DATA_SIZE value='+ 1 0'/>"
                      "<GSM_STEP value='2'/>",
                      "8A 00 00 00 05 8C 00 00 00 0A 9D 00 00 00 02 FF"},
        // A number element with a malformed or absent value writes nothing.
        Tsetting_case{"<GSM_STEP/>", "FF"},
        Tsetting_case{"<PIN_CODE value='12'/>", "83 31 32 00 00 FF"},
        Tsetting_case{"<PIN_CODE/>", "83 34 33 32 31 FF"},
        Tsetting_case{"<SECURITY_KEY_1 value='5'/>", "83 00 00 00 05 FF"},
        Tsetting_case{"<SECURITY_KEY_0/><SECURITY_KEY_2 value='-1'/>",
                      "A6 00 00 00 00 A7 FF FF FF FF FF"},
        Tsetting_case{"<SECURITY_KEY_0 value='258'/>", "A6 00 00 01 02 FF"},
        Tsetting_case{"<SYSCTRL acq_enabled='on' acq_automatic='on' acq_dump='ON' "
                      "flash_store='fast' acq_on_ring='on' acq_fast_interval='on' "
                      "gsm_enabled='on' gsm_call='on' gprs='on' gprs_server='on' "
                      "call_on_ring='On' address='5' time_zone='-2'/>",
                      "84 3F 1F 05 FE FF"},
        Tsetting_case{"<SYSCTRL flash_store='NONE' acq_enabled='off' address='1'/>",
                      "84 40 00 01 00 FF"},
        Tsetting_case{"<SYSTEM_CONFIG gsm_number='5'/>", "07 03 00 00 05 FF"},
        Tsetting_case{"<SYSTEM_CONFIG/>", "07 00 FF"},
        Tsetting_case{"<SYSTEM_CONFIG filter='3'/>", "07 01 03 FF"},
        Tsetting_case{"<SYSTEM_CONFIG data0='1' filter='3' acq_number='2'/>", "07 02 01 02 FF"},
        Tsetting_case{"<SYSTEM_CONFIG task_b_enable='1' pulse_polarity='1' "
                      "gsm_credit_check='9'/>",
                      "07 06 00 00 00 09 01 01 FF"},
        // A malformed attribute counts as absent for the length.
        Tsetting_case{"<SYSTEM_CONFIG acq_number='2'/>", "07 02 00 02 FF"},
        Tsetting_case{"<GSM_CONFIG authentication='CHAP' option_freq='1' option_gain='3'/>",
                      "0F 06 02 00 00 00 00 07 FF"},
        Tsetting_case{"<GSM_CONFIG authentication='pap' gsm_number='2' dot='3' media1='4' "
                      "media2='5'/>",
                      "0F 05 01 02 03 04 05 FF"},
        Tsetting_case{"<GSM_CONFIG authentication='other'/>", "0F 00 FF"},
        Tsetting_case{"<COM_CONFIG dot='4'/>", "0F 03 00 00 04 FF"},
        Tsetting_case{"<ALARM_INPUT value='2' polarity='1' enable='1' timeout='30' "
                      "timeout_unit='min' start_and='1' start_or='2' end_and='3' end_or='4' "
                      "second_sms_number='SMS_NUMBER_3' sms_text='SMS_TEXT_EOL' go_fast='1' "
                      "start_gsm='1'/>",
                      "52 07 E1 5E 12 34 63 04 09 FF"},
        Tsetting_case{"<ALARM_INPUT/>", "50 07 F0 00 00 00 00 00 00 FF"},
        Tsetting_case{"<ALARM_INPUT value='3' timeout='63' timeout_unit='day' "
                      "second_sms_number='sms_number' sms_text='SMS_TEXT_4' start_acq='1' "
                      "start_acq2='-1'/>",
                      "53 07 F0 FF 00 00 01 74 06 FF"},
        Tsetting_case{"<ALARM_INPUT value='1' polarity='15' timeout_unit='hour' "
                      "sms_text='SMS_TEXT_ACQ' second_sms_number='SMS_NUMBER_8'/>",
                      "51 07 00 80 00 00 00 03 00 FF"}));

// Builds values of an exact length for the capacity tests below.
std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// A text record of the given total size (tag and length included).
std::string text_record_of(int size) {
    // A text record costs one tag byte and one length byte on top of its characters, so size - 2
    // characters make a record of exactly size bytes. For example, size 253 gives 251 'a'
    // characters and a 253-byte record.
    return "<SMS_TEXT_1 value='" + repeat('a', size - 2) + "'/>";
}

// The expected log line is compared whole with std::find, so it must match the logged line
// character for character.
const char* const overflow_message =
    "ERROR : EEPROM configuration Overflow (configuration trop longue)";

// Each row gives the page, the record size, the expected result and the bytes used. Page 0 holds
// 253 bytes: a 252-byte record plus the FF marker fills it, while a 253-byte record leaves no room
// for the marker and overflows. The per-page capacity differs: page 6 takes 237 bytes and page 7
// takes 236. The row with 240 bytes on page 7 shows that used bytes stop at the capacity.
TEST(Page_capacity, FullPageWithEndMarkerFitsOneMoreOverflows) {
    struct Tcase {
        int page;
        int content;
        int result;
        int used;
    };
    for (const Tcase c :
         {Tcase{0, 252, 0, 253}, Tcase{0, 253, COMPILE_OVERFLOW, 253}, Tcase{6, 236, 0, 237},
          Tcase{7, 235, 0, 236}, Tcase{7, 236, COMPILE_OVERFLOW, 236},
          Tcase{7, 240, COMPILE_OVERFLOW, 236}}) {
        // The middle argument 0 is the instruction set, as passed in value_limits_test; the last
        // argument selects the page to compile into.
        const Tcompiled compiled = compile_settings(text_record_of(c.content), 0, c.page);
        EXPECT_EQ(compiled.result, c.result) << c.page << " " << c.content;
        EXPECT_EQ(compiled.image.used_bytes(c.page), c.used) << c.page << " " << c.content;
        // The overflow message must be logged exactly when the result is nonzero; no row expects
        // any other error.
        const bool reported = std::find(compiled.log.begin(), compiled.log.end(),
                                        overflow_message) != compiled.log.end();
        EXPECT_EQ(reported, c.result != 0);
        if (c.result == 0) {
            // On success the last byte of the page is always the FF end marker.
            EXPECT_EQ(compiled.page(c.page).back(), 0xFF);
        }
    }
}

TEST(Page_capacity, FullPageTakesNoFurtherElements) {
    // The page is full after the first record: the unknown element is never looked at.
    const Tcompiled compiled = compile_settings(text_record_of(253) + "<BOGUS/>");
    // The BOGUS element is never looked at, so it cannot add a COMPILE_UNKNOWN_ELEMENT flag; only
    // the overflow remains.
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    // No log line may name BOGUS, which shows that element processing stops once the page is full.
    for (const auto& line : compiled.log)
        EXPECT_EQ(line.find("BOGUS"), std::string::npos);
}

// The 249-byte filler leaves four bytes. SYSTEM_CONFIG writes its tag, then a length placeholder
// of 00, then data0 01 and acq_number 02, and the rest is cut off. The length is filled in only
// after the content is complete, so on overflow the placeholder 00 stays in the page.
TEST(Page_capacity, BackPatchedLengthKeepsPlaceholderOnOverflow) {
    const Tcompiled compiled = compile_settings(
        text_record_of(249) + "<SYSTEM_CONFIG data0='1' acq_number='2' gsm_number='3' "
                              "gsm_credit_check='4' pulse_polarity='5' task_b_enable='1'/>");
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    const Tbytes page = compiled.page();
    // The page is cut at page 0's capacity of 253 bytes, with no end marker.
    ASSERT_EQ(page.size(), 253U);
    EXPECT_EQ(hex_text(Tbytes(page.begin() + 249, page.end())), "07 00 01 02");
}

TEST(Page_capacity, FixedRecordIsWrittenWholeOrNotAtAll) {
    // Four bytes are left after the tag: the value fits exactly, the end marker does not.
    Tcompiled compiled = compile_settings(text_record_of(248) + "<STATION_ID value='1'/>");
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    Tbytes page = compiled.page();
    // The tag sits at offset 248 and the four value bytes fill offsets 249 to 252, which is the
    // whole page.
    EXPECT_EQ(hex_text(Tbytes(page.begin() + 248, page.end())), "82 00 00 00 01");
    // Three bytes left after the tag: the value is dropped, the end marker still fits.
    compiled = compile_settings(text_record_of(249) + "<STATION_ID value='1'/>");
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    page = compiled.page();
    // The four-byte value is not written partly: with only three bytes left after the tag it is
    // dropped, and FF is written in its place.
    EXPECT_EQ(hex_text(Tbytes(page.begin() + 249, page.end())), "82 FF");
}

// Page 0 overflows. The overflow is then logged a second time while page 1 is compiled, so exactly
// two overflow lines appear. Page 1 itself is still written correctly.
TEST(Page_capacity, OverflowIsReportedAgainForEveryLaterPage) {
    const Tcompiled compiled = compile_station_xml(
        "<CONFIGURATION value='0'>" + text_record_of(253) +
        "</CONFIGURATION><CONFIGURATION value='1'><GSM_STEP value='1'/></CONFIGURATION>");
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    EXPECT_EQ(std::count(compiled.log.begin(), compiled.log.end(), overflow_message), 2);
    // GSM_STEP 1 becomes tag 9D with the four-byte big-endian value 00 00 00 01.
    EXPECT_EQ(hex_text(compiled.page(1)), "9D 00 00 00 01 FF");
}

// 256 characters cannot be stored in the one-byte length, so the whole element is dropped and the
// page holds only the end marker.
TEST(Text_elements, OverLongValueWritesNothing) {
    Tcompiled compiled = compile_settings("<SMS_NUMBER value='" + repeat('1', 256) + "'/>");
    EXPECT_EQ(hex_text(compiled.page()), "FF");
    // 255 characters are a valid text; they only do not fit in a page.
    compiled = compile_settings("<SMS_NUMBER value='" + repeat('1', 255) + "'/>");
    // 255 characters make a 257-byte record, which is more than page 0's 253 bytes.
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    // Index 1 is the length byte right after the tag; it keeps the full count even though the text
    // is cut off.
    EXPECT_EQ(compiled.page()[1], 255);
}

// Two CONFIGURATION blocks for the same page add to it: the second record follows the first
// block's own FF, so each block ends with its own marker. The OTHER element at document level is
// passed over without an error, and page 0 stays empty.
TEST(Document, TwoConfigurationsOfOnePageAppend) {
    const Tcompiled compiled = compile_station_xml(
        "<CONFIGURATION value='1'><STATION_ID value='1'/></CONFIGURATION>"
        "<OTHER/><CONFIGURATION value='1'><GSM_STEP value='2'/></CONFIGURATION>");
    EXPECT_EQ(compiled.result, 0);
    EXPECT_EQ(hex_text(compiled.page(1)), "82 00 00 00 01 FF 9D 00 00 00 02 FF");
    EXPECT_EQ(compiled.image.used_bytes(0), 0);
}

// Pages can be given in any order, and the value ' 2 ' with spaces around it is accepted.
// current_page ends on the page of the last CONFIGURATION block.
TEST(Document, PagesGoWhereTheirNumberSays) {
    const Tcompiled compiled =
        compile_station_xml("<CONFIGURATION value='7'><GSM_STEP value='7'/></CONFIGURATION>"
                            "<CONFIGURATION value=' 2 '><GSM_STEP value='2'/></CONFIGURATION>");
    EXPECT_EQ(compiled.result, 0);
    EXPECT_EQ(hex_text(compiled.page(7)), "9D 00 00 00 07 FF");
    EXPECT_EQ(hex_text(compiled.page(2)), "9D 00 00 00 02 FF");
    EXPECT_EQ(compiled.image.current_page(), 2);
}

// Element names must match exactly, case included, so Station_Id is unknown. NOP is unknown among
// settings too. Each unknown element is logged with its name and line and then skipped, GSM_STEP
// is still compiled, and the result carries COMPILE_UNKNOWN_ELEMENT.
TEST(Document, UnknownAndCaseMismatchedNamesAreReportedAndSkipped) {
    const Tcompiled compiled =
        compile_settings("<Station_Id value='1'/><GSM_STEP value='2'/><NOT_A_SETTING/><NOP/>");
    EXPECT_EQ(compiled.result, COMPILE_UNKNOWN_ELEMENT);
    EXPECT_EQ(hex_text(compiled.page()), "9D 00 00 00 02 FF");
    EXPECT_EQ(compiled.log,
              (std::vector<std::string>{
                  "ERROR : Teeprom_configurer, unknown element \"Station_Id\" (line 1)",
                  "ERROR : Teeprom_configurer, unknown element \"NOT_A_SETTING\" (line 1)",
                  "ERROR : Teeprom_configurer, unknown element \"NOP\" (line 1)"}));
}

TEST(Document, ConfigurationWithoutValidPageWritesNothing) {
    // Each of these is refused as a page: a missing value, 8, -1, a non-numeric value and 256.
    for (const char* attributes : {"", " value='8'", " value='-1'", " value='x'", " value='256'"}) {
        const Tcompiled compiled =
            compile_station_xml(std::string("<CONFIGURATION") + attributes +
                                "><GSM_STEP value='1'/></CONFIGURATION>"
                                "<CONFIGURATION value='3'><GSM_STEP value='3'/></CONFIGURATION>");
        // The refused block writes no bytes, yet the valid page 3 block after it is still
        // compiled.
        EXPECT_EQ(compiled.result, COMPILE_UNKNOWN_ELEMENT) << attributes;
        for (int page = 0; page < EEPROM_PAGES; ++page) {
            // Only page 3 holds bytes: the five-byte GSM_STEP record plus FF makes six.
            EXPECT_EQ(compiled.image.used_bytes(page), page == 3 ? 6 : 0) << attributes;
        }
        ASSERT_FALSE(compiled.log.empty());
        // The first log line is the error for the CONFIGURATION element itself.
        EXPECT_NE(compiled.log.front().find("ERROR : Teeprom_configurer, CONFIGURATION"),
                  std::string::npos);
    }
}

// ALARM_INPUT numbers only go from 0 to 3, so 4 and -1 are each rejected with the same message and
// write nothing. The GSM_STEP element after them is still compiled.
TEST(Document, AlarmInputOutOfRangeIsReportedAndLeftOut) {
    const Tcompiled compiled =
        compile_settings("<ALARM_INPUT value='4' enable='1'/><ALARM_INPUT value='-1'/>"
                         "<GSM_STEP value='1'/>");
    EXPECT_EQ(compiled.result, COMPILE_BAD_VALUE);
    EXPECT_EQ(hex_text(compiled.page()), "9D 00 00 00 01 FF");
    const std::string error = "ERROR : ALARM_INPUT (line 1) value: not a whole number from 0 to 3";
    EXPECT_EQ(compiled.log, (std::vector<std::string>{error, error}));
}

} // namespace
