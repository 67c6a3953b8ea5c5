/*
 * Draws a chart into an off-screen QImage. The data ranges x0..x1 and y0..y1, plus a secondary y
 * range, map onto the pixel rectangle left inside the margins, through scales that rescale
 * recomputes after every range or size change. Settings come either through fields or as
 * name/value strings in set_option. draw repaints in a fixed order: background, titles, plot fill,
 * bands and grid, axes, each attached series, then labels, so later layers cover earlier ones.
 * Series are attached by pointer and hold a back-pointer to their area, which add_series,
 * remove_series and the destructor keep in step.
 */
#include "plot/plot_area.h"

#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/text_helpers.h"
#include "plot/plot_labels.h"
#include "plot/plot_series.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// More grid lines than this would be narrower than a pixel; the cap keeps a huge range with a
// small step from stalling the drawing.
constexpr int MAX_GRID_LINES = 10000;

double positive_step(double step) {
    // A zero, negative or NaN step becomes 1, so every grid loop advances.
    return step > 0 ? step : 1.0;
}

QFont pixel_font(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

int text_width(const QPainter& p, const QString& text) {
    return p.fontMetrics().horizontalAdvance(text);
}

// Text whose top-left corner is at (x, top).
void text_at(QPainter& p, int x, int top, const QString& text) {
    // drawText takes the baseline, so adding the ascent puts the top of the glyphs at top.
    p.drawText(x, top + p.fontMetrics().ascent(), text);
}

void centred_text(QPainter& p, int centre, int top, const QString& text) {
    text_at(p, centre - text_width(p, text) / 2, top, text);
}

// Text turned by 90 degrees (reading upwards), its top facing x and its start at row y.
void turned_text(QPainter& p, int x, int y, const QString& text) {
    // Rotating by -90 after the translation makes the text run upward from (x, y). save and
    // restore keep the rotation from reaching later drawing.
    p.save();
    p.translate(x, y);
    p.rotate(-90);
    text_at(p, 0, 0, text);
    p.restore();
}

QPen solid_pen(QColor color, int width = 1) {
    QPen pen(color);
    pen.setWidth(width);
    pen.setStyle(Qt::SolidLine);
    // Flat caps end lines exactly at their end points, so grid and axis lines stop at the margins.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

bool keyword(const char* value, const char* word) {
    return equals_nocase(value, word);
}

} // namespace

unsigned plot_rgb(std::uint32_t bgr) {
    // Swaps the red and blue bytes of a 0x00BBGGRR colour and sets full alpha for QColor::fromRgb.
    // Example: 0x0000FF becomes 0xFFFF0000.
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

// The surface starts at the default size; relayout then computes the plot rectangle and the
// scales.
Tplot_area::Tplot_area() : surface(area_width, area_height, QImage::Format_RGB32) {
    surface.fill(Qt::white);
    relayout();
}

Tplot_area::~Tplot_area() {
    // Clears the back-pointers so no series still refers to this area afterwards.
    for (Tplot* s : series)
        s->owner = nullptr;
}

void Tplot_area::set_size(int width, int height) {
    // Sizes clamp to 0..MAX_SIDE. relayout still makes the surface at least 1 by 1.
    area_width = std::clamp(width, 0, MAX_SIDE);
    area_height = std::clamp(height, 0, MAX_SIDE);
    relayout();
}

// Returns true for any name it knows, even when the value is unusable, and false only for unknown
// names or null arguments.
bool Tplot_area::set_option(const char* name, const char* value) {
    if (!name || !value) return false;
    std::uint32_t number = 0;
    if (option_color("plot_area_color", name, value, plot_area_color) ||
        option_color("plot_area_color_dark", name, value, dark_color) ||
        option_color("secondary_axis_color", name, value, secondary_axis_color))
        return true;
    if (equals_nocase(name, "plot_area_color") || equals_nocase(name, "plot_area_color_dark") ||
        equals_nocase(name, "secondary_axis_color"))
        return true; // not a colour: unchanged
    if (option_uint("width", name, value, number)) {
        // Values above MAX_SIDE are capped, and the layout is recomputed at once.
        area_width = static_cast<int>(std::min<std::uint32_t>(number, MAX_SIDE));
        relayout();
        return true;
    }
    if (option_uint("height", name, value, number)) {
        area_height = static_cast<int>(std::min<std::uint32_t>(number, MAX_SIDE));
        relayout();
        return true;
    }
    if (option_int("time_offset", name, value, time_offset) ||
        option_bool("draw_secondary_axis", name, value, draw_secondary_axis) ||
        option_string("main_title", name, value, main_title) ||
        option_string("y_axis_title", name, value, y_axis_title) ||
        option_string("y_axis_title_secondary", name, value, secondary_axis_title) ||
        option_string("x_axis_title", name, value, x_axis_title) ||
        option_double("x_axis_grid_step", name, value, x_grid_step) ||
        option_double("y_axis_grid_step", name, value, y_grid_step) ||
        option_double("y_axis_grid_step_secondary", name, value, secondary_grid_step) ||
        option_double("y_axis_grid_first", name, value, y_grid_first) ||
        option_double("y_axis_grid_first_secondary", name, value, secondary_grid_first))
        return true;
    // Range options rescale at once, so later pixel conversions use the new bounds.
    if (option_double("x0", name, value, x0) || option_double("x1", name, value, x1) ||
        option_double("y0", name, value, y0) || option_double("y1", name, value, y1) ||
        option_double("y0_secondary", name, value, y0_secondary) ||
        option_double("y1_secondary", name, value, y1_secondary)) {
        rescale();
        return true;
    }
    if (equals_nocase(name, "x_axis_grid_first")) {
        // The keyword x0 takes x0 as it stands at this call, so the x range must be set first.
        if (keyword(value, "x0"))
            x_grid_first = x0;
        else
            parse_double(value, x_grid_first);
        return true;
    }
    if (equals_nocase(name, "x_axis_grid") || equals_nocase(name, "y_axis_grid")) {
        int& style = equals_nocase(name, "x_axis_grid") ? x_grid_style : y_grid_style;
        // Unknown words leave the style as it was.
        if (keyword(value, "none")) style = 0;
        if (keyword(value, "line_solid")) style = 1;
        if (keyword(value, "line_dash")) style = 2;
        return true;
    }
    if (equals_nocase(name, "y_axis_label")) {
        if (keyword(value, "none")) y_label_mode = 0;
        if (keyword(value, "numeric")) y_label_mode = 1;
        return true;
    }
    if (equals_nocase(name, "x_axis_label")) {
        static const struct {
            const char* word;
            int mode;
            double step; // 0: the grid is left as it is
        } modes[] = {{"none", X_LABEL_NONE, 0},
                     {"numeric", X_LABEL_NUMERIC, 0},
                     {"local_datetime", X_LABEL_LOCAL_DATETIME, 0},
                     {"local_hour", X_LABEL_LOCAL_HOUR, 3600},
                     {"local_hour6", X_LABEL_LOCAL_HOUR6, 3600},
                     {"local_day", X_LABEL_LOCAL_DAY, 86400},
                     {"local_month", X_LABEL_LOCAL_MONTH, 86400}};
        // Each word is checked against every mode, and at most one can match. Dated modes move the
        // grid: the first line comes from date_grid_first on the current x0, and the step is 3600
        // or 86400. The other modes leave the grid for the caller to set.
        for (const auto& m : modes) {
            if (!keyword(value, m.word)) continue;
            x_label_mode = m.mode;
            if (m.step > 0) {
                x_grid_first = date_grid_first(m.mode, x0);
                x_grid_step = m.step;
            }
        }
        return true;
    }
    if (equals_nocase(name, "y_axis_position_in_x") ||
        equals_nocase(name, "x_axis_position_in_y")) {
        const bool y_axis = equals_nocase(name, "y_axis_position_in_x");
        int& placement = y_axis ? y_axis_placement : x_axis_placement;
        double& position = y_axis ? y_axis_position : x_axis_position;
        double v = 0;
        // Placement 0 or 1 pins the axis to an edge at draw time; placement 2 keeps position as
        // set.
        if (keyword(value, y_axis ? "at_left" : "at_top"))
            placement = 0;
        else if (keyword(value, y_axis ? "at_right" : "at_bottom"))
            placement = 1;
        else if (!parse_double(value, v)) {
            placement = 2;
            position = v;
        }
        return true;
    }
    if (equals_nocase(name, "axis_autoscale")) {
        // Only the exact words x, y and xy act, and x leaves the y bounds alone.
        if (keyword(value, "x")) autoscale(true, false);
        if (keyword(value, "y")) autoscale(false, true);
        if (keyword(value, "xy")) autoscale(true, true);
        return true;
    }
    return false;
}

void Tplot_area::add_series(Tplot* s) {
    // Null or already attached series are ignored. A series attached to another area is removed
    // there first, so it belongs to at most one area.
    if (!s || std::find(series.begin(), series.end(), s) != series.end()) return;
    if (s->owner && s->owner != this) s->owner->remove_series(s);
    s->owner = this;
    series.push_back(s);
}

void Tplot_area::remove_series(Tplot* s) {
    const auto it = std::find(series.begin(), series.end(), s);
    if (it == series.end()) return;
    series.erase(it);
    s->owner = nullptr;
}

void Tplot_area::set_x_range(double low, double high) {
    x0 = low;
    x1 = high;
    rescale();
}

void Tplot_area::set_y_range(double low, double high) {
    y0 = low;
    y1 = high;
    rescale();
}

void Tplot_area::relayout() {
    // origin is the bottom-left corner of the plot in pixels, and rows grow downward.
    plot_width = area_width - left_margin - right_margin;
    plot_height = area_height - top_margin - bottom_margin;
    origin_x = left_margin;
    origin_y = area_height - bottom_margin;
    // The surface is replaced, and so cleared to white, only when the size changed.
    if (surface.width() != area_width || surface.height() != area_height) {
        surface = QImage(std::max(area_width, 1), std::max(area_height, 1), QImage::Format_RGB32);
        surface.fill(Qt::white);
    }
    rescale();
}

void Tplot_area::rescale() {
    // The scales are pixels per data unit, and equal bounds give 1 to avoid a division by zero.
    // Example: 690 pixels for 0 to 3600 gives about 0.19.
    x_scale = x1 != x0 ? plot_width / (x1 - x0) : 1.0;
    y_scale = y1 != y0 ? plot_height / (y1 - y0) : 1.0;
    secondary_scale =
        y1_secondary != y0_secondary ? plot_height / (y1_secondary - y0_secondary) : 1.0;
}

int Tplot_area::x_to_pixel(double v) const {
    // Values outside the range clamp to the plot edge. Example: origin 60, width 500, range 0 to
    // 100: 50 maps to 310 and 150 to 560.
    if (v < x0) return origin_x;
    if (v > x1) return origin_x + plot_width;
    return origin_x + static_cast<int>((v - x0) * x_scale);
}

int Tplot_area::y_to_pixel(double v, bool primary) const {
    const double low = primary ? y0 : y0_secondary;
    const double high = primary ? y1 : y1_secondary;
    const double scale = primary ? y_scale : secondary_scale;
    if (v < low) return origin_y;
    if (v > high) return origin_y - plot_height;
    // Rows count downward, so higher values get smaller rows.
    return origin_y - static_cast<int>((v - low) * scale);
}

void Tplot_area::autoscale(bool x, bool y) {
    bool x_found = false, y_found = false;
    // The first series with data replaces a bound instead of widening it. An axis that no series
    // reports on keeps its current bounds.
    double x_low = x0, x_high = x1, y_low = y0, y_high = y1;
    for (const Tplot* s : series) {
        double low = 0, high = 0;
        if (x && s->x_range(low, high)) {
            x_low = x_found ? std::min(x_low, low) : low;
            x_high = x_found ? std::max(x_high, high) : high;
            x_found = true;
        }
        if (y && s->y_range(low, high)) {
            y_low = y_found ? std::min(y_low, low) : low;
            y_high = y_found ? std::max(y_high, high) : high;
            y_found = true;
        }
    }
    x0 = x_low;
    x1 = x_high;
    y0 = y_low;
    y1 = y_high;
    rescale();
}

void Tplot_area::copy_to(QPainter& canvas) const {
    canvas.drawImage(0, 0, surface);
}

void Tplot_area::draw() {
    if (surface.isNull()) return;
    QPainter p(&surface);
    // active points at this painter only while draw runs.
    active = &p;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // 1. White page.
    p.setPen(solid_pen(Qt::white));
    p.setBrush(Qt::white);
    surface.fill(Qt::white);
    // 2. Margins.
    top_margin = main_title.empty() ? 20 : 50;
    left_margin = 60;
    right_margin = draw_secondary_axis && !secondary_axis_title.empty() ? 75 : 50;
    bottom_margin = 50;
    relayout();
    draw_titles(p);
    // 5. The plot area.
    p.setFont(pixel_font(14));
    p.fillRect(QRect(origin_x, origin_y - plot_height, plot_width, plot_height),
               QColor::fromRgb(plot_rgb(plot_area_color)));
    // 6.
    p.setFont(pixel_font(11));
    line_height = 11;
    p.setPen(solid_pen(Qt::black));
    p.setBrush(Qt::white);
    // 7. Axis positions.
    if (y_axis_placement == 0) y_axis_position = x0;
    if (y_axis_placement == 1) y_axis_position = x1;
    if (x_axis_placement == 1) x_axis_position = y0;
    if (x_axis_placement == 0) x_axis_position = y1;
    draw_bands_and_grid(p);
    draw_axes(p);
    // 12. Series.
    for (Tplot* s : series) {
        p.setPen(solid_pen(QColor::fromRgb(plot_rgb(s->color))));
        p.setBrush(QColor::fromRgb(plot_rgb(s->color)));
        s->draw();
        s->finish_line();
    }
    // 13.
    p.setPen(solid_pen(Qt::black));
    p.setBrush(Qt::white);
    // Labels come after the series, so no data line covers them.
    if (y_label_mode == 1) draw_y_labels(p);
    if (draw_secondary_axis) draw_secondary_labels(p);
    p.setPen(solid_pen(Qt::black));
    if (x_label_mode != X_LABEL_NONE) draw_x_labels(p);
    active = nullptr;
}

void Tplot_area::draw_titles(QPainter& p) {
    // 3. Main title.
    p.setFont(pixel_font(18, true));
    line_height = 18;
    p.setPen(solid_pen(Qt::black));
    p.setBrush(Qt::white);
    centred_text(p, area_width / 2, 5, main_title.c_str());
    // 4. Axis titles.
    p.setFont(pixel_font(14));
    centred_text(p, origin_x + plot_width / 2, area_height - 18 - 5, x_axis_title.c_str());
    const QString y_title = y_axis_title.c_str();
    // The turned y title is centred on the plot height by starting it half the unused height above
    // origin_y.
    turned_text(p, 5, origin_y - (plot_height - text_width(p, y_title)) / 2, y_title);
    if (draw_secondary_axis && !secondary_axis_title.empty()) {
        const QString title = secondary_axis_title.c_str();
        p.setPen(solid_pen(QColor::fromRgb(plot_rgb(secondary_axis_color))));
        turned_text(p, area_width - 30, origin_y - (plot_height - text_width(p, title)) / 2, title);
        p.setPen(solid_pen(Qt::black));
    }
}

void Tplot_area::draw_bands_and_grid(QPainter& p) {
    // 8. Bands and horizontal grid lines.
    if (y_grid_style == 1 || y_grid_style == 2) {
        QPen pen = solid_pen(Qt::black);
        if (y_grid_style == 2) pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        const double step = positive_step(y_grid_step);
        // Bands start at the bottom of the plot. Each band fills from the previous grid line up to
        // this one, alternating between plot_area_color and dark_color, and the strip above the
        // last line keeps the plain plot fill.
        int lower = origin_y;
        bool dark = false;
        int n = 0;
        // The loop stops at the first value outside the range, so a first line below y0 draws no
        // grid at all. Example: range 9 to 31, first 10, step 5 gives lines at 10, 15, 20, 25 and
        // 30.
        for (double v = y_grid_first; v >= y0 && v <= y1 && n < MAX_GRID_LINES; v += step, ++n) {
            const int row = y_to_pixel(v);
            if (row < lower)
                p.fillRect(
                    QRect(QPoint(left_margin, row), QPoint(area_width - right_margin, lower - 1)),
                    QColor::fromRgb(plot_rgb(dark ? dark_color : plot_area_color)));
            p.drawLine(left_margin, row, area_width - right_margin, row);
            lower = row;
            dark = !dark;
        }
    }
    // 9. Vertical grid lines.
    if (x_grid_style == 1 || x_grid_style == 2) {
        QPen pen = solid_pen(Qt::black);
        QPen dotted = pen;
        dotted.setStyle(Qt::DotLine);
        const double step = positive_step(x_grid_step);
        int n = 0;
        for (double v = x_grid_first; v >= x0 && v <= x1 && n < MAX_GRID_LINES; v += step, ++n) {
            // In six-hour mode on an hourly grid, every sixth line uses the grid style, the line
            // halfway between is dotted, and the rest are skipped.
            if (x_label_mode == X_LABEL_LOCAL_HOUR6) {
                if (n % 6 == 0)
                    p.setPen(x_grid_style == 2 ? dotted : pen);
                else if (n % 6 == 3)
                    p.setPen(dotted);
                else
                    continue;
            } else {
                p.setPen(x_grid_style == 2 ? dotted : pen);
            }
            const int column = x_to_pixel(v);
            p.drawLine(column, area_height - bottom_margin, column, top_margin);
        }
    }
}

void Tplot_area::draw_axes(QPainter& p) {
    // 10. Axis lines.
    p.setPen(solid_pen(Qt::black, 3));
    // An axis line is drawn 3 pixels wide, and only when its position lies inside the range.
    if (y_axis_position >= x0 && y_axis_position <= x1) {
        const int column = x_to_pixel(y_axis_position);
        p.drawLine(column, area_height - bottom_margin, column, top_margin);
    }
    if (x_axis_position >= y0 && x_axis_position <= y1) {
        const int row = y_to_pixel(x_axis_position);
        p.drawLine(left_margin, row, area_width - right_margin, row);
    }
    // 11. Frame.
    p.setPen(solid_pen(Qt::black));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(origin_x, origin_y - plot_height, plot_width, plot_height));
}

void Tplot_area::draw_y_labels(QPainter& p) {
    // 14.
    const double step = positive_step(y_grid_step);
    // Labels are right-aligned 7 pixels left of the y axis and raised half a line to centre on
    // their grid row.
    const int right = x_to_pixel(y_axis_position) - 7;
    int n = 0;
    for (double v = y_grid_first; v >= y0 && v <= y1 && n < MAX_GRID_LINES; v += step, ++n) {
        const QString text = QString::fromStdString(numeric_label(v));
        text_at(p, right - text_width(p, text), y_to_pixel(v) - (line_height / 2 + 1), text);
    }
}

void Tplot_area::draw_secondary_labels(QPainter& p) {
    // 15.
    const QColor color = QColor::fromRgb(plot_rgb(secondary_axis_color));
    p.setPen(solid_pen(color));
    const double step = positive_step(secondary_grid_step);
    // Secondary labels sit on the right edge, each with a 4-pixel tick and its text 7 pixels
    // further right.
    const int x = origin_x + plot_width;
    int n = 0;
    for (double v = secondary_grid_first;
         v >= y0_secondary && v <= y1_secondary && n < MAX_GRID_LINES; v += step, ++n) {
        const int row = y_to_pixel(v, false);
        p.drawLine(x, row, x + 4, row);
        text_at(p, x + 7, row - (line_height / 2 + 1), QString::fromStdString(numeric_label(v)));
    }
}

void Tplot_area::draw_x_labels(QPainter& p) {
    // 16.
    const int top = y_to_pixel(x_axis_position) + 5;
    const double step = positive_step(x_grid_step);
    const bool spans_day = x_label_mode == X_LABEL_LOCAL_DAY || x_label_mode == X_LABEL_LOCAL_MONTH;
    int n = 0;
    for (double v = x_grid_first; v >= x0 && v <= x1 && n < MAX_GRID_LINES; v += step, ++n) {
        // In six-hour mode only every sixth line is labelled.
        if (x_label_mode == X_LABEL_LOCAL_HOUR6 && n % 6 != 0) continue;
        // Day and month labels are centred between their line and one day later. The line at x1
        // has no following day, so it gets no label.
        if (spans_day && !(v < x1)) continue;
        const int centre = spans_day ? (x_to_pixel(v) + x_to_pixel(v + 86400)) / 2 : x_to_pixel(v);
        const Tlabel_lines lines = x_label_lines(x_label_mode, v);
        centred_text(p, centre, top, QString::fromStdString(lines.first));
        if (!lines.second.empty())
            centred_text(p, centre, top + line_height, QString::fromStdString(lines.second));
    }
}
