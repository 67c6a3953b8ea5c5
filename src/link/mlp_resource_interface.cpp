/*
 * Names the MLP events for traces. A transport's event_name falls back to the base sequence's
 * names for other codes.
 */
#include "link/mlp_resource_interface.h"

const char* mlp_event_name(int code) {
    switch (code) {
    case MLP_EVENT_MSG_ARRIVAL:
        return "MLP_EVENT_MSG_ARRIVAL";
    case MLP_EVENT_MSG_SENT:
        return "MLP_EVENT_MSG_SENT";
    case MLP_SEQUENCE_DISCONNECTED:
        return "MLP_SEQUENCE_DISCONNECTED";
    default:
        return nullptr;
    }
}

const char* Tmlp_resource_interface::event_name(int code) {
    const char* name = mlp_event_name(code);
    return name != nullptr ? name : Tsequence::event_name(code);
}
