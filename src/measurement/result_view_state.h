// What the result viewer's View menu shows checked and the column set its choices make, kept
// apart from the window so that the rules are testable without one.
#pragma once

#include "measurement/column_set.h"

#include <array>
#include <cstdint>
#include <string_view>

class Tresult_view_state {
public:
    // The View menu's display types and extensions, in menu order.
    enum Tdisplay : int { ZDL_1, ZDL_12, QJF_14, QJF_16, DISPLAY_COUNT };
    enum Textension : int { CODER, FLUORIMETER, ELSTER, ZEPHIM, GPS, EXTENSION_COUNT };
    static std::string_view display_value(int display);
    static std::string_view extension_value(int extension);

    // A display type from the menu: its preset columns, its item alone checked, no extension.
    void choose_display(int display);
    // An extension from the menu adds its columns; false (nothing changes) when it is checked.
    bool choose_extension(int extension);
    // A custom filter was loaded: it alone is checked.
    void choose_custom_filter();

    // The option as the controller or a menu sets it (see Tcolumn_set); a preset display type
    // also moves the check marks to it. Returns whether it was understood.
    bool set_display_option(std::string_view name, std::string_view value);

    Tcolumn_set columns;
    std::array<bool, DISPLAY_COUNT> display_checked{};
    std::array<bool, EXTENSION_COUNT> extension_checked{};
    bool custom_checked = false;
    bool gmt = false; // "GMT Time" checked, else "Local Time"

    // The display time offset: the PC's standard-time offset for local time, 0 for GMT.
    std::int32_t zone_offset(std::int32_t local_offset) const { return gmt ? 0 : local_offset; }
};
