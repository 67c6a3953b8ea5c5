// A status view with every item asked for and known, for the tests of the texts made from it
// (the summary, the status panel, the JSON report). Times are 2016-06-20 UTC.
#pragma once

#include "station/module_view.h"

#include <cstdlib>
#include <ctime>

inline Tmodule_view every_status_item_known() {
    setenv("TZ", "UTC0", 1);
    tzset();
    Tmodule_view view;
    view.set_requested(true);
    view.time.set(1466431509); // 14:05:09
    view.clock_offset = -9;
    view.acq_enable.set(0);
    view.acq_next.set(1466431569); // 14:06:09
    view.acq_interval0.set(600);
    view.acq_interval1.set(90061); // 1 d 1 h 1 min 1 s
    view.acq_mode_fast.set(1);
    view.gsm_enable.set(7);
    view.gsm_next.set(1466438400);     // 16:00:00
    view.gsm_next_off.set(1466438700); // 16:05:00
    view.gsm_interval.set(3600);
    view.gsm_duration.set(59);
    view.mms_pt.set(524288); // half the flash
    view.acq_last_block.set(4294967295u);
    view.nvflags.set(1);
    view.next_download_address.set(4294967295u);
    view.station_id.set(1000);
    view.system_info.set(0x53A10000);
    return view;
}
