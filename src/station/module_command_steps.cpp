// The digital outputs; and the steps that run a
// command object.
#include "framework/log.h"
#include "station/module_codes.h"
#include "station/module_resource.h"

using namespace module_codes;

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

void Tmodule_resource::steps_command_object() {
    Tstation_command& command = *running_command;
    const bool pauses = command.pauses_acquisitions();
    if (entered) {
        switch (state) {
        case STEP_OBJECT_SAVE:
            save_acquisitions();
            break;
        case STEP_OBJECT_PAUSE:
            pause_acquisitions();
            break;
        case STEP_OBJECT_RUN:
            command.start(*this);
            break;
        case STEP_OBJECT_RESTORE:
            restore_acquisitions(saved_acq_enable);
            break;
        default:
            break;
        }
    }
    // Without a pause the command's end is the sequence's; with one, the restore comes first.
    const int after = pauses ? STEP_OBJECT_RESTORE : -1;
    switch (state) {
    case STEP_OBJECT_SAVE:
        on_acquisitions_saved(STEP_OBJECT_PAUSE);
        break;
    case STEP_OBJECT_PAUSE:
        on_acquisitions_paused(STEP_OBJECT_RUN, STEP_OBJECT_RESTORE);
        break;
    case STEP_OBJECT_RUN:
        on_command_answer(EV_VALUE, Tstation_answer::Tkind::value, after);
        on_command_answer(EV_ACK, Tstation_answer::Tkind::acknowledged, after);
        on_command_answer(EV_CONTROL_ACK, Tstation_answer::Tkind::acknowledged, after);
        if (ev(EV_FAILED, -1)) {
            command.on_failure();
            const int outcome = command.failure_cancels() ? STEP_CANCELLED : STEP_ERROR;
            ev_result(EV_FAILED, after == -1 ? outcome : after, outcome);
        }
        ev_result(SEQUENCE_EVENT_STOP, after == -1 ? STEP_CANCELLED : after, STEP_CANCELLED);
        break;
    case STEP_OBJECT_RESTORE:
        on_acquisitions_restored();
        break;
    default:
        break;
    }
}

void Tmodule_resource::on_command_answer(int code, Tstation_answer::Tkind kind, int after) {
    if (!ev(code, -1)) return;
    Tstation_answer answer{.kind = kind};
    if (kind == Tstation_answer::Tkind::value) {
        answer.variable = last_read_variable;
        answer.value = last_read_value;
    }
    const Tstation_command::Tnext next = running_command->on_answer(*this, answer);
    if (next == Tstation_command::Tnext::wait) return;
    const int outcome = next == Tstation_command::Tnext::done ? STEP_SUCCESS : STEP_ERROR;
    ev_result(code, after == -1 ? outcome : after, outcome);
}
