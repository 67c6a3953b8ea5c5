// The four switches fixed when the system is built; the master controller and the main window
// read them. This build has the radio-module layout.
#pragma once

struct Tbuild_switches {
    // On: the splash window starts start_connect when it closes, the main window drops its
    // "Com port" and radio configuration tabs and opens on "System Status".
    bool auto_connect_layout;
    // On: after a page download the GSM settings of page 6 are read back and shown.
    bool read_gsm_settings;
    // On: the main window hides its station-oriented parts and opens on "Com port".
    bool radio_module_layout;
    // On: after a page download TIMEOUT and SNR_FILTER are read back.
    bool radio_settings;
};

inline constexpr Tbuild_switches BUILD_SWITCHES{
    .auto_connect_layout = false,
    .read_gsm_settings = false,
    .radio_module_layout = true,
    .radio_settings = true,
};
