// Tplot_table: a series over an array of floats, drawn as bars (histogram) or as a line (curve).
#pragma once

#include "plot/plot_series.h"

class Tplot_table : public Tplot {
public:
    void draw() override;
    bool x_range(double& min, double& max) const override; // none: always false
    bool y_range(double& min, double& max) const override;

    // values are not owned; null or count 0 detaches the data.
    void set_values(const float* data, int n, double step, double offset = 0);

    const float* values = nullptr;
    int count = 0;
    double x_step = 1;
    double x_offset = 0;
    bool bar = false;
    mutable double low = 0, high = 0; // of the values, kept by y_range
};
