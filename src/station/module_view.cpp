/*
 * Applies one change to every view field by visiting the STATUS_ITEMS table. It also logs the view
 * as a summary block in that table's order, skipping items that are not reported and showing a
 * placeholder for unknown ones.
 */
#include "station/module_view.h"

#include "framework/log.h"
#include "framework/my_string.h"
#include "station/status_items.h"

#include <string>

void Tmodule_view::clear_known() {
    for (const Tstatus_item& item : STATUS_ITEMS)
        item.visit(*this, [](auto& v) { v.known = false; });
}

void Tmodule_view::set_requested(bool requested) {
    for (const Tstatus_item& item : STATUS_ITEMS)
        item.visit(*this, [requested](auto& v) { v.requested = requested; });
}

namespace {

// "------  " and the label in its column.
std::string summary_label(std::string_view label, std::size_t column) {
    // A label longer than the column is kept whole with no padding; an 8-character label in column
    // 15 gets 7 spaces.
    std::string text = "------  ";
    text.append(label);
    if (label.size() < column) text.append(column - label.size(), ' ');
    return text;
}

} // namespace

void Tmodule_view::print_summary() const {
    log_printf("%s", "------------------------------------------------");
    for (const Tstatus_item& item : STATUS_ITEMS) {
        if (!item.reported(*this)) continue;
        const auto variable = item.describe();
        if (!item.known(*this)) {
            log_printf("%s%s", summary_label(variable.label, item.unknown_column).c_str(),
                       item.unknown);
            continue;
        }
        const std::uint32_t value = item.value(*this);
        std::string line = summary_label(variable.label, item.column);
        line += status_value_text(item, value, item.decimal);
        // Date-time values also show their raw seconds after the formatted text.
        if (variable.shown == station_variables::Tshown::DATE_TIME)
            line += ", " + std::to_string(value);
        log_printf("%s", line.c_str());
    }
}
