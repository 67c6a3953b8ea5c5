// A listener that records every notification that reaches it (and may react to each).
#pragma once

#include "framework/event_resource.h"

#include <functional>
#include <utility>
#include <vector>

using Tdelivery = std::pair<TeventResource*, int>;

// Records each delivered (source, code) pair in arrival order, so a test can count or list
// notifications after the loop has run.
struct Tevent_recorder : TeventResource {
    void OnNotification(TeventResource* source, int code) override {
        events.emplace_back(source, code);
        // The pair is stored before the optional callback runs, so a callback that inspects events
        // already sees this delivery.
        if (on_event) on_event(source, code);
    }
    int count(TeventResource* source, int code) const {
        int n = 0;
        for (const auto& e : events)
            if (e.first == source && e.second == code) ++n;
        return n;
    }
    std::vector<int> codes_from(TeventResource* source) const {
        std::vector<int> out;
        for (const auto& e : events)
            if (e.first == source) out.push_back(e.second);
        return out;
    }
    std::vector<Tdelivery> events;
    std::function<void(TeventResource*, int)> on_event;
};
