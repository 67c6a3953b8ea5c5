/*
 * Checks the text the message catalogue produces for frames. trace_text builds one trace line from
 * the addresses, payload size, protocol name, type name and second payload byte. message_type_name
 * looks the first payload byte up in a per-protocol table, and trace_message writes the trace line
 * to the log. Unknown protocols and types print as "-". Cases are built with make_message, so each
 * states its addresses, protocol and payload directly.
 */
#include "link/message_catalogue.h"

#include "link/link_test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// In these cases a frame for address 0 prints as "src -->> 0" and any other as "dst <<-- src". The
// bracketed number is the payload size, and the parenthesised one is the second payload byte, as
// 'I' gives 73 in the PING case.
TEST(MessageCatalogue, TraceLines) {
    struct Case {
        Tmlp_message message;
        const char* line;
    };
    // VARGET with size 3 and sequence 21, and the station's answer of size 7.
    const std::vector<Case> cases = {
        {make_message(1, 0, MLP_PROTOCOL_GTP, {0x54, 21, 7}), "1 <<-- 0  [3], GTP, VARGET (21)"},
        {make_message(0, 1, MLP_PROTOCOL_GTP, {240, 21, 0, 0, 0, 5, 0}),
         "1 -->> 0  [7], GTP, CCP_STATUS_OK (21)"},
        {make_message(1, 0, 0x99, {0x54, 4}), "1 <<-- 0  [2], -, - (4)"},
        {make_message(0, 1, MLP_PROTOCOL_PIPO, {0x41, 0, 3, 4}),
         "1 -->> 0  [4], PIPO, Status : Access:denied 3 4 (0)"},
        {make_message(0, 1, MLP_PROTOCOL_PIPO, {0x41, 1, 0, 9}),
         "1 -->> 0  [4], PIPO, Status : Access:granted 0 9 (1)"},
        {make_message(1, 0, MLP_PROTOCOL_PIPO, {'P', 'I', 'N', 'G'}),
         "1 <<-- 0  [4], PIPO, PING (73)"},
        {make_message(5, 5, MLP_PROTOCOL_BTP, {0x41, 2}), "5 <<-- 5  [2], BTP, BTP_START (2)"},
        {make_message(0, 1, MLP_PROTOCOL_PIPO, {0x48, 30, 0xDE, 0xAD, 0xBE, 0xEF}),
         "1 -->> 0  [6], PIPO, PIPO_CHALLENGE, challenge=xDEADBEEF, validity=30 (30)"},
        {make_message(0, 1, MLP_PROTOCOL_PIPO, {0x4B, 7, 0x3F, 0xC0, 0, 0}),
         "1 -->> 0  [6], PIPO, PIPO_VAR, VAR_NUM=7, value=1069547520, value=1.500000 (7)"},
        {make_message(0, 1, MLP_PROTOCOL_BASICIO, {0x40, 'h'}),
         "1 -->> 0  [2], BASICIO, BASICIO_STRINGOUT (104)"},
        {make_message(1, 0, MLP_PROTOCOL_REDP, {0x62, 3}), "1 <<-- 0  [2], REDP, EDP_IOW (3)"},
        // REDP frames are named with the EDP table only; GTP knows no part types.
        {make_message(0, 1, MLP_PROTOCOL_REDP, {240, 3}), "1 -->> 0  [2], REDP, - (3)"},
        {make_message(0, 1, MLP_PROTOCOL_GTP, {246, 3}), "1 -->> 0  [2], GTP, - (3)"},
        {make_message(0, 1, MLP_PROTOCOL_SAP, {246, 3}), "1 -->> 0  [2], SAP, CCP_PART_FIRST (3)"},
        {make_message(1, 0, MLP_PROTOCOL_GTP, {1, 0}), "1 <<-- 0  [2], GTP, CCP_SEQ_INIT (0)"},
        {make_message(1, 0, MLP_PROTOCOL_GTP, {0x5B, 8}), "1 <<-- 0  [2], GTP, CONTROL (8)"},
        {make_message(1, 0, MLP_PROTOCOL_GTP, {0x58, 8}), "1 <<-- 0  [2], GTP, - (8)"},
    };
    // PIPO frames are described from their payload. A status byte of 0 or 1 reads as denied or
    // granted, followed by the next two bytes; a first byte of 'P' reads as the PING text;
    // challenge and variable frames print their fields. REDP uses only the EDP names, and SAP
    // names part types that GTP leaves as "-".
    for (const auto& c : cases)
        EXPECT_EQ(trace_text(c.message), c.line);
}

// Each type is placed as the first payload byte, which is what message_type_name looks up. "-"
// marks a value the protocol's table leaves unnamed, such as 0x63 under EDP or 243 under GTP.
TEST(MessageCatalogue, EveryNamedType) {
    struct Case {
        std::uint8_t protocol;
        std::uint8_t type;
        const char* name;
    };
    const std::vector<Case> cases = {
        {MLP_PROTOCOL_BASICIO, 0x40, "BASICIO_STRINGOUT"},
        {MLP_PROTOCOL_BASICIO, 0x43, "-"},
        {MLP_PROTOCOL_PIPO, 0x40, "-"},
        {MLP_PROTOCOL_PIPO, 0x47, "-"},
        {MLP_PROTOCOL_PIPO, 0x49, "-"},
        {MLP_PROTOCOL_EDP, 0x40, "EDP_RESULT"},
        {MLP_PROTOCOL_EDP, 0x61, "EDP_IOR"},
        {MLP_PROTOCOL_EDP, 0x62, "EDP_IOW"},
        {MLP_PROTOCOL_EDP, 0x64, "EDP_SHIFT"},
        {MLP_PROTOCOL_EDP, 0x65, "EDP_LCD_WRITE"},
        {MLP_PROTOCOL_EDP, 0x80, "EDP_TEST0"},
        {MLP_PROTOCOL_EDP, 0x81, "EDP_TEST1"},
        {MLP_PROTOCOL_EDP, 0x82, "EDP_TEST2"},
        {MLP_PROTOCOL_EDP, 0x63, "-"},
        {MLP_PROTOCOL_REDP, 0x80, "EDP_TEST0"},
        {MLP_PROTOCOL_REDP, 0x6C, "-"},
        {MLP_PROTOCOL_REDP, 0x90, "-"},
        {MLP_PROTOCOL_BTP, 0x41, "BTP_START"},
        {MLP_PROTOCOL_BTP, 0x5A, "BTP_STOP"},
        {MLP_PROTOCOL_BTP, 0x42, "-"},
        {MLP_PROTOCOL_GTP, 1, "CCP_SEQ_INIT"},
        {MLP_PROTOCOL_GTP, 0x51, "MMSRANGE"},
        {MLP_PROTOCOL_GTP, 0x53, "VARSET"},
        {MLP_PROTOCOL_GTP, 0x54, "VARGET"},
        {MLP_PROTOCOL_GTP, 0x5A, "-"},
        {MLP_PROTOCOL_GTP, 0x5B, "CONTROL"},
        {MLP_PROTOCOL_GTP, 0x5C, "-"},
        {MLP_PROTOCOL_GTP, 240, "CCP_STATUS_OK"},
        {MLP_PROTOCOL_GTP, 241, "CCP_STATUS_FAIL"},
        {MLP_PROTOCOL_GTP, 242, "CCP_STATUS_PENDING"},
        {MLP_PROTOCOL_GTP, 243, "-"},
        {MLP_PROTOCOL_GTP, 244, "CCP_LATE_ACKNOWLEDGE"},
        {MLP_PROTOCOL_GTP, 245, "-"},
        {MLP_PROTOCOL_GTP, 247, "-"},
        {MLP_PROTOCOL_SAP, 1, "CCP_SEQ_INIT"},
        {MLP_PROTOCOL_SAP, 0x41, "ACQ"},
        {MLP_PROTOCOL_SAP, 0x42, "OUT_CONTROL"},
        {MLP_PROTOCOL_SAP, 240, "CCP_STATUS_OK"},
        {MLP_PROTOCOL_SAP, 241, "CCP_STATUS_FAIL"},
        {MLP_PROTOCOL_SAP, 242, "CCP_STATUS_PENDING"},
        {MLP_PROTOCOL_SAP, 244, "CCP_LATE_ACKNOWLEDGE"},
        {MLP_PROTOCOL_SAP, 245, "CCP_NEXT"},
        {MLP_PROTOCOL_SAP, 246, "CCP_PART_FIRST"},
        {MLP_PROTOCOL_SAP, 247, "CCP_PART"},
        {MLP_PROTOCOL_SAP, 0x54, "-"},
    };
    // Protocol and type are widened to int for the failure text, because uint8_t values would
    // stream as characters.
    for (const auto& c : cases)
        EXPECT_EQ(message_type_name(make_message(0, 1, c.protocol, {c.type, 0})), c.name)
            << int{c.protocol} << " " << int{c.type};
}

TEST(MessageCatalogue, TraceMessageWritesOneLine) {
    Ttest_log_capture log;
    // A null message writes nothing at all, not even an empty line.
    trace_message(nullptr);
    EXPECT_TRUE(log.lines().empty());
    const Tmlp_message m = make_message(1, 0, MLP_PROTOCOL_GTP, {0x53, 2});
    trace_message(&m);
    ASSERT_EQ(log.lines().size(), 1u);
    // The logged line is the same text trace_text returns for the message.
    EXPECT_EQ(log.lines()[0], "1 <<-- 0  [2], GTP, VARSET (2)");
}

TEST(MessageCatalogue, PipoTextStaysInsideTheRecord) {
    Tmlp_message m;
    m.frame.fill('x');
    // 'P' at offset 4, the first payload byte, makes the name come from the payload text, as in
    // the PING case.
    m.frame[MLP_PROTOCOL] = MLP_PROTOCOL_PIPO;
    m.frame[4] = 'P';
    m.frame[MLP_SIZE] = 250; // corrupt size: the text ends with the record
    m.len = MLP_FRAME_SIZE;
    const std::string name = message_type_name(m);
    // The size byte claims 250 payload bytes, yet the name stops at the end of the record:
    // MLP_FRAME_SIZE minus the four header bytes.
    EXPECT_EQ(name.size(), MLP_FRAME_SIZE - 4);
}

TEST(MessageCatalogue, ProtocolNames) {
    // Each protocol code maps to a fixed name; 0x21 has no entry and prints as "-".
    EXPECT_STREQ(protocol_name(0x20), "PIPO");
    EXPECT_STREQ(protocol_name(0x22), "BASICIO");
    EXPECT_STREQ(protocol_name(0x23), "EDP");
    EXPECT_STREQ(protocol_name(0x24), "BTP");
    EXPECT_STREQ(protocol_name(0x81), "GTP");
    EXPECT_STREQ(protocol_name(0x82), "SAP");
    EXPECT_STREQ(protocol_name(0xA3), "REDP");
    EXPECT_STREQ(protocol_name(0x21), "-");
}

} // namespace
