/*
 * Builds a time chart image of the chosen columns. Each column becomes a series of its record
 * values over record time. The area is autoscaled, then its x axis is replaced by a time axis
 * picked for that range, and the y range is padded and given a rounded grid step. After the area
 * draws, a legend is painted on a copy of its image, using the same colour index per column as the
 * series. Records without a time are left out of every series. A record without a value for a
 * column keeps its slot but is marked absent.
 */
#include "plot/column_chart.h"

#include "measurement/column_values.h"
#include "plot/plot_area.h"
#include "plot/plot_labels.h"
#include "plot/plot_series.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

// The values of one column; records without a value break the line.
class Tcolumn_series : public Tplot {
public:
    // times, values and present are filled together with one entry per timed record, so one index
    // refers to the same record in all three.
    std::vector<double> times, values;
    std::vector<bool> present;
    void draw() override {
        // first is true at the start and after every absent value, so each run of present values
        // begins a new line piece.
        bool first = true;
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (!present[i]) {
                first = true;
                continue;
            }
            // A value with no neighbour to join would draw nothing: it gets a marker.
            const bool alone = first && (i + 1 == times.size() || !present[i + 1]);
            // Example: present 1,0,1,1 gives a circle at index 0 and a line from index 2 to 3. The
            // marker goes back to none at once, so later points don't get it.
            if (alone) set_option("marker", "circle");
            plot_point(times[i], values[i], first);
            if (alone) set_option("marker", "none");
            first = false;
        }
    }
    bool x_range(double& min, double& max) const override { return range(times, min, max); }
    bool y_range(double& min, double& max) const override { return range(values, min, max); }

private:
    // Only present values count. When none is present it returns false and leaves min and max
    // untouched, so the area's autoscale skips this series.
    bool range(const std::vector<double>& v, double& min, double& max) const {
        bool found = false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!present[i]) continue;
            min = found ? std::min(min, v[i]) : v[i];
            max = found ? std::max(max, v[i]) : v[i];
            found = true;
        }
        return found;
    }
};

// A round step giving about count intervals over span.
double nice_step(double span, int count) {
    // A zero, negative or NaN span fails this test and gives 1.
    if (!(span > 0)) return 1;
    // power is the power of ten at or below raw, and the loop takes the smallest of 1, 2, 2.5 and
    // 5 times it that is not below raw, else 10 times it. Example: span 0.7 over 8 gives raw
    // 0.0875 and power 0.01; none of 0.01 to 0.05 reaches raw, so the step is 0.1.
    const double raw = span / count, power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

} // namespace

std::uint32_t column_color(std::size_t i) {
    static const std::uint32_t colors[] = {0xB47800, 0x0E7FFF, 0x2CA02C, 0x2827D6, 0xBD6794,
                                           0x4B568C, 0xC277E3, 0x7F7F7F, 0x22BDBC, 0xCFBE17};
    // The index wraps around the table, so the eleventh column shares the first column's colour.
    return colors[i % std::size(colors)];
}

QImage render_column_chart(const std::vector<Tflash_parser_data>& records,
                           const std::vector<const Tcolumn_def*>& columns, std::int32_t zone_offset,
                           int width, int height) {
    Tplot_area area;
    area.set_size(width, height);
    area.time_offset = zone_offset;
    area.set_option("plot_area_color", "#FFFFFF");
    area.set_option("plot_area_color_dark", "#F4F4F8");
    area.set_option("x_axis_grid", "line_dash");
    area.set_option("y_axis_grid", "line_dash");
    // series keeps the series objects alive while the area, which holds only their pointers,
    // autoscales and draws.
    std::vector<std::unique_ptr<Tcolumn_series>> series;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        auto s = std::make_unique<Tcolumn_series>();
        s->color = column_color(c);
        for (const Tflash_parser_data& record : records) {
            if (!record.has_time()) continue;
            double v = 0;
            const bool present = column_value(record, *columns[c], v);
            s->times.push_back(record.time());
            s->values.push_back(v);
            s->present.push_back(present);
        }
        area.add_series(s.get());
        series.push_back(std::move(s));
    }
    area.autoscale(true, true);
    // Plotted x values carry the zone offset; the axis is chosen on those.
    const Ttime_axis axis = choose_time_axis(area.x0 + zone_offset, area.x1 + zone_offset);
    // An empty or reversed time axis is widened by 3600 so the x scale keeps a non-zero span.
    area.set_x_range(axis.x0, axis.x1 > axis.x0 ? axis.x1 : axis.x0 + 3600);
    area.set_option("x_axis_label", axis.label_mode);
    area.x_grid_first = axis.grid_first;
    area.x_grid_step = axis.grid_step;
    // 5% padding at each end, or 1 when the range is flat. Example: values from 10 to 30 give the
    // range 9 to 31.
    const double margin = area.y1 > area.y0 ? 0.05 * (area.y1 - area.y0) : 1;
    area.set_y_range(area.y0 - margin, area.y1 + margin);
    // The step comes from the padded range: 9 to 31 gives raw 2.75 and step 5, and the first grid
    // line is ceil(9 / 5) * 5 = 10, inside the range as the area's grid loops require.
    const double step = nice_step(area.y1 - area.y0, 8);
    area.y_grid_step = step;
    // + 0.0 turns a negative zero into zero, which would be labelled "-0.00".
    area.y_grid_first = std::ceil(area.y0 / step) * step + 0.0;
    area.set_option("x_axis_position_in_y", "at_bottom");
    area.draw();

    // The legend is painted on a copy, so the area's own surface stays as drawn.
    QImage image = area.image().copy();
    // The legend, top left inside the plot.
    QPainter p(&image);
    QFont font;
    font.setPixelSize(12);
    p.setFont(font);
    const int line = p.fontMetrics().height();
    int widest = 0;
    for (const Tcolumn_def* c : columns)
        widest = std::max(widest, p.fontMetrics().horizontalAdvance(c->header));
    // The box width is 6 pixels of padding, an 18-pixel swatch, a 6-pixel gap, the widest header
    // and 6 more pixels. The height is one text line per column plus 4 pixels above and below.
    const QRect box(area.origin_x + 8, area.origin_y - area.plot_height + 8, widest + 36,
                    static_cast<int>(columns.size()) * line + 8);
    p.setPen(Qt::gray);
    p.setBrush(Qt::white);
    p.drawRect(box);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int y = box.top() + 4 + static_cast<int>(c) * line;
        // The swatch is 4 pixels high and centred on its text line.
        p.fillRect(QRect(box.left() + 6, y + line / 2 - 2, 18, 4),
                   QColor::fromRgb(plot_rgb(column_color(c))));
        p.setPen(Qt::black);
        p.drawText(box.left() + 30, y + p.fontMetrics().ascent(), columns[c]->header);
    }
    return image;
}
