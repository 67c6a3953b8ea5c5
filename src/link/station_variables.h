// The station variables: the one table of their numbers, names, units and how the PC shows them.
// The module resource reads and writes them by number, the status view shows them under their
// labels, the simulator keeps them, and lumenoctl takes their names on its command line.
// A variable is an 8-bit number with an unsigned 32-bit value, most significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace station_variables {

inline constexpr std::uint8_t TIME = 0;
inline constexpr std::uint8_t ACQ_INTERVAL0 = 1;
inline constexpr std::uint8_t ACQ_NEXT = 2;
inline constexpr std::uint8_t ACQ_ENABLE = 3;
inline constexpr std::uint8_t ACQ_INTERVAL1 = 4;
inline constexpr std::uint8_t ACQ_COUNTER = 7;
inline constexpr std::uint8_t GSM_COUNTER = 10;
inline constexpr std::uint8_t MMS_PT = 16;
inline constexpr std::uint8_t GSM_INTERVAL = 32;
inline constexpr std::uint8_t GSM_NEXT = 33;
inline constexpr std::uint8_t GSM_DURATION = 34;
inline constexpr std::uint8_t GSM_ENABLE = 35;
inline constexpr std::uint8_t GSM_NEXT_OFF = 36;
inline constexpr std::uint8_t ACQ_LAST_BLOCK = 37;
inline constexpr std::uint8_t STATION_ID = 38;
inline constexpr std::uint8_t SYSTEM_INFO = 39;
inline constexpr std::uint8_t NEXT_DOWNLOAD_ADDRESS = 40;
inline constexpr std::uint8_t PULSE_COUNTER0 = 41;
inline constexpr std::uint8_t PULSE_COUNTER1 = 42;

// How the status view shows a value.
enum class Tshown : std::uint8_t {
    NOT_SHOWN, // not part of the status view
    DATE_TIME, // UTC seconds since 1970, as a date and time and the number
    ENABLED,   // 0: disabled, else ENABLED
    DECIMAL,
    DURATION, // seconds: decimal, on the screen as days, hours, minutes and seconds
    HEXADECIMAL,
};

struct Tvariable {
    std::uint8_t number;
    std::string_view name;  // as the operator writes it (lumenoctl set/add)
    std::string_view unit;  // "" for a plain number
    std::string_view label; // in the status summary; "" when not shown
    Tshown shown;
    bool operator_settable; // offered by name to the operator
};

inline constexpr std::array<Tvariable, 19> TABLE{{
    {TIME, "TIME", "s since 1970 (UTC)", "TIME", Tshown::DATE_TIME, true},
    {ACQ_INTERVAL0, "ACQ_INTERVAL0", "s", "ACQ_INTERVAL0", Tshown::DURATION, true},
    {ACQ_NEXT, "ACQ_NEXT", "s since 1970 (UTC)", "ACQ_NEXT", Tshown::DATE_TIME, true},
    {ACQ_ENABLE, "ACQ_ENABLE", "", "ACQ", Tshown::ENABLED, true},
    {ACQ_INTERVAL1, "ACQ_INTERVAL1", "s", "ACQ_INTERVAL1", Tshown::DURATION, true},
    {ACQ_COUNTER, "ACQ_COUNTER", "acquisitions", "", Tshown::NOT_SHOWN, true},
    {GSM_COUNTER, "GSM_COUNTER", "calls", "", Tshown::NOT_SHOWN, true},
    {MMS_PT, "MMS_PT", "byte address", "MMS_PT", Tshown::DECIMAL, false},
    {GSM_INTERVAL, "GSM_INTERVAL", "s", "GSM_INTERVAL", Tshown::DURATION, true},
    {GSM_NEXT, "GSM_NEXT", "s since 1970 (UTC)", "GSM_NEXT", Tshown::DATE_TIME, true},
    {GSM_DURATION, "GSM_DURATION", "s", "GSM_DURATION", Tshown::DURATION, true},
    {GSM_ENABLE, "GSM_ENABLE", "", "GSM", Tshown::ENABLED, true},
    {GSM_NEXT_OFF, "GSM_NEXT_OFF", "s since 1970 (UTC)", "GSM_NEXT_OFF", Tshown::DATE_TIME, true},
    {ACQ_LAST_BLOCK, "ACQ_LAST_BLOCK", "byte address", "LAST_BLOCK", Tshown::DECIMAL, false},
    {STATION_ID, "STATION_ID", "", "STATION_ID", Tshown::DECIMAL, false},
    {SYSTEM_INFO, "SYSTEM_INFO", "", "SYSTEM_INFO", Tshown::HEXADECIMAL, false},
    {NEXT_DOWNLOAD_ADDRESS, "NEXT_DOWNLOAD_ADDRESS", "byte address", "NEXT_DOWNLOAD_ADDRESS",
     Tshown::DECIMAL, false},
    {PULSE_COUNTER0, "PULSE_COUNTER0", "pulses", "", Tshown::NOT_SHOWN, true},
    {PULSE_COUNTER1, "PULSE_COUNTER1", "pulses", "", Tshown::NOT_SHOWN, true},
}};

// The variable of that name (upper case), null when none.
constexpr const Tvariable* find(std::string_view name) {
    for (const Tvariable& v : TABLE)
        if (v.name == name) return &v;
    return nullptr;
}
constexpr const Tvariable* find(std::uint8_t number) {
    for (const Tvariable& v : TABLE)
        if (v.number == number) return &v;
    return nullptr;
}

} // namespace station_variables
