// PIN authentication: the PIN as a PIPO message, which the station answers (or not) with a status
// message; timed by the module's delay and sent again until the retries run out.
#include "framework/log.h"
#include "link/mlp_message.h"
#include "station/module_codes.h"
#include "station/module_resource.h"

using namespace module_codes;

void Tmodule_resource::retry_decision(bool expected) {
    if (is_authenticated == expected) {
        post_self(EV_NEXT);
    } else if (authentication.retries > 0) {
        --authentication.retries;
        post_self(EV_AGAIN);
    } else {
        post_self(EV_FAILED);
    }
}

void Tmodule_resource::steps_authentication() {
    if (entered) {
        switch (state) {
        case 700:
            log_info("INFO    : Starting authentication...");
            is_authenticated = false;
            post_self(EV_NEXT);
            break;
        case 710:
            // The PIN goes to the station this resource is registered for; the dispatcher drops
            // a PIPO message for any other address.
            send_plain(MLP_PROTOCOL_PIPO, destination, module_requests::pin(pin));
            if (module_delay != nullptr)
                module_delay->start(static_cast<std::int32_t>(authentication_wait_delay));
            else
                post_self(EV_FAILED);
            break;
        case 720:
            retry_decision(true);
            break;
        default:
            break;
        }
    }
    switch (state) {
    case 700:
        ev(EV_NEXT, 710);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    case 710:
        if (ev(EV_AUTH_OK, STEP_SUCCESS)) {
            module_delay->stop();
            log_info("INFO    : ... authenticated OK");
        }
        // A refusal is the station's answer: sending the same PIN again cannot change it.
        if (ev(EV_AUTH_REFUSED, STEP_ERROR)) {
            module_delay->stop();
            authentication.refused = true;
            log_printf("ERROR : access denied: the station refused the PIN");
        }
        on_event(module_delay.get(), SEQUENCE_SUCCESS, 720);
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        ev(EV_FAILED, STEP_ERROR);
        break;
    case 720:
        if (ev(EV_NEXT, STEP_SUCCESS)) log_info("INFO    : ... authenticated OK");
        ev(EV_AGAIN, 710);
        if (ev(EV_FAILED, STEP_ERROR)) log_info("ERROR : failed to authenticate");
        ev(SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        break;
    default:
        break;
    }
}
