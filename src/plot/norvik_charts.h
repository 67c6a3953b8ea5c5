// The six charts of the pressure-logger viewer: statistics of temperature, both pressures and
// flow over time, the selected histogram as bars and the selected curve as a line. Drawing needs
// no window, so the command line renders the same charts.
#pragma once

#include "measurement/sensor_records.h"
#include "plot/plot_area.h"
#include "plot/plot_table.h"
#include "plot/plot_time_stats.h"

#include <array>

class Tnorvik_charts {
public:
    Tnorvik_charts();

    // Sets every area and series up, then fills the four statistics charts from records.
    void rebuild(const Tsensor_records& records);
    // Row r of the histogram or curve table (0 = none). Returns false when r is already selected.
    bool select_histogram(const Tsensor_records& records, int r);
    bool select_curve(const Tsensor_records& records, int r);
    int selected_histogram() const { return histogram_row; }
    int selected_curve() const { return curve_row; }
    // Sizes the chart of tab and draws it.
    void resize(int tab, int width, int height);

    Tplot_area& area(int tab) { return areas[static_cast<std::size_t>(tab)]; }

private:
    void fill_statistics(int tab, const Tsensor_records& records);

    std::array<Tplot_area, Tsensor_records::TABS> areas;
    std::array<Tplot_time_stats, 4> statistics;
    Tplot_table histogram_bars;
    Tplot_table curve_line;
    int histogram_row = 0;
    int curve_row = 0;
};
