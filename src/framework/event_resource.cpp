/*
 * Implements the base event resource (a name option, a single listener, and purging of queued
 * entries on destruction) and the step machine of Tsequence. A handler calls begin_event with the
 * incoming event and on_event for each (source, code) it handles to choose a step. It then calls
 * advance to take that step, and terminate ends the sequence and reports the result.
 */
#include "framework/event_resource.h"

#include "framework/event_loop.h"
#include "framework/log.h"
#include "framework/text_helpers.h"


TeventResource::~TeventResource() {
    Tevent_loop::purge(this);
    listener = nullptr;
}

void TeventResource::set_option(const char* option, const char* value) {
    if (equals_nocase(option, "name") && value) name = value;
}

const char* TeventResource::get_option(const char* option) {
    if (equals_nocase(option, "name")) return name.c_str();
    return "";
}

const char* TeventResource::event_name(int) {
    return "";
}

bool TeventResource::set_listener(TeventResource* new_listener, bool force) {
    if (!new_listener) return false;
    // Setting the same listener again succeeds even without force; replacing a different listener
    // needs force.
    if (new_listener == listener) return true;
    if (listener && !force) return false;
    listener = new_listener;
    return true;
}

void TeventResource::remove_listener(TeventResource* old_listener) {
    // Only the current listener can detach itself; any other pointer is ignored.
    if (!old_listener || old_listener != listener) return;
    listener = nullptr;
}

void TeventResource::notify_listener(int code) {
    if (listener) listener->OnNotification(this, code);
}

void Tsequence::set_option(const char* option, const char* value) {
    TeventResource::set_option(option, value);
}

const char* Tsequence::get_option(const char* option) {
    return TeventResource::get_option(option);
}

const char* Tsequence::event_name(int code) {
    switch (code) {
    case SEQUENCE_SUCCESS:
        return "SEQUENCE_SUCCESS";
    case SEQUENCE_CANCELLED:
        return "SEQUENCE_CANCELLED";
    case SEQUENCE_ERROR:
        return "SEQUENCE_ERROR";
    case SEQUENCE_EVENT_STOP:
        return "SEQUENCE_EVENT_STOP";
    default:
        return TeventResource::event_name(code);
    }
}

void Tsequence::OnNotification(TeventResource* source, int code) {
    TeventResource::OnNotification(source, code);
}

void Tsequence::begin_event(TeventResource* source, int code) {
    event_source = source;
    event_code = static_cast<std::uint8_t>(code);
    // The chosen step defaults to the current one, so advance reports no change unless on_event
    // picked a step.
    next_state = state;
    entered = false;
}

bool Tsequence::on_event(TeventResource* source, int code, int next) {
    // After advance, every later match is refused. Before it, each match overwrites the chosen
    // step. For example, in state 3, begin_event(s, 5) followed by on_event(s, 5, 7) and advance
    // moves to 7 and returns true.
    if (entered || source != event_source || static_cast<std::uint8_t>(code) != event_code)
        return false;
    if (next != -1) next_state = next;
    return true;
}

bool Tsequence::advance() {
    bool changed = false;
    if (!entered && next_state != state) {
        state = next_state;
        changed = true;
    }
    entered = true;
    return changed;
}

void Tsequence::request_stop(TeventResource* requester) {
    // The stop is posted, not delivered directly, so it arrives behind whatever is already queued.
    if (requester == listener) post_notification(this, SEQUENCE_EVENT_STOP);
}

void Tsequence::terminate(int result) {
    if (verbose & 2) {
        switch (result) {
        case SEQUENCE_SUCCESS:
            log_printf("%s : terminated SEQUENCE_SUCCESS", get_option("name"));
            break;
        case SEQUENCE_CANCELLED:
            log_printf("%s : terminated SEQUENCE_CANCELLED", get_option("name"));
            break;
        default:
            log_printf("ERROR : %s : terminated SEQUENCE_ERROR", get_option("name"));
            break;
        }
    }
    release_operation();
    // The state is reset before the listener hears the result, so the listener sees the sequence
    // idle and may start it again from its handler.
    state = 0;
    notify_listener(result);
}

void Tsequence::trace_notification(TeventResource* source, int code) {
    if (!(verbose & 1) || !source) return;
    log_printf("%s : OnNotification(%s, %s) @ %d", get_option("name"), source->get_option("name"),
               source->event_name(code), state);
}
