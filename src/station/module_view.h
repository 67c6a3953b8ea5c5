// What the PC last learnt about the station: the status view shown by the main window and
// filled by the module resource's reads, one value with a known flag (and, for the items the
// status command may read, a requested flag) per station quantity.
#pragma once

#include <cstdint>

template <typename T> struct Tview_item {
    T value{};
    bool known = false;
    bool requested = false;

    void set(T v) {
        value = v;
        known = true;
    }
};

class Tmodule_view {
public:
    Tview_item<std::uint32_t> time; // always read; its requested flag is not used
    std::int32_t clock_offset = 0;  // station TIME minus the PC clock at arrival
    Tview_item<std::uint8_t> acq_enable;
    Tview_item<std::uint32_t> acq_next;
    Tview_item<std::uint32_t> acq_interval0;
    Tview_item<std::uint32_t> acq_interval1;
    Tview_item<std::uint8_t> acq_mode_fast; // 1 fast, 0 slow (control code 2)
    Tview_item<std::uint8_t> gsm_enable;
    Tview_item<std::uint32_t> gsm_next;
    Tview_item<std::uint32_t> gsm_next_off;
    Tview_item<std::uint32_t> gsm_interval;
    Tview_item<std::uint32_t> gsm_duration;
    Tview_item<std::uint32_t> mms_pt;
    Tview_item<std::uint32_t> acq_last_block;
    Tview_item<std::uint8_t> nvflags; // EEPROM byte 255 of page 0
    Tview_item<std::uint32_t> next_download_address;
    Tview_item<std::uint32_t> station_id;
    Tview_item<std::uint32_t> system_info;

    // Both loop over STATUS_ITEMS (station/status_items.h).
    void clear_known();
    void set_requested(bool requested);
    // The view as log lines, in the order of STATUS_ITEMS; NVFLAGS is not printed.
    void print_summary() const;
};
