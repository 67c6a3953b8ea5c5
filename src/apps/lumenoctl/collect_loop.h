// The scheduled collector's main loop, apart from how a turn is run: it waits for the next
// station due, has the due ones collected, keeps what each turn gave and re-reads the setup when
// asked. Tests drive it with a fast clock and turns of their own.
#pragma once

#include "collect_schedule.h"
#include "schedule_clock.h"

#include <functional>

struct Tcollect_loop {
    explicit Tcollect_loop(Tschedule_clock& c) : clock(c) {}
    Tschedule_clock& clock;
    // True once the run is to end.
    std::function<bool()> stop;
    // True when the setup is to be read again; reload() reads it and clears the request
    // (nullopt: the setup cannot be used, the schedule stays as it was).
    std::function<bool()> reload_pending;
    std::function<std::optional<std::vector<Tstation_plan>>()> reload;
    // Collects the stations given, one result each (cancelled ones when stopped).
    std::function<std::vector<Tturn_result>(const std::vector<std::uint32_t>&)> run_turns;
    // Keeps a turn's record and alerts (archive, events.jsonl, standard error).
    std::function<void(const Tcollection_record&, const std::vector<Talert_record>&)> keep;
};

// Runs until stop(); a station whose turn was cancelled is due again at the next start.
void run_collect_loop(Tcollect_schedule& schedule, const Tcollect_loop& loop);
