// Acquisition sequences in both instruction sets.
#include "compile_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One instruction list, the instruction set it is compiled with, and the exact code it must
// produce.
struct Tsequence_case {
    int set;
    const char* instructions; // inside <ACQUISITION_SEQUENCE value="0">
    const char* bytes;        // the instructions compiled, without tag, length and closing 0x00
};

class Sequence_instructions : public ::testing::TestWithParam<Tsequence_case> {};

TEST_P(Sequence_instructions, CompileToExactBytes) {
    const auto& c = GetParam();
    const Tcompiled compiled = compile_settings(std::string("<ACQUISITION_SEQUENCE value='0'>") +
                                                    c.instructions + "</ACQUISITION_SEQUENCE>",
                                                c.set);
    const Tbytes code = hex_bytes(c.bytes);
    // The expected record is tag 08 (sequence 0), a length that counts the code and the closing
    // 0x00, the code itself, 0x00, and then the page's 0xFF end byte. For example, D2 24 31 gives
    // 08 04 D2 24 31 00 FF.
    Tbytes expected = hex_bytes("08");
    expected.push_back(static_cast<std::uint8_t>(code.size() + 1));
    for (const std::uint8_t b : code)
        expected.push_back(b);
    expected.push_back(0x00);
    expected.push_back(0xFF);
    EXPECT_EQ(hex_text(compiled.page()), hex_text(expected)) << c.instructions;
    EXPECT_EQ(compiled.result, 0);
    // The streamed message is only evaluated when the check fails, and then the log is non-empty,
    // so front() is safe to call there.
    EXPECT_TRUE(compiled.log.empty()) << compiled.log.front();
}

// Set 0 encodings worth tracing: LOOP counter 300 gives 05 01 2C 06, 0x012C being 300, and a LOOP
// without a counter gets 00 01. In 68 03 84 6E 01 84, the then-length 03 covers the NOP, the 6E
// marker and the else length, and 01 covers the else NOP. ACQ_FLUO threshold 1.5 ends in 3F C0 00
// 00, which is 1.5 as a big-endian IEEE single.
INSTANTIATE_TEST_SUITE_P(
    Standard, Sequence_instructions,
    ::testing::Values(
        Tsequence_case{0, "", ""},
        Tsequence_case{0, "<ACQ port='2' header='36' channel='1' timeout='3'/>", "D2 24 31"},
        Tsequence_case{0, "<ACQ header='35' threshold='100'/>", "D0 A3 00 00 00 00 64"},
        Tsequence_case{0, "<ACQ header='36' threshold='100' compare='LT' port='1'/>",
                       "D1 E4 00 42 C8 00 00"},
        Tsequence_case{0, "<ACQ header='36'/>", "D0 24 00"},
        Tsequence_case{0, "<LOOP><NOP/></LOOP>", "05 00 01 84 06"},
        Tsequence_case{0, "<LOOP counter='300'/>", "05 01 2C 06"},
        Tsequence_case{0, "<SIMPLE_SENSOR_1 channel_map='255'/><SIMPLE_SENSOR_2 channel_map='3'/>",
                       "01 FF 02 03"},
        Tsequence_case{0, "<CONDITIONAL_SMS/>", "81"},
        Tsequence_case{0,
                       "<CONDITIONAL_ACTION port='3' and='1' or='2'/>"
                       "<CONDITIONAL_ACTION port='9' and='1' or='2'/>",
                       "0B 01 02 49 01 02"},
        Tsequence_case{0, "<ACTION port='5' and='255' or='0'/>", "15 FF 00"},
        Tsequence_case{0, "<ACQ_VBAT threshold='3.65'/><ACQ_VBAT channel='1' threshold='-0.5'/>",
                       "82 24 83 FB"},
        Tsequence_case{0, "<NOP/><PROBES_POWER state='3'/>", "84 93"},
        Tsequence_case{0, "<WAIT timeout='5'/><WAIT value='8'/><WAIT timeout='2' value='9'/>",
                       "A5 A8 A2"},
        Tsequence_case{0,
                       "<EXEC v='always'/><EXEC v='THRESHOLD_PASSED'/>"
                       "<EXEC v='threshold_not_passed'/><EXEC v='cntlast'/><EXEC v='cntfirst'/>"
                       "<EXEC v='cntsecond'/><EXEC v='5'/>",
                       "21 22 23 30 31 32 25"},
        Tsequence_case{0, "<ACQ_STORE v='all'/><ACQ_STORE v='fast_mode'/><ACQ_STORE v='3'/>",
                       "89 8A 8B"},
        Tsequence_case{0, "<ACQ_FLUO port='1' channel='2' type='1' threshold='1.5' compare='lt'/>",
                       "C1 D2 3F C0 00 00"},
        Tsequence_case{0, "<ACQ_INSTRUMENT port='2' channel='1' type='3'/>", "DA 0D"},
        Tsequence_case{0, "<VAR_WAIT unit='min' duration='var3'/><VAR_WAIT duration='x'/>",
                       "60 83 60 00"},
        Tsequence_case{0,
                       "<VAR_BIT_TEST var='var1' bit='3'/><VAR_BIT_CLEAR bit='16'/>"
                       "<VAR_BIT_SET var='var2' bit='17'/><VAR_SHIFT_RIGHT var='VAR3' nbr='20'/>",
                       "76 31 79 00 7B 12 7D 43"},
        Tsequence_case{0, "<VAR_COPY dest='var1' src='var2'/>", "7E 12"},
        Tsequence_case{0,
                       "<TEST_CONDITION condition='z=1'><NOP/><ELSE_BLOCK><NOP/></ELSE_BLOCK>"
                       "</TEST_CONDITION>",
                       "68 03 84 6E 01 84"},
        Tsequence_case{0, "<TEST_CONDITION condition='Z=0'><NOP/><NOP/></TEST_CONDITION>",
                       "6A 02 84 84"},
        // Nested blocks; the NOP after the first ELSE_BLOCK stands outside both lengths until
        // the second ELSE_BLOCK extends the else-part over it.
        Tsequence_case{0,
                       "<TEST_CONDITION condition='z=1'>"
                       "<LOOP counter='300'><NOP/></LOOP>"
                       "<ELSE_BLOCK><TEST_CONDITION condition='z=0'><NOP/>"
                       "<ELSE_BLOCK><NOP/><NOP/></ELSE_BLOCK></TEST_CONDITION></ELSE_BLOCK>"
                       "<NOP/>"
                       "<ELSE_BLOCK><NOP/></ELSE_BLOCK>"
                       "</TEST_CONDITION>",
                       "68 07 05 01 2C 84 06 6E 09 6A 03 84 6E 02 84 84 84 84"}));

// Set 1 encodings: CONFIG32 value_int 258 gives 00 00 01 02, value_float 1 gives 3F 80 00 00, and
// a bare CONFIG32 is C0 followed by five zero bytes. ACQ32 threshold -2 ends in C0 00 00 00, which
// is -2 as an IEEE single. EXEC, ACQ_STORE, CONDITIONAL_SMS and LOOP give the same bytes as in set
// 0.
INSTANTIATE_TEST_SUITE_P(
    Set32, Sequence_instructions,
    ::testing::Values(
        Tsequence_case{1, "<ACQ32 module='33' header='36' channel='5'/>", "41 24 85"},
        Tsequence_case{1, "<ACQ32 module='1' header='43' threshold='10' compare='lt'/>",
                       "41 EB 00 00 00 00 0A"},
        Tsequence_case{1, "<ACQ32 header='1' threshold='-2'/>", "40 81 00 C0 00 00 00"},
        Tsequence_case{1, "<ACTION32 module='3' and='1' or='2'/>", "63 01 02"},
        Tsequence_case{1,
                       "<CONFIG32 module='2' parameter_number='7' value_int='258'/>"
                       "<CONFIG32 value='5' value_float='2'/><CONFIG32 value_float='1'/>"
                       "<CONFIG32/>",
                       "C2 07 00 00 01 02 C0 00 00 00 00 05 C0 00 3F 80 00 00 C0 00 00 00 00 00"},
        Tsequence_case{1, "<TIMEOUT timeout='7'/><TIMEOUT value='4'/>", "17 14"},
        Tsequence_case{1,
                       "<LOOP counter='2'><ACQ32 module='2' header='3'/><WAIT timeout='1'/></LOOP>",
                       "05 00 02 42 03 00 A1 06"},
        Tsequence_case{1, "<EXEC v='always'/><ACQ_STORE v='all'/><CONDITIONAL_SMS/>", "21 89 81"}));

TEST(Sequence_record, EmptySequenceOneIsTagLengthAndEnd) {
    const Tcompiled compiled = compile_settings("<ACQUISITION_SEQUENCE value='1'/>"
                                                "<ACQUISITION_SEQUENCE value='2'/>");
    // Sequences 1 and 2 use tags 09 and 0A. An empty sequence is its tag, length 01 and the
    // closing 00.
    EXPECT_EQ(hex_text(compiled.page()), "09 01 00 0A 01 00 FF");
}

TEST(Sequence_record, ModuleAboveFifteenIsAnErrorForAction32) {
    const Tcompiled compiled =
        compile_settings("<ACQUISITION_SEQUENCE><ACTION32 module='17'/></ACQUISITION_SEQUENCE>", 1);
    EXPECT_EQ(compiled.result, COMPILE_BAD_VALUE);
    // The out-of-range module is reported, but an ACTION32 with module 0 and zero masks is still
    // written: 60 00 00 inside a record of length 4.
    EXPECT_EQ(hex_text(compiled.page()), "08 04 60 00 00 00 FF");
    EXPECT_EQ(compiled.log,
              std::vector<std::string>{
                  "ERROR : ACTION32 (line 1) module: not a whole number from 0 to 15"});
}

struct Tunknown_case {
    int set;
    const char* instructions;
    const char* bytes; // whole page
    std::vector<std::string> reported;
};

TEST(Sequence_record, ElementsOfTheOtherSetAndUnknownOnesStopTheBlock) {
    // Each case gives the whole expected page and the element names that are reported, innermost
    // first.
    const std::vector<Tunknown_case> cases{
        {1, "<NOP/>", "08 01 00 FF", {"NOP"}},
        {1, "<ACQ/>", "08 01 00 FF", {"ACQ"}},
        {1, "<ACTION/>", "08 01 00 FF", {"ACTION"}},
        {1, "<TEST_CONDITION condition='z=1'/>", "08 01 00 FF", {"TEST_CONDITION"}},
        {0, "<ACQ32/>", "08 01 00 FF", {"ACQ32"}},
        {0, "<ACTION32/>", "08 01 00 FF", {"ACTION32"}},
        {0, "<CONFIG32/>", "08 01 00 FF", {"CONFIG32"}},
        {0, "<TIMEOUT/>", "08 01 00 FF", {"TIMEOUT"}},
        {0, "<nop/>", "08 01 00 FF", {"nop"}},
        // The rest of the block after the failing element is not compiled.
        {0, "<NOP/><LOOP><BAD/><NOP/></LOOP><NOP/>", "08 06 84 05 00 01 06 00 FF", {"BAD", "LOOP"}},
        {0,
         "<LOOP><TEST_CONDITION condition='z=1'><NOP/><ELSE_BLOCK><BAD/></ELSE_BLOCK>"
         "</TEST_CONDITION></LOOP>",
         "08 0A 05 00 01 68 03 84 6E 00 06 00 FF",
         {"BAD", "TEST_CONDITION", "LOOP"}},
        {0,
         "<TEST_CONDITION condition='z=2'><NOP/></TEST_CONDITION><NOP/>",
         "08 01 00 FF",
         {"TEST_CONDITION"}},
        {0, "<TEST_CONDITION/>", "08 01 00 FF", {"TEST_CONDITION"}},
        // A failing element of the then-part is named, and fails its TEST_CONDITION.
        {0,
         "<TEST_CONDITION condition='z=0'><NOP/><BAD/><NOP/></TEST_CONDITION><NOP/>",
         "08 04 6A 01 84 00 FF",
         {"BAD", "TEST_CONDITION"}},
    };
    // In the LOOP case the first NOP is kept, the LOOP is closed with an empty body as 05 00 01
    // 06, and the NOP after it is dropped, so the length is 06 including the closing 00.
    for (const auto& c : cases) {
        const Tcompiled compiled = compile_settings(std::string("<ACQUISITION_SEQUENCE>") +
                                                        c.instructions + "</ACQUISITION_SEQUENCE>",
                                                    c.set);
        // A failing element also fails each block that encloses it, which is why LOOP and
        // TEST_CONDITION are reported after BAD.
        EXPECT_EQ(hex_text(compiled.page()), hex_text(hex_bytes(c.bytes))) << c.instructions;
        EXPECT_EQ(compiled.result, COMPILE_UNKNOWN_ELEMENT) << c.instructions;
        std::vector<std::string> expected;
        for (const auto& name : c.reported)
            expected.push_back("ERROR : Teeprom_configurer, unknown element \"" + name +
                               "\" (line 1)");
        EXPECT_EQ(compiled.log, expected) << c.instructions;
    }
}

TEST(Sequence_record, NumberOutOfRangeIsReportedAndLeftOut) {
    const Tcompiled compiled = compile_settings(
        "<ACQUISITION_SEQUENCE value='3'><NOP/></ACQUISITION_SEQUENCE><GSM_STEP value='1'/>");
    // The bad sequence leaves no bytes, while the GSM_STEP after it still compiles to 9D 00 00 00
    // 01 followed by the end byte.
    EXPECT_EQ(hex_text(compiled.page()), "9D 00 00 00 01 FF");
    EXPECT_EQ(compiled.result, COMPILE_BAD_VALUE);
    EXPECT_EQ(compiled.log,
              std::vector<std::string>{
                  "ERROR : ACQUISITION_SEQUENCE (line 1) value: not a whole number from 0 to 2"});
}

TEST(Sequence_record, OverflowKeepsTheLengthPlaceholder) {
    // 246 bytes of text, then a sequence that needs 9 bytes: it is cut at the capacity.
    const Tcompiled compiled =
        compile_settings("<SMS_TEXT_1 value='" + std::string(244, 'a') +
                         "'/><ACQUISITION_SEQUENCE><NOP/><NOP/><NOP/><NOP/><NOP/><NOP/>"
                         "</ACQUISITION_SEQUENCE>");
    // SMS_TEXT_1 takes its tag, length and 244 characters, 246 bytes in all. The sequence header
    // 08 00 and five NOPs then fill the page to 253, and the sixth NOP does not fit. The length
    // byte keeps its placeholder 00.
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    const Tbytes page = compiled.page();
    ASSERT_EQ(page.size(), 253U);
    EXPECT_EQ(hex_text(Tbytes(page.begin() + 246, page.end())), "08 00 84 84 84 84 84");
}

TEST(Sequence_record, DeepNestingStopsAtThePageEnd) {
    std::string nested;
    // Each LOOP opens with three bytes, 05 00 01, so 90 nested loops need 270 bytes before any
    // NOP, more than the 253 bytes page 0 holds.
    for (int i = 0; i < 90; ++i)
        nested += "<LOOP>";
    nested += "<NOP/>";
    for (int i = 0; i < 90; ++i)
        nested += "</LOOP>";
    const Tcompiled compiled =
        compile_settings("<ACQUISITION_SEQUENCE>" + nested + "</ACQUISITION_SEQUENCE>");
    EXPECT_EQ(compiled.result, COMPILE_OVERFLOW);
    EXPECT_EQ(compiled.image.used_bytes(0), 253);
}

} // namespace
