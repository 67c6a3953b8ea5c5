/*
 * Computes the texts, colours, bit masks and numbers that the main window and the small dialogs
 * show or send, using only plain values and no Qt types. Private helpers do the shared formatting
 * into std::string and the lenient number reading of the value dialogs. The public rules build on
 * these helpers, as line_text does on connection_look and status_texts does on screen_text,
 * system_info_counter and flash_gauge_percent. No function keeps state between calls, so they can
 * be called in any order.
 */
#include "ui/presentation_rules.h"

#include "application/setup.h"
#include "framework/my_string.h"
#include "framework/time_helpers.h"
#include "link/radio_timeouts.h"
#include "measurement/health_fields.h"
#include "measurement/xml_parser.h"
#include "station/module_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ui_rules {

namespace {

// Formats into a 256-byte stack buffer; snprintf truncates anything longer, so a result holds at
// most 255 characters.
std::string format(const char* fmt, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The framework formatter writes into a Tmy_string, whose text is then copied out as a
// std::string.
std::string time_text(std::uint32_t t, std::int32_t zone) {
    Tmy_string out;
    format_time_with_zone(out, t, zone, true);
    return out.c_str();
}

std::string duration_text(std::uint32_t seconds) {
    Tmy_string out;
    format_duration(out, seconds);
    return out.c_str();
}

// Unsigned decimal reading of the value dialogs.
std::int64_t read_unsigned(std::string_view text) {
    // Input of 64 characters or more reads as 0 at once, before any digit is looked at.
    if (text.size() >= 64) return 0;
    std::int64_t value = 0;
    for (char c : text) {
        // Blanks, tabs and '+' are skipped wherever they stand, so "1 2" reads 12. Any other
        // non-digit ends the number, so "12a3" reads 12 and "-5" reads 0.
        if (c == ' ' || c == '\t' || c == '+') continue;
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Saturates after each digit, so the int64 never overflows however many digits follow:
        // "99999999999" gives 4294967295.
        if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL;
    }
    return value;
}

} // namespace

std::string system_info_counter(std::uint32_t info, int low_bit) {
    // With info 0x35000000 and low_bit 24, (info >> 24) & 0xF is 5 and (info >> 28) & 0xF is 3,
    // giving "5/3".
    return format("%d/%d", static_cast<int>((info >> low_bit) & 0xF),
                  static_cast<int>((info >> (low_bit + 4)) & 0xF));
}

int flash_gauge_percent(std::uint32_t mms_pt) {
    // Widened to 64 bits so that multiplying by 100 cannot overflow: 524288 gives 50, and anything
    // from 1048576 up is clamped to 100.
    const auto percent = static_cast<std::uint64_t>(mms_pt) * 100 / 1048576;
    return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

Toutput_masks output_masks(const std::array<int, 8>& choices) {
    Toutput_masks masks;
    // Bit i of each mask belongs to list i. For choices {2, 1, 0, -1, ...}, bit 0 goes into keep,
    // bit 1 into neither mask, and bits 2 and 3 into set.
    for (int i = 0; i < 8; ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        switch (choices[static_cast<std::size_t>(i)]) {
        case OUTPUT_KEEP:
            masks.keep |= bit;
            break;
        case OUTPUT_FORCE_0:
            break;
        default: // "Force 1" or no selection
            masks.set |= bit;
            break;
        }
    }
    return masks;
}

std::uint32_t verbose_word(bool a, bool b, bool c) {
    // Bit 0 is always set and each check mark adds one higher bit: a and c checked give 1 + 256 +
    // 1024 = 1281.
    return 1u + (a ? 256u : 0u) + (b ? 512u : 0u) + (c ? 1024u : 0u);
}

long clamp_field(std::string_view text, long max) {
    // The copy gives strtol the terminating null that a string_view need not have; "13" with max
    // 12 then gives 12.
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    return std::min(value, max);
}

time_fields date_fields(const std::array<std::string, 6>& texts) {
    time_fields fields;
    // The year's limit is the int32 maximum, so the cast keeps the value; the day is not checked
    // against the month.
    fields.year = static_cast<std::int32_t>(clamp_field(texts[0], 0x7FFFFFFF));
    fields.month = static_cast<std::int32_t>(clamp_field(texts[1], 12));
    fields.day = static_cast<std::int32_t>(clamp_field(texts[2], 31));
    fields.hour = static_cast<std::int32_t>(clamp_field(texts[3], 23));
    fields.minute = static_cast<std::int32_t>(clamp_field(texts[4], 59));
    fields.second = static_cast<std::int32_t>(clamp_field(texts[5], 59));
    return fields;
}

std::vector<std::pair<std::string, std::int32_t>> zone_items() {
    std::vector<std::pair<std::string, std::int32_t>> items;
    // Index i holds hours i - 12, so GMT+0 is item 12 and GMT+1 (3600 s) is item 13.
    for (int hours = -12; hours <= 12; ++hours)
        items.emplace_back(format("GMT%+d", hours), hours * 3600);
    return items;
}

int zone_index(std::int32_t zone) {
    const auto items = zone_items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].second == zone) return static_cast<int>(i);
    return -1;
}

Tstate_look connection_look(std::uint8_t state, bool blink, bool running) {
    Tstate_look look;
    // Whatever runs can be aborted, a command as well as a connect or a disconnect.
    look.abort_button = running;
    look.abort_menu = running;
    // States 0 to 4 are handled; any other value keeps the defaults, with an empty text and only
    // the abort controls that running enabled.
    switch (state) {
    case 0:
        look.text = "Aborting...";
        // blink selects the bright or the dark shade, so the caller's alternating blink makes the
        // panel flash while the state lasts.
        look.background = blink ? 0xFF0000 : 0x7F0000;
        break;
    case 1:
        look.text = "Disconnected";
        look.background = BLACK;
        look.foreground = WHITE;
        look.connect_enabled = true;
        break;
    case 2:
        look.text = "Connected";
        look.background = LIME;
        look.disconnect_enabled = true;
        // Connected enables the abort menu item even when nothing runs, while the abort button
        // still follows running.
        look.abort_menu = true;
        break;
    case 3:
        look.text = "Connecting...";
        look.background = blink ? 0xFFFF40 : 0xF3C303;
        look.abort_button = true;
        look.abort_menu = true;
        break;
    case 4:
        look.text = "Disconnecting...";
        look.background = blink ? 0xC0FFC0 : 0x03AF03;
        break;
    default:
        break;
    }
    return look;
}

Tbox fit_inside(Tbox frame, const Tbox& available) {
    // Shrinking first keeps the upper clamp bound at or above the lower one, as std::clamp
    // requires. A frame {900, 50, 400, 300} inside {0, 0, 1024, 768} keeps its size and moves to x
    // 624.
    frame.width = std::min(frame.width, available.width);
    frame.height = std::min(frame.height, available.height);
    frame.x = std::clamp(frame.x, available.x, available.x + available.width - frame.width);
    frame.y = std::clamp(frame.y, available.y, available.y + available.height - frame.height);
    return frame;
}

std::string without_log_level(std::string_view line) {
    // An upper-case word, blanks, a colon and a blank.
    std::size_t i = 0;
    while (i < line.size() && std::isupper(static_cast<unsigned char>(line[i])))
        ++i;
    // A line that does not begin with an upper-case letter is returned whole.
    if (i == 0) return std::string(line);
    std::size_t j = i;
    while (j < line.size() && line[j] == ' ')
        ++j;
    // At least one blank must come before the colon, so "ERROR: x" is returned whole while "ERROR
    // : x" gives "x".
    if (j > i && j + 1 < line.size() && line[j] == ':' && line[j + 1] == ' ')
        return std::string(line.substr(j + 2));
    return std::string(line);
}

std::vector<std::string> add_recent(std::vector<std::string> recent, const std::string& path,
                                    std::size_t limit) {
    // Every earlier copy of path is removed first, so the path appears only once. A limit of 0
    // returns an empty list.
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > limit) recent.resize(limit);
    return recent;
}

std::string line_text(std::uint8_t connection, const std::uint32_t* station_id,
                      std::string_view line_type, std::string_view port) {
    if (port.empty()) return "No line";
    std::string text;
    if (station_id) text = "Station " + std::to_string(*station_id) + " on ";
    text.append(line_type).append(" ").append(port).append(": ");
    // blink is passed as false, so the text does not depend on the blink phase; only the look's
    // text is used.
    return text + connection_look(connection, false).text;
}

std::string refusal_text(bool connect, std::uint8_t connection, bool running,
                         const std::string& refused_setting) {
    // The checks run in this order: a running operation, then the state the command needs (1 for
    // connect, 2 for disconnect), and only then the setting's own reason.
    if (running) return "Refused: another operation runs";
    if (connect && connection != 1) return "Refused: a line is open; disconnect first";
    if (!connect && connection != 2) return "Refused: not connected";
    if (!refused_setting.empty()) return "Refused: " + refused_setting;
    return "Refused";
}

Tstate_look access_look(std::uint8_t state, bool blink) {
    Tstate_look look;
    switch (state) {
    case 0:
        look.text = "No access";
        look.background = BLACK;
        look.foreground = WHITE;
        break;
    case 1:
        look.text = "Ready";
        look.background = LIME;
        break;
    case 2:
        look.text = "wait...";
        look.background = blink ? 0xFFFF40 : 0xF3C303;
        break;
    case 3:
        look.text = "free";
        look.background = BUTTON_FACE;
        break;
    default:
        break;
    }
    return look;
}

Tbusy_look busy_look(bool busy) {
    return busy ? Tbusy_look{"Running...", SILVER} : Tbusy_look{"Ready", BUTTON_FACE};
}

int duration_index_for_timeout(std::uint32_t timeout) {
    // The position found is the combo item index; it is found by a linear search over DURATIONS.
    for (std::size_t i = 0; i < radio_timeout::DURATIONS.size(); ++i)
        if (radio_timeout::DURATIONS[i].code == timeout) return static_cast<int>(i);
    return -1;
}

std::uint8_t timeout_for_duration(int index) {
    // A negative or too large index, such as a combo with nothing selected gives, maps to
    // UNCHOSEN.
    if (index < 0 || static_cast<std::size_t>(index) >= radio_timeout::DURATIONS.size())
        return radio_timeout::UNCHOSEN;
    return radio_timeout::DURATIONS[static_cast<std::size_t>(index)].code;
}

namespace {

// An item's text on the screen; "-" while unknown.
std::string screen_text(const Tstatus_item& item, const Tmodule_view& view, std::int32_t zone) {
    // The value and the display kind are read only for items that are known.
    if (!item.known(view)) return "-";
    const std::uint32_t value = item.value(view);
    switch (item.describe().shown) {
    case station_variables::Tshown::DATE_TIME:
        return time_text(value, zone);
    case station_variables::Tshown::DURATION:
        return duration_text(value);
    case station_variables::Tshown::ENABLED:
        // Each item has its own on and off texts.
        return value != 0 ? item.screen_on : item.screen_off;
    default:
        return std::to_string(value);
    }
}

} // namespace

Tstatus_texts status_texts(const Tmodule_view& view, std::int32_t zone, std::uint32_t now) {
    Tstatus_texts t;
    for (std::size_t i = 0; i < STATUS_ITEMS.size(); ++i)
        t.items[i] = screen_text(STATUS_ITEMS[i], view, zone);
    t.estimated = view.time.known
                      ? time_text(static_cast<std::uint32_t>(now + view.clock_offset), zone)
                      : "-";
    t.acq_known = view.acq_enable.known;
    t.acq_on = view.acq_enable.known && view.acq_enable.value != 0;
    t.gsm_known = view.gsm_enable.known;
    t.gsm_on = view.gsm_enable.known && view.gsm_enable.value != 0;
    if (view.system_info.known) {
        // The acquisition counter comes from bits 24 to 31 of SYSTEM_INFO, and the GSM counter
        // from bits 16 to 23.
        t.acq_counter = system_info_counter(view.system_info.value, 24);
        t.gsm_counter = system_info_counter(view.system_info.value, 16);
    } else {
        t.acq_counter = t.gsm_counter = "-";
    }
    t.gauge = view.mms_pt.known ? flash_gauge_percent(view.mms_pt.value) : -1;
    return t;
}

std::vector<std::pair<std::string, std::string>> health_texts(const Tflash_parser_data* row) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Thealth_field& field : HEALTH_FIELDS)
        out.emplace_back(field.name, health_text(field, row));
    return out;
}

std::int64_t parse_ask_number(std::string_view text) {
    return read_unsigned(text);
}

std::int64_t parse_ask_snr(std::string_view text) {
    if (text.size() >= 64) return 0;
    // The length limit applies to the text as typed, before one leading 'S' is dropped, so "S1234"
    // and "1234" both give 1234.
    if (!text.empty() && text.front() == 'S') text.remove_prefix(1);
    return read_unsigned(text);
}

std::int32_t parse_decimal(std::string_view text) {
    const std::string copy(text);
    return static_cast<std::int32_t>(std::strtol(copy.c_str(), nullptr, 10));
}

std::string pending_counter(int seconds) {
    // 125 seconds gives "02:05". Minutes are not wrapped at 60, so 3725 gives "62:05".
    return format("%02d:%02d", seconds / 60, seconds % 60);
}

std::string transfer_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left) {
    // Tenths rounded in integers, so that 999 950 B/s reads "1.0 MB/s", not "1000.0 kB/s".
    const std::uint64_t rate = bytes_per_second;
    // For example, 12345 B/s gives (12345 + 50) / 100 = 123, which is shown as "12.3 kB/s".
    const std::uint64_t k_tenths = (rate + 50) / 100;
    std::string text;
    if (rate < 1000)
        text = format("%u B/s", static_cast<unsigned>(rate));
    else if (k_tenths < 10000)
        text = format("%u.%u kB/s", static_cast<unsigned>(k_tenths / 10),
                      static_cast<unsigned>(k_tenths % 10));
    else {
        // 1500000 B/s gives 1550000 / 100000 = 15, which is shown as "1.5 MB/s".
        const std::uint64_t m_tenths = (rate + 50000) / 100000;
        text = format("%u.%u MB/s", static_cast<unsigned>(m_tenths / 10),
                      static_cast<unsigned>(m_tenths % 10));
    }
    if (seconds_left < 0) return text;
    // The hours part appears only when it is non-zero: 62 s gives "1:02" and 3723 s gives
    // "1:02:03".
    const int h = seconds_left / 3600, m = seconds_left / 60 % 60, s = seconds_left % 60;
    return text + (h > 0 ? format(", %d:%02d:%02d left", h, m, s) : format(", %d:%02d left", m, s));
}

std::string station_row(int n, std::uint32_t id, std::string_view description) {
    return format("%d : ID=%d \"%s\"", n, static_cast<int>(id), std::string(description).c_str());
}

char row_letter(int n) {
    // n 1 gives 'A' and n 26 gives 'Z'.
    return static_cast<char>('A' + n - 1);
}

std::string setup_port_row(int letter_index, const Tcomport& port) {
    return format("%c: %s,%d \"%s\"", row_letter(letter_index), port.port.c_str(),
                  static_cast<int>(port.rate), port.description.c_str());
}

std::string present_port_row(int letter_index, int number, std::string_view device_path,
                             std::string_view by_id_name) {
    std::string row =
        format("%c: COM%d  %s", row_letter(letter_index), number, std::string(device_path).c_str());
    if (!by_id_name.empty()) row += "  (" + std::string(by_id_name) + ")";
    return row;
}

int port_row_for_key(char key) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
    if (lower < 'a' || lower > 'z') return -1;
    // Both cases select the same row, so 'c' and 'C' give 3, the reverse of row_letter.
    return lower - 'a' + 1;
}

std::string port_type_text(const Tcomport* port) {
    if (!port) return "---";
    return port->type < COMPORT_TYPE_NAMES.size() ? port->type_name() : "???";
}

} // namespace ui_rules
