// The download and health commands: a block transfer of the flash memory into the temporary
// file, then the result file (header line and bytes).
#include "framework/log.h"
#include "framework/os_helpers.h"
#include "framework/text_helpers.h"
#include "link/ccp_socket.h"
#include "link/gtp_codes.h"
#include "station/download_manager.h"
#include "station/module_codes.h"
#include "station/module_resource.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

using namespace module_codes;

void Tmodule_resource::create_temporary_file() {
    transfer.tmp_file_path = module_files::temporary_file_path(path_bin, com_port);
    if (!module_files::create_temporary_file(path_bin, transfer.tmp_file_path)) {
        const std::string why = open_failure_text(errno);
        log_printf("ERROR : unable to create temporary download file \"%s\": %s",
                   transfer.tmp_file_path.c_str(), why.c_str());
    }
}

void Tmodule_resource::begin_transfer(std::int32_t start, std::uint32_t size) {
    transfer.download_start = start;
    transfer.download_size = size;
    create_temporary_file();
}

void Tmodule_resource::on_station_id_read(int next) {
    if (ev(EV_VALUE, next)) station_identity = last_read_value;
    ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
    ev(EV_FAILED, STEP_ERROR);
}

void Tmodule_resource::on_range_read(int next, int restore_step) {
    if (ev(EV_VALUE, next)) {
        transfer.mms_pt_read = true;
        const std::uint32_t start = static_cast<std::uint32_t>(transfer.download_start);
        transfer.download_size = last_read_value > start ? last_read_value - start : 0;
    }
    ev(EV_NEXT, next);
    on_stop_or_failure(restore_step);
}

void Tmodule_resource::start_transfer() {
    manager->protocol = download_protocol;
    if (verbose & VERBOSE_STEPS)
        log_printf("%s : (@%d) starting download", get_option("name"), state);
    if (verbose & VERBOSE_INFO)
        log_printf("INFO    : (@%d) Starting download %d bytes from %d", state,
                   transfer.download_size, transfer.download_start);
    if (manager->start_transfer(transfer.tmp_file_path.c_str(),
                                static_cast<std::uint32_t>(transfer.download_start),
                                transfer.download_size))
        post_self(EV_FAILED);
}

void Tmodule_resource::on_transfer(int done_step, int stop_step, int kept_step, bool write_file) {
    TeventResource* const source = manager.get();
    const bool done = on_event(source, SEQUENCE_SUCCESS, -1);
    const bool failed = on_event(source, SEQUENCE_ERROR, -1) || ev(EV_FAILED, -1);
    if (ev(SEQUENCE_EVENT_STOP, stop_step)) hide_progress();
    if (!done && !failed) return;
    hide_progress();
    if (done) log_info("INFO    : download done");
    if (on_event(source, SEQUENCE_ERROR, -1)) log_info("Error : Download failed");
    if (failed) result = STEP_ERROR;
    // The command succeeds only with every byte of the range on disk; otherwise what was kept
    // decides where an incremental download goes on.
    const bool whole = write_file ? write_result_file() : !failed;
    if (done && !whole) result = STEP_ERROR;
    if (done && whole) {
        on_event(source, SEQUENCE_SUCCESS, done_step);
    } else {
        on_event(source, SEQUENCE_SUCCESS, kept_step);
        on_event(source, SEQUENCE_ERROR, kept_step);
        ev(EV_FAILED, kept_step);
    }
}

void Tmodule_resource::stop_transfer() {
    result = STEP_CANCELLED;
    manager->request_stop(this);
}

void Tmodule_resource::on_transfer_stopped(int kept_step, bool write_file) {
    // The result file waits for the manager to close the temporary file, so that it holds
    // every block written so far.
    bool out = on_event(manager.get(), SEQUENCE_CANCELLED, kept_step);
    out = on_event(manager.get(), SEQUENCE_SUCCESS, kept_step) || out;
    out = on_event(manager.get(), SEQUENCE_ERROR, kept_step) || out;
    out = ev(SEQUENCE_EVENT_STOP, kept_step) || out;
    if (out && write_file) write_result_file();
}

bool Tmodule_resource::write_result_file() {
    if (transfer.result_file_written) return false;
    transfer.result_file_written = true;
    transfer.result_file_path =
        module_files::result_file_path(path_bin, station_identity, timestamp);
    // The header tells what the file holds: the blocks that arrived in order, which after a
    // stop or a failure may be fewer than the range asked for.
    std::error_code failure;
    const std::uintmax_t held = std::filesystem::file_size(transfer.tmp_file_path, failure);
    const std::uint32_t size =
        failure
            ? 0
            : static_cast<std::uint32_t>(std::min<std::uintmax_t>(held, transfer.download_size));
    const bool whole = size == transfer.download_size;
    module_files::Tdownload_header header;
    header.timestamp = timestamp;
    header.station_id = station_identity;
    header.download_start = transfer.download_start;
    header.download_size = size;
    header.status = status_record.str();
    if (!whole) {
        Tmy_string note;
        note.printf(" %s after %u of %u bytes", result == STEP_CANCELLED ? "stopped" : "error",
                    size, transfer.download_size);
        header.status += note.str();
    }
    // Only a file this command wrote is named: an older file of the same name is not this
    // download, and the controller would decode it as if it were.
    transfer.result_file_error =
        module_files::write_result_file(transfer.result_file_path, transfer.tmp_file_path, header);
    const bool saved = !transfer.result_file_error.failed();
    // A full disk stopped the transfer: that is the first thing to say.
    if (const std::string& stopped = manager->write_failure(); !stopped.empty())
        transfer.result_file_error = {
            Tfailure_kind::other,
            "the transfer stopped: " + stopped +
                (saved ? std::string() : "; the result file: " + transfer.result_file_error.text),
            {}};
    if (!saved) {
        transfer.result_file_path.clear();
        return false;
    }
    transfer.result_file_saved = true;
    transfer.saved_size = size;
    if (result_decoder) {
        transfer.decoder_ran = true;
        transfer.consumed = result_decoder(transfer.result_file_path, whole);
    }
    if (!whole && manager->write_failure().empty()) {
        Tmy_string why;
        why.printf("the transfer ended after %u of %u bytes", size, transfer.download_size);
        transfer.result_file_error = {Tfailure_kind::other, why.str(), {}};
    }
    return whole;
}

void Tmodule_resource::steps_download() {
    if (entered) {
        switch (state) {
        case 800:
            begin_transfer(download_start_option, download_size_option);
            if (verbose & VERBOSE_STEPS)
                log_printf("%s : (@%d) starting download", get_option("name"), state);
            save_acquisitions();
            break;
        case 810:
            pause_acquisitions();
            break;
        case 815:
            send_varget(station_variables::STATION_ID);
            break;
        case 817:
            // "-1" as first address means: continue where the last incremental download ended.
            if (download_incremental || transfer.download_start == -1)
                send_varget(station_variables::NEXT_DOWNLOAD_ADDRESS);
            else
                post_self(EV_NEXT);
            break;
        case 820:
            if (transfer.download_size != 0) {
                post_self(EV_NEXT);
            } else {
                send_varget(station_variables::MMS_PT);
            }
            break;
        case 830:
            start_transfer();
            break;
        case 831:
            stop_transfer();
            break;
        case 845: {
            // An incremental download that ended early goes on after the bytes it kept, or
            // with a decoder after the whole records it decoded.
            const std::uint32_t kept =
                transfer.decoder_ran ? transfer.consumed.value_or(0) : transfer.saved_size;
            if (download_incremental && transfer.result_file_saved && kept > 0)
                send_varset(station_variables::NEXT_DOWNLOAD_ADDRESS,
                            static_cast<std::uint32_t>(transfer.download_start) + kept);
            else
                post_self(EV_NEXT);
            break;
        }
        case 840:
            if (download_incremental && transfer.decoder_ran &&
                transfer.consumed.value_or(0) < transfer.download_size) {
                // Not all decoded: the next download starts after the whole records, or where
                // this one started when the decode failed.
                if (transfer.consumed.value_or(0) > 0)
                    send_varset(station_variables::NEXT_DOWNLOAD_ADDRESS,
                                static_cast<std::uint32_t>(transfer.download_start) +
                                    *transfer.consumed);
                else
                    post_self(EV_NEXT);
            } else if (download_incremental) {
                // The pointer read in this command; with a given size, the end of what was read.
                const std::uint32_t next =
                    transfer.mms_pt_read ? view.mms_pt.value
                                         : static_cast<std::uint32_t>(transfer.download_start) +
                                               transfer.download_size;
                send_varset(station_variables::NEXT_DOWNLOAD_ADDRESS, next);
            } else {
                post_self(EV_NEXT);
            }
            break;
        case 890:
            // Acquisitions on, whatever was saved.
            restore_acquisitions(1);
            break;
        default:
            break;
        }
    }

    switch (state) {
    case 800:
        on_acquisitions_saved(810);
        break;
    case 810:
        on_acquisitions_paused(815, 890);
        break;
    case 815:
        on_station_id_read(817);
        break;
    case 817:
        if (ev(EV_VALUE, 820)) transfer.download_start = static_cast<std::int32_t>(last_read_value);
        ev(EV_NEXT, 820);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        ev(EV_FAILED, STEP_ERROR);
        break;
    case 820:
        on_range_read(830, 890);
        break;
    case 830:
        on_transfer(840, 831, 845, dump_downloaded_file);
        break;
    case 831:
        on_transfer_stopped(845, dump_downloaded_file);
        break;
    case 845:
        // The result is already set: stopped or error.
        ev(EV_NEXT, 890);
        ev(EV_ACK, 890);
        ev(EV_FAILED, 890);
        ev(SEQUENCE_EVENT_STOP, 890);
        break;
    case 840:
        ev(EV_NEXT, 890);
        ev(EV_ACK, 890);
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    case 890:
        on_acquisitions_restored();
        break;
    default:
        break;
    }
}

void Tmodule_resource::steps_health() {
    if (entered) {
        switch (state) {
        case 2400:
            begin_transfer(0, 0);
            if (verbose & VERBOSE_STEPS) log_printf("%s : starting health", get_option("name"));
            save_acquisitions();
            break;
        case 2410:
            pause_acquisitions();
            break;
        case 2415:
            send_varget(station_variables::STATION_ID);
            break;
        case 2420:
        case 2428:
            send_varget(station_variables::MMS_PT);
            break;
        case 2424:
            show_pending("Please wait while making acquisitions. This can be long (>1min)");
            send_control(transfer.health_mode < 2 ? gtp::CONTROL_ACQUIRE_NOW : gtp::CONTROL_HEALTH);
            break;
        case 2430:
            start_transfer();
            break;
        case 2431:
            stop_transfer();
            break;
        case 2490:
            gtp->close_socket();
            restore_acquisitions(saved_acq_enable);
            break;
        default:
            break;
        }
    }

    switch (state) {
    case 2400:
        on_acquisitions_saved(2410);
        break;
    case 2410:
        on_acquisitions_paused(2415, 2490);
        break;
    case 2415:
        on_station_id_read(2420);
        break;
    case 2420:
        if (ev(EV_VALUE, 2424))
            transfer.download_start = static_cast<std::int32_t>(last_read_value);
        on_stop_or_failure(2490);
        break;
    case 2424: {
        bool out = false;
        if (ev(EV_CONTROL_ACK, 2428)) {
            out = true;
            log_info("INFO    : ........ DONE");
        }
        out = on_stop_or_failure(2490) || out;
        // Hidden on every way out, so that a failed or stopped run leaves no wait window.
        if (out) hide_pending();
        break;
    }
    case 2428:
        on_range_read(2430, 2490);
        break;
    case 2430:
        on_transfer(2490, 2431, 2490, true);
        break;
    case 2431:
        on_transfer_stopped(2490, true);
        break;
    case 2490:
        on_acquisitions_restored();
        break;
    default:
        break;
    }
}
