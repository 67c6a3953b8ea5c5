// PIN authentication and the EEPROM transfer between the station and the resource's image:
// download of chosen pages, upload with read-back verification and apply.
#include "configuration/eeprom_configurer.h"
#include "configuration/record_tags.h"
#include "framework/log.h"
#include "link/eeprom_geometry.h"
#include "link/gtp_codes.h"
#include "link/mlp_message.h"
#include "station/module_codes.h"
#include "station/module_resource.h"

#include <algorithm>

using namespace module_codes;

// Decides once the wait has run out. Being authenticated as expected goes on with EV_NEXT;
// otherwise each remaining retry is spent on another send. For example, with retries at 2, two
// more PINs are sent before EV_FAILED.
void Tmodule_resource::retry_decision(bool expected) {
    if (is_authenticated == expected) {
        post_self(EV_NEXT);
    } else if (authentication.retries > 0) {
        --authentication.retries;
        post_self(EV_AGAIN);
    } else {
        post_self(EV_FAILED);
    }
}

// 710 sends the PIN and starts the wait. An answer ends the command at once, while the wait
// running out leads to 720, which sends again through 710 or ends.
void Tmodule_resource::steps_authentication() {
    if (entered) {
        switch (state) {
        case 700:
            log_info("INFO    : Starting authentication...");
            // Cleared first, so that a value left from an earlier run cannot count for this one.
            is_authenticated = false;
            post_self(EV_NEXT);
            break;
        case 710:
            // The PIN goes to the station this resource is registered for; the dispatcher drops
            // a PIPO message for any other address.
            send_plain(MLP_PROTOCOL_PIPO, destination, module_requests::pin(pin));
            // Without a delay the wait has no end of its own, so the step fails at once.
            if (module_delay != nullptr)
                module_delay->start(static_cast<std::int32_t>(authentication_wait_delay));
            else
                post_self(EV_FAILED);
            break;
        case 720:
            retry_decision(true);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 700:
        ev(EV_NEXT, 710);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    case 710:
        if (ev(EV_AUTH_OK, STEP_SUCCESS)) {
            module_delay->stop();
            log_info("INFO    : ... authenticated OK");
        }
        // A refusal is the station's answer: sending the same PIN again cannot change it.
        if (ev(EV_AUTH_REFUSED, STEP_ERROR)) {
            module_delay->stop();
            authentication.refused = true;
            log_printf("ERROR : access denied: the station refused the PIN");
        }
        // The wait running out without an answer leads to 720, which decides on a retry.
        on_event(module_delay.get(), SEQUENCE_SUCCESS, 720);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        ev(EV_FAILED, STEP_ERROR);
        break;
    case 720:
        if (ev(EV_NEXT, STEP_SUCCESS)) log_info("INFO    : ... authenticated OK");
        ev(EV_AGAIN, 710);
        if (ev(EV_FAILED, STEP_ERROR)) log_info("ERROR : failed to authenticate");
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    default:
        break;
    }
}

// Reads the pages chosen in page_mask into eeprom_image, one chunk per request, between the save
// and the restore of acquisitions. Stops and failures go through 1599, so acquisitions are put
// back.
void Tmodule_resource::steps_eeprom_download() {
    if (entered) {
        switch (state) {
        case 1500:
            save_acquisitions();
            break;
        case 1503:
            // true: acquisitions are paused whatever disable_acq_during_download says.
            pause_acquisitions(true);
            break;
        case 1506:
            eeprom_walk.page = 0;
            post_self(EV_NEXT);
            break;
        case 1508:
            // A page whose page_mask bit is clear is skipped through 1530. A chosen page is
            // cleared in the image and walked from its first byte, for example page 2 from offset
            // 2 * EEPROM_PAGE_SIZE.
            if ((eeprom_walk.page_mask >> eeprom_walk.page) & 1u) {
                eeprom_walk.offset =
                    static_cast<std::uint32_t>(eeprom_walk.page) * EEPROM_PAGE_SIZE;
                eeprom_image->clear_page(eeprom_walk.page);
                eeprom_walk.page_bytes_left = EEPROM_PAGE_SIZE;
                post_self(EV_MORE);
            } else {
                post_self(EV_DONE);
            }
            break;
        case 1510: {
            // Each read asks for at most EEPROM_CHUNK bytes, and fewer for the page's tail; with
            // nothing left the walk moves to the next page.
            const std::int32_t n =
                std::min<std::int32_t>(eeprom_walk.page_bytes_left, gtp::EEPROM_CHUNK);
            if (n > 0) {
                eeprom_walk.chunk = n;
                send_gtp(
                    module_requests::eeprom_read(eeprom_walk.offset, static_cast<std::size_t>(n)));
            } else {
                post_self(EV_NEXT);
            }
            break;
        }
        case 1520:
            // A short answer would leave stale bytes in the image: it ends the transfer.
            if (read_length < static_cast<std::size_t>(eeprom_walk.chunk)) {
                log_printf("ERROR : %s : EEPROM read x%04X answered %d of %d bytes",
                           get_option("name"), eeprom_walk.offset, static_cast<int>(read_length),
                           eeprom_walk.chunk);
                // EV_FAILED reaches on_stop_or_failure at 1520, which records STEP_ERROR and goes
                // to the restore step.
                post_self(EV_FAILED);
                break;
            }
            eeprom_image->copy_bytes_in(static_cast<int>(eeprom_walk.offset), read_buffer.data(),
                                        eeprom_walk.chunk);
            // Here offset is an absolute address, so both it and the bytes left move by the chunk;
            // EV_AGAIN reads the rest of the page.
            eeprom_walk.page_bytes_left -= eeprom_walk.chunk;
            eeprom_walk.offset += static_cast<std::uint32_t>(eeprom_walk.chunk);
            if (eeprom_walk.page_bytes_left > 0) {
                post_self(EV_AGAIN);
            } else {
                log_printf("++---- page %d ----- ", eeprom_walk.page);
                post_self(EV_NEXT);
            }
            break;
        case 1530:
            ++eeprom_walk.page;
            // Past EEPROM_LAST_PAGE the walk ends with the restore; otherwise 1508 tests the next
            // page.
            post_self(eeprom_walk.page > EEPROM_LAST_PAGE ? EV_NEXT : EV_AGAIN);
            break;
        case 1599:
            restore_acquisitions(saved_acq_enable);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 1500:
        on_acquisitions_saved(1503);
        break;
    case 1503:
        on_acquisitions_paused(1506, 1599);
        break;
    case 1506:
        ev(EV_NEXT, 1508);
        on_stop_or_failure(1599);
        break;
    case 1508:
        ev(EV_MORE, 1510);
        ev(EV_DONE, 1530);
        on_stop_or_failure(1599);
        break;
    case 1510:
        ev(EV_VALUE, 1520);
        ev(EV_NEXT, 1530);
        on_stop_or_failure(1599);
        break;
    case 1520:
        ev(EV_AGAIN, 1510);
        ev(EV_NEXT, 1530);
        on_stop_or_failure(1599);
        break;
    case 1530:
        ev(EV_AGAIN, 1508);
        ev(EV_NEXT, 1599);
        ev_result(SEQUENCE_EVENT_STOP, 1599, STEP_CANCELLED);
        break;
    case 1599:
        // The result is logged only once the restore is acknowledged.
        if (on_acquisitions_restored()) {
            if (result == STEP_SUCCESS) log_info("INFO  : EEPROM Download ok");
            if (result == STEP_ERROR) log_info("ERROR : EEPROM Download Failed !");
            if (result == STEP_CANCELLED) log_info("ERROR : EEPROM Download Cancelled !");
        }
        break;
    default:
        break;
    }
}

// Sends at most one write per call, starting where the walk stands. Here offset counts from the
// page's start. A page outside page_mask, or with no used bytes left, is passed with offset reset
// to 0. Once past EEPROM_LAST_PAGE the walk posts EV_DONE instead.
void Tmodule_resource::next_eeprom_write() {
    while (eeprom_walk.page <= EEPROM_LAST_PAGE) {
        const std::uint32_t used =
            static_cast<std::uint32_t>(eeprom_image->used_bytes(eeprom_walk.page));
        if (((eeprom_walk.page_mask >> eeprom_walk.page) & 1u) && eeprom_walk.offset < used) {
            // For example, with used at EEPROM_CHUNK + 10 and offset 0, the first write takes
            // EEPROM_CHUNK bytes and the next write takes the remaining 10.
            const std::uint32_t n =
                std::min<std::uint32_t>(used - eeprom_walk.offset, gtp::EEPROM_CHUNK);
            const std::uint32_t address =
                static_cast<std::uint32_t>(eeprom_walk.page) * EEPROM_PAGE_SIZE +
                eeprom_walk.offset;
            send_gtp(
                module_requests::eeprom_write(address, eeprom_image->image().data() + address, n));
            // offset moves before the acknowledgement, so the next call continues after these
            // bytes.
            eeprom_walk.offset += n;
            return;
        }
        eeprom_walk.offset = 0;
        ++eeprom_walk.page;
    }
    post_self(EV_DONE);
}

// Same walk as the writes, one read per call, but with no page_mask test: the used bytes of every
// page are read back. offset is left for 2090 to advance once it has compared the chunk.
void Tmodule_resource::next_verification_read() {
    while (eeprom_walk.page <= EEPROM_LAST_PAGE) {
        const std::uint32_t used =
            static_cast<std::uint32_t>(eeprom_image->used_bytes(eeprom_walk.page));
        if (eeprom_walk.offset < used) {
            const std::uint32_t n =
                std::min<std::uint32_t>(used - eeprom_walk.offset, gtp::EEPROM_CHUNK);
            eeprom_walk.chunk = static_cast<std::int32_t>(n);
            send_gtp(module_requests::eeprom_read(static_cast<std::uint32_t>(eeprom_walk.page) *
                                                          EEPROM_PAGE_SIZE +
                                                      eeprom_walk.offset,
                                                  n));
            return;
        }
        eeprom_walk.offset = 0;
        ++eeprom_walk.page;
    }
    post_self(EV_DONE);
}

// A tag missing from the image skips the variable: EV_DONE leads to the same next step as the
// set's acknowledgement.
void Tmodule_resource::apply_interval(std::uint8_t tag, std::uint8_t number) {
    if (const auto found = eeprom_image->find_u32(tag))
        send_varset(number, *found);
    else
        post_self(EV_DONE);
}

// Writes the image's used bytes in the chosen pages and reads back every page's used bytes to
// compare them. It then sets the intervals found in the image and sends the slow-mode and apply
// controls, all between the save and the restore of acquisitions.
void Tmodule_resource::steps_eeprom_upload() {
    if (entered) {
        switch (state) {
        case 2000:
            save_acquisitions();
            break;
        case 2003:
            pause_acquisitions();
            break;
        case 2006:
        // Both the write walk and the read-back start from page 0, offset 0.
        case 2070:
            eeprom_walk.offset = 0;
            eeprom_walk.page = 0;
            post_self(EV_NEXT);
            break;
        case 2010:
            next_eeprom_write();
            break;
        case 2020:
            // 2020 only bounces back to 2010, so that 2010 is entered again and sends the next
            // write.
            post_self(EV_NEXT);
            break;
        case 2080:
            next_verification_read();
            break;
        case 2090: {
            const std::uint32_t address =
                static_cast<std::uint32_t>(eeprom_walk.page) * EEPROM_PAGE_SIZE +
                eeprom_walk.offset;
            // A short answer fails the compare before any byte is looked at; otherwise each byte
            // must match the image at page * EEPROM_PAGE_SIZE + offset.
            bool equal = read_length >= static_cast<std::size_t>(eeprom_walk.chunk);
            for (std::int32_t i = 0; equal && i < eeprom_walk.chunk; ++i)
                equal = read_buffer[static_cast<std::size_t>(i)] ==
                        eeprom_image->byte_at(static_cast<int>(address) + i);
            // offset moves past the chunk even on a mismatch; EV_FAILED then ends the walk through
            // on_stop_or_failure.
            eeprom_walk.offset += static_cast<std::uint32_t>(eeprom_walk.chunk);
            post_self(equal ? EV_NEXT : EV_FAILED);
            break;
        }
        case 2100:
            apply_interval(TAG_ACQ_INTERVAL, station_variables::ACQ_INTERVAL0);
            break;
        case 2110:
            apply_interval(TAG_ACQ_INTERVAL1, station_variables::ACQ_INTERVAL1);
            break;
        case 2120:
            apply_interval(TAG_GSM_INTERVAL, station_variables::GSM_INTERVAL);
            break;
        case 2130:
            apply_interval(TAG_GSM_DURATION, station_variables::GSM_DURATION);
            break;
        case 2140:
            send_control(gtp::CONTROL_SLOW_MODE);
            break;
        case 2150:
            send_control(gtp::CONTROL_APPLY_CONFIG);
            break;
        case 2199:
            restore_acquisitions(saved_acq_enable);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 2000:
        on_acquisitions_saved(2003);
        // The save and pause helpers handle stop and failure themselves, so these steps return
        // before the trailing on_stop_or_failure.
        return;
    case 2003:
        on_acquisitions_paused(2006, 2199);
        return;
    case 2006:
        ev(EV_NEXT, 2010);
        break;
    case 2010:
        ev(EV_ACK, 2020);
        ev(EV_DONE, 2070);
        break;
    case 2020:
        ev(EV_NEXT, 2010);
        break;
    case 2070:
        ev(EV_NEXT, 2080);
        break;
    case 2080:
        ev(EV_VALUE, 2090);
        ev(EV_DONE, 2100);
        break;
    case 2090:
        ev(EV_NEXT, 2080);
        break;
    case 2100:
    case 2110:
    case 2120:
    case 2130:
        // Whether acknowledged or skipped, each interval step goes to the next: 2100 to 2110, and
        // so on up to 2130 to 2140.
        ev(EV_ACK, state + 10);
        ev(EV_DONE, state + 10);
        break;
    case 2140:
        ev(EV_CONTROL_ACK, 2150);
        break;
    case 2150:
        ev(EV_CONTROL_ACK, 2199);
        break;
    case 2199:
        if (on_acquisitions_restored()) {
            if (result == STEP_SUCCESS) log_printf("SUCCESS : EEPROM Verification ok");
            if (result == STEP_ERROR) log_printf("ERROR : EEPROM Verification Failed !");
            if (result == STEP_CANCELLED) log_printf("ERROR : EEPROM Verification Cancelled !");
        }
        return;
    default:
        // The restore step and unknown states return too, so only working steps reach
        // on_stop_or_failure.
        return;
    }
    // Every working step: through the restore step.
    on_stop_or_failure(2199);
}
