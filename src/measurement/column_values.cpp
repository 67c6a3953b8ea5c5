/*
 * Reads one standard-table column of a parsed record as a double, finds a column by its header,
 * and tells whether any timed record holds a value for a column.
 */
#include "measurement/column_values.h"

#include <cctype>

bool column_value(const Tflash_parser_data& record, const Tcolumn_def& c, double& out) {
    using S = Tcolumn_def::Tsource;
    // Channel sources look up a fixed element slot; every other source looks up a named slot.
    const bool channel = c.source == S::channel_real || c.source == S::channel_integer;
    const Tvalue_slot slot = channel ? record.channel(c.index) : record.named(c.index);
    if (!slot.valid) return false;
    switch (c.source) {
    case S::channel_integer:
    case S::named_integer:
        out = static_cast<std::uint32_t>(slot.integer);
        return true;
    case S::named_pair: {
        const Tvalue_slot fraction = record.named(c.index + 1);
        if (!fraction.valid) return false;
        // A pair joins a whole part and a ten-thousandths part: 12 and 345 give 12.0345. If either
        // slot is missing, there is no value.
        out = static_cast<std::uint32_t>(slot.integer) +
              static_cast<std::uint32_t>(fraction.integer) / 10000.0;
        return true;
    }
    default:
        out = slot.value;
        return true;
    }
}

const Tcolumn_def* find_column(std::string_view name) {
    for (const Tcolumn_def& c : all_columns()) {
        const std::string_view header = c.header;
        // Headers of another length are skipped before the byte-by-byte case-insensitive
        // comparison; the first match in table order wins.
        if (header.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(header[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return &c;
    }
    return nullptr;
}

bool column_has_values(const std::vector<Tflash_parser_data>& records, const Tcolumn_def& column) {
    double value = 0;
    // Records without a time are ignored, and an empty list gives false.
    for (const Tflash_parser_data& record : records)
        if (record.has_time() && column_value(record, column, value)) return true;
    return false;
}
