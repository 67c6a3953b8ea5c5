// The status view's items: one record per quantity of Tmodule_view, in the order the summary, the
// JSON report and the view's own loops take them. A record names its view member, the station
// variable read into it (whose name, unit, label and kind come from station_variables), and the
// texts that differ from item to item. The status summary, the store of VARGET answers, the
// main window's texts and lumenoctl's report all read this table.
#pragma once

#include "link/station_variables.h"
#include "station/module_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Tstatus_item {
    static constexpr int NOT_A_VARIABLE = -1;

    // The view member: exactly one of the two is set.
    Tview_item<std::uint32_t> Tmodule_view::*wide = nullptr;
    Tview_item<std::uint8_t> Tmodule_view::*narrow = nullptr;
    // The station variable read into it; NOT_A_VARIABLE for a value learnt otherwise, which then
    // has its own name (also its label) and kind.
    int variable = NOT_A_VARIABLE;
    std::string_view own_name = {};
    station_variables::Tshown own_shown = station_variables::Tshown::NOT_SHOWN;
    // Shown even when not requested (the clock is always read).
    bool always = false;

    // Summary line: the width of the label's column when the value is known and when not, the
    // text of an unknown value, and the printf format of a decimal value.
    std::uint8_t column = 16;
    std::uint8_t unknown_column = 16;
    const char* unknown = "?";
    const char* decimal = "%d";
    // An ENABLED item's texts: in the summary and the JSON report, and on the screen.
    const char* on = nullptr;
    const char* off = nullptr;
    const char* screen_on = nullptr;
    const char* screen_off = nullptr;

    // A VARGET answer: its trace-line format and its status-text code ("" when none).
    const char* log_format = nullptr;
    const char* status_code = "";

    // The variable's name, unit, label and kind (an item that is no variable: its own).
    constexpr station_variables::Tvariable describe() const {
        if (variable != NOT_A_VARIABLE) return *station_variables::find(std::uint8_t(variable));
        return {0, own_name, "", own_name, own_shown, false};
    }
    // The item's value widened, and its flags.
    std::uint32_t value(const Tmodule_view& view) const {
        return wide ? (view.*wide).value : (view.*narrow).value;
    }
    bool known(const Tmodule_view& view) const {
        return wide ? (view.*wide).known : (view.*narrow).known;
    }
    bool requested(const Tmodule_view& view) const {
        return wide ? (view.*wide).requested : (view.*narrow).requested;
    }
    // Whether the summary and the JSON report give the item: a shown one always read or asked for.
    bool reported(const Tmodule_view& view) const {
        return describe().shown != station_variables::Tshown::NOT_SHOWN &&
               (always || requested(view));
    }
    // Stores value (a narrow item keeps its low byte) and sets the known flag.
    void set(Tmodule_view& view, std::uint32_t value) const;
    // Calls f with the view's item, whatever its width.
    template <typename V, typename F> void visit(V& view, F&& f) const {
        if (wide)
            f(view.*wide);
        else
            f(view.*narrow);
    }
};

inline constexpr std::size_t STATUS_ITEM_COUNT = 17;
extern const std::array<Tstatus_item, STATUS_ITEM_COUNT> STATUS_ITEMS;

// The item of a station variable; null when it has none.
const Tstatus_item* status_item_of_variable(std::uint8_t variable);
// The item of a view member.
const Tstatus_item& status_item(Tview_item<std::uint32_t> Tmodule_view::*member);
const Tstatus_item& status_item(Tview_item<std::uint8_t> Tmodule_view::*member);

// A known value as the summary and the JSON report write it: a date and time, the ENABLED
// item's text, hexadecimal, or the decimal format given.
std::string status_value_text(const Tstatus_item& item, std::uint32_t value, const char* decimal);
