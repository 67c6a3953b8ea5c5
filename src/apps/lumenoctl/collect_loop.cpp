#include "collect_loop.h"

namespace {

// How long the loop sleeps when no station will be tried again (all refused): a re-read of the
// setup or the stop wakes it.
constexpr std::int64_t IDLE_WAIT = 3600;

} // namespace

void run_collect_loop(Tcollect_schedule& schedule, const Tcollect_loop& loop) {
    while (!loop.stop()) {
        if (loop.reload_pending()) {
            if (auto plans = loop.reload()) schedule.set_plans(*plans, loop.clock.now());
        }
        const std::int64_t now = loop.clock.now();
        const auto due = schedule.due(now);
        if (due.empty()) {
            const std::int64_t next = schedule.next_attempt().value_or(now + IDLE_WAIT);
            loop.clock.wait_until(next, [&] { return loop.stop() || loop.reload_pending(); });
            continue;
        }
        for (const Tturn_result& turn : loop.run_turns(due)) {
            if (turn.cancelled) continue;
            const auto [record, alerts] = schedule.record(turn, loop.clock.now());
            loop.keep(record, alerts);
        }
    }
}
