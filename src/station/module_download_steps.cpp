// The download and health commands: a block transfer of the flash memory into the temporary
// file, then the result file (header line and bytes).
#include "framework/log.h"
#include "framework/text_helpers.h"
#include "link/ccp_socket.h"
#include "station/download_manager.h"
#include "station/module_codes.h"
#include "station/module_resource.h"

using namespace module_codes;

void Tmodule_resource::save_acquisitions() {
    send_varget(VAR_ACQ_ENABLE);
}

void Tmodule_resource::pause_acquisitions() {
    if (disable_acq_during_download)
        send_varset(VAR_ACQ_ENABLE, 0);
    else
        post_self(EV_NEXT);
}

void Tmodule_resource::create_temporary_file() {
    tmp_file_path = module_files::temporary_file_path(path_bin, com_port);
    if (!module_files::create_temporary_file(path_bin, tmp_file_path))
        log_printf("ERROR : unable to create temporary download file \"%s\"",
                   tmp_file_path.c_str());
}

void Tmodule_resource::start_transfer() {
    manager->set_option("download_protocol", download_protocol.c_str());
    if (verbose & VERBOSE_STEPS)
        log_printf("%s : (@%d) starting download", get_option("name"), state);
    if (verbose & VERBOSE_INFO)
        log_printf("INFO    : (@%d) Starting download %d bytes from %d", state, download_size,
                   download_start);
    if (manager->start_transfer(tmp_file_path.c_str(), static_cast<std::uint32_t>(download_start),
                                download_size))
        post_self(EV_FAILED);
}

void Tmodule_resource::write_result_file() {
    if (result_file_written) return;
    result_file_written = true;
    result_file_path = module_files::result_file_path(path_bin, station_identity, timestamp);
    module_files::Tdownload_header header;
    header.timestamp = timestamp;
    header.station_id = station_identity;
    header.download_start = download_start;
    header.download_size = download_size;
    header.status = status_record.str();
    // Only a file this command wrote is named: an older file of the same name is not this
    // download, and the controller would decode it as if it were.
    if (!module_files::write_result_file(result_file_path, tmp_file_path, header))
        result_file_path.clear();
}

void Tmodule_resource::steps_download() {
    if (entered) {
        switch (state) {
        case 800:
            result_file_path.clear();
            download_start = download_start_option;
            download_size = download_size_option;
            mms_pt_read = false;
            result_file_written = false;
            create_temporary_file();
            if (verbose & VERBOSE_STEPS)
                log_printf("%s : (@%d) starting download", get_option("name"), state);
            result = STEP_SUCCESS;
            save_acquisitions();
            break;
        case 810:
            pause_acquisitions();
            break;
        case 815:
            send_varget(VAR_STATION_ID);
            break;
        case 817:
            // "-1" as first address means: continue where the last incremental download ended.
            if (download_incremental || download_start == -1)
                send_varget(VAR_NEXT_DOWNLOAD_ADDRESS);
            else
                post_self(EV_NEXT);
            break;
        case 820:
            if (download_size != 0) {
                post_self(EV_NEXT);
            } else {
                send_varget(VAR_MMS_PT);
            }
            break;
        case 830:
            start_transfer();
            break;
        case 831:
            result = STEP_CANCELLED;
            manager->request_stop(this);
            break;
        case 840:
            if (download_incremental) {
                // The pointer read in this command; with a given size, the end of what was read.
                const std::uint32_t next =
                    mms_pt_read ? view.mms_pt.value
                                : static_cast<std::uint32_t>(download_start) + download_size;
                send_varset(VAR_NEXT_DOWNLOAD_ADDRESS, next);
            } else {
                post_self(EV_NEXT);
            }
            break;
        case 890:
            send_varset(VAR_ACQ_ENABLE, 1);
            break;
        default:
            break;
        }
    }

    switch (state) {
    case 800:
        if (ev(EV_VALUE, 810)) saved_acq_enable = view.acq_enable.value;
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    case 810:
        ev(EV_NEXT, 815);
        ev(EV_ACK, 815);
        ev_result(SEQUENCE_EVENT_STOP, 890, STEP_CANCELLED);
        ev_result(EV_FAILED, 890, STEP_ERROR);
        break;
    case 815:
        if (ev(EV_VALUE, 817)) station_identity = last_read_value;
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        ev(EV_FAILED, STEP_ERROR);
        break;
    case 817:
        if (ev(EV_VALUE, 820)) download_start = static_cast<std::int32_t>(last_read_value);
        ev(EV_NEXT, 820);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        ev(EV_FAILED, STEP_ERROR);
        break;
    case 820:
        if (ev(EV_VALUE, 830)) {
            mms_pt_read = true;
            const std::uint32_t start = static_cast<std::uint32_t>(download_start);
            download_size = last_read_value > start ? last_read_value - start : 0;
        }
        ev(EV_NEXT, 830);
        ev_result(EV_FAILED, 890, STEP_ERROR);
        ev_result(SEQUENCE_EVENT_STOP, 890, STEP_CANCELLED);
        break;
    case 830: {
        bool out = false;
        if (on_event(manager.get(), SEQUENCE_SUCCESS, 840)) {
            out = true;
            log_info("INFO    : download done");
        }
        if (on_event(manager.get(), SEQUENCE_ERROR, 890)) {
            out = true;
            result = STEP_ERROR;
            log_info("Error : Download failed");
        }
        if (ev_result(EV_FAILED, 890, STEP_ERROR)) out = true;
        if (ev(SEQUENCE_EVENT_STOP, 831)) hide_progress();
        if (out) {
            hide_progress();
            if (dump_downloaded_file) write_result_file();
        }
        break;
    }
    case 831: {
        // The result file waits for the manager to close the temporary file, so that it holds
        // every block written so far.
        bool out = on_event(manager.get(), SEQUENCE_CANCELLED, 890);
        out = on_event(manager.get(), SEQUENCE_SUCCESS, 890) || out;
        out = on_event(manager.get(), SEQUENCE_ERROR, 890) || out;
        out = ev(SEQUENCE_EVENT_STOP, 890) || out;
        if (out && dump_downloaded_file) write_result_file();
        break;
    }
    case 840:
        ev(EV_NEXT, 890);
        ev(EV_ACK, 890);
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    case 890:
        ev(EV_ACK, result);
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    default:
        break;
    }
}

void Tmodule_resource::steps_health() {
    if (entered) {
        switch (state) {
        case 2400:
            result_file_path.clear();
            download_start = 0;
            download_size = 0;
            mms_pt_read = false;
            result_file_written = false;
            create_temporary_file();
            if (verbose & VERBOSE_STEPS) log_printf("%s : starting health", get_option("name"));
            result = STEP_SUCCESS;
            save_acquisitions();
            break;
        case 2410:
            pause_acquisitions();
            break;
        case 2415:
            send_varget(VAR_STATION_ID);
            break;
        case 2420:
        case 2428:
            send_varget(VAR_MMS_PT);
            break;
        case 2424:
            show_pending("Please wait while making acquisitions. This can be long (>1min)");
            send_control(health_mode < 2 ? CONTROL_ACQUIRE_NOW : CONTROL_HEALTH);
            break;
        case 2430:
            start_transfer();
            break;
        case 2431:
            result = STEP_CANCELLED;
            manager->request_stop(this);
            break;
        case 2490:
            gtp->close_socket();
            send_varset(VAR_ACQ_ENABLE, saved_acq_enable);
            break;
        default:
            break;
        }
    }

    switch (state) {
    case 2400:
        if (ev(EV_VALUE, 2410)) saved_acq_enable = view.acq_enable.value;
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    case 2410:
        ev(EV_NEXT, 2415);
        ev(EV_ACK, 2415);
        ev_result(SEQUENCE_EVENT_STOP, 2490, STEP_CANCELLED);
        ev_result(EV_FAILED, 2490, STEP_ERROR);
        break;
    case 2415:
        if (ev(EV_VALUE, 2420)) station_identity = last_read_value;
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        ev(EV_FAILED, STEP_ERROR);
        break;
    case 2420:
        if (ev(EV_VALUE, 2424)) download_start = static_cast<std::int32_t>(last_read_value);
        ev_result(EV_FAILED, 2490, STEP_ERROR);
        ev_result(SEQUENCE_EVENT_STOP, 2490, STEP_CANCELLED);
        break;
    case 2424: {
        bool out = false;
        if (ev(EV_CONTROL_ACK, 2428)) {
            out = true;
            log_info("INFO    : ........ DONE");
        }
        out = ev_result(SEQUENCE_EVENT_STOP, 2490, STEP_CANCELLED) || out;
        out = ev_result(EV_FAILED, 2490, STEP_ERROR) || out;
        // Hidden on every way out, so that a failed or stopped run leaves no wait window.
        if (out) hide_pending();
        break;
    }
    case 2428:
        if (ev(EV_VALUE, 2430)) {
            mms_pt_read = true;
            const std::uint32_t start = static_cast<std::uint32_t>(download_start);
            download_size = last_read_value > start ? last_read_value - start : 0;
        }
        ev_result(EV_FAILED, 2490, STEP_ERROR);
        ev_result(SEQUENCE_EVENT_STOP, 2490, STEP_CANCELLED);
        break;
    case 2430: {
        bool out = false;
        if (on_event(manager.get(), SEQUENCE_SUCCESS, 2490)) {
            out = true;
            log_info("INFO    : download done");
        }
        if (on_event(manager.get(), SEQUENCE_ERROR, 2490)) {
            out = true;
            result = STEP_ERROR;
            log_info("Error : Download failed");
        }
        if (ev_result(EV_FAILED, 2490, STEP_ERROR)) out = true;
        if (ev(SEQUENCE_EVENT_STOP, 2431)) hide_progress();
        if (out) {
            hide_progress();
            write_result_file();
        }
        break;
    }
    case 2431: {
        bool out = on_event(manager.get(), SEQUENCE_CANCELLED, 2490);
        out = on_event(manager.get(), SEQUENCE_SUCCESS, 2490) || out;
        out = on_event(manager.get(), SEQUENCE_ERROR, 2490) || out;
        out = ev(SEQUENCE_EVENT_STOP, 2490) || out;
        if (out) write_result_file();
        break;
    }
    case 2490:
        ev(EV_ACK, result);
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    default:
        break;
    }
}
