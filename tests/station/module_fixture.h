// The module resource against the simulated station inside the test process.
#pragma once

#include "module_harness.h"
#include "station_test_support.h"

#include "framework/event_loop.h"
#include "link/mlp_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

class Module_loopback : public ::testing::Test {
protected:
    Module_loopback() {
        // Fixing the zone to UTC makes local-time formatting in the test process independent of
        // the host's setting.
        setenv("TZ", "UTC0", 1);
        tzset();
        // The module's bin folder lies in this test's scratch folder, so temporary and download
        // files stay with the test.
        module.set_option("path_bin", (dir.path() / "bin").string().c_str());
    }

    int run(const std::function<bool(Tmodule_resource&)>& start,
            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return h.run(start, timeout);
    }

    // The station's answers to the GTP requests for which pred holds become refusals.
    void refuse_gtp(std::function<bool(const Tmlp_message& request)> pred) {
        // Only the latest GTP request whose type byte is not 1 and is below 0xF0 is kept, so each
        // answer is judged against that one request.
        station.to_station = [this](Tmlp_message& m) {
            if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] != 1 && m.frame[4] < 0xF0)
                last_request = m;
            return true;
        };
        station.from_station = [this, pred](Tmlp_message& m) {
            // An answer of type 0xF0 with the same sequence byte as that request gets type 0xF1
            // and is sealed again because its bytes changed.
            if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == 0xF0 && last_request.len > 0 &&
                m.frame[5] == last_request.frame[5] && pred(last_request)) {
                m.frame[4] = 0xF1;
                seal_message(m);
            }
            return true;
        };
    }

    // GTP requests of a type the PC sent (first copies only: retransmissions share a sequence).
    std::vector<Tmlp_message> gtp_requests(std::uint8_t type) const {
        std::vector<Tmlp_message> out;
        // Frames of other protocols or types are skipped, so a copy merges with the last kept
        // frame of this type even when other frames came between them.
        for (const auto& m : station.sent)
            if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == type &&
                (out.empty() || out.back().frame[5] != m.frame[5]))
                out.push_back(m);
        return out;
    }

    std::uint32_t station_variable(std::uint8_t number) const {
        std::uint32_t v = 0;
        // The lookup's result is ignored, so an unknown variable reads as 0.
        station_variable_of(station, number, v);
        return v;
    }

    // Members are built in declaration order: the loop exists before the harness, and the station
    // exists before the harness that binds to it.
    Tevent_loop loop;
    Tscratch_dir dir;
    Tloopback_station station;
    Tmodule_harness h{station};
    Tmodule_resource& module = h.module;
    Tmlp_message last_request;
};
