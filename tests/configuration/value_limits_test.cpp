// Values that cannot be represented in their field are compile errors naming the element, the
// attribute and the limit; nothing is wrapped, zeroed or dropped silently.
#include "compile_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The instruction set defaults to 0; only the ACTION32 case sets it to 1.
struct Tlimit_case {
    std::string xml;     // settings of page 0
    // The message is matched as a substring, so it can be any part of the error that names the
    // element, line, attribute and limit.
    const char* message; // a text the error must hold (element, attribute, limit)
    int instruction_set = 0;
};

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

// Each case must give a nonzero result and at least one error in image.errors() that contains the
// expected text.
TEST(Value_limits, UnrepresentableValuesAreCompileErrors) {
    const Tlimit_case cases[] = {
        {"<SMS_TEXT_ACQ value='" + repeated('a', 256) + "'/>",
         "SMS_TEXT_ACQ (line 1) value: longer than 255 characters"},
        {"<PIN_CODE value='12345'/>", "PIN_CODE (line 1) value: longer than 4 characters"},
        {"<ACQ_INTERVAL value='abc'/>",
         "ACQ_INTERVAL (line 1) value: not a whole number from -2147483648 to 4294967295"},
        {"<GSM_INTERVAL value='4294967296'/>", "GSM_INTERVAL (line 1) value: not a whole number"},
        {"<STATION_ID value='-2147483649'/>", "STATION_ID (line 1) value: not a whole number"},
        {"<SECURITY_KEY_0 value='0x12'/>", "SECURITY_KEY_0 (line 1) value: not a whole number"},
        {"<SERVER_IP value='10.0.0.256'/>",
         "SERVER_IP (line 1) value: not an address of up to four numbers 0 to 255"},
        {"<ETHERNET_IP fixed_ip='192.168.1.300'/>",
         "ETHERNET_IP (line 1) fixed_ip: not an address"},
        {"<GPRS_TCP ip='1.2.3.4' port='8080'/>",
         "GPRS_TCP (line 1) port: not a whole number from 0 to 255"},
        {"<HTTP_HOST host='h' port='8080'/>",
         "HTTP_HOST (line 1) port: not a whole number from 0 to 255"},
        {"<RADIO_CONFIG nwkSkey_hex='" + repeated('A', 34) + "'/>",
         "RADIO_CONFIG (line 1) nwkSkey_hex: not hexadecimal of at most 16 bytes"},
        {"<RADIO_CONFIG netID_hex='12G4'/>", "RADIO_CONFIG (line 1) netID_hex: not hexadecimal"},
        {"<RADIO_CONFIG devAddr_hex='12:34:56:78:9A'/>",
         "RADIO_CONFIG (line 1) devAddr_hex: not hexadecimal of at most 4 bytes"},
        // SNR_TEXT parts that would be cut to the record's 32 bytes, or hold half a byte.
        {"<SNR_TEXT hexa='" + repeated('A', 60) + "'/>",
         "SNR_TEXT (line 1) hexa: not whole hexadecimal bytes within the 29 bytes left"},
        {"<SNR_TEXT hexa='0A1'/>", "SNR_TEXT (line 1) hexa: not whole hexadecimal bytes"},
        {"<SNR_TEXT text='abcdefghij' comet='" + repeated('1', 40) + "'/>",
         "SNR_TEXT (line 1) comet: not whole hexadecimal bytes within the 19 bytes left"},
        {"<SNR_LIST><WORD int2bcd='123456789'/></SNR_LIST>",
         "WORD (line 1) int2bcd: more than 8 digits"},
        {"<SYSCTRL address='256'/>", "SYSCTRL (line 1) address: not a whole number from 0 to 255"},
        {"<ACQUISITION_SEQUENCE value='0'><LOOP counter='70000'/></ACQUISITION_SEQUENCE>",
         "LOOP (line 1) counter: not a whole number from 0 to 65535"},
        {"<ACQUISITION_SEQUENCE value='0'><ACQ port='16'/></ACQUISITION_SEQUENCE>",
         "ACQ (line 1) port: not a whole number from 0 to 15"},
        {"<ACQUISITION_SEQUENCE value='0'><NOP/><BOGUS/></ACQUISITION_SEQUENCE>",
         "unknown element \"BOGUS\" (line 1)"},
        // Malformed numbers that used to count as absent or be read up to the bad character.
        {"<ACQUISITION_SEQUENCE value='0'><ACQ header='36' "
         "threshold='1,5'/></ACQUISITION_SEQUENCE>",
         "ACQ (line 1) threshold: not a number"},
        {"<ACQUISITION_SEQUENCE value='0'><ACQ_VBAT threshold='25.6'/></ACQUISITION_SEQUENCE>",
         "ACQ_VBAT (line 1) threshold: not from -12.8 to 25.5"},
        {"<M_BUS_FILTER><FILTER_BLOCK length='-1'/></M_BUS_FILTER>",
         "FILTER_BLOCK (line 1) length: not a whole number from 0 to 255"},
        {"<OBIS_FILTER><OBIS_ITEM code='1.300'/></OBIS_FILTER>",
         "OBIS_ITEM (line 1) code: a group is above 255"},
        {"<SNR_TEXT text='abcdefghijklmnopqrstuvwxyz0123'/>",
         "SNR_TEXT (line 1) text: longer than 29 characters"},
        {"<GSM_INTERVAL value='12x'/>", "GSM_INTERVAL (line 1) value: not a whole number"},
        {"<STATION_ID value='7x'/>", "STATION_ID (line 1) value: not a whole number"},
        {"<SNR_LIST><WORD integer='x' snr='9'/></SNR_LIST>", "WORD (line 1) integer: not a whole"},
        {"<SERVER_IP value='1.2.3.4.5'/>", "SERVER_IP (line 1) value: not an address"},
        {"<SECURITY_CONFIG challenge_validity='300'/>",
         "SECURITY_CONFIG (line 1) challenge_validity: not a whole number from 0 to 255"},
        {"<SNR_TEXT snr='123456789'/>",
         "SNR_TEXT (line 1) snr: not a whole number from 0 to 99999999"},
        {"<ACQUISITION_SEQUENCE value='0'><ACTION32 module='16'/></ACQUISITION_SEQUENCE>",
         "ACTION32 (line 1) module: not a whole number from 0 to 15", 1},
    };
    for (const Tlimit_case& c : cases) {
        // The instruction set is passed as the second argument of compile_settings.
        const Tcompiled compiled = compile_settings(c.xml, c.instruction_set);
        EXPECT_NE(compiled.result, 0) << c.xml;
        bool found = false;
        // Every error is searched, so other errors from the same input do not make the case fail.
        for (const std::string& error : compiled.image.errors())
            found = found || error.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.xml << "\nwants: " << c.message;
    }
}

// Inputs right at each limit: the 32-bit unsigned maximum and signed minimum, a four-character
// PIN, 16 key bytes, 29 hex bytes for SNR_TEXT, 8 BCD digits and a loop counter of 65535. The text
// uses 240 characters because 255 would not fit on page 0.
TEST(Value_limits, ValuesAtTheLimitsStillCompileCleanly) {
    const std::string fitting[] = {
        "<SMS_TEXT_ACQ value='" + repeated('a', 240) + "'/>",
        "<PIN_CODE value='1234'/>",
        "<ACQ_INTERVAL value='4294967295'/><GSM_INTERVAL value='-2147483648'/>",
        "<SERVER_IP value='255.255.255.255'/><SERVER_IP value='10.1.2'/>",
        "<HTTP_HOST host='h' port='255'/>",
        "<RADIO_CONFIG netID_hex='00000013' nwkSkey_hex='" + repeated('F', 32) + "'/>",
        "<RADIO_CONFIG netID_hex='00:00:00:13' devAddr_hex='26 01 1F 2A'/>",
        "<SNR_TEXT hexa='" + repeated('B', 58) + "'/><SNR_TEXT comet='12 34 56'/>",
        "<SNR_LIST><WORD int2bcd='12345678'/></SNR_LIST>",
        "<ACQUISITION_SEQUENCE value='2'><LOOP "
        "counter='65535'><NOP/></LOOP></ACQUISITION_SEQUENCE>",
    };
    for (const std::string& xml : fitting) {
        const Tcompiled compiled = compile_settings(xml);
        // Result 0 shows that no error flag was raised, including overflow.
        EXPECT_EQ(compiled.result, 0) << xml;
        EXPECT_TRUE(compiled.image.errors().empty()) << xml << ": " << compiled.image.errors()[0];
    }
}

// Page numbers too large for 32 bits, 8, -1, non-numeric values and an empty value each give
// exactly one error. The valid ACQ_INTERVAL inside is not written anywhere.
TEST(Value_limits, PageNumbersOutsideTheImageAreRefused) {
    for (const char* page : {"4294967296", "8", "-1", "abc", ""}) {
        const Tcompiled compiled =
            compile_station_xml(std::string("<CONFIGURATION value='") + page +
                                "'><ACQ_INTERVAL value='1'/></CONFIGURATION>");
        EXPECT_EQ(compiled.result, COMPILE_UNKNOWN_ELEMENT) << page;
        // Page 0 stays empty, so a refused page number does not fall back to page 0.
        EXPECT_EQ(compiled.image.used_bytes(0), 0) << page;
        ASSERT_EQ(compiled.image.errors().size(), 1u) << page;
        EXPECT_NE(compiled.image.errors()[0].find("without a page number 0 to 7"),
                  std::string::npos);
    }
}

// The PIN is one digit over its limit and so causes an error, yet no log line may contain its
// value.
TEST(Value_limits, SecretsAreNotQuotedInErrors) {
    const Tcompiled compiled = compile_settings("<PIN_CODE value='98765'/>");
    ASSERT_FALSE(compiled.image.errors().empty());
    for (const std::string& line : compiled.log)
        EXPECT_EQ(line.find("98765"), std::string::npos) << line;
}

} // namespace
