// A control code with its data (at most five bytes; more are cut). The answer hides the wait
// window the caller showed before the command; a failure or stop leaves it to the caller.
#pragma once

#include "station/station_command.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

class Tcontrol_command final : public Tstation_command {
public:
    Tcontrol_command(std::uint8_t code, const std::uint8_t* bytes, std::size_t count)
        : code(code), length(bytes == nullptr ? 0 : std::min(count, data.size())) {
        std::copy_n(bytes, length, data.begin());
    }

    void start(Tstation_requests& station) override {
        station.send_control(code, data.data(), length);
    }
    Tnext on_answer(Tstation_requests& station, const Tstation_answer&) override {
        station.hide_pending();
        station.log_detail(Tstation_requests::Tdetail::info, "INFO    : ........ DONE");
        return Tnext::done;
    }

private:
    std::uint8_t code;
    std::array<std::uint8_t, 5> data{};
    std::size_t length;
};
