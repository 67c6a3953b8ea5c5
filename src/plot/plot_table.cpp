#include "plot/plot_table.h"

#include "plot/plot_area.h"

#include <QPainter>

#include <algorithm>

void Tplot_table::set_values(const float* data, int n, double step, double offset) {
    values = n > 0 ? data : nullptr;
    count = values ? n : 0;
    x_step = step;
    x_offset = offset;
}

bool Tplot_table::x_range(double&, double&) const {
    return false;
}

bool Tplot_table::y_range(double& min, double& max) const {
    if (!values || count <= 0) return false;
    const auto [a, b] = std::minmax_element(values, values + count);
    min = *a;
    max = *b;
    low = min;
    high = max;
    return true;
}

void Tplot_table::draw() {
    Tplot_area* a = area();
    QPainter* p = a ? a->painter() : nullptr;
    if (!p || !values) return;
    if (bar) {
        // Value i covers [offset + i step, offset + (i + 1) step]: the bar is drawn when its right
        // edge is reached, so the walk starts at the left edge of the first value.
        p->setBrush(QColor::fromRgb(plot_rgb(0xFF0000)));
        plot_bar(x_offset, 0, 0, true);
        for (int i = 0; i < count; ++i)
            plot_bar((i + 1) * x_step + x_offset, 0, values[i], false);
        return;
    }
    for (int i = 0; i < count; ++i)
        plot_point(i * x_step, values[i], i == 0);
}
