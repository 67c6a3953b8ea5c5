/*
 * Holds the standard result table's column list and turns a station's display options into column
 * flags. Each column names the flag that shows it, so several columns share one flag and the table
 * order differs from the flag order. A display type clears the whole set before switching on its
 * preset, while extensions only add flags to what is already set. A display type therefore has to
 * be applied before the extensions that should survive it.
 */
#include "measurement/column_set.h"

#include "framework/text_helpers.h"

namespace {

using S = Tcolumn_def::Tsource;

// Channel index of a fixed element type.
constexpr int ch(int type) {
    // Fixed element types start at 128, so ch(144) is channel 16 and ch(160) is channel 32.
    return type - 128;
}

// Position decides only where a column appears; its flag decides whether it appears at all. For
// named sources, index is a slot number, and a named_pair also reads index + 1 (Vb uses slots 21
// and 22).
constexpr Tcolumn_def columns[] = {
    {0, "T [\u00b0C]", S::channel_real, ch(144), 2},
    {2, "F1 [mV]", S::channel_real, ch(145), 2},
    {3, "F2 [mV]", S::channel_real, ch(146), 2},
    {4, "F3 [mV]", S::channel_real, ch(147), 2},
    {5, "F4 [mV]", S::channel_real, ch(148), 2},
    {6, "Vbat [V]", S::channel_real, ch(160), 2},
    {7, "I161[mA]", S::channel_real, ch(161), 3},
    {8, "I162[mA]", S::channel_real, ch(162), 3},
    {11, "V169[V]", S::channel_real, ch(169), 5},
    {12, "V170[V]", S::channel_real, ch(170), 5},
    {14, "C166[#]", S::channel_integer, ch(166), 0},
    {15, "C167[#]", S::channel_integer, ch(167), 0},
    {18, "P168[#]", S::channel_integer, ch(168), 0},
    {19, "P171[#]", S::channel_integer, ch(171), 0},
    {16, "C172[#]", S::channel_integer, ch(172), 0},
    {20, "P173[#]", S::channel_integer, ch(173), 0},
    {17, "C174[#]", S::channel_integer, ch(174), 0},
    {21, "P175[#]", S::channel_integer, ch(175), 0},
    {22, "F5Off [mV]", S::named_real, 0, 2},
    {22, "F5On  [mV]", S::named_real, 1, 2},
    {23, "F6Off [mV]", S::named_real, 2, 2},
    {23, "F6On  [mV]", S::named_real, 3, 2},
    {24, "F7Off [mV]", S::named_real, 4, 2},
    {24, "F7On  [mV]", S::named_real, 5, 2},
    {25, "F8Off [mV]", S::named_real, 6, 2},
    {25, "F8On  [mV]", S::named_real, 7, 2},
    {26, "F9m1/m0", S::named_real, 11, 3},
    {26, "F9T [\u00b0C]", S::named_real, 12, 2},
    {37, "In", S::channel_integer, ch(163), 0},
    {27, "P [mbar]", S::channel_real, ch(150), 2},
    {28, "RH [%]", S::channel_real, ch(149), 2},
    {29, "Tdew [\u00b0C]", S::channel_real, ch(151), 2},
    {30, "Site [#]", S::channel_integer, ch(137), 0},
    {31, "CO2", S::channel_real, ch(152), 0},
    {32, "Radon", S::channel_real, ch(153), 0},
    {38, "CNT0 v", S::named_integer, 13, 0},
    {38, "CNT0 SN", S::named_integer, 14, 0},
    {39, "CNT1 v", S::named_integer, 15, 0},
    {39, "CNT1 SN", S::named_integer, 16, 0},
    {40, "CNT2 v", S::named_integer, 17, 0},
    {40, "CNT2 SN", S::named_integer, 18, 0},
    {41, "CNT3 v", S::named_integer, 19, 0},
    {41, "CNT3 SN", S::named_integer, 20, 0},
    {9, "I178[mA]", S::channel_real, ch(178), 3},
    {10, "I180[mA]", S::channel_real, ch(180), 3},
    {13, "V176[V]", S::channel_real, ch(176), 5},
    {1, "T154[\u00b0C]", S::channel_real, ch(154), 2},
    {42, "SN", S::channel_integer, ch(139), 0},
    {43, "Vb [m3]", S::named_pair, 21, 0},
    {43, "Vm [m3]", S::named_pair, 23, 0},
    {44, "VbD", S::named_pair, 25, 0},
    {44, "VmD", S::named_pair, 27, 0},
    {45, "VbT", S::named_pair, 29, 0},
    {45, "VmT", S::named_pair, 31, 0},
    {46, "VbA", S::named_pair, 33, 0},
    {46, "VmA", S::named_pair, 35, 0},
    {47, "Qb", S::named_real, 37, 2},
    {47, "Qm", S::named_real, 38, 2},
    {47, "C", S::named_real, 39, 2},
    {47, "T", S::named_real, 40, 2},
    {47, "p", S::named_real, 41, 3},
    {33, "latitude", S::named_real, 42, 7},
    {34, "longitude", S::named_real, 43, 7},
    {35, "heading", S::named_real, 44, 0},
    {36, "speed", S::named_real, 45, 1},
};

} // namespace

// The span covers the whole namespace-level array, so it stays valid for the life of the program.
std::span<const Tcolumn_def> all_columns() {
    return columns;
}

// Both ends are included, so set_range(6, 13) switches on eight flags; numbers outside 0..47 are
// ignored by set_flag.
void Tcolumn_set::set_range(int first, int last) {
    for (int i = first; i <= last; ++i)
        set_flag(i, true);
}

bool Tcolumn_set::set_display_option(const char* name, const char* value) {
    // A null name or value counts as not understood, like an unknown name, and changes nothing.
    if (!name || !value) return false;
    if (equals_nocase(name, "ppb_conversion")) {
        // Only these two words are accepted; any other value keeps the current setting and reports
        // failure.
        if (equals_nocase(value, "enabled"))
            ppb_conversion_enabled = true;
        else if (equals_nocase(value, "disabled"))
            ppb_conversion_enabled = false;
        else
            return false;
        return true;
    }
    if (equals_nocase(name, "default_affiche")) {
        if (equals_nocase(value, "all_on"))
            set_all(true);
        else if (equals_nocase(value, "all_off"))
            set_all(false);
        else
            return false;
        return true;
    }
    if (equals_nocase(name, "display_type")) {
        if (equals_nocase(value, "zdl-1f")) {
            // Each preset starts from an empty set, so flags from earlier options, extensions
            // included, are lost. Only zdl-1f touches ppb_conversion_enabled; the other presets
            // keep its current value.
            set_all(false);
            ppb_conversion_enabled = true;
            set_flag(0, true);
            set_range(6, 13);
            set_range(18, 21);
            set_flag(37, true);
        } else if (equals_nocase(value, "zdl-12")) {
            set_all(false);
            for (int f : {0, 6, 18, 19, 20, 21, 37})
                set_flag(f, true);
        } else if (equals_nocase(value, "qjf-14")) {
            set_all(false);
            for (int f : {0, 28, 29})
                set_flag(f, true);
        } else if (equals_nocase(value, "qjf-16")) {
            set_all(false);
            for (int f : {0, 18, 19, 20, 21, 28})
                set_flag(f, true);
        } else if (equals_nocase(value, "all_off")) {
            set_all(false);
        } else {
            // custom reports success and an unknown type reports failure, but neither clears or
            // sets any flag.
            return equals_nocase(value, "custom"); // any other type leaves the set unchanged
        }
        return true;
    }
    if (equals_nocase(name, "display_extension")) {
        if (equals_nocase(value, "extension_coder4")) {
            // Extensions never clear flags, so they add to the preset and to each other; coder4
            // switches on flags 14 to 17 and 38 to 41.
            set_range(14, 17);
            set_range(38, 41);
        } else if (equals_nocase(value, "extension_fluorimeter")) {
            set_range(2, 5);
            set_range(22, 26);
        } else if (equals_nocase(value, "extension_elster")) {
            set_range(42, 47);
        } else if (equals_nocase(value, "extension_zephim")) {
            set_range(31, 32);
        } else if (equals_nocase(value, "extension_gps")) {
            set_range(33, 36);
        } else {
            return false;
        }
        return true;
    }
    // An unknown option name is rejected without touching the set.
    return false;
}
