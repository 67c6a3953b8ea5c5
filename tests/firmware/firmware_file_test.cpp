// The firmware file reader: the sample file, the layout read back, and every kind of broken file
// refused with the line and the fault named.
#include "firmware/firmware_file.h"

#include "firmware/firmware_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The summary's address span 0x30000..0x300AF covers 176 bytes, but the nine 16-byte records hold
// only 144 of them. With two segments, that leaves one 32-byte gap between them.
TEST(FirmwareFile, SampleFileIsCompleteAndSummarised) {
    Tfirmware_file file;
    ASSERT_TRUE(file.load_file(std::string(LUMENO_EXAMPLES) + "/firmware.xml")) << file.error();
    EXPECT_EQ(file.rfu().data.size(), 9u);
    EXPECT_EQ(file.rfu().segments(), 2u);
    // The firmware section holds 31 records of 16 bytes each, which makes 496 data bytes.
    EXPECT_EQ(file.firmware().data_bytes(), 31u * 16u);
    EXPECT_EQ(file.firmware().crcs.size(), 3u);
    const std::string summary = file.summary();
    EXPECT_NE(summary.find("RFU: 9 records, 144 bytes in 2 segment(s), addresses "
                           "0x30000..0x300AF"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("FIRMWARE: CRC at 0x00000 expected 0x"), std::string::npos);
}

TEST(FirmwareFile, RecordsAreReadInFileOrderWithTheirBytes) {
    Tfirmware_file file;
    // Addresses 0 and 16 are consecutive, but 48 is not 16 + 16, so it opens a second run.
    // firmware_text therefore writes two RFU CRC checks, the second at address 48.
    ASSERT_TRUE(file.load_text(firmware_text({0, 16, 48}, {1024}))) << file.error();
    ASSERT_EQ(file.rfu().data.size(), 3u);
    EXPECT_EQ(file.rfu().data[2].address, 48u);
    // The first and last of the 16 bytes are compared with record_bytes, which the text builder
    // also used to encode this record. A shifted or misread digit pair shows here.
    EXPECT_EQ(file.rfu().data[2].bytes[0], record_bytes(48)[0]);
    EXPECT_EQ(file.rfu().data[2].bytes[15], record_bytes(48)[15]);
    EXPECT_EQ(file.rfu().crcs.size(), 2u); // one per run
    EXPECT_EQ(file.rfu().crcs[1].address, 48u);
}

// 70000 is 0x11170. Its low sixteen bits are 0x1170, which is 70000 - 65536 = 4464.
TEST(FirmwareFile, ExpectedCrcIsTheLowSixteenBits) {
    Tfirmware_crc_record crc;
    crc.value = 70000;
    EXPECT_EQ(crc.expected(), 4464);
}

// Exactly 32 hexadecimal digits, the 16 bytes of one record.
const char* const GOOD = "00112233445566778899AABBCCDDEEFF";

// A file whose second RFU record (line 5) or first CRC check (line 8) is the text given.
std::string with_lines(const std::string& record, const std::string& check = "<C address=\"0\" "
                                                                             "value=\"1\"/>") {
    // The lines are numbered as follows: 1 is <F>, 2 is <RFU>, 3 is <DATA>, 4 is the good record
    // at 0, 5 is record, 6 is </DATA>, 7 is <CRC> and 8 is check. The FIRMWARE section after them
    // is complete, so every fault a case expects comes from the RFU part.
    return std::string("<F>\n<RFU>\n<DATA>\n<R address=\"0\" data=\"") + GOOD + "\"/>\n" + record +
           "\n</DATA>\n<CRC>\n" + check + "\n</CRC>\n</RFU>\n" +
           "<FIRMWARE><DATA><R address=\"0\" data=\"" + GOOD +
           "\"/></DATA><CRC><C address=\"0\" value=\"1\"/></CRC></FIRMWARE>\n</F>\n";
}

TEST(FirmwareFile, BrokenFilesAreRefusedNamingLineAndFault) {
    // A valid second record directly after the one at 0, used where only the CRC check is broken.
    const std::string rec = std::string("<R address=\"16\" data=\"") + GOOD + "\"/>";
    struct Tcase {
        std::string text;
        std::string error; // must appear in the message
    };
    const Tcase cases[] = {
        {with_lines("<R address=\"16\" data=\"00112233445566778899AABBCCDDEEFG\"/>"),
         "line 5: RFU/DATA data \"00112233445566778899AABBCCDDEEFG\" is not hexadecimal "
         "(character 32)"},
        {with_lines("<R address=\"16\" data=\"0011223344556677\"/>"),
         "line 5: RFU/DATA data holds 16 hexadecimal digits; a record holds exactly 32"},
        {with_lines(std::string("<R address=\"16\" data=\"") + GOOD + "00\"/>"),
         "line 5: RFU/DATA data holds 34 hexadecimal digits"},
        {with_lines(std::string("<R address=\"16x\" data=\"") + GOOD + "\"/>"),
         "line 5: RFU/DATA address \"16x\" is not a decimal number"},
        {with_lines(std::string("<R data=\"") + GOOD + "\"/>"),
         "line 5: RFU/DATA record without an \"address\""},
        {with_lines("<R address=\"16\"/>"), "line 5: RFU/DATA record without \"data\""},
        {with_lines(std::string("<R address=\"8\" data=\"") + GOOD + "\"/>"),
         "line 5: RFU/DATA address 8 overlaps the record at address 0 (line 4)"},
        {with_lines(std::string("<R address=\"0\" data=\"") + GOOD + "\"/>"),
         "line 5: RFU/DATA address 0 overlaps"},
        {"<F>\n<RFU>\n<DATA>\n<R address=\"32\" data=\"" + std::string(GOOD) + "\"/>\n" +
             "<R address=\"16\" data=\"" + GOOD + "\"/>\n</DATA><CRC/></RFU></F>",
         "line 5: RFU/DATA address 16 is out of order: it follows address 32 (line 4)"},
        {with_lines(std::string("<R address=\"262136\" data=\"") + GOOD + "\"/>"),
         "line 5: RFU/DATA record at address 262136 ends beyond the station's program space of "
         "262144 bytes"},
        {with_lines(std::string("<R address=\"4294967290\" data=\"") + GOOD + "\"/>"),
         "ends beyond the station's program space"},
        {with_lines(rec, "<C address=\"0\" value=\"-1\"/>"),
         "line 8: RFU/CRC value \"-1\" is not a decimal number"},
        {with_lines(rec, "<C value=\"1\"/>"), "line 8: RFU/CRC record without \"address\""},
        {with_lines(rec, ""), "line 7: RFU/CRC holds no checks"},
        {"<F>\n<FIRMWARE/>\n</F>", "line 1: no RFU section"},
        {"<F>\n<RFU>\n<CRC/>\n</RFU>\n</F>", "line 2: RFU has no DATA list"},
        {"<F>\n<RFU>\n<DATA/>\n</RFU>\n</F>", "line 2: RFU has no CRC list"},
        {"<F>\n<RFU>\n<DATA/>\n<CRC/>\n</RFU>\n</F>", "line 3: RFU/DATA holds no records"},
        {"<F><RFU>", "line 1: "},
        {"", "empty document"},
    };
    // Each case gets a fresh reader. Besides the message, a refused text must leave the reader not
    // loaded and holding no RFU records.
    for (const auto& c : cases) {
        Tfirmware_file file;
        EXPECT_FALSE(file.load_text(c.text)) << c.error;
        EXPECT_NE(file.error().find(c.error), std::string::npos)
            << "expected: " << c.error << "\ngot: " << file.error();
        EXPECT_FALSE(file.loaded());
        EXPECT_TRUE(file.rfu().data.empty()); // nothing of a refused file is kept
    }
}

// The broken files come from the test data folder. A missing file is reported as unreadable, not
// as a parse fault.
TEST(FirmwareFile, BrokenSampleFilesAreRefused) {
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"bad_hex.xml", "line 5: RFU/DATA data"},
        {"short_record.xml", "line 5: RFU/DATA data holds 28 hexadecimal digits"},
        {"overlap.xml", "line 5: RFU/DATA address 8 overlaps"},
        {"missing_firmware_crc.xml", "line 9: FIRMWARE has no CRC list"},
        {"no_such_file.xml", "not a readable file"},
    };
    for (const auto& c : cases) {
        Tfirmware_file file;
        EXPECT_FALSE(file.load_file(std::string(LUMENO_TEST_DATA) + "/firmware/" + c.name));
        EXPECT_NE(file.error().find(c.error), std::string::npos) << c.name << ": " << file.error();
    }
}

} // namespace
