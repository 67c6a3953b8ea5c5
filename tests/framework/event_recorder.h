// A listener that records every notification that reaches it, for the event core's tests.
#pragma once

#include "framework/event_resource.h"

#include <utility>
#include <vector>

using Tdelivery = std::pair<TeventResource*, int>;

class Trecorder : public TeventResource {
public:
    void OnNotification(TeventResource* source, int code) override {
        received.emplace_back(source, code);
    }
    std::vector<Tdelivery> received;
};
