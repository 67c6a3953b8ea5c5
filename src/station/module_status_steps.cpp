// The status command: reads the requested station variables into the view, the status text and
// the getstatus file.
#include "framework/log.h"
#include "link/gtp_codes.h"
#include "station/module_codes.h"
#include "station/module_resource.h"
#include "station/variable_store.h"

using namespace module_codes;

// Requested reads go to the station; an unrequested one posts EV_NEXT to itself, so the step still
// advances through the same transition as a skipped read, with no exchange with the station.
void Tmodule_resource::status_read(bool requested, std::uint8_t number) {
    if (requested)
        send_varget(number);
    else
        post_self(EV_NEXT);
}

// Each step sends its request once, on entry, and the second half then matches events to
// transitions. The steps run TIME, STATION_ID, SYSTEM_INFO, ACQ_ENABLE, mode, then the acquisition
// and modem variables, then NVFLAGS, and end at 190.
void Tmodule_resource::steps_status() {
    if (entered) {
        switch (state) {
        case 100:
            // The status text starts empty for each run, before the first answer arrives.
            status_record.reset_text();
            // TIME is sent with no requested check, so every status run reads the clock.
            send_varget(station_variables::TIME);
            break;
        case 105:
            status_read(view.station_id.requested, station_variables::STATION_ID);
            break;
        case 107:
            status_read(view.system_info.requested, station_variables::SYSTEM_INFO);
            break;
        case 110:
            status_read(view.acq_enable.requested, station_variables::ACQ_ENABLE);
            break;
        case 115:
            // The acquisition mode is not a variable: it is asked by control code, and at step 115
            // either its acknowledgement or a skip moves on to 120.
            if (view.acq_mode_fast.requested)
                send_control(gtp::CONTROL_READ_MODE);
            else
                post_self(EV_NEXT);
            break;
        case 120:
            status_read(view.acq_next.requested, station_variables::ACQ_NEXT);
            break;
        case 130:
            status_read(view.acq_interval0.requested, station_variables::ACQ_INTERVAL0);
            break;
        case 135:
            status_read(view.acq_interval1.requested, station_variables::ACQ_INTERVAL1);
            break;
        case 140:
            status_read(view.mms_pt.requested, station_variables::MMS_PT);
            break;
        case 142:
            status_read(view.next_download_address.requested,
                        station_variables::NEXT_DOWNLOAD_ADDRESS);
            break;
        case 145:
            status_read(view.gsm_enable.requested, station_variables::GSM_ENABLE);
            break;
        case 150:
            status_read(view.gsm_interval.requested, station_variables::GSM_INTERVAL);
            break;
        case 160:
            status_read(view.gsm_duration.requested, station_variables::GSM_DURATION);
            break;
        case 170:
            status_read(view.gsm_next.requested, station_variables::GSM_NEXT);
            break;
        case 172:
            status_read(view.gsm_next_off.requested, station_variables::GSM_NEXT_OFF);
            break;
        case 176:
            if (view.nvflags.requested) {
                // NVFLAGS is one EEPROM byte at NVFLAGS_ADDRESS, read as raw bytes rather than as
                // a variable.
                send_gtp(module_requests::eeprom_read(NVFLAGS_ADDRESS, 1));
            } else {
                post_self(EV_NEXT);
            }
            break;
        case 190:
            post_self(EV_NEXT);
            break;
        default:
            break;
        }
    }

    // Zero marks a step with no plain successor in this table; 115, 176 and 190 are handled below.
    int next = 0;
    switch (state) {
    case 100:
        next = 105;
        break;
    case 105:
        next = 107;
        break;
    case 107:
        next = 110;
        break;
    case 110:
        next = 115;
        break;
    case 120:
        next = 130;
        break;
    case 130:
        next = 135;
        break;
    case 135:
        next = 140;
        break;
    case 140:
        next = 142;
        break;
    case 142:
        next = 145;
        break;
    case 145:
        next = 150;
        break;
    case 150:
        next = 160;
        break;
    case 160:
        next = 170;
        break;
    case 170:
        next = 172;
        break;
    case 172:
        next = 176;
        break;
    default:
        break;
    }
    if (next != 0) {
        // A value answer advances, and the identity is kept from the STATION_ID step. Step 100
        // never takes EV_NEXT, since TIME is always asked and only its value moves on.
        if (ev(EV_VALUE, next) && state == 105) station_identity = view.station_id.value;
        if (state != 100) ev(EV_NEXT, next);
    } else if (state == 115) {
        ev(EV_CONTROL_ACK, 120);
        ev(EV_NEXT, 120);
    } else if (state == 176) {
        if (ev(EV_VALUE, 190)) {
            // An answer with no byte logs an error, but the value transition to 190 has already
            // been taken, so the run still succeeds without NVFLAGS.
            if (read_length >= 1) {
                view.nvflags.set(read_buffer[0]);
                if (verbose & VERBOSE_VALUES) log_printf("NVFLAGS = %d", read_buffer[0]);
                // Without an open status file, the flags go only to the view and the log.
                if (status_file != nullptr)
                    std::fputs(nvflags_line(read_buffer[0]).c_str(), status_file->stream());
            } else {
                log_printf("ERROR : %s : NVFLAGS missing in the answer", get_option("name"));
            }
        }
        ev(EV_NEXT, 190);
    } else if (state == 190) {
        ev(EV_NEXT, STEP_SUCCESS);
    }
    // These are checked in every step, so a failure anywhere ends in STEP_ERROR and a stop ends in
    // STEP_CANCELLED.
    ev(EV_FAILED, STEP_ERROR);
    ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
}
