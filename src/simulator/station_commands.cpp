/*
 * Answers the station's command frames with a status and optional data. GTP requests read and
 * write station variables, run controls, move EEPROM bytes and set outputs. REDP requests drive a
 * firmware update, PIPO messages check the PIN and answer a ping, and modem_reply feeds BASICIO
 * bytes to a line-based AT interpreter. Each handler changes the Tstation_state it is given in
 * place, so counters such as flash_clears, firmware_starts, refused_pins and modem_commands
 * accumulate across calls. Short, out-of-range or unknown requests get a fail reply with no data.
 * The REDP codes depend on order: an accepted initialise must come before clear, write or start,
 * and start clears it again.
 */
#include "simulator/station_commands.h"

#include "framework/number_helpers.h"
#include "link/ccp_codes.h"
#include "link/gtp_codes.h"
#include "link/message_catalogue.h"
#include "link/pipo_codes.h"
#include "link/redp_codes.h"
#include "link/station_guards.h"

#include <algorithm>
#include <cctype>

namespace sv = station_variables;

namespace {

// Handlers that only acknowledge a request call this with no data.
Tccp_reply ok(std::vector<std::uint8_t> data = {}) {
    return {ccp::STATUS_OK, std::move(data)};
}
Tccp_reply fail() {
    return {ccp::STATUS_FAIL, {}};
}

// Fills a four-byte buffer through put_be32; this is the layout of VARGET answers.
std::vector<std::uint8_t> be32_bytes(std::uint32_t v) {
    std::vector<std::uint8_t> out(4);
    put_be32(out.data(), v);
    return out;
}

// data[0] selects the action. For guarded actions, bytes 1 and 2 must hold the matching guard
// word, read through be16. Every accepted code is appended to controls_performed, including the
// codes that change nothing. A failed guard or an unknown code returns before that append, so the
// list holds only accepted controls.
Tccp_reply control(Tstation_state& state, const std::uint8_t* data, std::size_t n) {
    if (n < 1) return fail();
    const std::uint8_t code = data[0];
    // A guarded request shorter than three bytes fails instead of reading past the data.
    auto guard_ok = [&](std::uint16_t guard) { return n >= 3 && be16(data + 1) == guard; };
    Tccp_reply reply = ok();
    switch (code) {
    case gtp::CONTROL_SLOW_MODE:
        state.fast_mode = false;
        break;
    case gtp::CONTROL_FAST_MODE:
        state.fast_mode = true;
        break;
    case gtp::CONTROL_READ_MODE:
        // The answer is one byte: 1 in fast mode, 0 in slow mode.
        reply.data = {static_cast<std::uint8_t>(state.fast_mode ? 1 : 0)};
        break;
    case gtp::CONTROL_ACQUIRE_NOW:
    case gtp::CONTROL_HEALTH:
        state.make_acquisition();
        break;
    // Sets GSM_NEXT to now and GSM_NEXT_OFF to now plus GSM_DURATION. The false argument makes
    // both writes absolute rather than relative. If GSM_DURATION cannot be read, duration stays 0
    // and GSM_NEXT_OFF equals GSM_NEXT.
    case gtp::CONTROL_GSM_ON: { // modem on now for one session
        std::uint32_t duration = 0;
        state.get_variable(sv::GSM_DURATION, duration);
        state.set_variable(sv::GSM_NEXT, state.now(), false);
        state.set_variable(sv::GSM_NEXT_OFF, state.now() + duration, false);
        break;
    }
    case gtp::CONTROL_CLEAR_FLASH:
        // Clearing the flash also resets the next download address and the last acquisition block
        // to 0. Later reads therefore start at the beginning, not past the erased data.
        if (!guard_ok(station_guards::CONTROL_CLEAR_FLASH)) return fail();
        state.flash.clear();
        state.set_variable(sv::NEXT_DOWNLOAD_ADDRESS, 0, false);
        state.set_variable(sv::ACQ_LAST_BLOCK, 0, false);
        ++state.flash_clears;
        break;
    // Once its guard matches, this code is only recorded in controls_performed.
    case gtp::CONTROL_CODE_7:
        if (!guard_ok(station_guards::CONTROL_CODE_7)) return fail();
        break;
    case gtp::CONTROL_APPLY_CONFIG:
        ++state.eeprom_applied;
        break;
    // These codes are accepted and recorded but leave the rest of the state unchanged.
    case gtp::CONTROL_SMS_NOW:
    case gtp::CONTROL_BREAK_LOOP:
    case gtp::CONTROL_CLEAR_ALARMS:
    case gtp::CONTROL_GSM_CONFIG:
    case gtp::CONTROL_GSM_POWER_ON:
    case gtp::CONTROL_GSM_POWER_OFF:
        break;
    default:
        return fail();
    }
    state.controls_performed.push_back(code);
    return reply;
}

} // namespace

// The first switch level is the request type. The data layouts are: VARGET [index]; VARSET [index,
// mode, four value bytes]; EEPROM_WRITE [four address bytes, count, count data bytes]; EEPROM_READ
// [four address bytes, count].
Tccp_reply handle_gtp_request(Tstation_state& state, std::uint8_t type, const std::uint8_t* data,
                              std::size_t n) {
    switch (type) {
    case gtp::VARGET: {
        std::uint32_t value = 0;
        if (n < 1 || !state.get_variable(data[0], value)) return fail();
        return ok(be32_bytes(value));
    }
    case gtp::VARSET: {
        // Any mode byte above VARSET_RELATIVE is rejected. The mode then becomes set_variable's
        // relative flag, so the four value bytes are either assigned or applied relative to the
        // current value.
        if (n < 6 || data[1] > gtp::VARSET_RELATIVE) return fail();
        if (!state.set_variable(data[0], be32(data + 2), data[1] == gtp::VARSET_RELATIVE))
            return fail();
        return ok();
    }
    case gtp::CONTROL:
        return control(state, data, n);
    case gtp::EEPROM_WRITE: {
        if (n < 5) return fail();
        const std::uint32_t address = be32(data);
        const std::size_t count = data[4];
        // The range test subtracts rather than adding address and count, so it cannot wrap.
        // Example with a 1024-byte EEPROM: address 1020 with count 8 fails, because 8 > 1024 −
        // 1020 = 4. The request must also be exactly 5 + count bytes long, so trailing bytes make
        // it fail.
        if (count > gtp::EEPROM_CHUNK || n != 5 + count || address > state.eeprom.size() ||
            count > state.eeprom.size() - address)
            return fail();
        std::copy(data + 5, data + 5 + count, state.eeprom.begin() + address);
        return ok();
    }
    case gtp::EEPROM_READ: {
        if (n < 5) return fail();
        const std::uint32_t address = be32(data);
        const std::size_t count = data[4];
        // The same bounds apply as for a write, but extra bytes after the count are ignored here.
        if (count > gtp::EEPROM_CHUNK || address > state.eeprom.size() ||
            count > state.eeprom.size() - address)
            return fail();
        return ok(std::vector<std::uint8_t>(state.eeprom.begin() + address,
                                            state.eeprom.begin() + address + count));
    }
    case gtp::OUTPUT_SET:
        // Only the first three bytes are copied into outputs; anything after them is ignored.
        if (n < 3) return fail();
        std::copy(data, data + 3, state.outputs.begin());
        return ok();
    default:
        return fail();
    }
}

// REQUEST_90 carries a four-byte guard value followed by a code byte. Initialise, clear and start
// each require their own guard word. Clear and start also require an earlier accepted initialise.
Tccp_reply handle_redp_request(Tstation_state& state, std::uint8_t type, const std::uint8_t* data,
                               std::size_t n) {
    switch (type) {
    case redp::REQUEST_91:
        if (n < 1) return fail();
        // Only a non-empty request is required; the byte itself is not examined, and each accepted
        // request counts one reset.
        ++state.firmware_resets;
        return ok();
    case redp::REQUEST_90: {
        if (n < 5) return fail();
        const std::uint32_t value = be32(data);
        switch (data[4]) {
        case redp::CODE_INITIALISE:
            if (value != station_guards::G1) return fail();
            state.firmware_initialised = true;
            return ok();
        case redp::CODE_CLEAR:
            if (value != station_guards::G2 || !state.firmware_initialised) return fail();
            state.firmware.clear();
            return ok();
        // Each start ends the initialised state and toggles update_program_running. The version
        // rises only on the start that leaves the update program. So entering and then leaving,
        // two starts in all, raises firmware_version by one.
        case redp::CODE_START:
            if (value != station_guards::G3 || !state.firmware_initialised) return fail();
            ++state.firmware_starts;
            state.firmware_initialised = false;
            if (state.update_program_running) ++state.firmware_version;
            state.update_program_running = !state.update_program_running;
            return ok();
        default:
            return fail();
        }
    }
    case redp::WRITE:
        // The first four bytes are the address and the remaining n − 4 bytes are written, at most
        // DATA_MAX of them. A request of exactly four bytes writes nothing but still succeeds.
        if (n < 4 || n - 4 > redp::DATA_MAX || !state.firmware_initialised) return fail();
        state.firmware.write(be32(data), data + 4, n - 4);
        return ok();
    case redp::READ: {
        if (n < 5 || data[4] > redp::DATA_MAX) return fail();
        const std::uint32_t address = be32(data);
        // A count equal to CRC_READ_COUNT asks for a 16-bit CRC of the firmware from address, sent
        // high byte first, instead of bytes. Because the DATA_MAX test runs first, this path is
        // reachable only while CRC_READ_COUNT does not exceed DATA_MAX.
        if (data[4] == redp::CRC_READ_COUNT) {
            const std::uint16_t crc = state.firmware.crc_from(address);
            return ok({static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
        }
        // Any other count reads that many bytes one at a time through byte_at.
        std::vector<std::uint8_t> bytes(data[4]);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = state.firmware.byte_at(address + static_cast<std::uint32_t>(i));
        return ok(std::move(bytes));
    }
    default:
        return fail();
    }
}

// payload[0] is the message type; an empty payload, or any type not handled here, gets no answer.
std::vector<std::uint8_t> handle_pipo_message(Tstation_state& state, const std::uint8_t* payload,
                                              std::size_t n) {
    if (n < 1) return {};
    switch (payload[0]) {
    case pipo::AUTHENTICATE: {
        // Only the first four characters of the PIN and of the given text are compared. An empty
        // PIN never authenticates. Each failure adds to refused_pins, and the STATUS answer
        // reports that count capped at 255, after the authenticated flag.
        const std::string expected = state.pin.substr(0, 4);
        const std::string given(reinterpret_cast<const char*>(payload + 1),
                                std::min<std::size_t>(n - 1, 4));
        state.authenticated = !expected.empty() && given == expected;
        if (!state.authenticated) ++state.refused_pins;
        return {pipo::STATUS, static_cast<std::uint8_t>(state.authenticated ? 1 : 0),
                static_cast<std::uint8_t>(std::min<unsigned>(state.refused_pins, 255)), 0};
    }
    case pipo::TEXT: {
        // The text starts at payload[0], so the type byte is part of it. The whole payload, type
        // included, must equal PING for this to answer.
        const std::string text(reinterpret_cast<const char*>(payload), n);
        if (text == "PING") return {'P', 'O', 'N', 'G'};
        return {};
    }
    default:
        return {};
    }
}

namespace {

// Counts every line, including an empty one. Setting commands get a bare OK and change nothing.
// Known queries get a fixed text framed as CR LF, text, CR LF, a blank line, then OK. Everything
// else, including an empty line, gets ERROR.
std::string run_modem_command(Tstation_state& state, const std::string& command) {
    ++state.modem_commands;
    auto answer = [](std::string_view text) {
        return "\r\n" + std::string(text) + "\r\n\r\nOK\r\n";
    };
    // rfind(prefix, 0) == 0 is a prefix test, so AT+IPR=9600 and any other argument are accepted
    // alike.
    if (command == "AT" || command == "ATE0" || command == "ATE1" || command == "AT&W" ||
        command == "AT&K0" || command.rfind("AT+IFC=", 0) == 0 ||
        command.rfind("AT+ICF=", 0) == 0 || command.rfind("AT+IPR=", 0) == 0 ||
        command.rfind("AT+CPIN=", 0) == 0 || command == "AT+CPWROFF")
        return "\r\nOK\r\n";
    if (command == "AT+CSQ") return answer("+CSQ: 21,0");
    if (command == "AT+CREG?") return answer("+CREG: 0,1");
    if (command == "AT+CPIN?") return answer("+CPIN: READY");
    if (command == "AT+IFC?") return answer("+IFC: 0,0");
    if (command == "AT+ICF?") return answer("+ICF: 3");
    if (command == "AT+IPR?") return answer("+IPR: 115200");
    if (command == "AT&K?") return answer("&K0");
    if (command == "ATE?") return answer("E1");
    if (command == "ATI") return answer("LUMENO SIMULATED MODEM");
    if (command == "AT&V") return answer("ACTIVE PROFILE: E1 Q0 V1 &K0 +IFC: 0,0 +IPR: 115200");
    return "\r\nERROR\r\n";
}

} // namespace

// The line under construction lives in state.modem_line across calls. A command split over two
// BASICIO frames therefore runs when the second frame brings its CR. Characters are upper-cased,
// so "at+csq" answers like "AT+CSQ". Characters beyond MODEM_LINE_MAX are dropped, and the
// shortened line still runs at its CR. Several CRs in one call concatenate their replies.
std::string modem_reply(Tstation_state& state, std::string_view bytes) {
    std::string reply;
    for (char c : bytes) {
        if (c == '\r') {
            reply += run_modem_command(state, state.modem_line);
            state.modem_line.clear();
        } else if (c != '\n' && state.modem_line.size() < Tstation_state::MODEM_LINE_MAX) {
            state.modem_line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return reply;
}
