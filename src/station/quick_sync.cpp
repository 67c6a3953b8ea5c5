/*
 * The checks run in order against the repaired clock: with now 7500 and station 1200, past times
 * become acq_next 14400 and gsm_next 14800.
 */
#include "station/quick_sync.h"

Tquick_sync_values quick_sync_repair(Tquick_sync_values v, std::uint32_t now,
                                     std::uint32_t station_id) {
    if (v.time < now - 10) v.time = now;
    if (v.acq_next < v.time) v.acq_next = (now / 3600) * 3600 + 7200;
    if (v.gsm_next < v.time) v.gsm_next = (station_id % 550) + v.acq_next + 300;
    return v;
}
