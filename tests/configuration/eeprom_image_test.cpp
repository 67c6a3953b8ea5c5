// The EEPROM image as a container: primitives, page transfers, copies, search and dumps.
#include "compile_fixture.h"

#include "framework/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Collects the dump_to output line by line. mask chooses whether secret bytes are starred.
std::vector<std::string> dump_lines(const Teeprom_configurer& image, bool mask) {
    std::vector<std::string> lines;
    image.dump_to([&lines](std::string_view line) { lines.emplace_back(line); }, mask);
    return lines;
}

TEST(Eeprom_image, NewImageIsErasedAndUnused) {
    const Teeprom_configurer image;
    // ASSERT stops at the first bad address instead of reporting one failure per address.
    for (int address = 0; address < EEPROM_SIZE; ++address) {
        ASSERT_EQ(image.byte_at(address), 0xFF);
        ASSERT_FALSE(image.is_used(address));
    }
    EXPECT_FALSE(image.overflow());
    EXPECT_EQ(image.instruction_set(), 0);
    // Addresses outside the image read as erased 0xFF.
    EXPECT_EQ(image.byte_at(-1), 0xFF);
    EXPECT_EQ(image.byte_at(EEPROM_SIZE), 0xFF);
}

TEST(Eeprom_image, SetPageMarksOnlyItsLength) {
    Teeprom_configurer image;
    const Tbytes first = hex_bytes("01 02 03 04 05");
    image.set_page(3, first.data(), 5);
    const Tbytes second = hex_bytes("AA BB");
    image.set_page(3, second.data(), 2);
    EXPECT_EQ(image.used_bytes(3), 2);
    // Bytes beyond the new length keep their value but are no longer used.
    EXPECT_EQ(image.byte_at(3 * 256 + 2), 0x03);
    EXPECT_FALSE(image.is_used(3 * 256 + 2));
    EXPECT_EQ(image.byte_at(3 * 256), 0xAA);
    // Out-of-range pages and lengths are refused or bounded.
    image.set_page(8, first.data(), 5);
    image.set_page(-1, first.data(), 5);
    Tbytes full(300, 0x11);
    // The 300 bytes are cut to the page's 256.
    image.set_page(7, full.data(), 300);
    EXPECT_EQ(image.used_bytes(7), 256);
    EXPECT_EQ(image.used_bytes(8), 0);
}

TEST(Eeprom_image, CopyBytesInAndClearPage) {
    Teeprom_configurer image;
    const Tbytes chunk = hex_bytes("10 20 30");
    image.copy_bytes_in(2 * 256 + 254, chunk.data(), 3); // crosses into page 3
    EXPECT_EQ(image.used_bytes(2), 2);
    EXPECT_EQ(image.used_bytes(3), 1);
    EXPECT_EQ(image.byte_at(3 * 256), 0x30);
    image.copy_bytes_in(EEPROM_SIZE - 1, chunk.data(), 3); // the rest falls outside: dropped
    // Only the byte at the last address is kept; 0x20 and 0x30 would fall outside the image.
    EXPECT_EQ(image.byte_at(EEPROM_SIZE - 1), 0x10);
    // clear_page erases page 2 to 0xFF and drops its used marks. Page 3, which shares the earlier
    // chunk, keeps its byte.
    image.clear_page(2);
    EXPECT_EQ(image.used_bytes(2), 0);
    EXPECT_EQ(image.byte_at(2 * 256 + 254), 0xFF);
    EXPECT_EQ(image.used_bytes(3), 1);
}

TEST(Eeprom_image, UsedBytesOfPage255CountsPageZero) {
    Teeprom_configurer image;
    const Tbytes bytes = hex_bytes("01 02");
    image.set_page(0, bytes.data(), 2);
    EXPECT_EQ(image.used_bytes(255), 2);
    EXPECT_EQ(image.used_bytes(254), 0);
}

TEST(Eeprom_image, CopyToCarriesImageStateButNotTheSetOrId) {
    // Compiled with instruction set 1, station id 99 and PIN "1111", so the copy can be seen to
    // carry the PIN but not the set or the id.
    Tcompiled compiled = compile_station_xml(
        "<CONFIGURATION value='4'><GSM_STEP value='1'/></CONFIGURATION>", 1, 99, "1111");
    Teeprom_configurer other;
    other.set_instruction_set(0);
    compiled.image.copy_to(other);
    EXPECT_EQ(other.image(), compiled.image.image());
    // GSM_STEP is a five-byte record followed by the closing 0xFF, so six bytes of page 4 are used
    // and the write position is 6.
    EXPECT_EQ(other.used_bytes(4), 6);
    EXPECT_EQ(other.current_page(), 4);
    EXPECT_EQ(other.write_pos(), 6);
    EXPECT_EQ(other.default_pin(), "1111");
    EXPECT_EQ(other.instruction_set(), 0);
    // other keeps its own instruction set 0 and the station id of a new image.
    EXPECT_EQ(other.default_station_id(), 0);
}

TEST(Eeprom_image, CompileStationStartsFromAnErasedImage) {
    Teeprom_configurer image;
    const Tbytes bytes = hex_bytes("01 02");
    image.set_page(5, bytes.data(), 2);
    myXMLdocument document;
    Txml_node* station = document.load_text(
        "<STATION><CONFIGURATION value='0'><GSM_STEP value='1'/></CONFIGURATION></STATION>");
    // Station id 1, a null PIN and set 0. Page 5 from before is erased by compiling, and the null
    // PIN leaves default_pin empty.
    EXPECT_EQ(image.compile_station(station, 1, nullptr, 0), 0);
    EXPECT_EQ(image.used_bytes(5), 0);
    EXPECT_EQ(image.used_bytes(0), 6);
    EXPECT_EQ(image.default_pin(), "");
}

TEST(Eeprom_image, PushAndWriteAtRespectTheCurrentPageCapacity) {
    // An empty CONFIGURATION for page 7 makes it the current page, whose capacity is 236 bytes.
    Tcompiled compiled = compile_settings("", 0, 7);
    Teeprom_configurer& image = compiled.image;
    EXPECT_EQ(image.page_capacity(), 236);
    EXPECT_EQ(image.room_left(), 235);
    // write_at accepts offsets up to 235 of the current page; 236 is at the capacity and is
    // refused with false.
    EXPECT_FALSE(image.write_at(236, 0x12));
    EXPECT_TRUE(image.write_at(235, 0x12));
    EXPECT_EQ(image.byte_at(7 * 256 + 235), 0x12);
    // 235 pushes use up room_left exactly without overflow. One more push sets the overflow flag,
    // and clear_image resets it.
    for (int i = 0; i < 235; ++i)
        image.push_byte(0x01);
    EXPECT_EQ(image.room_left(), 0);
    EXPECT_FALSE(image.overflow());
    image.push_byte(0x02);
    EXPECT_TRUE(image.overflow());
    image.clear_image();
    EXPECT_FALSE(image.overflow());
}

TEST(Eeprom_image, FindU32WalksTheRecordChainOfEveryPage) {
    const Tcompiled compiled = compile_station_xml(
        "<CONFIGURATION value='0'><SMS_NUMBER value='0123'/><ACQ_INTERVAL value='600'/>"
        "</CONFIGURATION>"
        "<CONFIGURATION value='2'><GSM_INTERVAL value='7'/><ACQ_INTERVAL value='9'/>"
        "</CONFIGURATION>");
    // ACQ_INTERVAL appears on pages 0 and 2. The page 0 value 600 is returned, not the 9 from page
    // 2.
    EXPECT_EQ(compiled.image.find_u32(0x85), 600U);
    // GSM_INTERVAL exists only on page 2, so the search has to go past page 0 to find it.
    EXPECT_EQ(compiled.image.find_u32(0x86), 7U);
    EXPECT_EQ(compiled.image.find_u32(0x87), std::nullopt);
    // A byte equal to the tag inside a text record is skipped with its record.
    const Tcompiled text = compile_settings("<SMS_NUMBER value='&#x85;'/>");
    // &#x85; puts the byte 0x85 inside an SMS_NUMBER text, but the walk steps over the whole text
    // record and does not see it.
    EXPECT_EQ(text.image.find_u32(0x85), std::nullopt);
}

TEST(Eeprom_image, FindU32StopsAtChainsThatWrapOrPassTheCapacity) {
    Teeprom_configurer image;
    // A text record whose length carries the next offset past 255.
    Tbytes page = hex_bytes("01 FE");
    page.resize(256, 0x00);
    page[252] = 0x85;
    image.set_page(1, page.data(), 256);
    // 0 + 2 + 0xFE = 256 passes the page, so the walk stops and the 85 at offset 252 is never
    // reached.
    EXPECT_EQ(image.find_u32(0x85), std::nullopt);
}

TEST(Eeprom_dump, PrintsEveryPageWithCountAndChecksum) {
    const Tcompiled compiled =
        compile_station_xml("<CONFIGURATION value='1'><STATION_ID value='65'/></CONFIGURATION>");
    const auto lines = dump_lines(compiled.image, false);
    std::vector<std::string> expected;
    for (int page = 0; page < 8; ++page) {
        // Each of the eight pages gets a header line, but only page 1, the only used page, gets
        // hex lines and a checksum.
        const int count = page == 1 ? 6 : 0;
        expected.push_back("EEPROM dump - Page " + std::to_string(page) + " : " +
                           std::to_string(count) + " bytes --------");
        if (page == 1) {
            // Six hex cells leave ten empty ones (30 spaces), then four spaces and the ASCII
            // column. There non-printable bytes show as dots and 0x41 as A, and the column is
            // padded to 16 characters.
            expected.push_back("82 00 00 00 41 FF " + std::string(30, ' ') + "    ....A." +
                               std::string(10, ' '));
            // 0x82 + 0x41 + 0xFF = 130 + 65 + 255 = 450, and 450 mod 256 = 194: the checksum sums
            // the used bytes modulo 256.
            expected.push_back("Checksum = 194");
        }
    }
    EXPECT_EQ(lines, expected);
}

TEST(Eeprom_dump, HexLinesMatchTheLogHexDump) {
    Tbytes bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + 20));
    Teeprom_configurer image;
    image.set_page(0, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> from_log;
    {
        Ttest_log_capture capture;
        log_hex_dump(bytes.data(), static_cast<int>(bytes.size()), 16);
        from_log = capture.lines();
    }
    auto lines = dump_lines(image, false);
    // Eight page headers, one checksum line and three hex lines for page 0.
    ASSERT_EQ(lines.size(), 8U + 1 + 3);
    // The three hex lines follow page 0's header and must match log_hex_dump at 16 bytes per line.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4), from_log);
}

TEST(Eeprom_dump, LogMasksSecretValuesButKeepsCountsAndChecksum) {
    const Tcompiled compiled = compile_settings(
        "<PIN_CODE value='9876'/><PASSWORD value='hunter'/><SMS_NUMBER value='555'/>"
        "<GPRS_APN_PASSWORD value='apnpw'/><SECURITY_KEY_0 value='305419896'/>"
        "<SECURITY_KEY_2 value='1'/><RADIO_CONFIG config='1' netID_hex='13' "
        "devAddr_hex='26011F2A' nwkSkey_hex='A1A2A3A4A5A6A7A8A9AAABACADAEAFB0' "
        "appSkey_hex='C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0'/>");
    ASSERT_EQ(compiled.result, 0);
    const auto clear = dump_lines(compiled.image, false);
    std::vector<std::string> logged;
    {
        Ttest_log_capture capture;
        compiled.image.dump();
        logged = capture.lines();
    }
    // Masking only replaces characters, so the line count stays the same.
    ASSERT_EQ(logged.size(), clear.size());
    EXPECT_EQ(logged.front(), clear.front());
    // Page 0 is the only used page, so its checksum line comes just before the headers of pages 1
    // to 7, and masking leaves it unchanged.
    EXPECT_EQ(logged[logged.size() - 8], clear[clear.size() - 8]); // "Checksum = ..."
    std::string all_logged;
    for (const auto& line : logged)
        all_logged += line + "\n";
    // 12 34 56 78 is 305419896 in hex, and 00 00 00 01 is SECURITY_KEY_2. The A1 A2 and C1 C2
    // prefixes and D0 come from the two radio session keys.
    for (const char* secret :
         {"9876", "hunter", "apnpw", "12 34 56 78", "A1 A2", "C1 C2", "D0", "00 00 00 01"}) {
        EXPECT_EQ(all_logged.find(secret), std::string::npos) << secret;
    }
    // What is not secret stays readable: the SMS number, the network id and device address.
    EXPECT_NE(all_logged.find("01 03 35"), std::string::npos);
    EXPECT_NE(all_logged.find("26 01 1F 2A"), std::string::npos);
    // The real bytes are there when asked for.
    std::string all_clear;
    for (const auto& line : clear)
        all_clear += line + "\n";
    EXPECT_NE(all_clear.find("hunter"), std::string::npos);
    // 39 38 37 36 are the ASCII codes of the PIN 9876.
    EXPECT_NE(all_clear.find("39 38 37 36"), std::string::npos);
    // Masked bytes show as stars in both columns: the first line starts with the PIN record.
    EXPECT_EQ(logged[1].substr(0, 15), "83 ** ** ** ** ");
    // Offset 52 is where the ASCII column starts, after 16 hex cells and four spaces. The 0x83 tag
    // shows as a dot and the four PIN bytes as stars.
    EXPECT_EQ(logged[1].substr(16 * 3 + 4, 5), ".****");
}

} // namespace
