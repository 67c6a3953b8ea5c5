// Page builders, and the readers on images laid out as a download leaves them.
#include "compile_fixture.h"

#include "configuration/eeprom_generator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies only the length() built bytes and leaves out the 0xFF fill after them.
Tbytes built(const Eeprom_generator& g) {
    return Tbytes(g.buffer(), g.buffer() + g.length());
}

TEST(Eeprom_generator, RecordsOfEachAdder) {
    Eeprom_generator g;
    g.add_sysctrl(1, 1, 0, 1, 0, 1, 1, 0xFE, "FAST");
    g.add_system_config(1, 2, 3, 4);
    g.add_gsm_config("CHAP", 1, 2, 3, 4, 1, 2);
    g.add_pin(0x83, "12");
    g.add_text(0x76, "abc");
    g.add_host(0x7C, 80, "h");
    g.add_u32(0x86, 3600);
    // Worked records: 76 03 61 62 63 is the tag, length 3 and "abc". 7C 02 50 68 is the tag, a
    // length covering the port and text, port 80 (0x50) and "h". 86 00 00 0E 10 is 3600 in four
    // big-endian bytes. The PIN record 83 31 32 00 00 has no length byte and pads "12" to four
    // bytes with zeros.
    EXPECT_EQ(hex_text(built(g)), "84 0B 15 00 FE 07 05 01 02 03 00 04 0F 06 02 01 02 03 04 05 "
                                  "83 31 32 00 00 76 03 61 62 63 7C 02 50 68 86 00 00 0E 10");
    // Adding a tag clears its pending flag, while 0x85, which was never added, stays pending.
    // reset makes 0x84 pending again.
    EXPECT_FALSE(g.is_pending(0x84));
    EXPECT_TRUE(g.is_pending(0x85));
    // No end marker: the buffer keeps 0xFF after the length.
    EXPECT_EQ(g.buffer()[g.length()], 0xFF);
    g.reset();
    EXPECT_EQ(g.length(), 0);
    EXPECT_TRUE(g.is_pending(0x84));
}

TEST(Eeprom_generator, SysctrlFlashStoreNone) {
    Eeprom_generator g;
    g.add_sysctrl(0, 0, 1, 0, 1, 0, 2, 1, "none");
    EXPECT_EQ(hex_text(built(g)), "84 44 02 00 01");
}

TEST(Eeprom_generator, OverLongTextsShrink) {
    Eeprom_generator g;
    g.add_text(0x01, std::string(300, 'x'));
    g.add_host(0x7C, 80, std::string(255, 'h'));
    // The 300-character text leaves an empty record (length 00). The 255-character host keeps only
    // its port byte (length 01, 0x50).
    EXPECT_EQ(hex_text(built(g)), "01 00 7C 01 50");
    g.reset();
    g.add_text(0x01, std::string(255, 'x')); // 255 characters do not fit under 250 either
    EXPECT_EQ(g.length(), 0);
    // A null payload of length zero writes nothing, not even a tag and length.
    g.add_bytes(0x02, nullptr, 0);
    EXPECT_EQ(g.length(), 0);
}

TEST(Eeprom_generator, LengthLimits) {
    Eeprom_generator g;
    g.add_text(0x71, std::string(247, 'a')); // 249 bytes
    ASSERT_EQ(g.length(), 249);
    // A record is written when the length before it is below 250. At 249 the five-byte u32 still
    // goes in and makes 254, but at 250 it is refused.
    g.add_u32(0x85, 1);
    EXPECT_EQ(g.length(), 254);
    g.reset();
    g.add_text(0x71, std::string(248, 'a')); // 250 bytes
    g.add_u32(0x85, 1);
    EXPECT_EQ(g.length(), 250);
    g.reset();
    g.add_text(0x71, std::string(200, 'a'));
    const Tbytes some(47, 0x11);
    g.add_bytes(0x72, some.data(), 47); // 47 + 202 = 249 < 250: written
    EXPECT_EQ(g.length(), 251);
    g.reset();
    g.add_text(0x71, std::string(200, 'a'));
    g.add_bytes(0x72, some.data(), 48); // 48 + 202 = 250: refused
    EXPECT_EQ(g.length(), 202);
}

TEST(Eeprom_generator, MergeKeepsOnlyRecordsOfPendingTags) {
    Eeprom_generator g;
    g.add_sysctrl(1, 0, 0, 0, 0, 0, 0, 0, "");
    g.add_text(0x76, "new");
    const Tbytes page = hex_bytes("82 00 00 04 D2 84 AA BB CC DD 76 03 6F 6C 64 01 02 35 35 "
                                  "C5 0F 03 01 02 03 FF 86 00 00 00 01");
    g.merge_from(page.data(), static_cast<int>(page.size()));
    // The merge walks the source records. 82 is pending and is kept. 84 and 76 were already added,
    // so their records are skipped. Text record 01 is kept. The 0xFF byte ends the walk, so the 86
    // record after it is never copied. Kept records follow the generator's own records in source
    // order.
    EXPECT_EQ(hex_text(built(g)), "84 01 00 00 00 76 03 6E 65 77 82 00 00 04 D2 01 02 35 35 "
                                  "0F 03 01 02 03");
    // Appended records leave the pending flags alone.
    EXPECT_TRUE(g.is_pending(0x82));
}

TEST(Eeprom_generator, MergeSkipsRecordsThatWouldPassThePageAndGoesOn) {
    Eeprom_generator g;
    g.add_text(0x71, std::string(198, 'a')); // 200 bytes
    // The 62-byte text record (01, length 60) would take the buffer from 200 to 262, past the
    // page, so it is skipped. The 12-byte 02 record then lands at 200 and the u32 at 212, for 217
    // bytes in all.
    Tbytes page{0x01, 60};
    page.resize(62, 'b');
    for (const std::uint8_t b : hex_bytes("02 0A 30 31 32 33 34 35 36 37 38 39 85 00 00 00 05"))
        page.push_back(b);
    g.merge_from(page.data(), static_cast<int>(page.size()));
    EXPECT_EQ(g.length(), 200 + 12 + 5);
    EXPECT_EQ(g.buffer()[200], 0x02);
    EXPECT_EQ(g.buffer()[212], 0x85);
}

TEST(Eeprom_generator, MergeStaysInsideTheSource) {
    Eeprom_generator g;
    // A text record that claims more bytes than the source holds is not copied.
    const Tbytes page = hex_bytes("01 20 41 42");
    g.merge_from(page.data(), static_cast<int>(page.size()));
    EXPECT_EQ(g.length(), 0);
    // A null source is ignored whatever length is given.
    g.merge_from(nullptr, 10);
    EXPECT_EQ(g.length(), 0);
}

TEST(Eeprom_generator, DumpMasksSecretRecords) {
    Eeprom_generator g;
    g.add_pin(0x83, "2468");
    g.add_text(0x78, "secret");
    Ttest_log_capture capture;
    g.dump();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    // The 39 characters are 13 three-column hex cells. The PIN's four bytes and the text's six
    // bytes are starred, but both tags and the text length 06 stay visible.
    EXPECT_EQ(lines[0].substr(0, 39), "83 ** ** ** ** 78 06 ** ** ** ** ** ** ");
    EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

TEST(Eeprom_sequence_generator, InstructionsAndLimits) {
    Eeprom_sequence_generator s;
    s.add_timeout(17);
    s.add_acq32(36, 33, 5);
    // add_timeout writes one byte here and add_acq32 writes three.
    EXPECT_EQ(hex_text(Tbytes(s.buffer(), s.buffer() + s.length())), "11 41 A4 85");
    s.reset();
    // 249 one-byte timeouts leave the length at 249, just under the limit of 250.
    for (int i = 0; i < 249; ++i)
        s.add_timeout(1);
    s.add_acq32(1, 1, 1); // length 249: still written
    EXPECT_EQ(s.length(), 252);
    // At 252 the length is past the limit, so this timeout is dropped.
    s.add_timeout(1);
    EXPECT_EQ(s.length(), 252);
    s.reset();
    // With the length at exactly 250, every further instruction is refused, whatever its size.
    for (int i = 0; i < 250; ++i)
        s.add_timeout(1);
    s.add_acq32(1, 1, 1);
    s.add_timeout(1);
    EXPECT_EQ(s.length(), 250);
}

TEST(Eeprom_snr_list_generator, PackedBcdMostSignificantFirst) {
    Eeprom_snr_list_generator l;
    // Each serial takes four bytes of packed BCD, eight digits, most significant first. 7 pads to
    // 00 00 00 07, and the nine-digit 987654321 keeps its low eight digits as 87 65 43 21.
    l.add_serial(7);
    l.add_serial(987654321);
    l.add_serial(24681357);
    EXPECT_EQ(hex_text(Tbytes(l.buffer(), l.buffer() + l.length())),
              "00 00 00 07 87 65 43 21 24 68 13 57");
    l.reset();
    // Serials are added while the length is below 250: 62 serials make 248, the 63rd brings it to
    // 252, and the rest are dropped.
    for (int i = 0; i < 70; ++i)
        l.add_serial(1);
    EXPECT_EQ(l.length(), 252);
}

// A page as the module resource's download leaves it: chunks copied in, no compiler state.
Teeprom_configurer downloaded(int page, const Tbytes& bytes) {
    Teeprom_configurer image;
    // Copies 50-byte chunks to page * 256 + offset, and each chunk marks only its own bytes as
    // used.
    for (std::size_t at = 0; at < bytes.size(); at += 50) {
        const int n = static_cast<int>(std::min<std::size_t>(50, bytes.size() - at));
        image.copy_bytes_in(page * 256 + static_cast<int>(at), bytes.data() + at, n);
    }
    return image;
}

TEST(Eeprom_readers, ReadValuesFromADownloadedPage) {
    const Tbytes page = hex_bytes("82 00 00 04 D2 83 31 32 00 00 7C 05 50 68 6F 73 74 "
                                  "76 03 61 62 63 7D 08 24 68 13 57 00 00 00 01 "
                                  "09 0F 01 FF FF 63 01 02 41 A4 05 00 00 00 00 13 00 "
                                  "08 03 84 00 12 FF");
    const Teeprom_configurer image = downloaded(2, page);
    // Pages outside 0 to 7 read as erased 0xFF rather than failing.
    EXPECT_EQ(image_byte(image, 2, 0), 0x82);
    EXPECT_EQ(image_byte(image, 8, 0), 0xFF);
    EXPECT_EQ(image_byte(image, -1, 0), 0xFF);
    // The walk steps over 82 (five bytes, offsets 0 to 4) and the fixed four-byte PIN record 83
    // (offsets 5 to 9), so 7C starts at offset 10.
    EXPECT_EQ(find_record(image, 2, 0x7C), 10);
    // 00 00 04 D2 read big-endian is 1234.
    EXPECT_EQ(read_u32(image, 2, 0x82), 1234U);
    // The PIN bytes 31 32 00 00 read back as "12", because the zero padding is not part of the
    // text.
    EXPECT_EQ(read_text4(image, 2, 0x83), "12");
    EXPECT_EQ(read_text(image, 2, 0x76), "abc");
    const auto host = read_port_text(image, 2, 0x7C);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->port, 80);
    EXPECT_EQ(host->text, "host");
    // The first serial of the 7D list is returned, and the 00 00 00 01 after it is ignored.
    EXPECT_EQ(read_snr_filter(image, 2), 24681357U);
    // TIMEOUT after a 3-byte 0x01, an ACTION32 and an ACQ32 with threshold.
    EXPECT_EQ(read_sequence_timeout(image, 2, 1), 3);
    // Sequence 0 ends (0x00) before its TIMEOUT byte; sequence 2 is not there.
    EXPECT_EQ(read_sequence_timeout(image, 2, 0), std::nullopt);
    EXPECT_EQ(read_sequence_timeout(image, 2, 2), std::nullopt);
    // Only sequences 0 to 2 exist, so index 3 yields no value.
    EXPECT_EQ(read_sequence_timeout(image, 2, 3), std::nullopt);
    EXPECT_EQ(read_u32(image, 2, 0x85), std::nullopt);
    // Page 3 was never written, so nothing is found there.
    EXPECT_EQ(read_text(image, 3, 0x76), std::nullopt);
}

TEST(Eeprom_readers, EdgeLayouts) {
    const Teeprom_configurer erased;
    EXPECT_EQ(find_record(erased, 0, 0x82), std::nullopt);
    EXPECT_EQ(find_record(erased, 0, 0xFF), 0); // the end byte itself, when asked for
    // A length that carries the next offset to 250 ends the search, even with the tag beyond.
    Tbytes page{0x01, 0xF8};
    page.resize(250, 0x00);
    for (const std::uint8_t b : hex_bytes("85 00 00 00 01"))
        page.push_back(b);
    // From offset 0 the next record would start at 2 + 0xF8 = 250, which ends the walk before the
    // 85 record placed there.
    EXPECT_EQ(read_u32(downloaded(0, page), 0, 0x85), std::nullopt);
    page[1] = 0xF7; // next offset 249: the walk goes on there
    page[249] = 0x85;
    EXPECT_EQ(find_record(downloaded(0, page), 0, 0x85), 249);
    // Short SNR lists and non-decimal nibbles.
    EXPECT_EQ(read_snr_filter(downloaded(1, hex_bytes("7D 03 01 02 03")), 1), 0U);
    // Nibbles A and B each come back as 9, so AB 00 00 01 reads as 99000001.
    EXPECT_EQ(read_snr_filter(downloaded(1, hex_bytes("7D 04 AB 00 00 01")), 1), 99000001U);
    // A host record of length 1 holds only the port, so its text is empty.
    const auto port_only = read_port_text(downloaded(1, hex_bytes("7C 01 50")), 1, 0x7C);
    ASSERT_TRUE(port_only);
    EXPECT_EQ(port_only->port, 80);
    EXPECT_EQ(port_only->text, "");
    // A record near the end of page 7 reads into 0xFF past the image, never beyond it.
    Teeprom_configurer last;
    Tbytes page7(250, 0x00);
    page7[0] = 0x05;
    page7[1] = 0xF6; // next offset 248
    page7[248] = 0x76;
    page7[249] = 0x20;
    last.set_page(7, page7.data(), 250);
    // The text would start at offset 250, past the 250 written bytes. Both the erased rest of the
    // page and the addresses past the image read as 0xFF, so the last of the 32 characters is
    // 0xFF.
    const auto text = read_text(last, 7, 0x76);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 32U);
    EXPECT_EQ(static_cast<std::uint8_t>(text->back()), 0xFF);
}

TEST(Eeprom_readers, GeneratorPageReadsBack) {
    Eeprom_generator g;
    g.add_pin(0x83, "0000");
    g.add_host(0x7C, 81, "server.example");
    Eeprom_sequence_generator s;
    s.add_timeout(9);
    s.add_acq32(36, 1, 2);
    // The sequence buffer becomes the payload of record 0x08, which read_sequence_timeout reads as
    // sequence 0.
    g.add_bytes(0x08, s.buffer(), s.length());
    Eeprom_snr_list_generator l;
    l.add_serial(13572468);
    // The SNR list goes under tag 0x7D, the record read_snr_filter looks for.
    g.add_bytes(0x7D, l.buffer(), l.length());
    Teeprom_configurer image;
    // set_page takes the generator's length, so the readers see exactly the built record chain.
    image.set_page(6, g.buffer(), g.length());
    EXPECT_EQ(read_text4(image, 6, 0x83), "0000");
    EXPECT_EQ(read_port_text(image, 6, 0x7C)->text, "server.example");
    EXPECT_EQ(read_sequence_timeout(image, 6, 0), 9);
    EXPECT_EQ(read_snr_filter(image, 6), 13572468U);
}

} // namespace
