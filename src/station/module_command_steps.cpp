// The steps that run a command object (station_command.h): the station's acquisitions saved
// and paused when it asks for that, its own requests, and the acquisitions put back.
#include "station/module_codes.h"
#include "station/module_resource.h"

using namespace module_codes;

namespace {

// STEP_SUCCESS maps to succeeded, STEP_ERROR to failed, and any other result, such as
// STEP_CANCELLED, to cancelled.
Tstation_command::Toutcome outcome_of(int step_result) {
    return step_result == STEP_SUCCESS ? Tstation_command::Toutcome::succeeded
           : step_result == STEP_ERROR ? Tstation_command::Toutcome::failed
                                       : Tstation_command::Toutcome::cancelled;
}

} // namespace

void Tmodule_resource::steps_command_object() {
    // running_command must stay set for the whole run: every step and both helpers below go
    // through it.
    Tstation_command& command = *running_command;
    const bool pauses = command.pauses_acquisitions();
    if (entered) {
        switch (state) {
        case STEP_OBJECT_SAVE:
            save_acquisitions();
            break;
        case STEP_OBJECT_PAUSE:
            pause_acquisitions(command.pauses_whatever_the_setup());
            break;
        case STEP_OBJECT_RUN: {
            // A command whose start sent no request gets EV_DONE, so the run ends as a success
            // instead of waiting for an answer.
            const unsigned before = requests_sent;
            command.start(*this);
            if (requests_sent == before) post_self(EV_DONE);
            break;
        }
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
        // The -1 only tests for the event; end_command_run makes the move.
        if (ev(EV_DONE, -1)) end_command_run(EV_DONE, STEP_SUCCESS, after);
        // on_failure runs first; failure_cancels then turns the failure into STEP_CANCELLED
        // instead of STEP_ERROR.
        if (ev(EV_FAILED, -1)) {
            command.on_failure();
            end_command_run(EV_FAILED, command.failure_cancels() ? STEP_CANCELLED : STEP_ERROR,
                            after);
        }
        if (ev(SEQUENCE_EVENT_STOP, -1))
            end_command_run(SEQUENCE_EVENT_STOP, STEP_CANCELLED, after);
        break;
    case STEP_OBJECT_RESTORE:
        // With a pause, on_end waits for the restore's acknowledgement; result then holds the
        // outcome that end_command_run stored.
        if (on_acquisitions_restored()) command.on_end(*this, outcome_of(result));
        break;
    default:
        break;
    }
}

// A value answer becomes a byte span over the first read_length bytes of read_buffer when
// answer_is_bytes is set; otherwise it carries last_read_variable and last_read_value. An
// acknowledgement carries only its kind. wait keeps the step; done ends it as STEP_SUCCESS, and
// any other reply as STEP_ERROR.
void Tmodule_resource::on_command_answer(int code, Tstation_answer::Tkind kind, int after) {
    if (!ev(code, -1)) return;
    Tstation_answer answer{.kind = kind};
    if (kind == Tstation_answer::Tkind::value && answer_is_bytes) {
        answer.kind = Tstation_answer::Tkind::bytes;
        answer.bytes = std::span(read_buffer.data(), read_length);
    } else if (kind == Tstation_answer::Tkind::value) {
        answer.variable = last_read_variable;
        answer.value = last_read_value;
    }
    const Tstation_command::Tnext next = running_command->on_answer(*this, answer);
    if (next == Tstation_command::Tnext::wait) return;
    end_command_run(code, next == Tstation_command::Tnext::done ? STEP_SUCCESS : STEP_ERROR, after);
}

// When after is -1 the outcome is also the target state. Otherwise the move is to the restore step
// with the outcome kept as result: for example, a paused command's EV_DONE goes to
// STEP_OBJECT_RESTORE with result STEP_SUCCESS.
void Tmodule_resource::end_command_run(int code, int outcome, int after) {
    if (pending_shown) hide_pending();
    ev_result(code, after == -1 ? outcome : after, outcome);
    // Without a pause to undo, the command has ended here.
    if (after == -1) running_command->on_end(*this, outcome_of(outcome));
}
