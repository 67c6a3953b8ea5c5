// The station's command handlers on a state with a controlled clock.
#include "link/ccp_codes.h"
#include "link/gtp_codes.h"
#include "simulator/station_commands.h"
#include "simulator/station_state.h"

#include "framework/number_helpers.h"
#include "link/message_catalogue.h"
#include "link/station_guards.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace sv = station_variables;

// Fixture whose station clock is the `wall` member: tests move time by assigning to it. The
// helpers hand a brace list to the GTP or REDP handler as a pointer and a length.
class StationCommands : public ::testing::Test {
protected:
    // The vector is taken by value, so a temporary brace list stays alive for the whole call.
    Tccp_reply gtp(std::uint8_t type, std::vector<std::uint8_t> data) {
        return handle_gtp_request(state, type, data.data(), data.size());
    }
    Tccp_reply redp(std::uint8_t type, std::vector<std::uint8_t> data) {
        return handle_redp_request(state, type, data.data(), data.size());
    }
    // Writes the 32-bit value most significant byte first, the order the requests carry.
    static std::vector<std::uint8_t> be(std::uint32_t v) {
        std::vector<std::uint8_t> b(4);
        put_be32(b.data(), v);
        return b;
    }
    // Sends VARGET with the variable number as the only payload byte. A non-OK status is recorded
    // with the number in the message. If the reply is not exactly four bytes it returns 0, so the
    // calling test keeps going.
    std::uint32_t varget(std::uint8_t number) {
        const Tccp_reply r = gtp(gtp::VARGET, {number});
        EXPECT_EQ(r.status, ccp::STATUS_OK) << int(number);
        return r.data.size() == 4 ? be32(r.data.data()) : 0;
    }

    std::uint32_t wall = 1700000000;
    // The lambda captures this and reads `wall` on each call, so any later change to `wall` is
    // what the station sees as the current time.
    Tstation_state state{[this] { return wall; }};
};

// Every listed number must answer OK, which varget checks. Number 5 is refused, and so is a VARGET
// with no number at all.
TEST_F(StationCommands, EveryVariableReadsAndTheClockRuns) {
    for (int number : {0, 1, 2, 3, 4, 7, 10, 16, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42})
        varget(static_cast<std::uint8_t>(number));
    EXPECT_EQ(gtp(gtp::VARGET, {5}).status, ccp::STATUS_FAIL);
    EXPECT_EQ(gtp(gtp::VARGET, {}).status, ccp::STATUS_FAIL);

    // With nothing set, TIME reads the wall clock directly and follows it after 5 seconds pass.
    EXPECT_EQ(varget(sv::TIME), wall);
    wall += 5;
    EXPECT_EQ(varget(sv::TIME), wall);
    // Setting the clock keeps it running from the new value.
    std::vector<std::uint8_t> set{sv::TIME, 0};
    // VARSET payload: number, relative flag (0 = absolute), then the big-endian value. Setting
    // 1000 and then moving the wall by 7 reads 1007: the offset from the wall is kept, not a
    // frozen value.
    const auto t = be(1000);
    set.insert(set.end(), t.begin(), t.end());
    EXPECT_EQ(gtp(gtp::VARSET, set).status, ccp::STATUS_OK);
    wall += 7;
    EXPECT_EQ(varget(sv::TIME), 1007u);
}

TEST_F(StationCommands, VarsetAbsoluteRelativeAndRefused) {
    // Builds a VARSET with the number, the relative flag and a four-byte value, and returns only
    // the status.
    auto varset = [&](std::uint8_t number, std::uint8_t relative, std::uint32_t value) {
        std::vector<std::uint8_t> d{number, relative};
        const auto v = be(value);
        d.insert(d.end(), v.begin(), v.end());
        return gtp(gtp::VARSET, d).status;
    };
    EXPECT_EQ(varset(sv::GSM_NEXT_OFF, 0, 5000), ccp::STATUS_OK);
    // Relative 1 adds to the current value: 5000 + 900 = 5900.
    EXPECT_EQ(varset(sv::GSM_NEXT_OFF, 1, 900), ccp::STATUS_OK);
    EXPECT_EQ(varget(sv::GSM_NEXT_OFF), 5900u);
    // MMS_PT can be read but not set, an unknown number (99) is refused, and a relative flag other
    // than 0 or 1 is refused.
    EXPECT_EQ(varset(sv::MMS_PT, 0, 1), ccp::STATUS_FAIL);
    EXPECT_EQ(varset(99, 0, 1), ccp::STATUS_FAIL);
    EXPECT_EQ(varset(sv::ACQ_ENABLE, 2, 1), ccp::STATUS_FAIL);

    // The two numbers and fast mode are written straight into the state. The two counters and the
    // enable flag go through VARSET, and only then is SYSTEM_INFO compared with its expected word.
    state.acq_number = 2;
    state.gsm_number = 4;
    state.fast_mode = true;
    EXPECT_EQ(varset(sv::ACQ_COUNTER, 0, 1), ccp::STATUS_OK);
    EXPECT_EQ(varset(sv::GSM_COUNTER, 0, 3), ccp::STATUS_OK);
    EXPECT_EQ(varset(sv::ACQ_ENABLE, 0, 1), ccp::STATUS_OK);
    EXPECT_EQ(varget(sv::SYSTEM_INFO), 0x21430005u);
}

TEST_F(StationCommands, ControlsModeAcquisitionAndGuards) {
    // Code 2 answers one byte: the flag last set by code 1 or code 0.
    EXPECT_EQ(gtp(gtp::CONTROL, {1}).status, ccp::STATUS_OK);
    EXPECT_EQ(gtp(gtp::CONTROL, {2}).data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(gtp(gtp::CONTROL, {0}).status, ccp::STATUS_OK);
    EXPECT_EQ(gtp(gtp::CONTROL, {2}).data, std::vector<std::uint8_t>{0});

    // Code 3 must raise MMS_PT above its earlier reading.
    const std::uint32_t before = varget(sv::MMS_PT);
    EXPECT_EQ(gtp(gtp::CONTROL, {3}).status, ccp::STATUS_OK);
    EXPECT_GT(varget(sv::MMS_PT), before);

    // Code 6 needs the 16-bit guard after it, high byte first. A wrong guard or a missing guard
    // fails and leaves MMS_PT nonzero. The right guard zeroes MMS_PT and counts one flash clear.
    const std::uint16_t clear = station_guards::CONTROL_CLEAR_FLASH;
    EXPECT_EQ(gtp(gtp::CONTROL, {6, 0, 0}).status, ccp::STATUS_FAIL);
    EXPECT_EQ(gtp(gtp::CONTROL, {6}).status, ccp::STATUS_FAIL);
    EXPECT_GT(varget(sv::MMS_PT), 0u);
    EXPECT_EQ(gtp(gtp::CONTROL, {6, std::uint8_t(clear >> 8), std::uint8_t(clear)}).status,
              ccp::STATUS_OK);
    EXPECT_EQ(varget(sv::MMS_PT), 0u);
    EXPECT_EQ(state.flash_clears, 1u);

    // The right high byte with the complemented low byte fails, so both guard bytes are compared.
    const std::uint16_t seven = station_guards::CONTROL_CODE_7;
    EXPECT_EQ(gtp(gtp::CONTROL, {7, std::uint8_t(seven >> 8), std::uint8_t(~seven)}).status,
              ccp::STATUS_FAIL);
    EXPECT_EQ(gtp(gtp::CONTROL, {7, std::uint8_t(seven >> 8), std::uint8_t(seven)}).status,
              ccp::STATUS_OK);
    // An unknown code and an empty payload are both refused.
    EXPECT_EQ(gtp(gtp::CONTROL, {99}).status, ccp::STATUS_FAIL);
    EXPECT_EQ(gtp(gtp::CONTROL, {}).status, ccp::STATUS_FAIL);
}

TEST_F(StationCommands, EepromReadsAndWritesWithinTheEightPages) {
    // EEPROM request: four-byte address, count byte, and for a write the data. 7 * 256 + 208 =
    // 2000, and 2000 + 48 = 2048, so the last byte lands at 2047, the final byte of eight 256-byte
    // pages.
    std::vector<std::uint8_t> write = be(7 * 256 + 208);
    write.push_back(48);
    for (int i = 0; i < 48; ++i)
        write.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(gtp(gtp::EEPROM_WRITE, write).status, ccp::STATUS_OK);
    std::vector<std::uint8_t> read = be(7 * 256 + 208);
    read.push_back(48);
    const Tccp_reply r = gtp(gtp::EEPROM_READ, read);
    ASSERT_EQ(r.status, ccp::STATUS_OK);
    ASSERT_EQ(r.data.size(), 48u);
    EXPECT_EQ(r.data[47], 47);
    EXPECT_EQ(state.eeprom[2047], 47);

    struct Case {
        std::uint32_t address;
        std::uint8_t count;
    };
    // 2001 + 48 ends one byte past the pages. A count of 49 is refused even at address 0. Address
    // 4096 lies outside the pages. Each case is refused both as a read and as a write with count
    // zero bytes appended.
    for (const Case c : {Case{7 * 256 + 209, 48}, Case{0, 49}, Case{4096, 1}}) {
        std::vector<std::uint8_t> d = be(c.address);
        d.push_back(c.count);
        EXPECT_EQ(gtp(gtp::EEPROM_READ, d).status, ccp::STATUS_FAIL) << c.address;
        d.insert(d.end(), c.count, 0);
        EXPECT_EQ(gtp(gtp::EEPROM_WRITE, d).status, ccp::STATUS_FAIL) << c.address;
    }
    // A write whose count does not match its data is refused.
    std::vector<std::uint8_t> lying = be(0);
    // The count says 4, but only one data byte follows.
    lying.push_back(4);
    lying.push_back(1);
    EXPECT_EQ(gtp(gtp::EEPROM_WRITE, lying).status, ccp::STATUS_FAIL);

    // OUTPUT_SET stores its three bytes in order. MMSRANGE with no payload fails.
    EXPECT_EQ(gtp(gtp::OUTPUT_SET, {5, 6, 7}).status, ccp::STATUS_OK);
    EXPECT_EQ(state.outputs, (std::array<std::uint8_t, 3>{5, 6, 7}));
    EXPECT_EQ(gtp(gtp::MMSRANGE, {}).status, ccp::STATUS_FAIL);
}

TEST_F(StationCommands, FirmwareUpdateKeepsTheImageAndAnswersCrcReads) {
    // The payload is the four-byte guard followed by the code byte. Each code accepts only its own
    // guard: 240 refuses G2 and takes G1, 241 takes G2, and 242 refuses G1 and takes G3.
    auto request_90 = [&](std::uint8_t code, std::uint32_t guard) {
        std::vector<std::uint8_t> d = be(guard);
        d.push_back(code);
        return redp(0x90, d).status;
    };
    std::vector<std::uint8_t> write = be(0x1000);
    // Writes fail until the 0x91 request and the guarded 240 and 241 steps have run.
    EXPECT_EQ(redp(0x6C, write).status, ccp::STATUS_FAIL); // not initialised
    EXPECT_EQ(redp(0x91, {10}).status, ccp::STATUS_OK);
    EXPECT_EQ(request_90(240, station_guards::G2), ccp::STATUS_FAIL);
    EXPECT_EQ(request_90(240, station_guards::G1), ccp::STATUS_OK);
    EXPECT_EQ(request_90(241, station_guards::G2), ccp::STATUS_OK);

    std::vector<std::uint8_t> image;
    for (int i = 0; i < 64; ++i)
        image.push_back(static_cast<std::uint8_t>(i * 3));
    // 64 bytes are sent in pieces of at most 48: 48 at 0x1000, then 16 at 0x1030, where the end is
    // capped by min(96, 64).
    for (std::size_t at = 0; at < image.size(); at += 48) {
        std::vector<std::uint8_t> d = be(0x1000 + static_cast<std::uint32_t>(at));
        d.insert(d.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                 image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 48, 64)));
        EXPECT_EQ(redp(0x6C, d).status, ccp::STATUS_OK);
    }
    // With this count byte the reply is two bytes, high byte first, equal to firmware_crc16 over
    // all 64 written bytes.
    std::vector<std::uint8_t> crc_read = be(0x1000);
    crc_read.push_back(4);
    const Tccp_reply crc = redp(0x6E, crc_read);
    ASSERT_EQ(crc.data.size(), 2u);
    const std::uint16_t expected = firmware_crc16(image.data(), image.size());
    EXPECT_EQ(crc.data[0] * 256 + crc.data[1], expected);
    // Pins firmware_crc16 to a fixed check value for the nine ASCII digits.
    EXPECT_EQ(firmware_crc16(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0x29B1);

    // Count 3 at 0x1002 returns the raw bytes image[2..4], which are 2 * 3, 3 * 3 and 4 * 3.
    std::vector<std::uint8_t> plain_read = be(0x1002);
    plain_read.push_back(3);
    EXPECT_EQ(redp(0x6E, plain_read).data, (std::vector<std::uint8_t>{6, 9, 12}));

    EXPECT_EQ(request_90(242, station_guards::G1), ccp::STATUS_FAIL);
    EXPECT_EQ(request_90(242, station_guards::G3), ccp::STATUS_OK);
    // Starting counts once, and the 64 written bytes remain after the start.
    EXPECT_EQ(state.firmware_starts, 1u);
    EXPECT_EQ(state.firmware.written_bytes(), 64u); // kept after the start
}

TEST_F(StationCommands, PinAuthenticationAndPing) {
    // A PIN message is '@' followed by the digits. Reply byte 1 is 0 for a wrong PIN and 1 for the
    // right one. A right PIN sets the state's authenticated flag, and '@' with no digits gets 0.
    state.pin = "4321";
    const std::uint8_t wrong[] = {'@', '1', '2', '3', '4'};
    EXPECT_EQ(handle_pipo_message(state, wrong, 5), (std::vector<std::uint8_t>{'A', 0, 1, 0}));
    const std::uint8_t right[] = {'@', '4', '3', '2', '1'};
    EXPECT_EQ(handle_pipo_message(state, right, 5)[1], 1);
    EXPECT_TRUE(state.authenticated);
    const std::uint8_t ping[] = {'P', 'I', 'N', 'G'};
    // PING is answered with PONG.
    EXPECT_EQ(handle_pipo_message(state, ping, 4), (std::vector<std::uint8_t>{'P', 'O', 'N', 'G'}));
    const std::uint8_t empty[] = {'@'};
    EXPECT_EQ(handle_pipo_message(state, empty, 1)[1], 0);
}

TEST_F(StationCommands, ModemRepliesLikeAModem) {
    // Each command ends at a carriage return. "at" in lower case is accepted and unknown text gets
    // ERROR.
    EXPECT_EQ(modem_reply(state, "AT+CSQ\r"), "\r\n+CSQ: 21,0\r\n\r\nOK\r\n");
    EXPECT_EQ(modem_reply(state, "at\r"), "\r\nOK\r\n");
    EXPECT_EQ(modem_reply(state, "HELLO\r"), "\r\nERROR\r\n");
    // Like a real modem: nothing runs before the carriage return, which may come later.
    const unsigned before = state.modem_commands;
    // Without the carriage return nothing runs, the command count stays the same, and the text is
    // held. A lone carriage return later completes it.
    EXPECT_EQ(modem_reply(state, "AT+CSQ"), "");
    EXPECT_EQ(state.modem_commands, before);
    EXPECT_EQ(modem_reply(state, "\r"), "\r\n+CSQ: 21,0\r\n\r\nOK\r\n");
}

} // namespace
