/*
 * Provides the shared drawing machinery for a series. A concrete series calls plot_point or
 * plot_bar in x order inside its draw, and each call draws relative to the previous point kept in
 * x, y, previous_x and previous_y. Points are shifted by the area's time_offset, segments are
 * clipped to the area's ranges for the chosen axis, and vertical pieces in one pixel column are
 * merged. The caller must end each curve with finish_line, or the last held column is not drawn.
 */
#include "plot/plot_series.h"

#include "framework/option_helpers.h"
#include "framework/text_helpers.h"
#include "plot/plot_area.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

Tplot::~Tplot() {
    // Unregisters from the owning area so that the area's series list does not keep a pointer to a
    // destroyed object.
    if (owner) owner->remove_series(this);
}

bool Tplot::set_option(const char* name, const char* value) {
    if (!name || !value) return false;
    // Each helper matches only its own name. The first one that accepts both the name and the
    // value ends the search.
    if (option_uint("thickness", name, value, thickness) ||
        option_bool("primary_axis", name, value, primary_axis) ||
        option_color("color", name, value, color))
        return true;
    // Reached when the name is "color" but option_color rejected the value. The option still
    // counts as known, and the colour keeps its old value.
    if (equals_nocase(name, "color")) return true; // not a colour: unchanged
    if (equals_nocase(name, "marker")) {
        // An unrecognised marker value leaves marker as it was, but the option is still reported
        // as known.
        if (equals_nocase(value, "none")) marker = 0;
        if (equals_nocase(value, "square")) marker = 1;
        if (equals_nocase(value, "circle")) marker = 2;
        return true;
    }
    return false;
}

bool Tplot::x_range(double&, double&) const {
    return false;
}
bool Tplot::y_range(double&, double&) const {
    return false;
}

QPainter* Tplot::painter() const {
    return owner ? owner->painter() : nullptr;
}

// Clips the segment to the area's rectangle for this series' axis. It clips x first, moving each
// end to the nearer x border along the line, and then y the same way. For example, (x0 - 10, 0) to
// (x0 + 10, 20) becomes (x0, 10) to (x0 + 10, 20).
void Tplot::clip_segment(double& ax, double& ay, double& bx, double& by) const {
    const double low = primary_axis ? owner->y0 : owner->y0_secondary;
    const double high = primary_axis ? owner->y1 : owner->y1_secondary;
    auto clip_x = [&](double& px, double& py, double qx, double qy) {
        if (px >= owner->x0 && px <= owner->x1) return;
        const double border = px < owner->x0 ? owner->x0 : owner->x1;
        // A vertical segment (qx equal to px) keeps its y, which also avoids dividing by zero.
        if (qx != px) py += (qy - py) * (border - px) / (qx - px);
        px = border;
    };
    clip_x(ax, ay, bx, by);
    clip_x(bx, by, ax, ay);
    // A horizontal segment needs no interpolation in y. Returning here also keeps the y lambda
    // from dividing by qy - py when that is zero.
    if (ay == by) return;
    auto clip_y = [&](double& px, double& py, double qx, double qy) {
        if (py >= low && py <= high) return;
        const double border = py < low ? low : high;
        px += (qx - px) * (border - py) / (qy - py);
        py = border;
    };
    clip_y(ax, ay, bx, by);
    clip_y(bx, by, ax, ay);
}

// A segment whose ends share a pixel column only widens the open run, or starts a new run if none
// is open. For example, column 10 with rows 50–60 and then 55–70 becomes one line from 50 to 70,
// drawn later by finish_line.
void Tplot::emit_segment(int ax, int ay, int bx, int by) {
    if (ax == bx) {
        const int low = std::min(ay, by), high = std::max(ay, by);
        if (run_open && run_x == ax) {
            run_low = std::min(run_low, low);
            run_high = std::max(run_high, high);
            return;
        }
        finish_line();
        run_open = true;
        run_x = ax;
        run_low = low;
        run_high = high;
        return;
    }
    // The held run is flushed before the sloped line so that lines appear in plot order. The
    // painter is not checked here because the only caller returns early when it is null.
    finish_line();
    painter()->drawLine(ax, ay, bx, by);
}

void Tplot::finish_line() {
    if (!run_open) return;
    run_open = false;
    // The run is marked closed before drawing, so a second call draws nothing even if no painter
    // is available.
    if (QPainter* p = painter()) p->drawLine(run_x, run_low, run_x, run_high);
}

// A repeat of the previous point (after the time shift) draws nothing. The first point of a curve
// closes any run left by an earlier curve.
void Tplot::plot_point(double px, double py, bool first) {
    QPainter* p = painter();
    if (!p) return;
    const double shifted = px + owner->time_offset;
    if (!first && shifted == x && py == y) return;
    x = shifted;
    y = py;
    range_low = primary_axis ? owner->y0 : owner->y0_secondary;
    range_high = primary_axis ? owner->y1 : owner->y1_secondary;
    if (first) finish_line();
    // Markers are drawn only for points inside both ranges. Outside points still take part in the
    // clipped segments below.
    if (x >= owner->x0 && x <= owner->x1 && y >= range_low && y <= range_high) {
        pixel_x = owner->x_to_pixel(x);
        pixel_y = owner->y_to_pixel(y, primary_axis);
        const QRect box(pixel_x - 4, pixel_y - 4, 8, 8);
        if (marker == 1) p->drawRect(box);
        if (marker == 2) p->drawEllipse(box);
    }
    if (!first) {
        // previous_x was stored after the shift, so both ends are already in the plotted
        // coordinates.
        double ax = previous_x, ay = previous_y, bx = x, by = y;
        clip_segment(ax, ay, bx, by);
        const int pax = owner->x_to_pixel(ax), pay = owner->y_to_pixel(ay, primary_axis);
        const int pbx = owner->x_to_pixel(bx), pby = owner->y_to_pixel(by, primary_axis);
        // A segment that collapses to a single pixel after clipping and rounding is skipped, so it
        // neither opens nor extends a run.
        if (pax != pbx || pay != pby) emit_segment(pax, pay, pbx, pby);
    }
    previous_x = x;
    previous_y = y;
}

// Each call draws the bar between the previous x and this x, from base to value. The first call
// only records its position. Consecutive calls at the same x draw nothing.
void Tplot::plot_bar(double px, double base, double value, bool first) {
    QPainter* p = painter();
    if (!p) return;
    const double shifted = px + owner->time_offset;
    if (!first && shifted == x && value == y) return;
    finish_line();
    x = shifted;
    y = value;
    range_low = primary_axis ? owner->y0 : owner->y0_secondary;
    range_high = primary_axis ? owner->y1 : owner->y1_secondary;
    if (!first && x != previous_x) {
        const int left = owner->x_to_pixel(std::min(previous_x, x));
        const int right = owner->x_to_pixel(std::max(previous_x, x));
        const int base_row = owner->y_to_pixel(base, primary_axis);
        int value_row = owner->y_to_pixel(value, primary_axis);
        // Small bars stay visible: their value edge goes 5 pixels up.
        if (std::abs(base_row - value_row) < 4 && value != base) value_row -= 5;
        const int top = std::min(base_row, value_row), bottom = std::max(base_row, value_row);
        p->drawRect(QRect(left, top, right - left, bottom - top));
    }
    previous_x = x;
    previous_y = y;
}
