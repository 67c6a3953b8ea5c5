/*
 * Implements the table kinds behind Tresult_table and the tab-separated text export. Tgrid_table
 * keeps every cell in one row-major vector. Tstandard_table keeps a pointer to the records and to
 * the selected column definitions, and it formats each cell when asked. Tcustom_table reads the
 * filter document's COLUMN elements once. For each asked row it reparses that row's time element
 * through the measurement reader and keeps only the last row. for_each_tabular_row drives any
 * table cell by cell through append_cell; append_tabular_text and save_tabular build on it.
 */
#include "measurement/result_table.h"

#include "framework/number_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "measurement/number_text.h"
#include "measurement/table_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void append_unsigned(std::string& out, std::uint32_t value) {
    Tnumber_buffer buffer;
    out += unsigned_text(value, buffer);
}

// Channel sources read the record's channel slot and named sources its named slot. Integer kinds
// print the slot as unsigned and real kinds print the value with the column's decimals. An invalid
// slot prints "-".
void append_value_cell(std::string& out, const Tflash_parser_data& record, const Tcolumn_def& c) {
    using S = Tcolumn_def::Tsource;
    Tvalue_slot slot;
    switch (c.source) {
    case S::channel_real:
    case S::channel_integer:
        slot = record.channel(c.index);
        break;
    case S::named_real:
    case S::named_integer:
        slot = record.named(c.index);
        break;
    // Two consecutive named slots give the whole part and the fraction, with the fraction
    // zero-padded to four digits: whole 12 and fraction 5 print "12.0005". If either slot is
    // invalid, the cell is "-".
    case S::named_pair: {
        const Tvalue_slot whole = record.named(c.index);
        const Tvalue_slot fraction = record.named(c.index + 1);
        if (!whole.valid || !fraction.valid) {
            out += '-';
            return;
        }
        char text[32];
        const int n =
            std::snprintf(text, sizeof text, "%u.%04u", static_cast<std::uint32_t>(whole.integer),
                          static_cast<std::uint32_t>(fraction.integer));
        // The longest output is 10 digits, a dot and 10 digits (21 chars), so n always fits the
        // 32-byte buffer.
        out.append(text, static_cast<std::size_t>(n));
        return;
    }
    }
    if (!slot.valid) {
        out += '-';
        return;
    }
    Tnumber_buffer buffer;
    if (c.source == S::channel_integer || c.source == S::named_integer)
        out += unsigned_text(static_cast<std::uint32_t>(slot.integer), buffer);
    else
        out += fixed_text(slot.value, c.decimals, buffer);
}

} // namespace

void append_long_time(std::string& out, std::uint32_t t, std::int32_t zone) {
    Tmy_string text;
    format_time_with_zone(text, t, zone, true);
    out.append(text.view());
}

// ---- Tgrid_table ----------------------------------------------------------------------------

Tgrid_table::Tgrid_table(int rows_, int columns_, int fixed_, std::vector<int> widths_)
    : rows(rows_ < 0 ? 0 : rows_), columns(columns_ < 0 ? 0 : columns_), fixed(fixed_),
      widths(std::move(widths_)),
      cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

// Columns outside the widths vector get width 0.
int Tgrid_table::column_width(int column) const {
    return column >= 0 && column < static_cast<int>(widths.size())
               ? widths[static_cast<std::size_t>(column)]
               : 0;
}

// Cells are stored row-major; with 3 columns, cell (2, 1) is at index 2 * 3 + 1 = 7.
void Tgrid_table::append_cell(std::string& out, int row, int column) const {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return;
    out += cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)];
}

// Positions outside the grid are ignored without notice.
void Tgrid_table::set(int row, int column, std::string text) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return;
    cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
          static_cast<std::size_t>(column)] = std::move(text);
}

// A negative first starts at row 0, and a first at or past rows changes nothing.
void Tgrid_table::fill_rows(int first, const std::string& text) {
    for (int r = first < 0 ? 0 : first; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            set(r, c, text);
}

// ---- Tstandard_table ------------------------------------------------------------------------

Tstandard_table::Tstandard_table(const std::vector<Tflash_parser_data>& records_,
                                 const Tcolumn_set& set, std::int32_t zone_offset)
    : records(&records_), zone(zone_offset) {
    // Columns follow the order of all_columns(), not the set's own order. selected holds pointers
    // to the entries that all_columns() returns.
    for (const Tcolumn_def& c : all_columns())
        if (set.flag(c.flag)) selected.push_back(&c);
}

int Tstandard_table::column_width(int column) const {
    if (column == 0) return 210;
    if (column == 1) return 80;
    return 40;
}

// Row 0 holds the headers and rows 1..records show record row - 1. With 3 records, row_count is 5
// and row 4 is the blank one.
void Tstandard_table::append_cell(std::string& out, int row, int column) const {
    if (row < 0 || row >= row_count() || column < 0 || column >= column_count()) return;
    if (row == 0) {
        out += column < 2 ? "Timestamp" : selected[static_cast<std::size_t>(column - 2)]->header;
        return;
    }
    if (row > static_cast<int>(records->size())) return; // the empty last row
    const Tflash_parser_data& record = (*records)[static_cast<std::size_t>(row - 1)];
    if (column == 0) {
        // A record without a time leaves column 0 empty, while column 1 shows "-" for it.
        if (record.has_time()) append_long_time(out, record.time(), zone);
    } else if (column == 1) {
        if (record.has_time())
            append_unsigned(out, record.time());
        else
            out += '-';
    } else {
        append_value_cell(out, record, *selected[static_cast<std::size_t>(column - 2)]);
    }
}

// ---- custom filter table --------------------------------------------------------------------

namespace {

using Tfilter_column = Tcustom_table::Tfilter_column;

// An unscaled attribute is copied as written. A scaled one is parsed and printed as x * c1 + c0
// with six decimals: "2.5" with c1 = 2 and c0 = 1 gives "6.000000".
void append_value_cell(std::string& out, const Txml_node* child, const Tfilter_column& column) {
    const char* text = attribute(child, column.attribute_name);
    if (!text) {
        out += '-'; // an absent attribute shows like an absent value
        return;
    }
    if (!column.scaled) {
        out += text;
        return;
    }
    double x = 0;
    parse_double(text, x);
    char value[64];
    std::snprintf(value, sizeof value, "%f", x * column.c1 + column.c0);
    out += value;
}

// Every FIELD_FILTER under the column must hold: the child's attribute named by field must equal
// value, ignoring case. A filter lacking field or value rejects every child, and a column with no
// filters accepts the first child.
bool filters_match(const Txml_node* child, const Tfilter_column& column) {
    for (Txml_node* f = first_child_element(const_cast<Txml_node*>(column.node), "FIELD_FILTER"); f;
         f = find_next_element(f, "FIELD_FILTER")) {
        const char* field = attribute(f, "field");
        const char* value = attribute(f, "value");
        const char* actual = field ? attribute(child, field) : nullptr;
        if (!actual || !value || !equals_nocase(actual, value)) return false;
    }
    return true;
}

} // namespace

// Only a root whose type attribute equals "match" selects match mode; a missing attribute selects
// positional mode.
Tcustom_table::Tcustom_table(const Txml_parser& measures_, const Txml_node* filter_root,
                             std::int32_t zone_offset)
    : measures(&measures_), zone(zone_offset),
      match(attribute_equals(filter_root, "type", "match")) {
    for (Txml_node* c = first_child_element(const_cast<Txml_node*>(filter_root), "COLUMN"); c;
         c = find_next_element(c, "COLUMN")) {
        Tfilter_column column{};
        column.node = c;
        column.element = attribute_text(c, "element");
        column.attribute_name = attribute_text(c, "attribute");
        const char* c0 = attribute(c, "c0");
        const char* c1 = attribute(c, "c1");
        // A column is scaled when c0 or c1 is non-empty. The defaults c0 = 0 and c1 = 1 leave
        // whichever coefficient is not given neutral.
        column.scaled = (c0 && *c0) || (c1 && *c1);
        column.c0 = 0;
        column.c1 = 1;
        if (c0 && *c0) parse_double(c0, column.c0);
        if (c1 && *c1) parse_double(c1, column.c1);
        // A column whose element is "timestamp" (any case) prints the row time as a day count in
        // match mode instead of reading a child.
        column.timestamp = equals_nocase(column.element, "timestamp");
        column.time_zone = attribute_int(c, "time_zone");
        columns.push_back(column);
    }
}

Tcustom_table::~Tcustom_table() = default;

// Two header rows, one row per time element and one empty row: 4 records give 7 rows.
int Tcustom_table::row_count() const {
    return static_cast<int>(measures->records().size()) + 3;
}

int Tcustom_table::column_width(int column) const {
    if (column == 0) return 180;
    if (column == 1) return 80;
    return 40;
}

// Row r uses time element r - 2. part is created on first use and reused for every parse. Cells of
// one row asked in sequence, as for_each_tabular_row asks them, reuse the parse; alternating rows
// reparse each time.
const Txml_node* Tcustom_table::time_element(int row) const {
    if (row != cached_row) {
        if (!part) part = std::make_unique<myXMLdocument>();
        cached_time = measures->time_element(static_cast<std::size_t>(row - 2), *part);
        cached_row = row;
        // Positional mode pairs the children with the columns in one walk: done once a row.
        positional.assign(columns.size(), nullptr);
        if (!match && cached_time) {
            Txml_node* child = first_child_element(const_cast<Txml_node*>(cached_time));
            // A child whose name differs from column i's element is not consumed: column i stays
            // null and the same child is tried against column i + 1. With columns A, B, C and
            // children A, C, B gets null and C gets the second child.
            for (std::size_t i = 0; i < columns.size() && child; ++i) {
                if (std::strcmp(element_name(child), columns[i].element) != 0) continue;
                positional[i] = child;
                child = next_sibling_element(child);
            }
        }
    }
    return cached_time;
}

void Tcustom_table::append_cell(std::string& out, int row, int column) const {
    if (row < 0 || row >= row_count() || column < 0 || column >= column_count()) return;
    // Row 0 holds "Timestamp" twice plus each column's name; row 1 holds "ISO", "UNIX" and each
    // column's unit.
    if (row < 2) {
        if (column < 2) {
            out += row == 0 ? "Timestamp" : column == 0 ? "ISO" : "UNIX";
        } else {
            out += attribute_text(columns[static_cast<std::size_t>(column - 2)].node,
                                  row == 0 ? "name" : "unit");
        }
        return;
    }
    // The last row would ask for time element row_count() - 3, one past the last record, so it is
    // not looked up. A row whose time element cannot be read is left empty too.
    const Txml_node* t = row < row_count() - 1 ? time_element(row) : nullptr;
    if (!t) return; // the empty last row
    if (column == 0) {
        append_long_time(out, attribute_uint(t, "v"), zone);
        return;
    }
    if (column == 1) {
        out += attribute_text(t, "v");
        return;
    }
    const auto i = static_cast<std::size_t>(column - 2);
    const Tfilter_column& c = columns[i];
    // Positional mode ignores the timestamp flag and the FIELD_FILTERs.
    if (!match) {
        if (positional[i])
            append_value_cell(out, positional[i], c);
        else
            out += '-';
        return;
    }
    // The day count is seconds / 86400 + 25569, shifted by time_zone seconds. For example, v =
    // 86400 with time_zone 0 gives 25570.000000, and time_zone 3600 adds 0.041667.
    if (c.timestamp) {
        char text[64];
        std::snprintf(text, sizeof text, "%f",
                      attribute_uint(t, "v") / 86400.0 + 25569.0 + c.time_zone / 86400.0);
        out += text;
        return;
    }
    // The first child with the column's element that passes every filter gives the cell; if none
    // passes, the cell is "-".
    for (Txml_node* child = first_child_element(const_cast<Txml_node*>(t), c.element); child;
         child = find_next_element(child, c.element)) {
        if (filters_match(child, c)) {
            append_value_cell(out, child, c);
            return;
        }
    }
    out += '-';
}

Tcustom_table build_custom_table(const Txml_parser& measures, const Txml_node* filter_root,
                                 std::int32_t zone_offset) {
    return Tcustom_table(measures, filter_root, zone_offset);
}

// ---- tabular text ---------------------------------------------------------------------------

bool for_each_tabular_row(const Tresult_table& table,
                          const std::function<bool(std::string_view row)>& row) {
    const int rows = table.row_count();
    const int columns = table.column_count();
    std::string text;
    for (int r = 0; r < rows; ++r) {
        text.clear();
        // Each cell, the last included, is followed by a tab, so cells a, b, c give
        // "a\tb\tc\t\r\n". Cells outside a table add nothing but their tab.
        for (int c = 0; c < columns; ++c) {
            table.append_cell(text, r, c);
            text += '\t';
        }
        text += "\r\n";
        // The text is reused for every row, so the callback sees each row only until it returns.
        if (!row(text)) return false;
    }
    return true;
}

void append_tabular_text(const Tresult_table& table, std::string& out) {
    // Never stops early, so the whole table is appended.
    for_each_tabular_row(table, [&out](std::string_view row) {
        out += row;
        return true;
    });
}

bool save_tabular(const Tresult_table& table, const char* path, std::string* why) {
    // The writer supplies the row sink. for_each_tabular_row feeds it each row, and a false from
    // the sink ends the walk.
    return write_rows_replacing(
        path, [&table](const auto& row) { return for_each_tabular_row(table, row); }, why);
}
