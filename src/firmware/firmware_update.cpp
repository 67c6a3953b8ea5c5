/*
 * Runs a firmware update as a numbered step machine over the REDP channel. Steps 100..900 load the
 * update program from the RFU section, and 1100..1900 load the new firmware from the FIRMWARE
 * section. rfu_enter sends one request per step. The channel's answer callbacks check that the
 * current step expects the answer and move on, and the timer covers the waits after each start
 * request. Every ending passes through finish, which sets the step to 0 so that late answers are
 * ignored. fail also stops the timer and aborts the request in flight.
 */
#include "firmware/firmware_update.h"

#include "firmware/redp_channel.h"
#include "framework/log.h"
#include "link/ccp_codes.h"
#include "link/ccp_socket.h"
#include "link/redp_codes.h"
#include "link/station_guards.h"
#include "station/module_codes.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// One write carries up to three consecutive records.
constexpr std::size_t RECORDS_PER_WRITE = 3;

} // namespace

// done and unconfirmed give 0, cancelled gives 3, and failed or any other outcome gives 1.
int firmware_exit_status(Tfirmware_outcome outcome) {
    switch (outcome) {
    case Tfirmware_outcome::done:
    case Tfirmware_outcome::unconfirmed:
        return 0;
    case Tfirmware_outcome::cancelled:
        return 3;
    default:
        return 1;
    }
}

// Registers itself as the channel's firmware handler and as the timer's listener; the destructor
// takes the handler back and aborts a running request.
Tfirmware_update::Tfirmware_update(Tredp_channel& requests) : channel(requests) {
    set_option("name", "firmware update");
    timer.set_option("name", "rfu timer");
    timer.set_listener(this, false);
    channel.set_firmware_handler(this);
}

Tfirmware_update::~Tfirmware_update() {
    timer.stop();
    if (running()) channel.redp_abort();
    channel.set_firmware_handler(nullptr);
}

bool Tfirmware_update::load_firmware_file(const std::string& path) {
    if (running()) {
        log_printf("ERROR : an update is running; \"%s\" was not loaded", path.c_str());
        return false;
    }
    if (!firmware.load_file(path)) {
        log_printf("ERROR : unable to read \"%s\" file correctly", path.c_str());
        log_printf("ERROR : %s", firmware.error().c_str());
        return false;
    }
    log_printf("      : reading firmware file \"%s\"", path.c_str());
    return true;
}

const Tfirmware_section& Tfirmware_update::section() const {
    // Steps from 1100 select FIRMWARE, and all lower steps, 0 included, select RFU.
    return rfu_step >= 1100 ? firmware.firmware() : firmware.rfu();
}

bool Tfirmware_update::rfu_start() {
    // A second "Program" while an update runs must not restart it half-way.
    if (running()) return true;
    // Progress is reset even when no update can start, so the view never shows the previous
    // update's counts.
    current = {};
    if (!firmware.loaded()) {
        // Nothing is sent: clearing the station's memory without a complete file to write
        // would leave it without a program.
        const std::string why = firmware.error().empty() ? "no firmware file is loaded"
                                                         : "the firmware file was refused";
        log_printf("ERROR : RFU not started: %s", why.c_str());
        finish(Tfirmware_outcome::failed, "ERROR : RFU not started: " + why);
        return true;
    }
    log_printf("START   : RFU \"%s\"", firmware.path().c_str());
    // A fresh sequence for every update: the station may have restarted since the last one
    // (a new firmware, another connection) and would not know the old sequence.
    if (!channel.redp_busy()) channel.reset_redp_socket();
    result = Tfirmware_outcome::running;
    result_message.clear();
    memo("");
    memo("- Start");
    rfu_enter(100);
    // True when the update has already ended during the first request, as when the send is
    // refused.
    return !running();
}

void Tfirmware_update::abort() {
    if (!running()) return;
    timer.stop();
    channel.redp_abort();
    // After the new firmware's start request the station may already run it.
    const std::string text =
        rfu_step == 1900 ? "NOTE  : RFU cancelled after the start of the new firmware was sent: "
                           "the new firmware may be running"
                         : "NOTE  : RFU cancelled";
    rfu_step = 0;
    log_printf("%s", text.c_str());
    finish(Tfirmware_outcome::cancelled, text);
}

void Tfirmware_update::line_lost(bool was_up) {
    if (running())
        fail(was_up ? "ERROR : RFU stopped: the line dropped"
                    : "ERROR : RFU stopped: no station is connected");
}

void Tfirmware_update::rfu_enter(int step) {
    rfu_step = step;
    const bool second = step >= 1100;
    // The remainder lets one case serve both phases, and second tells them apart. There is no step
    // 400, because after the clear on_redp_90_answer moves straight to 500.
    switch (step % 1000) {
    case 100:
        sent(channel.redp_request_91(redp::PHASE_BYTE));
        break;
    case 200:
        sent(channel.redp_request_90(redp::CODE_INITIALISE, station_guards::G1));
        break;
    case 300:
        sent(channel.redp_request_90(redp::CODE_CLEAR, station_guards::G2));
        break;
    case 500:
        start_list(false);
        memo(second ? "- Send Firmware Data" : "- Send RFU Data");
        // The step becomes 501 before the write goes out, so on_write_answer accepts the answer to
        // it.
        rfu_step = step + 1;
        send_data_records();
        break;
    case 501:
        // record points at the last record of the previous write, so incrementing it gives the
        // first record not yet sent.
        if (++record >= section().data.size()) return fail("ERROR : RFU data list exhausted");
        send_data_records();
        break;
    case 505:
        start_list(true);
        memo(second ? "- Check Firmware Data" : "- Check RFU Data");
        rfu_step = step + 1;
        check_crc_record();
        break;
    case 506:
        if (++record >= section().crcs.size()) return fail("ERROR : RFU CRC list exhausted");
        check_crc_record();
        break;
    case 900:
        if (second) memo("--> New firmware Jump");
        sent(channel.redp_request_90(redp::CODE_START, station_guards::G3));
        if (!running()) return;
        if (!second) memo("- RFU start .... (wait 5 sec)");
        timer.stop();
        // The first phase waits start_wait_ms for the update program to start, and the second
        // waits final_wait_ms for the new firmware.
        timer.start(second ? timings.final_wait_ms : timings.start_wait_ms);
        break;
    default:
        break;
    }
}

void Tfirmware_update::start_list(bool crc_list) {
    const Tfirmware_section& s = section();
    current.phase = rfu_step >= 1100 ? 2 : 1;
    current.list = crc_list ? (current.phase == 1 ? "RFU/CRC" : "FIRMWARE/CRC")
                            : (current.phase == 1 ? "RFU/DATA" : "FIRMWARE/DATA");
    current.total = crc_list ? s.crcs.size() : s.data.size();
    current.count = 0;
    record = 0;
    show();
}

void Tfirmware_update::send_data_records() {
    const auto& data = section().data;
    const std::uint32_t address = data[record].address;
    std::array<std::uint8_t, RECORDS_PER_WRITE * FIRMWARE_RECORD_SIZE> bytes{};
    std::size_t length = 0;
    // Records at 0x100, 0x110, 0x120 and 0x140 give a 48-byte write at 0x100, leaving record on
    // 0x120, and then a 16-byte write at 0x140.
    for (std::size_t taken = 0; taken < RECORDS_PER_WRITE; ++taken) {
        if (taken > 0) {
            // Only a record that follows the previous one directly joins the write.
            if (record + 1 >= data.size() ||
                data[record + 1].address != address + taken * FIRMWARE_RECORD_SIZE)
                break;
            ++record;
        }
        std::copy(data[record].bytes.begin(), data[record].bytes.end(), bytes.begin() + length);
        length += FIRMWARE_RECORD_SIZE;
        ++current.count;
    }
    sent(channel.redp_write(address, bytes.data(), length));
    if (running()) show();
}

void Tfirmware_update::check_crc_record() {
    const Tfirmware_crc_record& crc = section().crcs[record];
    // Kept for on_read_answer, which compares the two bytes read against it.
    expected_crc = crc.expected();
    ++current.count;
    show();
    sent(channel.redp_read(crc.address, redp::CRC_READ_COUNT));
}

bool Tfirmware_update::refused_by_station() {
    if (channel.redp_answer_status() != ccp::STATUS_FAIL) return false;
    fail("ERROR : RFU request refused by the station (step " + std::to_string(rfu_step) + ")");
    return true;
}

void Tfirmware_update::sent(bool refused) {
    // The module resource refuses while another command runs; waiting would wait forever.
    if (refused) fail("ERROR : RFU request refused: another command is running");
}

void Tfirmware_update::on_redp_91_answer() {
    // A 91 answer is expected only at steps 100 and 1100; any other step ignores it.
    if (rfu_step != 100 && rfu_step != 1100) return;
    if (refused_by_station()) return;
    if (rfu_step == 1100) memo("- RFU started - Clearing memory");
    rfu_enter(rfu_step + 100);
}

void Tfirmware_update::on_redp_90_answer() {
    switch (rfu_step) {
    case 200:
    case 1200:
        if (!refused_by_station()) rfu_enter(rfu_step + 100);
        break;
    case 300:
    case 1300:
        // Moves from clear to step 500, which starts the data list.
        if (!refused_by_station()) rfu_enter(rfu_step + 200);
        break;
    case 900:
        // The update program answered its start at once: no need to wait for the timer.
        if (refused_by_station()) return;
        timer.stop();
        rfu_enter(1100);
        break;
    case 1900:
        if (refused_by_station()) return;
        timer.stop();
        log_printf("------------------------------ <DONE> ----------------");
        finish(Tfirmware_outcome::done, "------------------------------ <DONE> ----------------");
        break;
    default:
        break;
    }
}

void Tfirmware_update::on_write_answer() {
    if (rfu_step != 501 && rfu_step != 1501) return;
    if (refused_by_station()) return;
    // If records remain, the same step is entered again to send the next write; otherwise step
    // plus 4 (505 or 1505) starts the CRC list.
    if (record + 1 < section().data.size())
        rfu_enter(rfu_step);
    else
        rfu_enter(rfu_step + 4);
}

void Tfirmware_update::on_read_answer(const std::uint8_t* data, std::size_t length) {
    if (rfu_step != 506 && rfu_step != 1506) return;
    if (refused_by_station()) return;
    const std::uint16_t crc =
        length == 2 ? static_cast<std::uint16_t>(data[0] * 256 + data[1]) : std::uint16_t{0};
    if (crc != expected_crc) {
        if (rfu_step == 1506) memo("!!! Data verification error");
        // Where it went wrong, and what the station is left running.
        char where[160];
        std::snprintf(where, sizeof where,
                      " (phase %d, %s record %zu at 0x%06X: expected 0x%04X, read 0x%04X; ",
                      current.phase, current.list, record + 1,
                      static_cast<unsigned>(section().crcs[record].address), expected_crc, crc);
        return fail(std::string("ERROR : CRC wrong !") + where +
                    (rfu_step == 506 ? "the station still runs its firmware: the update program "
                                       "was not started)"
                                     : "the station runs the update program, its firmware is "
                                       "not valid: program it again)"));
    }
    if (record + 1 < section().crcs.size())
        rfu_enter(rfu_step);
    else
        rfu_enter(rfu_step == 506 ? 900 : 1900);
}

// Steps 0, 900 and 950 ignore a timeout. At 1900 it ends the wait as the timer would, and at any
// other step the update fails.
void Tfirmware_update::on_timeout() {
    switch (rfu_step) {
    case 0:
    case 900:
    case 950:
        // The station may not answer the update program's start: the timer goes on.
        break;
    case 1900:
        timer.stop();
        on_rfu_timer();
        break;
    default:
        fail("ERROR : RFU no answer from the station (step " + std::to_string(rfu_step) + ")");
        break;
    }
}

void Tfirmware_update::OnNotification(TeventResource* source, int code) {
    if (source == &timer && code == SEQUENCE_SUCCESS) on_rfu_timer();
}

// At 900 the unanswered start request is dropped and the timer waits settle_ms more in step 950.
// At 950 the second phase begins at 1100. At 1900 the update ends as unconfirmed.
void Tfirmware_update::on_rfu_timer() {
    switch (rfu_step) {
    case 900:
        channel.redp_abort(); // the start request may stay unanswered
        rfu_step = 950;
        timer.start(timings.settle_ms);
        break;
    case 950:
        log_printf("-->starting RFU program");
        rfu_enter(1100);
        break;
    case 1900: {
        channel.redp_abort();
        const char* text = "------------------------------ <DONE - CHECK device> ----------------";
        log_printf("%s", text);
        finish(Tfirmware_outcome::unconfirmed, text);
        break;
    }
    default:
        break;
    }
}

void Tfirmware_update::memo(std::string_view text) {
    if (view != nullptr) view->memo_line(text);
}

void Tfirmware_update::show() {
    if (view != nullptr) view->show_progress(current);
}

void Tfirmware_update::fail(const std::string& log_line) {
    log_printf("%s", log_line.c_str());
    timer.stop();
    // Clears the request in flight so that the next update starts cleanly.
    channel.redp_abort();
    finish(Tfirmware_outcome::failed, log_line);
}

// Zeroing the step makes every answer callback and the timer ignore whatever arrives after the
// end.
void Tfirmware_update::finish(Tfirmware_outcome outcome, const std::string& text) {
    rfu_step = 0;
    result = outcome;
    result_message = text;
    if (view != nullptr) view->finished(outcome, text);
}
