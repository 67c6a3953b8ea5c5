// The main window's and the dialogs' presentation rules, in tables.
#include "application/gsm_line.h"
#include "application/setup.h"
#include "framework/time_helpers.h"
#include "measurement/xml_parser.h"
#include "station/module_view.h"
#include "support/status_view.h"
#include "ui/presentation_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace ui_rules;

// The cases fit one byte of the word, taken at the given bit, read as two four-bit counts, low
// nibble first: at bit 24 of 0x53A10000 the byte 0x53 gives "3/5", at bit 16 the byte 0xA1 gives
// "1/10", and an all-ones byte gives "15/15".
TEST(PresentationRules, SystemInfoCounters) {
    struct {
        std::uint32_t info;
        int bit;
        const char* text;
    } const cases[] = {{0x53A10000, 24, "3/5"},
                       {0x53A10000, 16, "1/10"},
                       {0, 24, "0/0"},
                       {0xFFFFFFFF, 16, "15/15"}};
    for (const auto& c : cases)
        EXPECT_EQ(system_info_counter(c.info, c.bit), c.text);
}

// The expected percentages fit a share of 1048576, rounded down and capped at 100: 524288 gives
// 50, 10486 gives 1 (just over 1.0), 1000 gives 0, and 0xFFFFFFFF stays at 100.
TEST(PresentationRules, FlashGauge) {
    struct {
        std::uint32_t mms_pt;
        int percent;
    } const cases[] = {{524288, 50}, {1000, 0}, {1048576, 100}, {0xFFFFFFFF, 100}, {10486, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(flash_gauge_percent(c.mms_pt), c.percent) << c.mms_pt;
}

TEST(PresentationRules, OutputMasks) {
    // Entry i maps to bit i: the forced-one entries 0 and 3 make set 0x09, the keep entries 2 and
    // 4 to 7 make keep 0xF4, and the forced-zero entry 1 is in neither mask.
    const auto m = output_masks({OUTPUT_FORCE_1, OUTPUT_FORCE_0, OUTPUT_KEEP, OUTPUT_FORCE_1,
                                 OUTPUT_KEEP, OUTPUT_KEEP, OUTPUT_KEEP, OUTPUT_KEEP});
    EXPECT_EQ(m.set, 0x09);
    EXPECT_EQ(m.keep, 0xF4);
    // Entries of -1 are none of the three named values, and the expectation for them is every bit
    // set and nothing kept.
    const auto none = output_masks({-1, -1, -1, -1, -1, -1, -1, -1});
    EXPECT_EQ(none.set, 0xFF);
    EXPECT_EQ(none.keep, 0x00);
}

// The cases fit a base of 1, with the first flag adding 0x100, the second 0x200 and the third
// 0x400: first and third give 1 + 256 + 1024 = 1281, and all three give 1793.
TEST(PresentationRules, VerboseWord) {
    struct {
        bool a, b, c;
        std::uint32_t v;
    } const cases[] = {{false, false, false, 1},
                       {true, false, true, 1281},
                       {true, true, true, 1793},
                       {false, true, false, 513}};
    for (const auto& c : cases)
        EXPECT_EQ(verbose_word(c.a, c.b, c.c), c.v);
}

// Values above the maximum are clamped down to it, but a negative value is not raised ("-3" stays
// -3). A field's leading digits count after any leading spaces, and a field with no digits, or an
// empty one, gives 0.
TEST(PresentationRules, DateFieldClamping) {
    struct {
        const char* text;
        long max;
        long value;
    } const cases[] = {{"15", 12, 12}, {"24", 23, 23}, {"7", 12, 7},    {"abc", 59, 0},
                       {"", 31, 0},    {"-3", 59, -3}, {"12x", 59, 12}, {"  9", 59, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(clamp_field(c.text, c.max), c.value) << c.text;
    // The six fields run year, month, day, hour, minute, second. Each one out of range (15, 40,
    // 24, 60, 61) comes back at its maximum.
    const time_fields f = date_fields({"2030", "15", "40", "24", "60", "61"});
    EXPECT_EQ(f.month, 12);
    EXPECT_EQ(f.day, 31);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 59);
}

// The list has one entry per whole hour from -12 to +12, 25 in all, with each offset in seconds
// (hours times 3600). Index 12 is therefore GMT+0.
TEST(PresentationRules, ZoneItems) {
    const auto items = zone_items();
    ASSERT_EQ(items.size(), 25u);
    EXPECT_EQ(items.front(), (std::pair<std::string, std::int32_t>{"GMT-12", -43200}));
    EXPECT_EQ(items[12], (std::pair<std::string, std::int32_t>{"GMT+0", 0}));
    EXPECT_EQ(items.back(), (std::pair<std::string, std::int32_t>{"GMT+12", 43200}));
    // An offset of 3600 is the entry after GMT+0. A half-hour offset has no entry and gives -1.
    EXPECT_EQ(zone_index(3600), 13);
    EXPECT_EQ(zone_index(1800), -1);
}

// States 0 to 4 run from aborting to disconnecting. The blink flag switches the aborting,
// connecting and disconnecting looks between a bright colour and a darker one.
TEST(PresentationRules, ConnectionAndAccessLooks) {
    struct {
        std::uint8_t state;
        bool blink;
        const char* text;
        Trgb background, foreground;
        bool connect, disconnect, abort_button, abort_menu;
    } const cases[] = {
        {0, true, "Aborting...", 0xFF0000, BLACK, false, false, false, false},
        {0, false, "Aborting...", 0x7F0000, BLACK, false, false, false, false},
        {1, true, "Disconnected", BLACK, WHITE, true, false, false, false},
        {2, true, "Connected", LIME, BLACK, false, true, false, true},
        {3, true, "Connecting...", 0xFFFF40, BLACK, false, false, true, true},
        {3, false, "Connecting...", 0xF3C303, BLACK, false, false, true, true},
        {4, true, "Disconnecting...", 0xC0FFC0, BLACK, false, false, false, false},
        {4, false, "Disconnecting...", 0x03AF03, BLACK, false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto look = connection_look(c.state, c.blink);
        EXPECT_EQ(look.text, c.text);
        // Whatever runs can be aborted, in every state.
        const auto running = connection_look(c.state, c.blink, true);
        EXPECT_TRUE(running.abort_button && running.abort_menu) << c.text;
        // A running operation changes only the abort controls: the connect button is enabled
        // exactly as it is without one.
        EXPECT_EQ(running.connect_enabled, c.connect) << c.text;
        EXPECT_EQ(look.background, c.background) << c.text;
        EXPECT_EQ(look.foreground, c.foreground) << c.text;
        EXPECT_EQ(look.connect_enabled, c.connect) << c.text;
        EXPECT_EQ(look.disconnect_enabled, c.disconnect) << c.text;
        EXPECT_EQ(look.abort_button, c.abort_button) << c.text;
        EXPECT_EQ(look.abort_menu, c.abort_menu) << c.text;
    }
    struct {
        std::uint8_t state;
        bool blink;
        const char* text;
        Trgb background, foreground;
    } const access[] = {{0, true, "No access", BLACK, WHITE},
                        {1, true, "Ready", LIME, BLACK},
                        {2, true, "wait...", 0xFFFF40, BLACK},
                        {2, false, "wait...", 0xF3C303, BLACK},
                        {3, true, "free", BUTTON_FACE, BLACK}};
    for (const auto& c : access) {
        const auto look = access_look(c.state, c.blink);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.foreground, c.foreground);
    }
    // The busy look takes no connection state: true shows "Running..." on a grey 0xC0C0C0
    // background, and false shows "Ready".
    EXPECT_EQ(busy_look(true).text, "Running...");
    EXPECT_EQ(busy_look(true).background, 0xC0C0C0u);
    EXPECT_EQ(busy_look(false).text, "Ready");
}

// Timeouts and list indexes are looked up both ways: 8, 15 and 14 sit at indexes 0, 1 and 2. A
// timeout not in the list gives -1, and index -1 maps back to a timeout of 3.
TEST(PresentationRules, RadioDurations) {
    EXPECT_EQ(duration_index_for_timeout(8), 0);
    EXPECT_EQ(duration_index_for_timeout(15), 1);
    EXPECT_EQ(duration_index_for_timeout(14), 2);
    EXPECT_EQ(duration_index_for_timeout(3), -1);
    EXPECT_EQ(timeout_for_duration(1), 15);
    EXPECT_EQ(timeout_for_duration(-1), 3);
}

// Below 1000 B/s the rate is shown in whole bytes; above that it is shown in kB, then MB, with one
// rounded decimal (12345 gives 12.3, 12355 gives 12.4). 999950 would round to 1000.0 kB, so it is
// already shown as 1.0 MB/s. A negative time left drops the tail. Otherwise the time is m:ss, or
// h:mm:ss from an hour on (3723 s is 1:02:03).
TEST(PresentationRules, TransferRate) {
    struct {
        std::uint32_t rate;
        std::int32_t left;
        const char* text;
    } const cases[] = {{0, -1, "0 B/s"},
                       {850, 5, "850 B/s, 0:05 left"},
                       {999, -1, "999 B/s"},
                       {1000, 0, "1.0 kB/s, 0:00 left"},
                       {12345, 42, "12.3 kB/s, 0:42 left"},
                       {12355, 600, "12.4 kB/s, 10:00 left"},
                       {999949, -1, "999.9 kB/s"},
                       {999950, 59, "1.0 MB/s, 0:59 left"},
                       {1500000, 3723, "1.5 MB/s, 1:02:03 left"},
                       {4294967295u, -1, "4295.0 MB/s"}};
    for (const auto& c : cases)
        EXPECT_EQ(transfer_rate(c.rate, c.left), c.text) << c.rate << " " << c.left;
}

// Both parsers read digits, skipping spaces even between them ("4 2" is 42) and a leading plus,
// and stop at the first other character ("12x" is 12). Only the serial-number parser accepts a
// leading capital S; a lower-case s gives 0 in both.
TEST(PresentationRules, ValueDialogs) {
    struct {
        const char* text;
        std::int64_t number, snr;
    } const cases[] = {{"12x", 12, 12},
                       {"", 0, 0},
                       {"S4321", 0, 4321},
                       {"s4321", 0, 0},
                       {" +42", 42, 42},
                       {"4 2", 42, 42},
                       {"4294967295", 4294967295LL, 4294967295LL}};
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ask_number(c.text), c.number) << c.text;
        EXPECT_EQ(parse_ask_snr(c.text), c.snr) << c.text;
    }
    // Sixty-four ones overflow a 64-bit value, and the expected result is 0.
    EXPECT_EQ(parse_ask_number(std::string(64, '1')), 0);
    // A signed leading number is read: "-5x" gives -5, and text with no digits gives 0.
    EXPECT_EQ(parse_decimal("1000"), 1000);
    EXPECT_EQ(parse_decimal("-5x"), -5);
    EXPECT_EQ(parse_decimal("x"), 0);
    // A count of seconds is shown as mm:ss, so 65 becomes "01:05".
    EXPECT_EQ(pending_counter(65), "01:05");
    EXPECT_EQ(pending_counter(0), "00:00");
}

// Rows are lettered from their index, with 1 as A, 4 as D and 5 as E. A present-port row adds its
// identifier in parentheses only when one is given.
TEST(PresentationRules, StationDialogRows) {
    Tcomport port;
    port.port = "/dev/ttyUSB0";
    port.rate = 9600;
    port.description = "cable";
    EXPECT_EQ(setup_port_row(1, port), "A: /dev/ttyUSB0,9600 \"cable\"");
    EXPECT_EQ(station_row(2, 4711, "river"), "2 : ID=4711 \"river\"");
    EXPECT_EQ(present_port_row(4, 1, "/dev/ttyS0", ""), "D: COM1  /dev/ttyS0");
    EXPECT_EQ(present_port_row(5, 3, "/dev/ttyUSB0", "usb-FTDI_x-if00-port0"),
              "E: COM3  /dev/ttyUSB0  (usb-FTDI_x-if00-port0)");
    // The key lookup reverses the lettering for either case of the letter, and a digit names no
    // row.
    EXPECT_EQ(port_row_for_key('d'), 4);
    EXPECT_EQ(port_row_for_key('D'), 4);
    EXPECT_EQ(port_row_for_key('1'), -1);
    EXPECT_EQ(port_type_text(nullptr), "---");
    port.type = 7;
    EXPECT_EQ(port_type_text(&port), "???");
}

TEST(PresentationRules, HealthTexts) {
    for (const auto& [name, text] : health_texts(nullptr))
        EXPECT_EQ(text, "----") << name;
    Tflash_parser_data row;
    // The index passed is the channel number minus 128, so 160 - 128 fills lb_h160. Each label has
    // its own precision: two decimals for 160, none for 168, three for 169 and one for 145.
    row.set_channel(160 - 128, 3.456, 3);
    row.set_channel(168 - 128, 17, 17);
    row.set_channel(169 - 128, 1.23456, 1);
    row.set_channel(145 - 128, 12.34, 12);
    // The slot after A17_OFF is the one shown in lb_a17_on, which leaves lb_a17_off at "----". The
    // slot after A48_V1_PRE fills lb_a48_post, shown as four zero-padded digits.
    row.set_named(Tflash_parser_data::A17_OFF + 1, 5.5, 5);
    row.set_named(Tflash_parser_data::A48_V1_PRE + 1, 7, 7);
    std::map<std::string, std::string> texts;
    for (const auto& [name, text] : health_texts(&row))
        texts[name] = text;
    EXPECT_EQ(texts["lb_h160"], "3.46");
    EXPECT_EQ(texts["lb_h168"], "17");
    EXPECT_EQ(texts["lb_h169"], "1.235");
    EXPECT_EQ(texts["lb_h145"], "12.3");
    EXPECT_EQ(texts["lb_a17_on"], "5.50");
    EXPECT_EQ(texts["lb_a17_off"], "----");
    EXPECT_EQ(texts["lb_a48_post"], "0007");
    EXPECT_EQ(texts["lb_h144"], "----");
}

TEST(PresentationRules, StatusTexts) {
    // The process time zone is pinned to UTC so the expected clock texts do not depend on the
    // machine. The offset passed, 3600 s, appears as GMT+01:00.
    setenv("TZ", "UTC0", 1);
    tzset();
    Tmodule_view view;
    // A default view knows no item, so each text is "-", no flag is set and the gauge is -1.
    const Tstatus_texts unknown = status_texts(view, 3600, 1466431509);
    for (const std::string& text : unknown.items)
        EXPECT_EQ(text, "-");
    for (const std::string* text : {&unknown.estimated, &unknown.acq_counter, &unknown.gsm_counter})
        EXPECT_EQ(*text, "-");
    EXPECT_FALSE(unknown.acq_known || unknown.acq_on || unknown.gsm_known || unknown.gsm_on);
    EXPECT_EQ(unknown.gauge, -1);

    // The counters and flash value here give the same texts as the tables above: 3/5, 1/10, and a
    // gauge of 50 from 524288.
    view = every_status_item_known();
    const Tstatus_texts t = status_texts(view, 3600, 1466431609);
    const std::pair<const std::string*, const char*> expected[] = {
        {&t.of(&Tmodule_view::time), "Mon 2016-06-20 15:05:09 GMT+01:00"},
        {&t.estimated, "Mon 2016-06-20 15:06:40 GMT+01:00"},
        {&t.of(&Tmodule_view::acq_enable), "DISABLED"},
        {&t.of(&Tmodule_view::acq_interval0), "00000d 00h 10m 00s"},
        {&t.of(&Tmodule_view::acq_next), "Mon 2016-06-20 15:06:09 GMT+01:00"},
        {&t.of(&Tmodule_view::acq_interval1), "00001d 01h 01m 01s"},
        {&t.of(&Tmodule_view::acq_mode_fast), "Fast"},
        {&t.acq_counter, "3/5"},
        {&t.of(&Tmodule_view::gsm_enable), "ENABLED"},
        {&t.of(&Tmodule_view::gsm_interval), "00000d 01h 00m 00s"},
        {&t.of(&Tmodule_view::gsm_next), "Mon 2016-06-20 17:00:00 GMT+01:00"},
        {&t.of(&Tmodule_view::gsm_duration), "00000d 00h 00m 59s"},
        {&t.of(&Tmodule_view::gsm_next_off), "Mon 2016-06-20 17:05:00 GMT+01:00"},
        {&t.gsm_counter, "1/10"},
        {&t.of(&Tmodule_view::mms_pt), "524288"},
        {&t.of(&Tmodule_view::next_download_address), "4294967295"},
        {&t.of(&Tmodule_view::station_id), "1000"},
    };
    for (const auto& [text, want] : expected)
        EXPECT_EQ(*text, want);
    EXPECT_TRUE(t.acq_known && t.gsm_known && t.gsm_on);
    EXPECT_FALSE(t.acq_on);
    EXPECT_EQ(t.gauge, 50);
    // With the fast-mode item at 0 the mode is shown as "Slow".
    view.acq_mode_fast.set(0);
    EXPECT_EQ(status_texts(view, 0, 0).of(&Tmodule_view::acq_mode_fast), "Slow");
}

TEST(GsmLine, CarriageReturnAndCaps) {
    // A command gets a carriage return and is held to 40 characters in all. Thirty-nine characters
    // plus the return make 40, while 50 are cut to 40 with no return left.
    EXPECT_EQ(gsm_command_line("AT+CSQ"), "AT+CSQ\r");
    EXPECT_EQ(gsm_command_line(std::string(39, 'A')).size(), 40u);
    EXPECT_EQ(gsm_command_line(std::string(39, 'A')).back(), '\r');
    EXPECT_EQ(gsm_command_line(std::string(50, 'A')), std::string(40, 'A'));
    const std::uint8_t two[] = {'O', 'K'};
    // Two bytes with no line end give no dump line. With CR LF, the bytes follow the "GSM dump : "
    // prefix.
    EXPECT_FALSE(gsm_dump_line(two, 2));
    const std::uint8_t ok[] = {'O', 'K', '\r', '\n'};
    EXPECT_EQ(*gsm_dump_line(ok, 4), "GSM dump : OK\r\n");
    // A 200-byte dump keeps 120 bytes after the prefix.
    const std::string big(200, 'x');
    EXPECT_EQ(gsm_dump_line(reinterpret_cast<const std::uint8_t*>(big.data()), big.size())->size(),
              std::string("GSM dump : ").size() + 120);
}

// Frames are moved onto the screen and shrunk only where they are larger. A bottom edge at 700 +
// 170 = 870 moves the frame up to 728 - 170 = 558. A right edge at 1600 moves it left to 1366 -
// 400 = 966. A frame 2000 wide becomes 1366 wide at the left edge.
TEST(PresentationRules, WindowsFitInsideTheScreen) {
    const Tbox screen{0, 0, 1366, 728};
    struct {
        Tbox frame, placed;
    } const cases[] = {
        {{100, 50, 800, 600}, {100, 50, 800, 600}},   // inside: unchanged
        {{100, 700, 480, 170}, {100, 558, 480, 170}}, // below the edge: moved up
        {{1200, -20, 400, 300}, {966, 0, 400, 300}},  // off right and top: moved in
        {{0, 0, 1220, 812}, {0, 0, 1220, 728}},       // too tall: shrunk
        {{-50, 10, 2000, 100}, {0, 10, 1366, 100}},   // too wide and off left
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_inside(c.frame, screen), c.placed) << c.frame.x << "," << c.frame.y;
    // A screen need not start at 0: a frame at x 0, on a screen starting at x 1366, is moved to
    // that edge.
    EXPECT_EQ(fit_inside({0, 0, 100, 100}, {1366, 0, 1920, 1080}), (Tbox{1366, 0, 100, 100}));
}

TEST(PresentationRules, TextsOfTheStatusBar) {
    const std::uint32_t id = 4711;
    // With no port the text is "No line". The station part appears only when an id is given, and
    // the state word follows the line type and port.
    EXPECT_EQ(line_text(1, nullptr, "", ""), "No line");
    EXPECT_EQ(line_text(2, &id, "lan", "127.0.0.1:4000"),
              "Station 4711 on lan 127.0.0.1:4000: Connected");
    EXPECT_EQ(line_text(1, nullptr, "direct", "/dev/ttyUSB0"), "direct /dev/ttyUSB0: Disconnected");
    // Each refusal has its own text. With connection 2 or 3, a connect request must wait for a
    // disconnect; with connection 1, another request is refused as not connected. A non-empty
    // setting text is shown after "Refused: ".
    struct {
        bool connect;
        std::uint8_t connection;
        bool running;
        const char* setting;
        const char* text;
    } const refusals[] = {
        {false, 2, true, "", "Refused: another operation runs"},
        {true, 2, false, "", "Refused: a line is open; disconnect first"},
        {true, 3, false, "", "Refused: a line is open; disconnect first"},
        {false, 1, false, "", "Refused: not connected"},
        {false, 2, false, "HTTP_PORT \"300\" is not a number from 0 to 255",
         "Refused: HTTP_PORT \"300\" is not a number from 0 to 255"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(refusal_text(r.connect, r.connection, r.running, r.setting), r.text);
    // The level word, its colon and the spaces around them are cut whatever their width, while
    // "GSM: on" keeps its text.
    EXPECT_EQ(without_log_level("INFO    : Downloading 10 bytes"), "Downloading 10 bytes");
    EXPECT_EQ(without_log_level("ERROR : x"), "x");
    EXPECT_EQ(without_log_level("Please wait"), "Please wait");
    EXPECT_EQ(without_log_level("GSM: on"), "GSM: on");
}

// Each added path goes to the front and its earlier copy is dropped, so a, b, c, a gives a, c, b.
// Adding d at a limit of 3 then drops the oldest entry, b.
TEST(PresentationRules, RecentSetupsNewestFirstOnceAndAtMostTheLimit) {
    std::vector<std::string> recent;
    for (const char* path : {"/a.xml", "/b.xml", "/c.xml", "/a.xml"})
        recent = add_recent(recent, path, 3);
    EXPECT_EQ(recent, (std::vector<std::string>{"/a.xml", "/c.xml", "/b.xml"}));
    recent = add_recent(recent, "/d.xml", 3);
    EXPECT_EQ(recent, (std::vector<std::string>{"/d.xml", "/a.xml", "/c.xml"}));
}

} // namespace
