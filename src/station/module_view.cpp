#include "station/module_view.h"

#include "framework/log.h"
#include "framework/my_string.h"
#include "framework/time_helpers.h"

template <typename F> void Tmodule_view::for_each_item(F&& f) {
    f(time);
    f(acq_enable);
    f(acq_next);
    f(acq_interval0);
    f(acq_interval1);
    f(acq_mode_fast);
    f(gsm_enable);
    f(gsm_next);
    f(gsm_next_off);
    f(gsm_interval);
    f(gsm_duration);
    f(mms_pt);
    f(acq_last_block);
    f(nvflags);
    f(next_download_address);
    f(station_id);
    f(system_info);
}

void Tmodule_view::clear_known() {
    for_each_item([](auto& item) { item.known = false; });
}

void Tmodule_view::set_requested(bool requested) {
    for_each_item([requested](auto& item) { item.requested = requested; });
}

namespace {

void print_time(const char* label, const char* unknown, const Tview_item<std::uint32_t>& item) {
    if (item.known) {
        Tmy_string text;
        format_day_time(text, item.value, true);
        log_printf("%s%s, %u", label, text.c_str(), item.value);
    } else {
        log_printf("%s", unknown);
    }
}

void print_number(const char* format, const char* unknown, const Tview_item<std::uint32_t>& item) {
    if (item.known)
        log_printf(format, item.value);
    else
        log_printf("%s", unknown);
}

void print_enable(const char* on, const char* off, const char* unknown,
                  const Tview_item<std::uint8_t>& item) {
    log_printf("%s", !item.known ? unknown : (item.value != 0 ? on : off));
}

} // namespace

void Tmodule_view::print_summary() const {
    log_printf("%s", "------------------------------------------------");
    print_time("------  TIME            ", "------  TIME            XXXX-XX-XX XX:XX:XX", time);
    if (acq_enable.requested)
        print_enable("------  ACQ             ENABLED", "------  ACQ             disabled",
                     "------  ACQ             ?EN?", acq_enable);
    if (acq_next.requested)
        print_time("------  ACQ_NEXT        ", "------  ACQ_NEXT       ?", acq_next);
    if (acq_interval0.requested)
        print_number("------  ACQ_INTERVAL0   %d", "------  ACQ_INTERVAL0   ?", acq_interval0);
    if (acq_interval1.requested)
        print_number("------  ACQ_INTERVAL1   %d", "------  ACQ_INTERVAL1   ?", acq_interval1);
    if (acq_mode_fast.requested)
        print_enable("------  ACQ_MODE        FAST", "------  ACQ_MODE        SLOW",
                     "------  ACQ_MODE        ??", acq_mode_fast);
    if (gsm_enable.requested)
        print_enable("------  GSM             ENABLED", "------  GSM             disabled",
                     "------  GSM             ?EN?", gsm_enable);
    if (gsm_next.requested)
        print_time("------  GSM_NEXT        ", "------  GSM_NEXT        ?", gsm_next);
    if (gsm_next_off.requested)
        print_time("------  GSM_NEXT_OFF    ", "------  GSM_NEXT_OFF    ?", gsm_next_off);
    if (gsm_interval.requested)
        print_number("------  GSM_INTERVAL    %d", "------  GSM_INTERVAL    ?", gsm_interval);
    if (gsm_duration.requested)
        print_number("------  GSM_DURATION    %d", "------  GSM_DURATION    ?", gsm_duration);
    if (mms_pt.requested)
        print_number("------  MMS_PT          %d", "------  MMS_PT          ?", mms_pt);
    if (acq_last_block.requested)
        print_number("------  LAST_BLOCK      %d", "------  LAST_BLOCK      ?", acq_last_block);
    if (next_download_address.requested)
        print_number("------  NEXT_DOWNLOAD_ADDRESS      %u",
                     "------  NEXT_DOWNLOAD_ADDRESS      ?", next_download_address);
    if (station_id.requested)
        print_number("------  STATION_ID      %d", "------  STATION_ID      ?", station_id);
    if (system_info.requested)
        print_number("------  SYSTEM_INFO     x%08X", "------  SYSTEM_INFO     ?", system_info);
}
