// The result viewer's column set: 48 flags, each selecting one group of columns, preset by a
// station's display type or added to by display extensions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// One column of the standard table.
struct Tcolumn_def {
    enum class Tsource {
        channel_real,    // fixed element a(128 + index), value printed with "%.<decimals>f"
        channel_integer, // fixed element a(128 + index), integer printed with "%u"
        named_real,      // named slot index, value printed with "%.<decimals>f"
        named_integer,   // named slot index, integer printed with "%u"
        named_pair,      // named slots index, index + 1 printed as "%u.%04u"
    };
    int flag;
    const char* header;
    Tsource source;
    int index;
    int decimals; // of the real values
};

// Every column in table order (the order of the column groups, not of the flag numbers).
std::span<const Tcolumn_def> all_columns();

class Tcolumn_set {
public:
    static constexpr int FLAGS = 48;

    // Names and values without regard to case: "default_affiche" (all_on, all_off),
    // "display_type" (zdl-1f, zdl-12, qjf-14, qjf-16, all_off; custom and others change
    // nothing), "display_extension" (extension_coder4, extension_fluorimeter, extension_elster,
    // extension_zephim, extension_gps), "ppb_conversion" (enabled, disabled). Returns true when
    // the name and value were understood.
    bool set_display_option(const char* name, const char* value);

    bool flag(int i) const { return i >= 0 && i < FLAGS && flags[static_cast<std::size_t>(i)]; }
    void set_flag(int i, bool on) {
        if (i >= 0 && i < FLAGS) flags[static_cast<std::size_t>(i)] = on ? 1 : 0;
    }
    void set_all(bool on) { flags.fill(on ? 1 : 0); }

    bool ppb_conversion_enabled = false;

private:
    void set_range(int first, int last);
    std::array<std::uint8_t, FLAGS> flags{};
};
