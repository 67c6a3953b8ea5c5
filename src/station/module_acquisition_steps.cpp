// Save, pause and restore of the station's acquisitions around the commands that must not race
// them (outputs, download, health, EEPROM transfers): the entries and transitions those steps
// share.
#include "station/module_codes.h"
#include "station/module_resource.h"

using namespace module_codes;

void Tmodule_resource::save_acquisitions() {
    result = STEP_SUCCESS;
    send_varget(station_variables::ACQ_ENABLE);
}

void Tmodule_resource::on_acquisitions_saved(int next) {
    if (ev(EV_VALUE, next)) saved_acq_enable = view.acq_enable.value;
    ev(EV_FAILED, STEP_ERROR);
    ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
}

void Tmodule_resource::pause_acquisitions(bool whatever_the_option) {
    if (whatever_the_option || disable_acq_during_download)
        send_varset(station_variables::ACQ_ENABLE, 0);
    else
        post_self(EV_NEXT);
}

void Tmodule_resource::on_acquisitions_paused(int next, int restore_step) {
    ev(EV_NEXT, next);
    if (ev(EV_ACK, next)) {
        // The download switches them on whatever was saved; the others put back what was.
        acq_restore_value = state == 810 ? 1 : saved_acq_enable;
        acq_paused = acq_restore_value != 0;
    }
    on_stop_or_failure(restore_step);
}

bool Tmodule_resource::on_stop_or_failure(int restore_step) {
    const bool stopped = ev_result(SEQUENCE_EVENT_STOP, restore_step, STEP_CANCELLED);
    return ev_result(EV_FAILED, restore_step, STEP_ERROR) || stopped;
}

void Tmodule_resource::restore_acquisitions(std::uint8_t acq_enable) {
    send_varset(station_variables::ACQ_ENABLE, acq_enable);
}

bool Tmodule_resource::on_acquisitions_restored() {
    const bool done = ev(EV_ACK, result);
    if (done) acq_paused = false;
    ev(EV_FAILED, STEP_ERROR);
    ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
    return done;
}
