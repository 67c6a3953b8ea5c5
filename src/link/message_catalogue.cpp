/*
 * Turns a message record into readable trace text. The protocol byte selects a per-protocol name
 * table, and the first payload byte selects the type within it. GTP and SAP fall back to the
 * shared CCP answer names. PIPO types are formatted from their payload fields instead. trace_text
 * joins the addresses, size, protocol, type and second payload byte into one line, which
 * trace_message logs.
 */
#include "link/message_catalogue.h"

#include "framework/log.h"
#include "link/basicio_codes.h"
#include "link/btp_codes.h"
#include "link/ccp_codes.h"
#include "link/edp_codes.h"
#include "link/gtp_codes.h"
#include "link/pipo_codes.h"
#include "link/sap_codes.h"

#include <cstdio>
#include <cstring>

namespace {

// Big-endian read of four frame bytes: 12 34 56 78 at at gives 0x12345678.
std::uint32_t be32_at(const Tmlp_message& m, std::size_t at) {
    return (std::uint32_t{m.frame[at]} << 24) | (std::uint32_t{m.frame[at + 1]} << 16) |
           (std::uint32_t{m.frame[at + 2]} << 8) | std::uint32_t{m.frame[at + 3]};
}

// The four status answers are known to every caller. The NEXT and PART types are named only when
// with_parts is set, which sap_name sets and gtp_name does not.
const char* ccp_answer_name(std::uint8_t type, bool with_parts) {
    switch (type) {
    case ccp::STATUS_OK:
        return "CCP_STATUS_OK";
    case ccp::STATUS_FAIL:
        return "CCP_STATUS_FAIL";
    case ccp::STATUS_PENDING:
        return "CCP_STATUS_PENDING";
    case ccp::LATE_ACKNOWLEDGE:
        return "CCP_LATE_ACKNOWLEDGE";
    default:
        break;
    }
    // Without parts, any type that is not a status answer has no name, and the caller prints "-".
    if (!with_parts) return nullptr;
    switch (type) {
    case ccp::NEXT:
        return "CCP_NEXT";
    case ccp::PART_FIRST:
        return "CCP_PART_FIRST";
    case ccp::PART:
        return "CCP_PART";
    default:
        return nullptr;
    }
}

const char* edp_name(std::uint8_t type) {
    switch (type) {
    case edp::RESULT:
        return "EDP_RESULT";
    case edp::IOR:
        return "EDP_IOR";
    case edp::IOW:
        return "EDP_IOW";
    case edp::SHIFT:
        return "EDP_SHIFT";
    case edp::LCD_WRITE:
        return "EDP_LCD_WRITE";
    case edp::TEST0:
        return "EDP_TEST0";
    case edp::TEST1:
        return "EDP_TEST1";
    case edp::TEST2:
        return "EDP_TEST2";
    default:
        return nullptr;
    }
}

const char* gtp_name(std::uint8_t type) {
    switch (type) {
    // CCP_SEQ_INIT is tested before the GTP types, and anything unmatched is looked up among the
    // status answers only.
    case ccp::SEQ_INIT:
        return "CCP_SEQ_INIT";
    case gtp::MMSRANGE:
        return "MMSRANGE";
    case gtp::VARSET:
        return "VARSET";
    case gtp::VARGET:
        return "VARGET";
    case gtp::CONTROL:
        return "CONTROL";
    default:
        return ccp_answer_name(type, false);
    }
}

const char* sap_name(std::uint8_t type) {
    switch (type) {
    case ccp::SEQ_INIT:
        return "CCP_SEQ_INIT";
    case sap::ACQ:
        return "ACQ";
    case sap::OUT_CONTROL:
        return "OUT_CONTROL";
    default:
        // SAP falls back to the status answers and to the NEXT and PART types.
        return ccp_answer_name(type, true);
    }
}

std::string pipo_name(const Tmlp_message& m) {
    char text[160];
    // Payload byte 0 is the PIPO type, and bytes 5 onward hold its fields.
    switch (m.frame[4]) {
    case pipo::STATUS:
        std::snprintf(text, sizeof text, "Status : %s %d %d",
                      m.frame[5] != 0 ? "Access:granted" : "Access:denied", m.frame[6], m.frame[7]);
        return text;
    case pipo::CHALLENGE:
        // The challenge is the big-endian word at bytes 6 to 9, and its validity is byte 5.
        std::snprintf(text, sizeof text, "PIPO_CHALLENGE, challenge=x%08X, validity=%d",
                      static_cast<unsigned>(be32_at(m, 6)), m.frame[5]);
        return text;
    case pipo::VAR: {
        const std::uint32_t bits = be32_at(m, 6);
        float value = 0;
        // The same four bytes are printed as an unsigned value and reinterpreted as a float bit
        // pattern, without conversion.
        std::memcpy(&value, &bits, sizeof value);
        std::snprintf(text, sizeof text, "PIPO_VAR, VAR_NUM=%d, value=%u, value=%f", m.frame[5],
                      static_cast<unsigned>(bits), static_cast<double>(value));
        return text;
    }
    case pipo::TEXT: {
        // Frame bytes 4 .. the byte before the checksum, as text (bounded by the record).
        std::size_t end = MLP_PAYLOAD + m.frame[MLP_SIZE];
        // A size byte above 61 would run past the 65-byte record, so end is clamped. With size 10,
        // end is 14 and the string holds 10 bytes.
        if (end > MLP_FRAME_SIZE) end = MLP_FRAME_SIZE;
        std::string s(reinterpret_cast<const char*>(m.frame.data() + MLP_PAYLOAD),
                      end - MLP_PAYLOAD);
        // The text stops at its first NUL byte, if it has one.
        if (const auto zero = s.find('\0'); zero != std::string::npos) s.resize(zero);
        return s;
    }
    default:
        return "-";
    }
}

} // namespace

const char* protocol_name(std::uint8_t protocol) {
    switch (protocol) {
    case MLP_PROTOCOL_PIPO:
        return "PIPO";
    case MLP_PROTOCOL_BASICIO:
        return "BASICIO";
    case MLP_PROTOCOL_EDP:
        return "EDP";
    case MLP_PROTOCOL_BTP:
        return "BTP";
    case MLP_PROTOCOL_GTP:
        return "GTP";
    case MLP_PROTOCOL_SAP:
        return "SAP";
    case MLP_PROTOCOL_REDP:
        return "REDP";
    default:
        return "-";
    }
}

std::string message_type_name(const Tmlp_message& message) {
    const std::uint8_t type = message.frame[4];
    const char* name = nullptr;
    // The protocol byte picks the table. PIPO returns at once because its text is built rather
    // than looked up.
    switch (message.frame[MLP_PROTOCOL]) {
    case MLP_PROTOCOL_PIPO:
        return pipo_name(message);
    case MLP_PROTOCOL_BASICIO:
        if (type == basicio::STRINGOUT) name = "BASICIO_STRINGOUT";
        break;
    case MLP_PROTOCOL_EDP:
    // REDP shares the EDP type names.
    case MLP_PROTOCOL_REDP:
        name = edp_name(type);
        break;
    case MLP_PROTOCOL_BTP:
        if (type == btp::START) name = "BTP_START";
        if (type == btp::STOP) name = "BTP_STOP";
        break;
    case MLP_PROTOCOL_GTP:
        name = gtp_name(type);
        break;
    case MLP_PROTOCOL_SAP:
        name = sap_name(type);
        break;
    default:
        break;
    }
    return name != nullptr ? name : "-";
}

std::string trace_text(const Tmlp_message& message) {
    const unsigned dst = message.frame[MLP_DST];
    const unsigned src = message.frame[MLP_SRC];
    const std::string type = message_type_name(message);
    // Room for the longest type name: the PIPO text of up to 60 bytes.
    char line[256];
    // The larger address is printed first, and the arrow shows the direction. Source 1 and
    // destination 0 give "1 -->> 0", while source 0 and destination 1 give "1 <<-- 0".
    if (src > dst)
        std::snprintf(line, sizeof line, "%u -->> %u  [%d], %s, %s (%d)", src, dst,
                      message.frame[MLP_SIZE], protocol_name(message.frame[MLP_PROTOCOL]),
                      type.c_str(), message.frame[5]);
    else
        std::snprintf(line, sizeof line, "%u <<-- %u  [%d], %s, %s (%d)", dst, src,
                      message.frame[MLP_SIZE], protocol_name(message.frame[MLP_PROTOCOL]),
                      type.c_str(), message.frame[5]);
    return line;
}

void trace_message(const Tmlp_message* message) {
    if (message == nullptr) return;
    // The text is passed as an argument to "%s", so any '%' in PIPO text is printed literally.
    log_printf("%s", trace_text(*message).c_str());
}
