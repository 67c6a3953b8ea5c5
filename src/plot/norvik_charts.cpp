/*
 * Holds the viewer's chart areas and the series drawn in them. The constructor attaches one
 * time-statistics series to each of the first four areas, and a bar table and a line table to the
 * histogram and curve areas. rebuild restyles every area and series, empties both tables, resets
 * the selected rows and refills the four statistics charts. The select methods then load one
 * histogram or curve row into its table, set that area's ranges and grid, and draw it. They
 * compare against the stored row, so rebuild must run first to set that row to 0.
 */
#include "plot/norvik_charts.h"

#include <cmath>
#include <string>

namespace {

// A grid step in whole units (0 when not finite).
double whole(double v) {
    // std::trunc drops the fraction, so 59.4 gives 59 and 0.6 gives 0. An infinite step, such as
    // comes from a plot width of 0, also gives 0; the area draws any step of 0 as 1.
    return std::isfinite(v) ? std::trunc(v) : 0;
}

} // namespace

Tnorvik_charts::Tnorvik_charts() {
    // Statistics indices 0 to 3 must be the tabs that fill_statistics reads: temperature, both
    // pressures and flow.
    for (int tab = 0; tab < 4; ++tab)
        areas[static_cast<std::size_t>(tab)].add_series(&statistics[static_cast<std::size_t>(tab)]);
    areas[Tsensor_records::HISTOGRAMS].add_series(&histogram_bars);
    areas[Tsensor_records::CURVES].add_series(&curve_line);
    histogram_bars.bar = true;
}

void Tnorvik_charts::rebuild(const Tsensor_records& records) {
    for (int tab = 0; tab < 4; ++tab) {
        Tplot& s = statistics[static_cast<std::size_t>(tab)];
        s.set_option("marker", "none");
        s.set_option("color", "#000000");
    }
    // Both tables get the same black, markerless style as the statistics.
    for (Tplot* s : {static_cast<Tplot*>(&histogram_bars), static_cast<Tplot*>(&curve_line)}) {
        s->set_option("marker", "none");
        s->set_option("color", "#000000");
    }
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab) {
        Tplot_area& a = areas[static_cast<std::size_t>(tab)];
        // These options are applied in order on every rebuild. The size options relayout the area
        // to 800 by 300, and axis_autoscale runs last on whatever the tables still hold.
        // fill_statistics and the select methods then set the ranges and grid steps they need.
        static const char* const options[][2] = {{"x_axis_grid", "line_dash"},
                                                 {"y_axis_grid", "line_dash"},
                                                 {"x_axis_label", "numeric"},
                                                 {"y_axis_label", "numeric"},
                                                 {"plot_area_color", "#F0F0FF"},
                                                 {"plot_area_color_dark", "#E0E0FF"},
                                                 {"width", "800"},
                                                 {"height", "300"},
                                                 {"y_axis_grid_first", "0"},
                                                 {"y_axis_grid_step", "10"},
                                                 {"x_axis_grid_first", "0"},
                                                 {"x_axis_grid_step", "20"},
                                                 {"y_axis_position_in_x", "at_left"},
                                                 {"x_axis_position_in_y", "at_bottom"},
                                                 {"axis_autoscale", "xy"}};
        for (const auto& [name, value] : options)
            a.set_option(name, value);
        // The axis titles say what is plotted (minutes for the statistics, the pressure for the
        // histogram, seconds for the curve).
        a.set_option("x_axis_title", tab == Tsensor_records::HISTOGRAMS ? "Pression"
                                     : tab == Tsensor_records::CURVES   ? "Temps [s]"
                                                                        : "Time [min]");
    }
    // The tables point at no data and both rows return to 0, so the next select call with any
    // nonzero row loads it.
    histogram_bars.set_values(nullptr, 0, 1);
    curve_line.set_values(nullptr, 0, 1);
    histogram_row = curve_row = 0;
    for (int tab = 0; tab < 4; ++tab)
        fill_statistics(tab, records);
}

void Tnorvik_charts::fill_statistics(int tab, const Tsensor_records& records) {
    Tplot_time_stats& s = statistics[static_cast<std::size_t>(tab)];
    Tplot_area& a = areas[static_cast<std::size_t>(tab)];
    // The series is cleared first, so a tab with no records stays empty and the early return
    // leaves the area ranges as they were.
    s.clear_stats();
    std::size_t n = 0;
    auto time_at = [&](std::size_t i) -> double {
        switch (tab) {
        case Tsensor_records::TEMPERATURE:
            return records.temperature[i].time;
        case Tsensor_records::PRESSURE1:
            return records.pressure1[i].time;
        case Tsensor_records::PRESSURE2:
            return records.pressure2[i].time;
        default:
            return records.flow[i].time;
        }
    };
    if (tab == Tsensor_records::TEMPERATURE) n = records.temperature.size();
    if (tab == Tsensor_records::PRESSURE1) n = records.pressure1.size();
    if (tab == Tsensor_records::PRESSURE2) n = records.pressure2.size();
    if (tab == Tsensor_records::FLOW) n = records.flow.size();
    if (n == 0) return;
    const double t0 = time_at(0);
    s.count = static_cast<int>(n);
    s.times.resize(n);
    s.means.resize(n);
    // Times become minutes since the first record: a record 150 seconds later sits at 2.5.
    for (std::size_t i = 0; i < n; ++i)
        s.times[i] = (time_at(i) - t0) / 60;
    // Pressures supply mean, deviation and extremes, and temperature supplies mean and extremes.
    // Flow supplies only the mean, so the drawing flags for the missing parts are turned off.
    if (tab == Tsensor_records::PRESSURE1 || tab == Tsensor_records::PRESSURE2) {
        const auto& rows =
            tab == Tsensor_records::PRESSURE1 ? records.pressure1 : records.pressure2;
        s.deviations.resize(n);
        s.minima.resize(n);
        s.maxima.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            s.means[i] = rows[i].avg;
            s.deviations[i] = rows[i].dev;
            s.minima[i] = rows[i].min;
            s.maxima[i] = rows[i].max;
        }
    } else if (tab == Tsensor_records::TEMPERATURE) {
        s.minima.resize(n);
        s.maxima.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            s.means[i] = records.temperature[i].avg;
            s.minima[i] = records.temperature[i].min;
            s.maxima[i] = records.temperature[i].max;
        }
        s.show_deviation = false;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            s.means[i] = records.flow[i].flow;
        s.show_min_max = false;
        s.show_deviation = false;
    }
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    s.x_range(x_min, x_max);
    s.y_range(y_min, y_max);
    a.set_x_range(x_min, x_max);
    a.set_y_range(y_min, y_max);
    // The first grid line on a multiple of the step, so that labels and bands cover the whole
    // chart (a first line at ceil(y min) leaves a pressure range below 1 unlabelled).
    const double y_step = (y_max - y_min) * 0.1;
    a.y_grid_step = y_step;
    a.y_grid_first = y_step > 0 ? std::ceil(y_min / y_step) * y_step : y_min + 0.001;
    const double x_step = (x_max - x_min) * 0.05;
    // 20 vertical intervals; a zero span gets step 1 so the grid loop still advances.
    a.x_grid_step = x_step != 0 ? x_step : 1;
}

bool Tnorvik_charts::select_histogram(const Tsensor_records& records, int r) {
    // For the same row nothing is redrawn, and false tells the caller so.
    if (r == histogram_row) return false;
    histogram_row = r;
    Tplot_area& a = areas[Tsensor_records::HISTOGRAMS];
    // Rows count from 1; row 0 or a row past the table clears the bars and draws the empty chart.
    // A row past the end is stored as 0, so asking for it again redraws once more, while a row
    // below 1 is stored as given.
    if (r < 1 || static_cast<std::size_t>(r) > records.histograms.size()) {
        histogram_bars.set_values(nullptr, 0, 1);
        histogram_row = r < 1 ? r : 0;
        a.draw();
        return true;
    }
    const Thistogram& h = records.histograms[static_cast<std::size_t>(r - 1)];
    // The pressure span splits into 256 equal bins starting at p_low: p_low 0 and p_high 512 give
    // bins 2 wide.
    const double width = (double{h.p_high} - h.p_low) / 256;
    histogram_bars.set_values(h.counts.data(), 256, width, h.p_low);
    double low = 0, high = 0;
    histogram_bars.y_range(low, high);
    a.set_x_range(h.p_low, h.p_high);
    a.set_y_range(0, high);
    a.x_grid_first = a.x0;
    // About one vertical line per 80 pixels and one horizontal line per 40. Example: a span of 512
    // over 690 pixels gives 512 / 8.625 ≈ 59.4, truncated to 59.
    a.x_grid_step = whole((double{h.p_high} - h.p_low) / (a.plot_width / 80.0));
    a.y_grid_first = 0;
    a.y_grid_step = whole((high - low) / (a.plot_height / 40.0));
    a.draw();
    return true;
}

bool Tnorvik_charts::select_curve(const Tsensor_records& records, int r) {
    if (r == curve_row) return false;
    curve_row = r;
    Tplot_area& a = areas[Tsensor_records::CURVES];
    // Same rule as for histograms, except that the stored row stays r.
    if (r < 1 || static_cast<std::size_t>(r) > records.curves.size()) {
        curve_line.set_values(nullptr, 0, 1);
        a.draw();
        return true;
    }
    const Tcourbe& c = records.curves[static_cast<std::size_t>(r - 1)];
    curve_line.set_values(c.values.data(), c.count, c.x_step);
    // The x axis runs over count samples spaced x_step apart. The y range gets 5% of the curve's
    // span as a margin at each end.
    a.set_x_range(0, c.count * double{c.x_step});
    const double m = 0.05 * (double{c.max} - c.min);
    a.set_y_range(c.min - m, c.max + m);
    a.y_grid_first = c.min;
    a.x_grid_first = 0;
    a.x_grid_step = c.count * double{c.x_step} / (a.plot_width / 80.0);
    // Dividing by plot_height * 0.025 gives one interval per 40 pixels. A flat curve gives 0,
    // which becomes step 1.
    const double y_step = (double{c.max} - c.min) / (a.plot_height * 0.025);
    a.y_grid_step = y_step != 0 ? y_step : 1;
    a.draw();
    return true;
}

void Tnorvik_charts::resize(int tab, int width, int height) {
    if (tab < 0 || tab >= Tsensor_records::TABS) return;
    Tplot_area& a = areas[static_cast<std::size_t>(tab)];
    // Tabs outside the range are ignored, and each side is at least 1 pixel.
    a.set_size(std::max(width, 1), std::max(height, 1));
    a.draw();
}
