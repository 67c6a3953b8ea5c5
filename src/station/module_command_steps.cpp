// The short commands: set and add to a variable, quick sync, digital outputs and control codes.
#include "framework/log.h"
#include "station/module_codes.h"
#include "station/module_resource.h"
#include "station/quick_sync.h"

using namespace module_codes;

void Tmodule_resource::steps_variables() {
    if (entered) {
        switch (state) {
        case 2650:
            send_varget(variables.variable);
            break;
        case 2660:
            variables.value = last_read_value + variables.increment;
            variables.set_flag = 0;
            post_self(EV_NEXT);
            break;
        case 2700:
            send_varset(variables.variable, variables.value, variables.set_flag);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 2650:
        ev(EV_VALUE, 2660);
        break;
    case 2660:
        ev(EV_NEXT, 2700);
        break;
    case 2700:
        ev(EV_ACK, STEP_SUCCESS);
        break;
    default:
        break;
    }
    ev(EV_FAILED, STEP_ERROR);
    ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
}

void Tmodule_resource::steps_quick_sync() {
    if (entered) {
        switch (state) {
        case 3000:
            send_varget(VAR_TIME);
            break;
        case 3010:
            send_varget(VAR_ACQ_NEXT);
            break;
        case 3020:
            send_varget(VAR_GSM_NEXT);
            break;
        case 3030: {
            const Tquick_sync_values repaired =
                quick_sync_repair({view.time.value, view.acq_next.value, view.gsm_next.value},
                                  pc_now(), station_identity);
            view.time.value = repaired.time;
            view.acq_next.value = repaired.acq_next;
            view.gsm_next.value = repaired.gsm_next;
            post_self(EV_NEXT);
            break;
        }
        case 3040:
            send_varset(VAR_GSM_NEXT, view.gsm_next.value);
            break;
        case 3050:
            send_varset(VAR_ACQ_NEXT, view.acq_next.value);
            break;
        case 3060:
            send_varset(VAR_TIME, view.time.value);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 3000:
        ev(EV_VALUE, 3010);
        break;
    case 3010:
        ev(EV_VALUE, 3020);
        break;
    case 3020:
        ev(EV_VALUE, 3030);
        break;
    case 3030:
        ev(EV_NEXT, 3040);
        break;
    case 3040:
        ev(EV_ACK, 3050);
        break;
    case 3050:
        ev(EV_ACK, 3060);
        break;
    case 3060:
        ev(EV_ACK, STEP_SUCCESS);
        break;
    default:
        break;
    }
    if (state >= 3040) {
        // Once writing has begun, a failure or stop leaves the station partly updated: cancelled.
        ev(EV_FAILED, STEP_CANCELLED);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
    } else {
        ev(EV_FAILED, STEP_ERROR);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
    }
}

void Tmodule_resource::steps_outputs() {
    if (entered) {
        switch (state) {
        case 2200:
            save_acquisitions();
            break;
        case 2210:
            pause_acquisitions();
            break;
        case 2220:
            show_pending("Please wait a few seconds...");
            if (verbose & VERBOSE_VALUES)
                log_printf("mscp_gtp_sendOutSet(%d,%d,%d)", outputs[0], outputs[1], outputs[2]);
            send_gtp(module_requests::output_set(outputs[0], outputs[1], outputs[2]));
            break;
        case 2299:
            restore_acquisitions(saved_acq_enable);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 2200:
        on_acquisitions_saved(2210);
        break;
    case 2210:
        on_acquisitions_paused(2220, 2299);
        break;
    case 2220: {
        bool out = ev(EV_ACK, 2299);
        out = ev_result(SEQUENCE_EVENT_STOP, 2299, STEP_CANCELLED) || out;
        out = ev_result(EV_FAILED, 2299, STEP_ERROR) || out;
        if (out) hide_pending();
        break;
    }
    case 2299:
        on_acquisitions_restored();
        break;
    default:
        break;
    }
}

void Tmodule_resource::steps_control() {
    if (entered && state == 2800) send_control(control.code, control.data.data(), control.length);
    if (state == 2800 && ev(EV_CONTROL_ACK, STEP_SUCCESS)) {
        hide_pending();
        log_info("INFO    : ........ DONE");
    }
    ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
    ev(EV_FAILED, STEP_ERROR);
}
