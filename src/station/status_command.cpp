/*
 * Runs the status reads as a cursor over the fixed READS table. start sets the cursor to zero and
 * sends the first entry the view asks for. Each answer is handled for the entry under the cursor,
 * the cursor steps past it and the next wanted entry is sent; the command ends done when none is
 * left. Which entries count comes from the view's requested flags and, for variables, from their
 * STATUS_ITEMS entry. Only NVFLAGS is stored here, and the identity goes to the caller's callback.
 */
#include "station/status_command.h"

#include "link/gtp_codes.h"
#include "link/station_variables.h"
#include "station/module_codes.h"
#include "station/module_view.h"
#include "station/status_items.h"
#include "station/variable_store.h"

#include <array>
#include <string>

namespace {

enum class Tread : std::uint8_t { variable, acquisition_mode, nvflags };

struct Tstatus_read {
    Tread kind;
    std::uint8_t variable = 0;
};

namespace sv = station_variables;

// The station's order, which is not the summary's.
constexpr std::array<Tstatus_read, 16> READS{{
    {Tread::variable, sv::TIME},
    {Tread::variable, sv::STATION_ID},
    {Tread::variable, sv::SYSTEM_INFO},
    {Tread::variable, sv::ACQ_ENABLE},
    {Tread::acquisition_mode},
    {Tread::variable, sv::ACQ_NEXT},
    {Tread::variable, sv::ACQ_INTERVAL0},
    {Tread::variable, sv::ACQ_INTERVAL1},
    {Tread::variable, sv::MMS_PT},
    {Tread::variable, sv::NEXT_DOWNLOAD_ADDRESS},
    {Tread::variable, sv::GSM_ENABLE},
    {Tread::variable, sv::GSM_INTERVAL},
    {Tread::variable, sv::GSM_DURATION},
    {Tread::variable, sv::GSM_NEXT},
    {Tread::variable, sv::GSM_NEXT_OFF},
    {Tread::nvflags},
}};

// The mode and NVFLAGS follow their own flags. A variable needs a STATUS_ITEMS entry and is read
// when that entry is always set (as TIME is) or requested; one with no entry is never read.
bool asked_for(const Tstatus_read& read, const Tmodule_view& view) {
    switch (read.kind) {
    case Tread::acquisition_mode:
        return view.acq_mode_fast.requested;
    case Tread::nvflags:
        return view.nvflags.requested;
    case Tread::variable:
        break;
    }
    const Tstatus_item* item = status_item_of_variable(read.variable);
    return item != nullptr && (item->always || item->requested(view));
}

} // namespace

void Tstatus_command::start(Tstation_requests& station) {
    position = 0;
    send_next_read(station);
}

Tstation_command::Tnext Tstatus_command::on_answer(Tstation_requests& station,
                                                   const Tstation_answer& answer) {
    // send_next_read stops on the entry it sent, so the cursor still names the read this answer
    // belongs to.
    const Tstatus_read& read = READS[position];
    if (read.kind == Tread::nvflags) take_nvflags(station, answer);
    if (read.variable == sv::STATION_ID && answer.kind == Tstation_answer::Tkind::value &&
        identity_read)
        identity_read(station.station_view().station_id.value);
    ++position;
    return send_next_read(station) ? Tnext::wait : Tnext::done;
}

bool Tstatus_command::send_next_read(Tstation_requests& station) {
    for (; position < READS.size(); ++position) {
        const Tstatus_read& read = READS[position];
        if (!asked_for(read, station.station_view())) continue;
        switch (read.kind) {
        case Tread::variable:
            station.read_variable(read.variable);
            break;
        case Tread::acquisition_mode:
            station.send_control(gtp::CONTROL_READ_MODE);
            break;
        case Tread::nvflags:
            station.read_eeprom(module_codes::NVFLAGS_ADDRESS, 1);
            break;
        }
        return true;
    }
    return false;
}

void Tstatus_command::take_nvflags(Tstation_requests& station, const Tstation_answer& answer) {
    // An empty answer is logged, not failed: the command goes on as if NVFLAGS had not been asked.
    if (answer.bytes.empty()) {
        station.log_error("NVFLAGS missing in the answer");
        return;
    }
    const std::uint8_t flags = answer.bytes.front();
    station.station_view().nvflags.set(flags);
    station.log_detail(Tstation_requests::Tdetail::values, "NVFLAGS = " + std::to_string(flags));
    station.report_line(nvflags_line(flags));
}
