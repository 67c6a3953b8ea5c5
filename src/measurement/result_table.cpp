#include "measurement/result_table.h"

#include "framework/number_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "measurement/number_text.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void append_unsigned(std::string& out, std::uint32_t value) {
    Tnumber_buffer buffer;
    out += unsigned_text(value, buffer);
}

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

int Tgrid_table::column_width(int column) const {
    return column >= 0 && column < static_cast<int>(widths.size())
               ? widths[static_cast<std::size_t>(column)]
               : 0;
}

void Tgrid_table::append_cell(std::string& out, int row, int column) const {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return;
    out += cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)];
}

void Tgrid_table::set(int row, int column, std::string text) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return;
    cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
          static_cast<std::size_t>(column)] = std::move(text);
}

void Tgrid_table::fill_rows(int first, const std::string& text) {
    for (int r = first < 0 ? 0 : first; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            set(r, c, text);
}

// ---- Tstandard_table ------------------------------------------------------------------------

Tstandard_table::Tstandard_table(const std::vector<Tflash_parser_data>& records_,
                                 const Tcolumn_set& set, std::int32_t zone_offset)
    : records(&records_), zone(zone_offset) {
    for (const Tcolumn_def& c : all_columns())
        if (set.flag(c.flag)) selected.push_back(&c);
}

int Tstandard_table::column_width(int column) const {
    if (column == 0) return 210;
    if (column == 1) return 80;
    return 40;
}

void Tstandard_table::append_cell(std::string& out, int row, int column) const {
    if (row < 0 || row >= row_count() || column < 0 || column >= column_count()) return;
    if (row == 0) {
        out += column < 2 ? "Timestamp" : selected[static_cast<std::size_t>(column - 2)]->header;
        return;
    }
    if (row > static_cast<int>(records->size())) return; // the empty last row
    const Tflash_parser_data& record = (*records)[static_cast<std::size_t>(row - 1)];
    if (column == 0) {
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

struct Tfilter_column {
    const Txml_node* node;
    const char* element;
    const char* attribute_name;
    bool scaled;
    double c0;
    double c1;
    bool timestamp;
    double time_zone;
};

std::string value_cell(const Txml_node* child, const Tfilter_column& column) {
    const char* text = attribute(child, column.attribute_name);
    if (!text) return "-"; // an absent attribute shows like an absent value
    if (!column.scaled) return text;
    double x = 0;
    parse_double(text, x);
    char out[64];
    std::snprintf(out, sizeof out, "%f", x * column.c1 + column.c0);
    return out;
}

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

Tgrid_table build_custom_table(const Txml_parser& measures, const Txml_node* filter_root,
                               std::int32_t zone_offset) {
    std::vector<Tfilter_column> columns;
    for (Txml_node* c = first_child_element(const_cast<Txml_node*>(filter_root), "COLUMN"); c;
         c = find_next_element(c, "COLUMN")) {
        Tfilter_column column{};
        column.node = c;
        column.element = attribute_text(c, "element");
        column.attribute_name = attribute_text(c, "attribute");
        const char* c0 = attribute(c, "c0");
        const char* c1 = attribute(c, "c1");
        column.scaled = (c0 && *c0) || (c1 && *c1);
        column.c0 = 0;
        column.c1 = 1;
        if (c0 && *c0) parse_double(c0, column.c0);
        if (c1 && *c1) parse_double(c1, column.c1);
        column.timestamp = equals_nocase(column.element, "timestamp");
        column.time_zone = attribute_int(c, "time_zone");
        columns.push_back(column);
    }
    const bool match = attribute_equals(filter_root, "type", "match");

    const int times = static_cast<int>(measures.records().size());
    const int width = 2 + static_cast<int>(columns.size());
    std::vector<int> widths(static_cast<std::size_t>(width), 40);
    widths[0] = 180;
    widths[1] = 80;
    Tgrid_table table(times + 3, width, 2, std::move(widths));
    table.set(0, 0, "Timestamp");
    table.set(0, 1, "Timestamp");
    table.set(1, 0, "ISO");
    table.set(1, 1, "UNIX");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int c = 2 + static_cast<int>(i);
        table.set(0, c, attribute_text(columns[i].node, "name"));
        table.set(1, c, attribute_text(columns[i].node, "unit"));
    }

    int row = 2;
    measures.for_each_time([&](Txml_node* t) {
        const std::uint32_t v = attribute_uint(t, "v");
        std::string when;
        append_long_time(when, v, zone_offset);
        table.set(row, 0, std::move(when));
        table.set(row, 1, attribute_text(t, "v"));
        if (match) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Tfilter_column& column = columns[i];
                const int c = 2 + static_cast<int>(i);
                table.set(row, c, "-");
                if (column.timestamp) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%f",
                                  v / 86400.0 + 25569.0 + column.time_zone / 86400.0);
                    table.set(row, c, text);
                    continue;
                }
                for (Txml_node* child = first_child_element(t, column.element); child;
                     child = find_next_element(child, column.element)) {
                    if (filters_match(child, column)) {
                        table.set(row, c, value_cell(child, column));
                        break;
                    }
                }
            }
        } else {
            Txml_node* child = first_child_element(t);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const int c = 2 + static_cast<int>(i);
                const char* name = element_name(child);
                if (name && std::strcmp(name, columns[i].element) == 0) {
                    table.set(row, c, value_cell(child, columns[i]));
                    child = next_sibling_element(child);
                } else {
                    table.set(row, c, "-");
                }
            }
        }
        ++row;
    });
    return table;
}

// ---- tabular text ---------------------------------------------------------------------------

void append_tabular_text(const Tresult_table& table, std::string& out) {
    const int rows = table.row_count();
    const int columns = table.column_count();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            table.append_cell(out, r, c);
            out += '\t';
        }
        out += "\r\n";
    }
}

bool save_tabular(const Tresult_table& table, const char* path) {
    if (!path) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "wb"), &std::fclose);
    if (!file) return false;
    std::string text;
    append_tabular_text(table, text);
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return std::fclose(file.release()) == 0 && written;
}
