// The status command: reads what the view asks for, in the station's order (the clock always,
// the acquisition mode by its control code, NVFLAGS from the EEPROM). The module resource stores
// each value as it arrives into the view, the status text and the status file.
#pragma once

#include "station/station_command.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class Tstatus_command final : public Tstation_command {
public:
    // Told the station's identity as soon as it is read.
    using Tidentity_read = std::function<void(std::uint32_t station_id)>;
    explicit Tstatus_command(Tidentity_read identity_read)
        : identity_read(std::move(identity_read)) {}

    void start(Tstation_requests& station) override;
    Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) override;

private:
    // Sends the first read from position on that the view asks for; false when none is left.
    bool send_next_read(Tstation_requests& station);
    void take_nvflags(Tstation_requests& station, const Tstation_answer& answer);

    Tidentity_read identity_read;
    std::size_t position = 0;
};
