#include "measurement/column_set.h"

#include "framework/text_helpers.h"

namespace {

using S = Tcolumn_def::Tsource;

// Channel index of a fixed element type.
constexpr int ch(int type) {
    return type - 128;
}

constexpr Tcolumn_def columns[] = {
    {0, "T [\u00b0C]", S::channel_real, ch(144), "%.2f"},
    {2, "F1 [mV]", S::channel_real, ch(145), "%.2f"},
    {3, "F2 [mV]", S::channel_real, ch(146), "%.2f"},
    {4, "F3 [mV]", S::channel_real, ch(147), "%.2f"},
    {5, "F4 [mV]", S::channel_real, ch(148), "%.2f"},
    {6, "Vbat [V]", S::channel_real, ch(160), "%.2f"},
    {7, "I161[mA]", S::channel_real, ch(161), "%.3f"},
    {8, "I162[mA]", S::channel_real, ch(162), "%.3f"},
    {11, "V169[V]", S::channel_real, ch(169), "%.5f"},
    {12, "V170[V]", S::channel_real, ch(170), "%.5f"},
    {14, "C166[#]", S::channel_integer, ch(166), nullptr},
    {15, "C167[#]", S::channel_integer, ch(167), nullptr},
    {18, "P168[#]", S::channel_integer, ch(168), nullptr},
    {19, "P171[#]", S::channel_integer, ch(171), nullptr},
    {16, "C172[#]", S::channel_integer, ch(172), nullptr},
    {20, "P173[#]", S::channel_integer, ch(173), nullptr},
    {17, "C174[#]", S::channel_integer, ch(174), nullptr},
    {21, "P175[#]", S::channel_integer, ch(175), nullptr},
    {22, "F5Off [mV]", S::named_real, 0, "%.2f"},
    {22, "F5On  [mV]", S::named_real, 1, "%.2f"},
    {23, "F6Off [mV]", S::named_real, 2, "%.2f"},
    {23, "F6On  [mV]", S::named_real, 3, "%.2f"},
    {24, "F7Off [mV]", S::named_real, 4, "%.2f"},
    {24, "F7On  [mV]", S::named_real, 5, "%.2f"},
    {25, "F8Off [mV]", S::named_real, 6, "%.2f"},
    {25, "F8On  [mV]", S::named_real, 7, "%.2f"},
    {26, "F9m1/m0", S::named_real, 11, "%.3f"},
    {26, "F9T [\u00b0C]", S::named_real, 12, "%.2f"},
    {37, "In", S::channel_integer, ch(163), nullptr},
    {27, "P [mbar]", S::channel_real, ch(150), "%.2f"},
    {28, "RH [%]", S::channel_real, ch(149), "%.2f"},
    {29, "Tdew [\u00b0C]", S::channel_real, ch(151), "%.2f"},
    {30, "Site [#]", S::channel_integer, ch(137), nullptr},
    {31, "CO2", S::channel_real, ch(152), "%.0f"},
    {32, "Radon", S::channel_real, ch(153), "%.0f"},
    {38, "CNT0 v", S::named_integer, 13, nullptr},
    {38, "CNT0 SN", S::named_integer, 14, nullptr},
    {39, "CNT1 v", S::named_integer, 15, nullptr},
    {39, "CNT1 SN", S::named_integer, 16, nullptr},
    {40, "CNT2 v", S::named_integer, 17, nullptr},
    {40, "CNT2 SN", S::named_integer, 18, nullptr},
    {41, "CNT3 v", S::named_integer, 19, nullptr},
    {41, "CNT3 SN", S::named_integer, 20, nullptr},
    {9, "I178[mA]", S::channel_real, ch(178), "%.3f"},
    {10, "I180[mA]", S::channel_real, ch(180), "%.3f"},
    {13, "V176[V]", S::channel_real, ch(176), "%.5f"},
    {1, "T154[\u00b0C]", S::channel_real, ch(154), "%.2f"},
    {42, "SN", S::channel_integer, ch(139), nullptr},
    {43, "Vb [m3]", S::named_pair, 21, nullptr},
    {43, "Vm [m3]", S::named_pair, 23, nullptr},
    {44, "VbD", S::named_pair, 25, nullptr},
    {44, "VmD", S::named_pair, 27, nullptr},
    {45, "VbT", S::named_pair, 29, nullptr},
    {45, "VmT", S::named_pair, 31, nullptr},
    {46, "VbA", S::named_pair, 33, nullptr},
    {46, "VmA", S::named_pair, 35, nullptr},
    {47, "Qb", S::named_real, 37, "%.2f"},
    {47, "Qm", S::named_real, 38, "%.2f"},
    {47, "C", S::named_real, 39, "%.2f"},
    {47, "T", S::named_real, 40, "%.2f"},
    {47, "p", S::named_real, 41, "%.3f"},
    {33, "latitude", S::named_real, 42, "%.7f"},
    {34, "longitude", S::named_real, 43, "%.7f"},
    {35, "heading", S::named_real, 44, "%.0f"},
    {36, "speed", S::named_real, 45, "%.1f"},
};

} // namespace

std::span<const Tcolumn_def> all_columns() {
    return columns;
}

void Tcolumn_set::set_range(int first, int last) {
    for (int i = first; i <= last; ++i)
        set_flag(i, true);
}

bool Tcolumn_set::set_display_option(const char* name, const char* value) {
    if (!name || !value) return false;
    if (equals_nocase(name, "ppb_conversion")) {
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
            return equals_nocase(value, "custom"); // any other type leaves the set unchanged
        }
        return true;
    }
    if (equals_nocase(name, "display_extension")) {
        if (equals_nocase(value, "extension_coder4")) {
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
    return false;
}
