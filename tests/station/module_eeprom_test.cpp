// PIN authentication and the EEPROM transfer of the module resource against the simulated
// station in the test process, where every frame the PC sends can be counted and read.
#include "link/ccp_codes.h"
#include "link/gtp_codes.h"
#include "link/pipo_codes.h"
#include "module_fixture.h"

#include "configuration/eeprom_configurer.h"
#include "framework/number_helpers.h"
#include "station/module_codes.h"

using namespace module_codes;
using namespace std::chrono_literals;

namespace {

// (address, count) of the EEPROM requests of a type the PC sent.
using Tchunks = std::vector<std::pair<std::uint32_t, int>>;

// Decodes the frames the PC sent into addresses, values and controls, so tests compare those
// instead of raw bytes.
class Eeprom : public Module_loopback {
protected:
    // Takes the address from the big-endian word at frame offset 6 and the count from the byte at
    // offset 10, in send order, so write and read lists can be compared chunk by chunk.
    Tchunks chunks(std::uint8_t type) const {
        Tchunks out;
        for (const auto& m : gtp_requests(type))
            out.emplace_back(be32(m.frame.data() + 6), m.frame[10]);
        return out;
    }
    // (variable, value) of every VARSET sent.
    std::vector<std::pair<int, std::uint32_t>> varsets() const {
        std::vector<std::pair<int, std::uint32_t>> out;
        // Takes the variable number from offset 6 and the value as big-endian 32 bits from offset
        // 8.
        for (const auto& m : gtp_requests(gtp::VARSET))
            out.emplace_back(m.frame[6], be32(m.frame.data() + 8));
        return out;
    }
    std::vector<int> controls() const {
        std::vector<int> out;
        // Takes the control code from offset 6 of each CONTROL request.
        for (const auto& m : gtp_requests(gtp::CONTROL))
            out.push_back(m.frame[6]);
        return out;
    }
    std::vector<Tmlp_message> pins() const {
        std::vector<Tmlp_message> out;
        // Selects PIN frames by protocol PIPO and command byte 4, keeping whole messages so tests
        // can check destination, size and payload.
        for (const auto& m : station.sent)
            if (m.protocol() == MLP_PROTOCOL_PIPO && m.frame[4] == pipo::AUTHENTICATE)
                out.push_back(m);
        return out;
    }
    // Page 0: ACQ_INTERVAL0 := 1800 and GSM_DURATION := 600 as fixed records; page 3: one
    // 100-byte record.
    void fill_image() {
        const std::uint8_t records[10] = {0x85, 0, 0, 0x07, 0x08, 0x87, 0, 0, 0x02, 0x58};
        // Writes into the module's image, not the station, so an upload has used bytes on pages 0
        // and 3 only.
        module.eeprom().copy_bytes_in(0, records, 10);
        std::vector<std::uint8_t> record(100);
        record[0] = 0x01;
        record[1] = 98;
        for (std::size_t i = 2; i < record.size(); ++i)
            record[i] = static_cast<std::uint8_t>(i);
        // Page 3 begins at 3 * 256 = 0x300, the address the upload chunks start from.
        module.eeprom().copy_bytes_in(3 * 256, record.data(), 100);
    }
};

} // namespace

// ---- Upload ----

TEST_F(Eeprom, upload_writes_used_bytes_in_chunks_of_48_verifies_and_applies) {
    fill_image();
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0xFF); }), SEQUENCE_SUCCESS);
    // Page 0's 10 used bytes go in one chunk. Page 3's 100 bytes split as 48 + 48 + 4, at 0x300,
    // 0x330 (0x300 + 48) and 0x360 (0x330 + 48).
    const Tchunks expected{{0, 10}, {0x300, 48}, {0x330, 48}, {0x360, 4}};
    EXPECT_EQ(chunks(gtp::EEPROM_WRITE), expected);
    // Read-back requests must match the writes one to one.
    EXPECT_EQ(chunks(gtp::EEPROM_READ), expected);
    const auto e = station_eeprom(station);
    // Compares all 2048 bytes, so a write landing outside its chunk would show.
    for (int a = 0; a < 2048; ++a)
        ASSERT_EQ(e[a], module.eeprom().byte_at(a)) << a;
    // Paused, the two intervals found, restored; then slow mode and apply.
    const std::vector<std::pair<int, std::uint32_t>> sets{{station_variables::ACQ_ENABLE, 0},
                                                          {station_variables::ACQ_INTERVAL0, 1800},
                                                          {station_variables::GSM_DURATION, 600},
                                                          {station_variables::ACQ_ENABLE, 1}};
    EXPECT_EQ(varsets(), sets);
    EXPECT_EQ(controls(), (std::vector<int>{gtp::CONTROL_SLOW_MODE, gtp::CONTROL_APPLY_CONFIG}));
    EXPECT_TRUE(log.mentions("SUCCESS : EEPROM Verification ok"));
}

TEST_F(Eeprom, upload_of_unselected_pages_writes_nothing_and_still_applies) {
    // With an empty image no page has used bytes, so nothing is sent even with every bit of the
    // 0xFF mask set.
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0xFF); }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(chunks(gtp::EEPROM_WRITE).empty());
    EXPECT_TRUE(chunks(gtp::EEPROM_READ).empty());
    EXPECT_EQ(varsets().size(), 2u); // pause and restore only
    EXPECT_EQ(controls(), (std::vector<int>{gtp::CONTROL_SLOW_MODE, gtp::CONTROL_APPLY_CONFIG}));

    // Selected pages only are written; every used page is read back.
    station.sent.clear();
    fill_image();
    // The station is given page 0's 10 bytes beforehand, so page 0 verifies even though only page
    // 3 is written.
    set_station_eeprom(station, 0,
                       std::vector<std::uint8_t>(module.eeprom().image().begin(),
                                                 module.eeprom().image().begin() + 10));
    // Mask 0x08 sets bit 3 only, which selects page 3.
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0x08); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(chunks(gtp::EEPROM_WRITE), (Tchunks{{0x300, 48}, {0x330, 48}, {0x360, 4}}));
    EXPECT_EQ(chunks(gtp::EEPROM_READ), (Tchunks{{0, 10}, {0x300, 48}, {0x330, 48}, {0x360, 4}}));
}

TEST_F(Eeprom, first_mismatching_chunk_ends_the_upload_with_an_error) {
    fill_image();
    // The station keeps a different byte in the second chunk of page 3 (a refused write).
    station.to_station = [this](Tmlp_message& m) {
        // Hooks the read of 0x330 and changes 0x340, inside that 48-byte chunk (0x330 to 0x35F),
        // before the station answers it.
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == gtp::EEPROM_READ &&
            be32(m.frame.data() + 6) == 0x330)
            set_station_eeprom(station, 0x340, {0xEE});
        return true;
    };
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0xFF); }), SEQUENCE_ERROR);
    // Reading stops at the failing chunk, so the 0x360 chunk is never read.
    EXPECT_EQ(chunks(gtp::EEPROM_READ), (Tchunks{{0, 10}, {0x300, 48}, {0x330, 48}}));
    // No slow mode or apply control follows a failed verification, yet the last VARSET still turns
    // acquisitions back on.
    EXPECT_TRUE(controls().empty());
    ASSERT_FALSE(varsets().empty());
    EXPECT_EQ(varsets().back(), (std::pair<int, std::uint32_t>{station_variables::ACQ_ENABLE, 1}));
    EXPECT_TRUE(log.mentions("ERROR : EEPROM Verification Failed !"));
}

TEST_F(Eeprom, a_stop_during_the_upload_restores_acquisitions_and_cancels) {
    fill_image();
    station.to_station = [this](Tmlp_message& m) {
        // The stop is requested when the first EEPROM write reaches the station.
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == gtp::EEPROM_WRITE)
            module.request_stop(&h.recorder);
        return true;
    };
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0xFF); }), SEQUENCE_CANCELLED);
    EXPECT_EQ(varsets().back(), (std::pair<int, std::uint32_t>{station_variables::ACQ_ENABLE, 1}));
    EXPECT_TRUE(log.mentions("ERROR : EEPROM Verification Cancelled !"));
}

// ---- Download ----

TEST_F(Eeprom, download_reads_a_page_in_five_chunks_of_48_and_one_of_16) {
    std::vector<std::uint8_t> page(256);
    // Fills the page with 255 - i, so each offset in the page holds a distinct value.
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(255 - i);
    set_station_eeprom(station, 6 * 256, page);
    module.verbose = Tmodule_resource::VERBOSE_INFO;
    Tcaptured_log log;
    // Mask 64 is bit 6, so page 6 at 6 * 256 = 0x600; its 256 bytes split into five 48-byte chunks
    // (240 bytes) and one of 16 at 0x6F0.
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_download(64); }), SEQUENCE_SUCCESS);
    const Tchunks expected{{0x600, 48}, {0x630, 48}, {0x660, 48},
                           {0x690, 48}, {0x6C0, 48}, {0x6F0, 16}};
    EXPECT_EQ(chunks(gtp::EEPROM_READ), expected);
    EXPECT_EQ(module.eeprom().used_bytes(6), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(module.eeprom().byte_at(6 * 256 + i), page[i]);
    // The neighbouring page stays unused, so only the selected page is filled.
    EXPECT_EQ(module.eeprom().used_bytes(5), 0);
    EXPECT_EQ(log.count("++---- page 6 ----- "), 1u);
    EXPECT_TRUE(log.mentions("INFO  : EEPROM Download ok"));
}

TEST_F(Eeprom, download_with_mask_zero_still_pauses_and_restores) {
    // Acquisitions start off, so both VARSETs carry 0: the pause, then the saved value.
    set_station_variable(station, station_variables::ACQ_ENABLE, 0);
    module.set_option("disable_acq_during_download", "false"); // paused whatever it says
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_download(0); }), SEQUENCE_SUCCESS);
    // Mask 0 selects no page, so no read is sent, but the pause and restore still happen.
    EXPECT_TRUE(chunks(gtp::EEPROM_READ).empty());
    EXPECT_EQ(varsets(),
              (std::vector<std::pair<int, std::uint32_t>>{{station_variables::ACQ_ENABLE, 0},
                                                          {station_variables::ACQ_ENABLE, 0}}));
    EXPECT_EQ(log.count("++---- page"), 0u);
}

TEST_F(Eeprom, a_refused_read_restores_acquisitions_and_fails) {
    // The simulated station refuses every EEPROM read request.
    refuse_gtp([](const Tmlp_message& r) { return r.frame[4] == gtp::EEPROM_READ; });
    module.verbose = Tmodule_resource::VERBOSE_INFO;
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_download(1); }), SEQUENCE_ERROR);
    EXPECT_EQ(varsets().back(), (std::pair<int, std::uint32_t>{station_variables::ACQ_ENABLE, 1}));
    EXPECT_TRUE(log.mentions("module resource : EER failed"));
    EXPECT_TRUE(log.mentions("ERROR : EEPROM Download Failed !"));
    // Mask 1 selects page 0, which stays unused after the refusal.
    EXPECT_EQ(module.eeprom().used_bytes(0), 0);
}

TEST_F(Eeprom, a_short_read_answer_fails_instead_of_keeping_stale_bytes) {
    station.from_station = [](Tmlp_message& m) {
        // Rewrites every OK answer longer than 10 bytes to a size of 10 and reseals it, so the
        // data read is cut short.
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == ccp::STATUS_OK && m.size() > 10) {
            m.frame[MLP_SIZE] = 10; // status, sequence and 8 of the 48 bytes
            seal_message(m);
        }
        return true;
    };
    EXPECT_EQ(run([](auto& m) { return m.start_eeprom_download(1); }), SEQUENCE_ERROR);
    // Page 0 keeps no bytes from the cut answer.
    EXPECT_EQ(module.eeprom().used_bytes(0), 0);
}

// ---- Authentication ----
// Distinctive PINs: a log line searched for "1234" can hold that text for other reasons.
constexpr const char* STATION_PIN = "Mw5t";

TEST_F(Eeprom, the_right_pin_is_accepted_at_once) {
    set_station_pin(station, STATION_PIN);
    module.set_option("pin", STATION_PIN);
    // With every verbose bit on, the later check that no log line holds the PIN covers every
    // verbose category.
    module.verbose = 0xFFFFFFFF;
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(module.authenticated());
    const auto sent = pins();
    ASSERT_EQ(sent.size(), 1u);
    // The PIN goes to destination 1 as five bytes: one leading byte, then the four PIN characters
    // read from payload offset 1.
    EXPECT_EQ(sent[0].frame[MLP_DST], 1);
    EXPECT_EQ(sent[0].size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].payload() + 1), 4), STATION_PIN);
    EXPECT_TRUE(log.mentions("INFO    : ... authenticated OK"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(STATION_PIN), std::string::npos) << line;
}

TEST_F(Eeprom, a_lost_pin_is_sent_again_after_the_wait) {
    set_station_pin(station, STATION_PIN);
    module.set_option("pin", STATION_PIN);
    module.set_option("authentication_wait_delay", "30");
    int dropped = 0;
    station.to_station = [&](Tmlp_message& m) {
        // Drops the first three PIPO frames (dropped is 0, 1 and 2) and lets the fourth through,
        // so four PINs are sent.
        return !(m.protocol() == MLP_PROTOCOL_PIPO && dropped++ < 3);
    };
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(pins().size(), 4u);
}

TEST_F(Eeprom, a_refused_pin_is_sent_once_an_unanswered_one_fifteen_times) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "refused" : "unanswered");
        // Clearing the sent frames limits pins() to the current pass.
        station.sent.clear();
        set_station_pin(station, STATION_PIN);
        // Hy6c differs from the station's PIN, so an answering station refuses it.
        module.set_option("pin", "Hy6c");
        module.set_option("authentication_wait_delay", "20");
        // In the second pass every PIPO frame is dropped, so no answer ever arrives.
        if (!answered)
            station.to_station = [](Tmlp_message& m) { return m.protocol() != MLP_PROTOCOL_PIPO; };
        module.verbose = Tmodule_resource::VERBOSE_INFO;
        Tcaptured_log log;
        ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_ERROR);
        // The station's refusal is its answer; only silence is worth asking again.
        EXPECT_EQ(pins().size(), answered ? 1u : 15u);
        EXPECT_FALSE(module.authenticated());
        EXPECT_EQ(module.authentication_refused(), answered);
        EXPECT_TRUE(log.mentions(answered ? "ERROR : access denied: the station refused the PIN"
                                          : "ERROR : failed to authenticate"));
        for (const auto& line : log.lines())
            EXPECT_EQ(line.find("Hy6c"), std::string::npos) << line;
    }
}

TEST_F(Eeprom, a_pin_longer_than_seven_characters_is_refused_without_showing_it) {
    set_station_pin(station, STATION_PIN);
    Tcaptured_log log;
    module.set_option("pin", "Mw5t-x8q");
    // set_option refuses the PIN itself, and its message must not echo the value.
    EXPECT_TRUE(log.mentions("\"pin\" longer than 7 characters"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("Mw5t-x8q"), std::string::npos) << line;
    // Seven characters are a setting like any other; the station reads the first four.
    module.set_option("pin", "Mw5t-x8");
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pins().back().payload() + 1), 4),
              STATION_PIN);
}

TEST_F(Eeprom, a_pin_that_does_not_fit_sends_no_pin_at_all) {
    // The PIN of the station before must never go to this one.
    module.set_option("pin", "1234");
    // Eight characters; the earlier 1234 must not stay in force.
    module.set_option("pin", "12345678");
    // The run ends with -2 rather than one of the sequence codes, and no PIN frame is sent.
    EXPECT_EQ(run([](auto& m) { return m.start_authentication(); }), -2);
    EXPECT_EQ(module.authentication_failure().kind, Tfailure_kind::pin_too_long);
    EXPECT_EQ(module.authentication_failure().text,
              "PIN longer than the 7 characters the station takes");
    EXPECT_TRUE(pins().empty());
    // A PIN that fits is sent again.
    module.set_option("pin", "1234");
    EXPECT_NE(module.authentication_failure().kind, Tfailure_kind::pin_too_long);
    ASSERT_EQ(run([](auto& m) { return m.start_authentication(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(pins().size(), 1u);
}
