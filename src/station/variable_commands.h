// Writing a station variable: set it to a value (or by a relative amount), or add to it what it
// holds now.
#pragma once

#include "station/station_command.h"

#include <cstdint>

class Tset_variable final : public Tstation_command {
public:
    // set_flag: 0 absolute, 1 relative.
    Tset_variable(std::uint8_t variable, std::uint32_t value, std::uint8_t set_flag)
        : variable(variable), value(value), set_flag(set_flag) {}

    void start(Tstation_requests& station) override {
        station.write_variable(variable, value, set_flag);
    }
    Tnext on_answer(Tstation_requests&, const Tstation_answer&) override { return Tnext::done; }

private:
    std::uint8_t variable;
    std::uint32_t value;
    std::uint8_t set_flag;
};

// Reads the variable, then writes back what it held plus the increment (wrapping like the
// station's 32-bit values).
class Tadd_to_variable final : public Tstation_command {
public:
    Tadd_to_variable(std::uint8_t variable, std::uint32_t increment)
        : variable(variable), increment(increment) {}

    void start(Tstation_requests& station) override { station.read_variable(variable); }
    Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) override {
        if (written) return Tnext::done;
        station.write_variable(variable, answer.value + increment);
        written = true;
        return Tnext::wait;
    }

private:
    std::uint8_t variable;
    std::uint32_t increment;
    bool written = false;
};
