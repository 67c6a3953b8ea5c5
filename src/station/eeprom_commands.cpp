/*
 * Runs each EEPROM transfer as a chain of requests, where the answer to one request sends the
 * next. A download walks the pages set in page_mask, lowest first. It clears each page in the
 * image and reads it in chunks no longer than gtp::EEPROM_CHUNK, copying every answer into the
 * image. An upload goes through phases, each phase falling through to the next once it has no
 * request left. It writes the used bytes of the chosen pages, reads back the used bytes of every
 * page and compares them, writes the live intervals found in the image, then sends the slow-mode
 * and apply-config controls.
 */
#include "station/eeprom_commands.h"

#include "configuration/eeprom_configurer.h"
#include "configuration/record_tags.h"
#include "link/eeprom_geometry.h"
#include "link/gtp_codes.h"
#include "link/station_variables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

using Tdetail = Tstation_requests::Tdetail;

// Tests bit `page` of the mask; for example, page 2 with mask 0b0101 gives (5 >> 2) & 1 = 1.
bool chosen(std::uint8_t page_mask, int page) {
    return ((page_mask >> page) & 1u) != 0;
}

// Pages lie back to back, so page n begins n page sizes into the EEPROM.
std::uint32_t page_address(int page) {
    return static_cast<std::uint32_t>(page) * EEPROM_PAGE_SIZE;
}

// The intervals an upload sets live as well, so that they count before the next restart.
struct Tlive_interval {
    std::uint8_t tag;
    std::uint8_t variable;
};
// Each image tag is paired with the station variable it sets; the array order is the order of the
// writes.
constexpr std::array<Tlive_interval, 4> LIVE_INTERVALS{{
    {TAG_ACQ_INTERVAL, station_variables::ACQ_INTERVAL0},
    {TAG_ACQ_INTERVAL1, station_variables::ACQ_INTERVAL1},
    {TAG_GSM_INTERVAL, station_variables::GSM_INTERVAL},
    {TAG_GSM_DURATION, station_variables::GSM_DURATION},
}};

} // namespace

// ---- Download ----

void Teeprom_download_command::start(Tstation_requests& station) {
    // Page -1 with no bytes left makes the first read_next step to page 0 and test it like any
    // other page.
    page = -1;
    page_bytes_left = 0;
    read_next(station);
}

// The loop is entered only once the current page is used up. Each page it moves to is cleared in
// the image first, so bytes the station does not send are not left over from an earlier image.
bool Teeprom_download_command::read_next(Tstation_requests& station) {
    while (page_bytes_left <= 0) {
        do
            ++page;
        while (page <= EEPROM_LAST_PAGE && !chosen(page_mask, page));
        if (page > EEPROM_LAST_PAGE) return false;
        offset = page_address(page);
        image.clear_page(page);
        page_bytes_left = EEPROM_PAGE_SIZE;
    }
    // A page is read in pieces: with 100 bytes left and a chunk limit of 64, the reads would be 64
    // and then 36.
    chunk = std::min(page_bytes_left, static_cast<int>(gtp::EEPROM_CHUNK));
    station.read_eeprom(offset, static_cast<std::size_t>(chunk));
    return true;
}

Tstation_command::Tnext Teeprom_download_command::on_answer(Tstation_requests& station,
                                                            const Tstation_answer& answer) {
    // A short answer would leave stale bytes in the image: it ends the transfer.
    if (answer.bytes.size() < static_cast<std::size_t>(chunk)) {
        // snprintf truncates the message to the 80-byte buffer.
        std::array<char, 80> text{};
        std::snprintf(text.data(), text.size(), "EEPROM read x%04X answered %d of %d bytes", offset,
                      static_cast<int>(answer.bytes.size()), chunk);
        station.log_error(text.data());
        return Tnext::failed;
    }
    // Only the requested chunk is copied, so any extra bytes in the answer are ignored.
    image.copy_bytes_in(static_cast<int>(offset), answer.bytes.data(), chunk);
    page_bytes_left -= chunk;
    offset += static_cast<std::uint32_t>(chunk);
    // The page marker is logged once per page, after its last chunk.
    if (page_bytes_left <= 0)
        station.log_detail(Tdetail::always, "++---- page " + std::to_string(page) + " ----- ");
    // Waits for the answer to the read just sent; done once no chosen page is left.
    return read_next(station) ? Tnext::wait : Tnext::done;
}

// Any outcome other than succeeded or failed is logged as cancelled.
void Teeprom_download_command::on_end(Tstation_requests& station, Toutcome outcome) {
    station.log_detail(Tdetail::info, outcome == Toutcome::succeeded ? "INFO  : EEPROM Download ok"
                                      : outcome == Toutcome::failed
                                          ? "ERROR : EEPROM Download Failed !"
                                          : "ERROR : EEPROM Download Cancelled !");
}

// ---- Upload ----

void Teeprom_upload_command::start(Tstation_requests& station) {
    phase = Tphase::writing;
    page = 0;
    offset = 0;
    // When no chosen page has used bytes, no write is sent and advance starts the read-back at
    // once.
    if (!write_next(station)) advance(station);
}

// Resumes at the stored page and offset, and the loop increment resets the offset for the next
// page. The offset moves on as soon as a write is sent, because the write answer's content is
// never examined.
bool Teeprom_upload_command::write_next(Tstation_requests& station) {
    for (; page <= EEPROM_LAST_PAGE; ++page, offset = 0) {
        const auto used = static_cast<std::uint32_t>(image.used_bytes(page));
        if (!chosen(page_mask, page) || offset >= used) continue;
        const std::uint32_t n = std::min<std::uint32_t>(used - offset, gtp::EEPROM_CHUNK);
        const std::uint32_t address = page_address(page) + offset;
        station.write_eeprom(address, image.image().data() + address, n);
        offset += n;
        return true;
    }
    return false;
}

// Unlike write_next, this checks every page, not only the chosen ones. The offset moves only after
// the answer matches, so page, offset and chunk still describe the pending read when
// read_back_matches runs.
bool Teeprom_upload_command::verify_next(Tstation_requests& station) {
    for (; page <= EEPROM_LAST_PAGE; ++page, offset = 0) {
        const auto used = static_cast<std::uint32_t>(image.used_bytes(page));
        if (offset >= used) continue;
        chunk = std::min<std::uint32_t>(used - offset, gtp::EEPROM_CHUNK);
        station.read_eeprom(page_address(page) + offset, chunk);
        return true;
    }
    return false;
}

// Tags absent from the image are skipped. interval is stepped past the one sent before returning,
// so the next call continues after it.
bool Teeprom_upload_command::interval_next(Tstation_requests& station) {
    for (; interval < LIVE_INTERVALS.size(); ++interval) {
        if (const auto value = image.find_u32(LIVE_INTERVALS[interval].tag)) {
            station.write_variable(LIVE_INTERVALS[interval].variable, *value);
            ++interval;
            return true;
        }
    }
    return false;
}

void Teeprom_upload_command::advance(Tstation_requests& station) {
    // Each phase with nothing to send falls through to the next one, so every path up to slow_mode
    // sends exactly one request.
    switch (phase) {
    case Tphase::writing:
        // The whole image is read back, not only the pages written.
        phase = Tphase::verifying;
        page = 0;
        offset = 0;
        if (verify_next(station)) return;
        [[fallthrough]];
    case Tphase::verifying:
        phase = Tphase::intervals;
        interval = 0;
        if (interval_next(station)) return;
        [[fallthrough]];
    case Tphase::intervals:
        phase = Tphase::slow_mode;
        station.send_control(gtp::CONTROL_SLOW_MODE);
        return;
    case Tphase::slow_mode:
        phase = Tphase::applying;
        station.send_control(gtp::CONTROL_APPLY_CONFIG);
        return;
    case Tphase::applying:
        // No request is left: on_answer ends the command when the apply answer comes.
        return;
    }
}

bool Teeprom_upload_command::read_back_matches(const Tstation_answer& answer) const {
    // A short answer fails the check, while a longer one is compared only over its first chunk
    // bytes.
    if (answer.bytes.size() < chunk) return false;
    const std::uint32_t address = page_address(page) + offset;
    for (std::uint32_t i = 0; i < chunk; ++i)
        if (answer.bytes[i] != image.byte_at(static_cast<int>(address + i))) return false;
    return true;
}

Tstation_command::Tnext Teeprom_upload_command::on_answer(Tstation_requests& station,
                                                          const Tstation_answer& answer) {
    switch (phase) {
    case Tphase::writing:
        // The write answer is not inspected; wrong bytes are caught by the read-back.
        if (write_next(station)) return Tnext::wait;
        break;
    case Tphase::verifying:
        if (!read_back_matches(answer)) return Tnext::failed;
        offset += chunk;
        if (verify_next(station)) return Tnext::wait;
        break;
    case Tphase::intervals:
        if (interval_next(station)) return Tnext::wait;
        break;
    case Tphase::slow_mode:
        // The answer to the slow-mode control leads advance to send the apply control.
        break;
    case Tphase::applying:
        return Tnext::done;
    }
    // The phase has no requests left, so advance moves on and sends the next phase's first
    // request.
    advance(station);
    return Tnext::wait;
}

void Teeprom_upload_command::on_end(Tstation_requests& station, Toutcome outcome) {
    station.log_detail(Tdetail::always,
                       outcome == Toutcome::succeeded ? "SUCCESS : EEPROM Verification ok"
                       : outcome == Toutcome::failed  ? "ERROR : EEPROM Verification Failed !"
                                                      : "ERROR : EEPROM Verification Cancelled !");
}
