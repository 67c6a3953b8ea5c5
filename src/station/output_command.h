// The station's three digital outputs, set while its acquisitions are paused, under a wait
// window.
#pragma once

#include "station/station_command.h"

#include <cstdint>
#include <string>

// Sends one outputs request with the three levels and ends on its first answer, whatever it is;
// the levels are fixed at construction.
class Tset_outputs final : public Tstation_command {
public:
    Tset_outputs(std::uint8_t a, std::uint8_t b, std::uint8_t c) : a(a), b(b), c(c) {}

    // Returning true pauses the station's acquisitions around the command, as far as the setup
    // allows.
    bool pauses_acquisitions() const override { return true; }
    void start(Tstation_requests& station) override {
        station.show_pending("Please wait a few seconds...");
        station.log_detail(Tstation_requests::Tdetail::values,
                           "mscp_gtp_sendOutSet(" + std::to_string(a) + "," + std::to_string(b) +
                               "," + std::to_string(c) + ")");
        station.set_outputs(a, b, c);
    }
    Tnext on_answer(Tstation_requests&, const Tstation_answer&) override { return Tnext::done; }

private:
    std::uint8_t a;
    std::uint8_t b;
    std::uint8_t c;
};
