// The quick sync: reads the station's clock and its next acquisition and modem times, repairs
// them against the PC clock (quick_sync.h) and writes them back, modem time first and the clock
// last. The status view shows the repaired values.
#pragma once

#include "link/station_variables.h"
#include "station/module_view.h"
#include "station/quick_sync.h"
#include "station/station_command.h"

#include <cstdint>

class Tquick_sync_command final : public Tstation_command {
public:
    // station_id: the setup's, which places the modem time in the station's slot.
    explicit Tquick_sync_command(std::uint32_t station_id) : station_id(station_id) {}

    void start(Tstation_requests& station) override {
        answered = 0;
        station.read_variable(station_variables::TIME);
    }

    Tnext on_answer(Tstation_requests& station, const Tstation_answer&) override {
        Tmodule_view& view = station.station_view();
        switch (++answered) {
        case 1:
            station.read_variable(station_variables::ACQ_NEXT);
            return Tnext::wait;
        case 2:
            station.read_variable(station_variables::GSM_NEXT);
            return Tnext::wait;
        case 3: {
            const Tquick_sync_values repaired =
                quick_sync_repair({view.time.value, view.acq_next.value, view.gsm_next.value},
                                  station.pc_now(), station_id);
            view.time.value = repaired.time;
            view.acq_next.value = repaired.acq_next;
            view.gsm_next.value = repaired.gsm_next;
            station.write_variable(station_variables::GSM_NEXT, view.gsm_next.value);
            return Tnext::wait;
        }
        case 4:
            station.write_variable(station_variables::ACQ_NEXT, view.acq_next.value);
            return Tnext::wait;
        case 5:
            station.write_variable(station_variables::TIME, view.time.value);
            return Tnext::wait;
        default:
            return Tnext::done;
        }
    }

    // Once writing has begun, a failure leaves the station partly updated: cancelled, not an
    // error of the reads.
    bool failure_cancels() const override { return answered >= READS; }

private:
    static constexpr int READS = 3;
    std::uint32_t station_id;
    int answered = 0;
};
