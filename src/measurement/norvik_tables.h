// The tables of the pressure-logger viewer as text grids over the walked sensor records: the
// first row holds the headers, cells are computed on demand.
#pragma once

#include "measurement/result_table.h"
#include "measurement/sensor_records.h"

#include <cstdint>

// One of the six tabs' main tables.
class Tnorvik_table : public Tresult_table {
public:
    Tnorvik_table(const Tsensor_records& records, int tab, std::int32_t zone_offset)
        : records(&records), tab(tab), zone(zone_offset) {}
    int row_count() const override { return 1 + data_rows(); }
    int column_count() const override;
    int fixed_rows() const override { return 1; }
    int column_width(int column) const override { return column == 0 ? 210 : 80; }
    void append_cell(std::string& out, int row, int column) const override;
    int data_rows() const;
    void set_zone(std::int32_t zone_offset) { zone = zone_offset; }

private:
    const Tsensor_records* records;
    int tab;
    std::int32_t zone;
};

// "From", "To", "Num" of the selected histogram's 256 bins (empty without a selection).
class Thistogram_bins_table : public Tresult_table {
public:
    const Thistogram* histogram = nullptr;
    int row_count() const override { return 257; }
    int column_count() const override { return 3; }
    int fixed_rows() const override { return 1; }
    int column_width(int) const override { return 80; }
    void append_cell(std::string& out, int row, int column) const override;
};

// "Temps [s]", "Pression" of the selected curve (100 data rows shown; empty without one).
class Tcurve_values_table : public Tresult_table {
public:
    const Tcourbe* curve = nullptr;
    int row_count() const override { return curve && curve->count > 100 ? curve->count + 1 : 101; }
    int column_count() const override { return 2; }
    int fixed_rows() const override { return 1; }
    int column_width(int) const override { return 80; }
    void append_cell(std::string& out, int row, int column) const override;
};

extern const char* const norvik_tab_captions[Tsensor_records::TABS];
