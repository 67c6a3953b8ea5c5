// The clock-drift read: the station's TIME and the PC clock at the answer's arrival, and how far
// the station's clock is ahead of the PC's (negative: behind). The PC clock is trusted.
#pragma once

#include "link/station_variables.h"
#include "station/station_command.h"

#include <cstdint>

class Tclock_read final : public Tstation_command {
public:
    void start(Tstation_requests& station) override {
        read = false;
        station.read_variable(station_variables::TIME);
    }

    Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) override {
        if (answer.kind != Tstation_answer::Tkind::value ||
            answer.variable != station_variables::TIME)
            return Tnext::failed;
        station_time = answer.value;
        pc_time = station.pc_now();
        read = true;
        return Tnext::done;
    }

    // Station minus PC, in seconds.
    std::int64_t drift() const {
        return static_cast<std::int64_t>(station_time) - static_cast<std::int64_t>(pc_time);
    }

    bool read = false;
    std::uint32_t station_time = 0;
    std::uint32_t pc_time = 0;
};
