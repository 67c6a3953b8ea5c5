// Small helpers of the link tests: a listener that records what reaches it and message builders.
#pragma once

#include "framework/event_resource.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_message.h"
#include "support/event_recorder.h"
#include "support/log_capture.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The station address the link tests talk to.
inline constexpr std::uint8_t STATION = 1;

// Also takes each arriving message from the dispatcher.
struct Trecording_listener : Tevent_recorder {
    explicit Trecording_listener(Tmlp_dispatcher_interface* d = nullptr, bool release = true)
        : dispatcher(d), release(release) {}

    void OnNotification(TeventResource* source, int code) override {
        Tevent_recorder::OnNotification(source, code);
        if (code == MLP_EVENT_MSG_ARRIVAL && dispatcher != nullptr) {
            if (const Tmlp_message* m = dispatcher->received_message()) received.push_back(*m);
            if (release) dispatcher->release_received();
        }
        if (code == MLP_EVENT_MSG_SENT) ++sent;
    }

    Tmlp_dispatcher_interface* dispatcher;
    bool release;
    std::vector<Tmlp_message> received;
    int sent = 0;
};

inline Tmlp_message make_message(std::uint8_t dst, std::uint8_t src, std::uint8_t protocol,
                                 std::vector<std::uint8_t> payload) {
    Tmlp_message m;
    build_message(m, dst, src, protocol, payload.data(), payload.size());
    return m;
}
