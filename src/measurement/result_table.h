// The tables of the result and ppb viewers as plain text grids: the standard table (cells
// computed on demand from the records), the custom filter table, and the "Save tabular" text.
#pragma once

#include "framework/xml.h"
#include "measurement/column_set.h"
#include "measurement/xml_parser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Tresult_table {
public:
    virtual ~Tresult_table() = default;
    virtual int row_count() const = 0;
    virtual int column_count() const = 0;
    virtual int fixed_rows() const = 0;
    virtual int column_width(int column) const = 0;
    // Appends the text of a cell ("" outside the table).
    virtual void append_cell(std::string& out, int row, int column) const = 0;
    std::string cell(int row, int column) const {
        std::string text;
        append_cell(text, row, column);
        return text;
    }
};

// A table whose cells are stored.
class Tgrid_table : public Tresult_table {
public:
    Tgrid_table() = default;
    Tgrid_table(int rows, int columns, int fixed, std::vector<int> widths);

    int row_count() const override { return rows; }
    int column_count() const override { return columns; }
    int fixed_rows() const override { return fixed; }
    int column_width(int column) const override;
    void append_cell(std::string& out, int row, int column) const override;
    void set(int row, int column, std::string text);
    // Every cell of the rows from first on.
    void fill_rows(int first, const std::string& text);

private:
    int rows = 0;
    int columns = 0;
    int fixed = 0;
    std::vector<int> widths;
    std::vector<std::string> cells;
};

// The standard table: "Timestamp" (long form in the zone), "Timestamp" (UNIX time), then the
// columns the set selects. Rows: headers, one per record, one empty row.
class Tstandard_table : public Tresult_table {
public:
    Tstandard_table(const std::vector<Tflash_parser_data>& records, const Tcolumn_set& set,
                    std::int32_t zone_offset);

    int row_count() const override { return static_cast<int>(records->size()) + 2; }
    int column_count() const override { return 2 + static_cast<int>(selected.size()); }
    int fixed_rows() const override { return 1; }
    int column_width(int column) const override;
    void append_cell(std::string& out, int row, int column) const override;
    const std::vector<const Tcolumn_def*>& columns() const { return selected; }

private:
    const std::vector<Tflash_parser_data>* records;
    std::vector<const Tcolumn_def*> selected;
    std::int32_t zone;
};

// The custom filter table for the time elements of a loaded measurement file and a filter
// document (root with COLUMN children; type="match" selects the match mode, anything else the
// positional mode). Rows: names, units, one per time element, one empty row. A row's cells are
// read from its time element, parsed again when the row is asked for (one row is kept); the
// reader and the filter document must outlive the table.
class Tcustom_table : public Tresult_table {
public:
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

    Tcustom_table(const Txml_parser& measures, const Txml_node* filter_root,
                  std::int32_t zone_offset);
    ~Tcustom_table() override;
    Tcustom_table(Tcustom_table&&) = default;

    int row_count() const override;
    int column_count() const override { return 2 + static_cast<int>(columns.size()); }
    int fixed_rows() const override { return 2; }
    int column_width(int column) const override;
    void append_cell(std::string& out, int row, int column) const override;

private:
    const Txml_node* time_element(int row) const;

    const Txml_parser* measures;
    std::int32_t zone;
    bool match;
    std::vector<Tfilter_column> columns;
    // The last row asked for.
    mutable std::unique_ptr<myXMLdocument> part;
    mutable int cached_row = -1;
    mutable const Txml_node* cached_time = nullptr;
    mutable std::vector<const Txml_node*> positional; // positional mode: each column's child
};

Tcustom_table build_custom_table(const Txml_parser& measures, const Txml_node* filter_root,
                                 std::int32_t zone_offset);

// "Save tabular" / clipboard text: each cell followed by a tab, each row ended by CR LF.
void append_tabular_text(const Tresult_table& table, std::string& out);
// The same text a row at a time, so that large tables are written without holding their whole
// text; stops when row returns false and then returns false.
bool for_each_tabular_row(const Tresult_table& table,
                          const std::function<bool(std::string_view row)>& row);
// Writes that text to a file (binary) through a temporary file beside it. false when the file
// cannot be written (why tells the reason); a previous file of that name is then kept.
bool save_tabular(const Tresult_table& table, const char* path, std::string* why = nullptr);

// Long form of a row time in the zone ("Mon 2016-06-20 16:05:09 GMT+02:00").
void append_long_time(std::string& out, std::uint32_t t, std::int32_t zone);
