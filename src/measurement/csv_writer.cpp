/*
 * Turns a result table into CSV rows and hands each finished row to a callback. The callback
 * either collects the rows in a string or writes them to a file.
 */
#include "measurement/csv_writer.h"

#include "framework/text_helpers.h"
#include "measurement/table_file.h"

#include <algorithm>

namespace {

bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void append_csv_field(std::string& out, std::string_view text) {
    // The file is UTF-8: bytes that are not (a Latin-1 name from a filter file) become U+FFFD.
    std::string valid;
    // Pure ASCII text is used as it stands, skipping the converted copy.
    if (!all_ascii(text)) valid = valid_utf8(text);
    const std::string_view field = valid.empty() ? text : std::string_view(valid);
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    // Inner quotes are doubled, so a"b becomes "a""b".
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool for_each_csv_row(const Tresult_table& table,
                      const std::function<bool(std::string_view row)>& row) {
    const int rows = table.row_count();
    const int columns = table.column_count();
    const int fixed = table.fixed_rows();
    std::string text;
    std::string cell;

    for (int c = 0; c < columns; ++c) {
        cell = table.cell(0, c);
        // A unit from the second fixed row is joined to the name: Vbat and V give Vbat [V].
        if (fixed > 1) {
            const std::string unit = table.cell(1, c);
            if (!unit.empty()) cell += " [" + unit + "]";
        }
        if (c > 0) text += ',';
        append_csv_field(text, cell);
    }
    text += '\n';
    if (!row(text)) return false;

    for (int r = fixed; r < rows; ++r) {
        text.clear();
        bool any = false;
        for (int c = 0; c < columns; ++c) {
            cell.clear();
            table.append_cell(cell, r, c);
            // The comma goes out before an absent cell is skipped, so the empty field keeps its
            // column position.
            if (c > 0) text += ',';
            if (cell == "-") continue;
            any = any || !cell.empty();
            append_csv_field(text, cell);
        }
        // A row made only of absent or empty cells is dropped, its commas included.
        if (!any) continue;
        text += '\n';
        if (!row(text)) return false;
    }
    return true;
}

void append_csv_text(const Tresult_table& table, std::string& out) {
    // The collector never stops the walk, so the result of for_each_csv_row is not needed here.
    for_each_csv_row(table, [&out](std::string_view row) {
        out += row;
        return true;
    });
}

bool save_csv(const Tresult_table& table, const char* path, std::string* why) {
    return write_rows_replacing(
        path, [&table](const auto& row) { return for_each_csv_row(table, row); }, why);
}
