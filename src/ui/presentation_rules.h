// The main window's and the small dialogs' presentation rules as plain functions, without Qt, so
// that they are tested in tables. The windows only call these.
#pragma once

#include "station/status_items.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Tflash_parser_data;
struct Tcomport;
struct time_fields;

namespace ui_rules {

// A colour as 0xRRGGBB.
using Trgb = std::uint32_t;
inline constexpr Trgb BUTTON_FACE = 0xF0F0F0;
inline constexpr Trgb SILVER = 0xC0C0C0;
inline constexpr Trgb LIME = 0x00FF00;
inline constexpr Trgb RED = 0xFF0000;
inline constexpr Trgb BLACK = 0x000000;
inline constexpr Trgb WHITE = 0xFFFFFF;

// "%d/%d" of the nibble at low_bit and the one above it (SYSTEM_INFO counters: acquisition 24,
// GSM 16).
std::string system_info_counter(std::uint32_t system_info, int low_bit);
// Whole-number part of MMS_PT / 1048576 x 100, clamped to 0..100.
int flash_gauge_percent(std::uint32_t mms_pt);

// Digital outputs: the choice of each list (-1 none, 0 "Force 1", 1 "Force 0", 2 "Keep").
enum Toutput_choice : int {
    OUTPUT_NONE = -1,
    OUTPUT_FORCE_1 = 0,
    OUTPUT_FORCE_0 = 1,
    OUTPUT_KEEP = 2
};
struct Toutput_masks {
    std::uint8_t keep = 0;
    std::uint8_t set = 0;
};
Toutput_masks output_masks(const std::array<int, 8>& choices);

// The master's "verbose" word from the menu's three check marks.
std::uint32_t verbose_word(bool a, bool b, bool c);

// A date or time field: the text read as by strtol (leading digits, 0 when none), limited to at
// most max (no lower limit).
long clamp_field(std::string_view text, long max);
// The six fields (year, month, day, hour, minute, second) as the window reads them.
time_fields date_fields(const std::array<std::string, 6>& texts);

// The 25 zone combo items "GMT%+d" for -12..+12 hours, with their offsets in seconds.
std::vector<std::pair<std::string, std::int32_t>> zone_items();
// The item equal to the zone (-1 when none is).
int zone_index(std::int32_t zone);

// Connection and access drawing.
struct Tstate_look {
    std::string text;
    Trgb background = BUTTON_FACE;
    Trgb foreground = BLACK;
    bool connect_enabled = false;    // button and menu
    bool disconnect_enabled = false; // button and menu
    bool abort_button = false;
    bool abort_menu = false;
};
// running: an operation of the controller is under way.
Tstate_look connection_look(std::uint8_t state, bool blink, bool running = false);
Tstate_look access_look(std::uint8_t state, bool blink);
// Status bar while busy and idle.
struct Tbusy_look {
    std::string text;
    Trgb background;
};
Tbusy_look busy_look(bool busy);

// A window's frame on the screen: left, top, width, height in pixels.
struct Tbox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Tbox&) const = default;
};
// Where a window's frame goes so that all of it lies inside the available area of the screen:
// shrunk to fit, then moved in by the least distance.
Tbox fit_inside(Tbox frame, const Tbox& available);

// A log line's text for a window: without its level, an upper-case word, blanks and ": "
// ("INFO    : Downloading ..." gives "Downloading ...").
std::string without_log_level(std::string_view line);

// The recent setup files, newest first: path goes to the front, once, and at most limit stay.
std::vector<std::string> add_recent(std::vector<std::string> recent, const std::string& path,
                                    std::size_t limit);

// The status bar's permanent text: the station and line of the connection and its state
// ("Station 4711 on lan 127.0.0.1:4000: Connected"); "No line" before any was chosen.
std::string line_text(std::uint8_t connection, const std::uint32_t* station_id,
                      std::string_view line_type, std::string_view port);

// Why the controller refused an operation, for the status bar: what the states say (a connect:
// a line is already open), else a setting's own refusal.
std::string refusal_text(bool connect, std::uint8_t connection, bool running,
                         const std::string& refused_setting);

// Radio page: the duration items "32 seconds", "60 seconds", "134 seconds".
int duration_index_for_timeout(std::uint32_t timeout); // -1: none
std::uint8_t timeout_for_duration(int index);          // 8, 15, 14; 3 for none

// The status panel's texts from the status view; "-" for unknown items.
struct Tstatus_texts {
    // Each status item's text, in the order of STATUS_ITEMS.
    std::array<std::string, STATUS_ITEM_COUNT> items;
    // The station clock now (the PC's plus the offset last read), the SYSTEM_INFO counters.
    std::string estimated, acq_counter, gsm_counter;
    bool acq_known = false, acq_on = false, gsm_known = false, gsm_on = false;
    int gauge = -1; // -1: unknown (gauge 0 without text)

    // The text of a view member's item.
    template <typename M> const std::string& of(M member) const {
        return items[static_cast<std::size_t>(&status_item(member) - STATUS_ITEMS.data())];
    }
};
Tstatus_texts status_texts(const Tmodule_view& view, std::int32_t pc_zone, std::uint32_t now);

// The health panel: (objectName, text) of every field; "----" where absent or without a row.
std::vector<std::pair<std::string, std::string>> health_texts(const Tflash_parser_data* row);

// Value-entry dialogs: unsigned decimal, blanks and "+" skipped; 64 characters or
// more count as empty.
std::int64_t parse_ask_number(std::string_view text);
std::int64_t parse_ask_snr(std::string_view text);
// Range dialog: optional sign and the leading digits, 0 without digits.
std::int32_t parse_decimal(std::string_view text);
// Pending window counter "%02d:%02d".
std::string pending_counter(int seconds);
// Progress window: "850 B/s", "12.3 kB/s, 0:42 left", "1.5 MB/s, 1:02:03 left" (1 kB = 1000
// bytes); no time part while seconds_left is negative (unknown).
std::string transfer_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left);

// Station dialog rows.
std::string station_row(int n, std::uint32_t id, std::string_view description);
std::string setup_port_row(int letter_index, const Tcomport& port);
std::string present_port_row(int letter_index, int number, std::string_view device_path,
                             std::string_view by_id_name);
// The letter of row n (1 -> 'A').
char row_letter(int n);
// The row a key selects in the port list: 'a'/'A' -> 1 ...; -1 for other keys.
int port_row_for_key(char key);
// The type label of a port ("---" without one).
std::string port_type_text(const Tcomport* port);

} // namespace ui_rules
