/*
 * Keeps the viewer's choice marks in step with the column set. Each display or extension choice
 * goes through set_display_option. That function first asks the column set to apply the option and
 * updates display_checked, extension_checked and custom_checked only when the set accepts it.
 * Display types and extensions are identified by their index in the two fixed name lists, compared
 * ignoring case. The custom filter choice sets its option directly and clears every other mark.
 */
#include "measurement/result_view_state.h"

#include "framework/text_helpers.h"

#include <string>

namespace {

constexpr std::string_view DISPLAYS[] = {"zdl-1f", "zdl-12", "qjf-14", "qjf-16"};
constexpr std::string_view EXTENSIONS[] = {"extension_coder4", "extension_fluorimeter",
                                           "extension_elster", "extension_zephim", "extension_gps"};

// Returns -1 when no entry matches. Each view is copied into a std::string because equals_nocase
// is given terminated strings.
template <std::size_t N> int index_of(const std::string_view (&values)[N], std::string_view value) {
    for (std::size_t i = 0; i < N; ++i)
        if (equals_nocase(std::string(values[i]).c_str(), std::string(value).c_str()))
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Out-of-range indexes give an empty view.
std::string_view Tresult_view_state::display_value(int display) {
    return display >= 0 && display < DISPLAY_COUNT ? DISPLAYS[display] : std::string_view();
}

std::string_view Tresult_view_state::extension_value(int extension) {
    return extension >= 0 && extension < EXTENSION_COUNT ? EXTENSIONS[extension]
                                                         : std::string_view();
}

void Tresult_view_state::choose_display(int display) {
    if (display < 0 || display >= DISPLAY_COUNT) return;
    set_display_option("display_type", DISPLAYS[display]);
}

// An extension already marked returns false without asking the column set again.
bool Tresult_view_state::choose_extension(int extension) {
    if (extension < 0 || extension >= EXTENSION_COUNT) return false;
    if (extension_checked[static_cast<std::size_t>(extension)]) return false;
    return set_display_option("display_extension", EXTENSIONS[extension]);
}

// The result of the column set's call is ignored here: the marks change even if the option is
// refused.
void Tresult_view_state::choose_custom_filter() {
    columns.set_display_option("display_type", "custom");
    display_checked.fill(false);
    extension_checked.fill(false);
    custom_checked = true;
}

bool Tresult_view_state::set_display_option(std::string_view name, std::string_view value) {
    const std::string n(name);
    const std::string v(value);
    // A refused option returns false and leaves every mark unchanged.
    if (!columns.set_display_option(n.c_str(), v.c_str())) return false;
    // A known display type marks only itself, while "all_off" clears every display mark. Both
    // clear the extension and custom marks.
    if (equals_nocase(n.c_str(), "display_type")) {
        const int display = index_of(DISPLAYS, value);
        // "custom" and unknown types leave the columns and the marks as they are.
        if (display < 0 && !equals_nocase(v.c_str(), "all_off")) return true;
        display_checked.fill(false);
        if (display >= 0) display_checked[static_cast<std::size_t>(display)] = true;
        extension_checked.fill(false);
        custom_checked = false;
    } else if (equals_nocase(n.c_str(), "display_extension")) {
        const int extension = index_of(EXTENSIONS, value);
        // An extension adds its mark and keeps the others; an unknown extension name marks nothing
        // but still returns true.
        if (extension >= 0) extension_checked[static_cast<std::size_t>(extension)] = true;
    } else if (equals_nocase(n.c_str(), "default_affiche")) {
        // Clears the extension marks but leaves the display and custom marks.
        extension_checked.fill(false);
    }
    return true;
}
