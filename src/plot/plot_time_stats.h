// Tplot_time_stats: statistics per time step: a thick curve of the means, thin curves of the
// minima and maxima, and a grey deviation bar around each mean.
#pragma once

#include "plot/plot_series.h"

#include <vector>

class Tplot_time_stats : public Tplot {
public:
    Tplot_time_stats() = default;
    ~Tplot_time_stats() override { clear_stats(); }

    // Releases the arrays; both parts shown again.
    void clear_stats();
    void draw() override;
    bool x_range(double& min, double& max) const override;
    bool y_range(double& min, double& max) const override;
    void stats_bar(double t, double low, double high, double width);

    // Each array holds count values or is empty (absent).
    std::vector<double> times, means, minima, maxima, deviations;
    int count = 0;
    bool show_min_max = true;
    bool show_deviation = true;

private:
    bool has(const std::vector<double>& values) const {
        return count > 0 && values.size() >= static_cast<std::size_t>(count);
    }
};
