/*
 * Draws per-time-step statistics held in parallel arrays. has() counts an array as present only
 * when it holds at least count values, and both draw and the range queries check each array before
 * reading it. draw runs three passes with one copied pen: thick mean curve, thin minimum and
 * maximum curves, and grey deviation bars drawn by stats_bar. The curves go through the base
 * plot_point, so the area's time offset applies to all passes.
 */
#include "plot/plot_time_stats.h"

#include "plot/plot_area.h"

#include <QPainter>

#include <algorithm>

// Also resets both display flags, so the next data set starts with minima, maxima and deviations
// shown.
void Tplot_time_stats::clear_stats() {
    times.clear();
    means.clear();
    minima.clear();
    maxima.clear();
    deviations.clear();
    count = 0;
    show_min_max = true;
    show_deviation = true;
}

bool Tplot_time_stats::x_range(double& min, double& max) const {
    if (!has(times)) return false;
    // Only the first count entries are examined; any extra elements in times are ignored.
    const auto [low, high] = std::minmax_element(times.begin(), times.begin() + count);
    min = *low;
    max = *high;
    return true;
}

bool Tplot_time_stats::y_range(double& min, double& max) const {
    if (!has(means)) return false;
    // means[0] is a valid seed because has(means) guarantees at least one value.
    min = max = means[0];
    auto take = [&](double v) {
        min = std::min(min, v);
        max = std::max(max, v);
    };
    // The range grows to include minima and maxima, or mean ± deviation, only when those parts are
    // both shown and present. This matches what draw paints.
    const bool min_max = show_min_max && has(minima) && has(maxima);
    const bool deviation = show_deviation && has(deviations);
    for (int i = 0; i < count; ++i) {
        take(means[i]);
        if (min_max) {
            take(minima[i]);
            take(maxima[i]);
        }
        if (deviation) {
            take(means[i] + deviations[i]);
            take(means[i] - deviations[i]);
        }
    }
    return true;
}

void Tplot_time_stats::stats_bar(double t, double low, double high, double width) {
    Tplot_area* a = area();
    QPainter* p = a ? a->painter() : nullptr;
    if (!p) return;
    // Shifted by time_offset, as in plot_point, so the bars line up with the curves.
    const double shifted = t + a->time_offset;
    const int column = a->x_to_pixel(shifted);
    const int top = a->y_to_pixel(high, primary_axis), bottom = a->y_to_pixel(low, primary_axis);
    // The whiskers are centred on the time and converted separately, so rounding can make them a
    // pixel uneven.
    const int left = a->x_to_pixel(shifted - width / 2), right = a->x_to_pixel(shifted + width / 2);
    p->drawLine(column, top, column, bottom);
    p->drawLine(left, top, right, top);
    p->drawLine(left, bottom, right, bottom);
}

void Tplot_time_stats::draw() {
    Tplot_area* a = area();
    QPainter* p = a ? a->painter() : nullptr;
    if (!p || !has(times)) return;
    QPen pen = p->pen();
    if (has(means)) {
        pen.setWidth(3);
        p->setPen(pen);
        for (int i = 0; i < count; ++i)
            plot_point(times[i], means[i], i == 0);
        finish_line();
    }
    pen.setWidth(1);
    p->setPen(pen);
    if (has(minima) && has(maxima) && show_min_max) {
        for (int i = 0; i < count; ++i)
            plot_point(times[i], minima[i], i == 0);
        for (int i = 0; i < count; ++i)
            plot_point(times[i], maxima[i], i == 0);
        finish_line();
    }
    pen.setColor(QColor(0xC0, 0xC0, 0xC0));
    p->setPen(pen);
    if (has(deviations) && show_deviation && has(means)) {
        for (int i = 0; i < count; ++i) {
            const double d = deviations[i];
            // A zero deviation would give a zero-height bar, so it is not drawn.
            if (d == 0) continue;
            // A single step has no neighbour to measure against: its bar is one unit wide.
            const double spacing =
                count < 2 ? 1.0 : (i == 0 ? times[1] - times[0] : times[i] - times[i - 1]);
            stats_bar(times[i], means[i] - d, means[i] + d, 0.8 * spacing);
        }
    }
}
