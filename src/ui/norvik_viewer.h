// TFnorvik: the pressure-logger viewer. Six tabs (temperature, pressure 1 and 2, flow,
// histograms, curves), each a table and a chart, filled from the raw sensor records of a loaded
// measurement file. The result viewer opens it from its "Pressure logger" menu through
// show_viewer.
#pragma once

#include "measurement/norvik_tables.h"
#include "measurement/sensor_records.h"
#include "plot/norvik_charts.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QTableView;
class Tplot_box;
class Tresult_table_model;

class TFnorvik : public QWidget {
public:
    explicit TFnorvik(QWidget* parent = nullptr);
    ~TFnorvik() override;

    // Rebuilds everything from the records (zone: the result viewer's display offset, 0 for
    // "GMT Time") and shows the window.
    void show_viewer(const std::vector<Tflash_parser_data>& records, std::int32_t zone_offset);
    // The same without showing (tests, rendering).
    void rebuild(const std::vector<Tflash_parser_data>& records, std::int32_t zone_offset);

    bool tab_visible(int tab) const;
    // Row r (from 1) of the histogram or curve table; 0 clears.
    void select_histogram(int r);
    void select_curve(int r);
    const Tsensor_records& sensor_records() const { return records; }
    Tnorvik_charts& charts() { return plots; }
    QTabWidget* pages() const { return tabs; }
    QTableView* table(int tab) const { return tables[static_cast<std::size_t>(tab)]; }
    // Tab-separated text of a table (each cell followed by a tab, each row by CR LF).
    std::string table_text(const Tresult_table& table) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build_tab(int tab);
    QTableView* build_table(const Tresult_table* table, const char* name);
    void add_table_menu(QTableView* view, const Tresult_table* table);
    void save_table(const Tresult_table* table);
    void redraw(int tab);

    Tsensor_records records;
    Tnorvik_charts plots;
    std::int32_t zone = 0;
    std::vector<std::unique_ptr<Tnorvik_table>> grids;
    Thistogram_bins_table bins;
    Tcurve_values_table curve_values;
    QTabWidget* tabs = nullptr;
    QLabel* nothing_shown = nullptr; // says why, when the file has no sensor records
    std::array<QTableView*, Tsensor_records::TABS> tables{};
    std::array<Tresult_table_model*, Tsensor_records::TABS> models{};
    std::array<Tplot_box*, Tsensor_records::TABS> boxes{};
    Tresult_table_model* bins_model = nullptr;
    Tresult_table_model* curve_model = nullptr;
};
