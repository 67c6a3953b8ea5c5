/*
 * Drives a one-shot timer through the current event loop: start arms it with arm_timer, the loop
 * calls on_timer when it is due, and on_timer disarms it and reports EXPIRY to the listener as
 * SEQUENCE_SUCCESS.
 */
#include "framework/delay_resource.h"

#include "framework/event_loop.h"

Tdelay_resource::~Tdelay_resource() {
    stop();
}

void Tdelay_resource::start(std::int32_t ms) {
    if (ms == 0) {
        post_notification(this, EXPIRY);
        return;
    }
    if (armed()) return;
    Tevent_loop* loop = Tevent_loop::current();
    if (!loop) return; // no pump yet: the platform refuses, nothing will expire
    platform.identity = loop->arm_timer(this, std::chrono::milliseconds(ms));
    // A zero identity means nothing was armed, so the loop pointer is kept only beside a nonzero
    // identity.
    platform.loop = platform.identity ? loop : nullptr;
}

void Tdelay_resource::stop() {
    if (!armed()) return;
    if (platform.loop) platform.loop->cancel_timer(platform.identity);
    platform = {};
}

void Tdelay_resource::on_timer() {
    // Disarming before notifying lets the listener restart the timer from its handler; start would
    // otherwise return early because armed() still held.
    stop();
    OnNotification(this, EXPIRY);
}

void Tdelay_resource::OnNotification(TeventResource* source, int code) {
    if (source == this && code == EXPIRY) {
        notify_listener(SEQUENCE_SUCCESS);
    } else if (source == this && code == SEQUENCE_EVENT_STOP) {
        notify_listener(SEQUENCE_CANCELLED);
    }
    Tsequence::OnNotification(source, code);
}
