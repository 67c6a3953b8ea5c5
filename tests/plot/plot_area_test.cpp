/*
 * Tests for Tplot_area and the Tplot_time_stats and Tplot_table series, each checked through the
 * pixels of the rendered image. Each test sets string options on an area, adds series by pointer,
 * calls draw, and reads pixels at places found with x_to_pixel and y_to_pixel. draw recomputes the
 * layout fields (origin, plot size) from the current options, so options must be set before it.
 * Grid and autoscale options change fields as soon as they are set, with no draw, and autoscale
 * reads the series attached at that moment.
 */
#include "framework/time_helpers.h"
#include "plot/plot_area.h"
#include "plot/plot_labels.h"
#include "plot/plot_table.h"
#include "plot/plot_time_stats.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Masks off the alpha byte, so results compare against plain 0xRRGGBB constants.
QRgb pixel(const Tplot_area& a, int x, int y) {
    return a.image().pixel(x, y) & 0xFFFFFF;
}
constexpr QRgb BLACK = 0x000000, WHITE = 0xFFFFFF;

// 800 x 300 with a title: the plot rectangle runs from (60, 50) to (750, 250).
void standard_area(Tplot_area& a) {
    a.set_option("width", "800");
    a.set_option("height", "300");
    a.set_option("main_title", "Title");
}

// A series of fixed points, with x and y ranges.
class Tpoints : public Tplot {
public:
    std::vector<std::pair<double, double>> points;
    void draw() override {
        // The flag passed to plot_point is true only for index 0.
        for (std::size_t i = 0; i < points.size(); ++i)
            plot_point(points[i].first, points[i].second, i == 0);
    }
    bool x_range(double& min, double& max) const override {
        // An empty series reports no x range, so it adds nothing to autoscaling; no y_range
        // override is given, so these points never widen y.
        if (points.empty()) return false;
        min = max = points[0].first;
        for (const auto& [x, y] : points) {
            min = std::min(min, x);
            max = std::max(max, x);
        }
        return true;
    }
};

TEST(PlotArea, PlotRectangleOfATitled800By300Chart) {
    Tplot_area a;
    standard_area(a);
    a.set_option("x_axis_position_in_y", "-5"); // no axis lines over the frame
    a.set_option("y_axis_position_in_x", "-5");
    a.set_option("y_axis_grid", "none");
    a.draw();
    // 690 = 750 - 60 and 200 = 250 - 50, the frame given by standard_area.
    EXPECT_EQ(a.origin_x, 60);
    EXPECT_EQ(a.origin_y, 250);
    EXPECT_EQ(a.plot_width, 690);
    EXPECT_EQ(a.plot_height, 200);
    // Corners and edge midpoints of the frame are inked, so the frame covers both end rows and end
    // columns.
    for (auto [x, y] : {std::pair{60, 50},
                        {750, 50},
                        {60, 250},
                        {750, 250},
                        {400, 50},
                        {400, 250},
                        {60, 150},
                        {750, 150}})
        EXPECT_EQ(pixel(a, x, y), BLACK) << x << "," << y;
    // One pixel outside each side stays white, so the frame is exactly one pixel thick there.
    for (auto [x, y] : {std::pair{400, 49}, {400, 251}, {59, 150}, {751, 150}})
        EXPECT_EQ(pixel(a, x, y), WHITE) << x << "," << y;
    EXPECT_EQ(pixel(a, 400, 150), 0xFFFFFFu); // the default plot colour
    // Without a title the top margin is 20.
    a.set_option("main_title", "");
    a.draw();
    EXPECT_EQ(a.origin_y - a.plot_height, 20);
}

TEST(PlotArea, ElevenGridLinesAndTenAlternatingBands) {
    Tplot_area a;
    standard_area(a);
    a.set_option("plot_area_color", "#F0F0FF");
    a.set_option("plot_area_color_dark", "#E0E0FF");
    a.set_option("y_axis_grid", "line_solid");
    a.set_option("x_axis_grid", "none");
    a.set_option("y0", "0");
    a.set_option("y1", "100");
    a.set_option("y_axis_grid_first", "0");
    a.set_option("y_axis_grid_step", "10");
    a.set_option("x_axis_position_in_y", "-5");
    a.draw();
    int lines = 0;
    // Only horizontal lines can cross column 300, because the x grid is off and the x axis line is
    // moved out of the image.
    for (int row = 0; row < 300; ++row)
        lines += pixel(a, 300, row) == BLACK;
    // 0 to 100 in steps of 10 gives 11 lines; 200 pixels over 100 units puts them 20 rows apart,
    // from row 250 up to row 50.
    EXPECT_EQ(lines, 11);
    // Colours as 0x00BBGGRR: #F0F0FF is red F0, green F0, blue FF. The first band is the empty
    // one below the first grid line, so the band from 0 to 10 is the second, dark one.
    for (int band = 0; band < 10; ++band) {
        // Band 0 spans rows 250 to 230, so its middle is row 240; band 9 is at row 60.
        const int row = 250 - band * 20 - 10;
        EXPECT_EQ(pixel(a, 300, row), band % 2 ? 0xF0F0FFu : 0xE0E0FFu) << "band " << band;
        EXPECT_EQ(pixel(a, 300, 250 - band * 20), BLACK);
    }
}

TEST(PlotArea, ValueAboveTheRangeIsDrawnOnTheTopBorderWithoutMarker) {
    Tplot_area a;
    standard_area(a);
    a.set_option("y_axis_grid", "none");
    a.set_option("x_axis_position_in_y", "-5");
    a.set_option("y_axis_position_in_x", "-5");
    a.set_y_range(0, 100);
    Tpoints s;
    s.set_option("color", "#FF0000");
    s.set_option("marker", "square");
    s.points = {{0.2, 50}, {0.8, 200}};
    a.add_series(&s);
    a.draw();
    const QRgb red = 0xFF0000;
    // The square marker reaches at least 4 pixels left of the first point's centre.
    const int first_x = a.x_to_pixel(0.2), first_y = a.y_to_pixel(50);
    EXPECT_EQ(pixel(a, first_x - 4, first_y), red);      // the first point's marker
    // The segment climbs 150 units over 0.6 in x, so it reaches 100 at x = 0.2 + 0.6 * 50 / 150 =
    // 0.4 and is cut there on row 50.
    EXPECT_EQ(pixel(a, a.x_to_pixel(0.4) - 1, 50), red); // the segment ends on the top border
    // No red to the right of the cut, around the top border, shows that no marker is drawn for the
    // clipped point at 0.8.
    for (int x = a.x_to_pixel(0.4) + 2; x < 750; ++x)
        for (int y = 40; y < 60; ++y)
            ASSERT_NE(pixel(a, x, y), red) << x << "," << y;
}

TEST(PlotArea, OptionsThatSetTheGrid) {
    Tplot_area a;
    a.set_option("x0", "3601");
    a.set_option("x1", "90000");
    a.set_option("x_axis_label", "local_hour");
    // local_hour rounds x0 = 3601 up to the next whole hour, 7200.
    EXPECT_EQ(a.x_grid_first, 7200);
    EXPECT_EQ(a.x_grid_step, 3600);
    a.set_option("x_axis_grid_first", "x0");
    EXPECT_EQ(a.x_grid_first, 3601);
    a.set_option("x0", "1466431200.5"); // 2016-06-20 14:00
    a.set_option("x_axis_label", "local_day");
    // With no time_offset, local_day takes the day start at or before x0, a multiple of 86400:
    // 1466380800 / 86400 = 16972.
    EXPECT_EQ(a.x_grid_first, 1466380800); // 2016-06-20 00:00
    EXPECT_EQ(a.x_grid_step, 86400);
    a.set_option("x_axis_label", "local_month");
    EXPECT_EQ(a.x_grid_first, 1464739200); // 2016-06-01 00:00
    a.set_option("x_axis_grid", "line_solid");
    a.set_option("x_axis_grid", "bogus"); // unknown values leave it unchanged
    // 1 is the style that line_solid set just before.
    EXPECT_EQ(a.x_grid_style, 1);
    a.set_option("plot_area_color", "red");
    // A colour name is not accepted, so the default white remains.
    EXPECT_EQ(a.plot_area_color, 0xFFFFFFu);
}

TEST(PlotArea, AutoscaleTakesTheUnionOfTheSeries) {
    Tplot_area a;
    Tpoints first, second;
    first.points = {{0, 1}, {10, 2}};
    second.points = {{5, 1}, {20, 2}};
    a.add_series(&first);
    a.add_series(&second);
    a.set_option("axis_autoscale", "xy");
    EXPECT_EQ(a.x0, 0);
    // The x range is the union of 0..10 and 5..20.
    EXPECT_EQ(a.x1, 20);
    Tplot_time_stats stats;
    stats.times = {0, 10, 20};
    stats.means = {5, 6, 7};
    stats.deviations = {2, 2, 2};
    stats.minima = {4, 5, 6};
    stats.maxima = {6, 7, 8};
    stats.count = 3;
    Tplot_area b;
    b.add_series(&stats);
    b.set_option("axis_autoscale", "y");
    // With deviations shown the range reaches 5 - 2 and 7 + 2.
    EXPECT_EQ(b.y0, 3);
    EXPECT_EQ(b.y1, 9);
    stats.show_deviation = false;
    // Autoscale is worked out only when the option is set, so it must be set again after
    // show_deviation changes.
    b.set_option("axis_autoscale", "y");
    // Without deviations the range is the minima and maxima, 4..8.
    EXPECT_EQ(b.y0, 4);
    EXPECT_EQ(b.y1, 8);
}

TEST(PlotArea, DestroyedSeriesLeavesItsArea) {
    Tplot_area a;
    {
        Tpoints s;
        s.points = {{0, 0}, {50, 1}};
        a.add_series(&s);
    }
    a.set_option("axis_autoscale", "x"); // would read the destroyed series
    // The series removed itself from the area when it went out of scope, so autoscale finds no x
    // range and x1 keeps 1.
    EXPECT_EQ(a.x1, 1);
}

// Left and right ends of the dark pixels in rows [top, bottom) nearest to column centre.
std::pair<int, int> ink_span(const Tplot_area& a, int top, int bottom, int centre) {
    // A column counts as inked if any pixel in rows [top, bottom) is darker than grey 160.
    auto inked = [&](int x) {
        for (int y = top; y < bottom; ++y)
            if (qGray(a.image().pixel(x, y)) < 160) return true;
        return false;
    };
    int left = centre, right = centre;
    // First walks left from centre to the nearest inked column; if none is found it stops at
    // column 0.
    while (left > 0 && !inked(left))
        --left;
    right = left;
    // Walk over the whole label, letters included (gaps of a few pixels).
    for (int x = left, gap = 0; x < a.width() && gap < 8; ++x) {
        if (inked(x)) {
            right = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    // And finally left in the same way, so a label whose middle is blank (between two letters) is
    // still found whole.
    for (int x = left, gap = 0; x > 0 && gap < 8; --x) {
        if (inked(x)) {
            left = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return {left, right};
}

class Tfixed_zone {
public:
    explicit Tfixed_zone(const char* zone) {
        // The old value is copied into a std::string because setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        setenv("TZ", zone, 1);
        // tzset makes the C time functions pick up the new TZ at once; the destructor does the
        // same after restoring.
        tzset();
    }
    ~Tfixed_zone() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved;
    bool had = false;
};

TEST(PlotArea, LabelTextsAndPositionsPerModeInAFixedZone) {
    // EST5 gives a fixed offset of -18000 seconds, so labels do not depend on the machine's zone
    // or date.
    Tfixed_zone zone("EST5");    // UTC-5, no daylight saving
    const double t = 1466431200; // 2016-06-20 14:00:00 UTC, Monday, 09:00 in the zone
    const struct {
        const char* mode;
        const char* first;
        const char* second;
        bool spans_day;
        double x0; // as plotted: UTC seconds plus the zone's offset
    } cases[] = {
        {"numeric", nullptr, nullptr, false, t - 18000},
        {"local_datetime", "2016-06-20", "09:00:00", false, t - 18000},
        {"local_hour", "09h", "", false, t - 18000},
        {"local_hour6", "09h", "", false, t - 18000},
        {"local_day", "Mon", "2016-06-20", true, 1466380800}, // midnight of the 20th
        {"local_month", "01", "", true, 1464739200},          // midnight of the 1st
    };
    for (const auto& c : cases) {
        Tplot_area a;
        a.set_option("width", "800");
        a.set_option("height", "300");
        a.set_option("y_axis_grid", "none");
        // The caller passes the zone's offset, as the column chart does for "local".
        a.set_option("time_offset", std::to_string(pc_zone_offset()).c_str());
        // The day and month grids start at x0's day or month, so x0 lies on one.
        a.set_x_range(c.x0, c.x0 + 4 * 86400);
        a.set_option("x_axis_label", c.mode);
        if (!c.spans_day) a.set_option("x_axis_grid_first", "x0");
        // A step far larger than the 4-day range leaves only the first grid value, so exactly one
        // label is drawn.
        a.set_option("x_axis_grid_step", "1e9"); // one label
        a.draw();
        const double v = a.x_grid_first;
        if (c.first) {
            // For numeric mode no expected text is listed, so only the label's position and width
            // are checked.
            const Tlabel_lines lines = x_label_lines(a.x_label_mode, v);
            EXPECT_EQ(lines.first, c.first) << c.mode;
            EXPECT_EQ(lines.second, c.second) << c.mode;
        }
        const int centre =
            c.spans_day ? (a.x_to_pixel(v) + a.x_to_pixel(v + 86400)) / 2 : a.x_to_pixel(v);
        const int top = a.y_to_pixel(a.y0) + 5;
        // Below the axis line and its 3-pixel pen.
        const auto [left, right] = ink_span(a, top, top + 2 * a.line_height, std::max(centre, 2));
        // The label's middle must lie within 2 pixels of the expected centre.
        EXPECT_LE(std::abs((left + right) / 2 - centre), 2)
            << c.mode << " " << left << ".." << right;
        // Wider than 6 pixels, so real text was found and not a lone tick mark.
        EXPECT_GT(right - left, 6) << c.mode;
    }
}

TEST(PlotArea, YLabelsEveryUnitWhenTheStepIsNotPositive) {
    Tplot_area a;
    a.set_option("width", "400");
    a.set_option("height", "600");
    a.set_y_range(0, 3);
    a.set_option("y_axis_grid_step", "0");
    // The step of 0 must not loop forever: it is taken as 1, giving labels at 0, 1, 2 and 3.
    a.draw(); // ends: the step is taken as 1
    int labels = 0;
    bool in_text = false;
    for (int y = 0; y < 600; ++y) {
        bool ink = false;
        // Columns 0..52 lie left of the plot, where only the y labels are drawn; each run of inked
        // rows counts as one label.
        for (int x = 0; x < 53; ++x)
            ink = ink || qGray(a.image().pixel(x, y)) < 160;
        labels += ink && !in_text;
        in_text = ink;
    }
    EXPECT_EQ(labels, 4); // 0, 1, 2, 3
}

TEST(PlotTimeStats, BarsAndTheirRange) {
    Tplot_area a;
    a.set_option("width", "800");
    a.set_option("height", "300");
    a.set_option("y_axis_grid", "none");
    // Axis lines are moved far outside the image so that only the bars can be grey.
    a.set_option("x_axis_position_in_y", "-100");
    a.set_option("y_axis_position_in_x", "-100");
    Tplot_time_stats stats;
    stats.times = {0, 10, 20};
    stats.means = {5, 6, 7};
    stats.deviations = {2, 0, 2};
    stats.count = 3;
    a.add_series(&stats);
    a.set_x_range(-10, 30);
    a.set_y_range(0, 10);
    a.draw();
    const QRgb grey = 0xC0C0C0;
    // The bar of step 0 from 3 to 7, 8 units wide; none at step 1 (deviation 0).
    EXPECT_EQ(pixel(a, a.x_to_pixel(-4), a.y_to_pixel(3)), grey);
    EXPECT_EQ(pixel(a, a.x_to_pixel(4) - 1, a.y_to_pixel(7)),
              grey); // lines end before their last pixel
    EXPECT_NE(pixel(a, a.x_to_pixel(5), a.y_to_pixel(7)), grey);
    // Step 2's bar runs from 7 - 2 to 7 + 2, so 8.5 is inside it.
    EXPECT_EQ(pixel(a, a.x_to_pixel(20), a.y_to_pixel(8.5)), grey);
    for (int y = 50; y < 250; ++y)
        ASSERT_NE(pixel(a, a.x_to_pixel(10), y), grey);
    // Nothing after clear_stats.
    stats.clear_stats();
    a.draw();
    // Everything inside the frame must be white once the statistics are cleared.
    for (int x = 61; x < 750; ++x)
        for (int y = 51; y < 250; ++y)
            ASSERT_EQ(pixel(a, x, y), WHITE);
}

TEST(PlotTable, HistogramBarsCoverTheirBins) {
    Tplot_area a;
    a.set_option("width", "800");
    a.set_option("height", "300");
    a.set_option("y_axis_grid", "none");
    const float counts[] = {10, 0, 5, 10};
    Tplot_table bars;
    bars.bar = true;
    // Four bins of width 2 starting at 100.
    bars.set_values(counts, 4, 2.0, 100.0); // bins 100-102, 102-104, 104-106, 106-108
    a.add_series(&bars);
    a.set_x_range(100, 108);
    a.set_y_range(0, 10);
    a.draw();
    const QRgb blue = 0x0000FF;
    // Bin 0 (count 10) is filled up to the top; bin 1 (count 0) draws nothing; bin 2 (count 5)
    // reaches 5, so 2 is inside and 7 is above.
    EXPECT_EQ(pixel(a, a.x_to_pixel(101), a.y_to_pixel(5)), blue);
    EXPECT_EQ(pixel(a, a.x_to_pixel(103), a.y_to_pixel(5)), WHITE);
    EXPECT_EQ(pixel(a, a.x_to_pixel(105), a.y_to_pixel(2)), blue);
    EXPECT_EQ(pixel(a, a.x_to_pixel(105), a.y_to_pixel(7)), WHITE);
    double low = 0, high = 0;
    EXPECT_TRUE(bars.y_range(low, high));
    // The y range reaches the highest count, 10.
    EXPECT_EQ(high, 10);
    // The table gives no x range of its own.
    EXPECT_FALSE(bars.x_range(low, high));
}

// A bar under 4 pixels tall keeps its height and gains 5 pixels above its value edge.
TEST(PlotTable, SmallBarsGrowFivePixelsAboveTheirValue) {
    Tplot_area a;
    a.set_option("width", "800");
    a.set_option("height", "300");
    a.set_option("y_axis_grid", "none");
    const float counts[] = {1000, 10, 0, 1000};
    Tplot_table bars;
    bars.bar = true;
    bars.set_values(counts, 4, 2.0, 100.0);
    a.add_series(&bars);
    a.set_x_range(100, 108);
    a.set_y_range(0, 1000);
    a.draw();
    const int base_row = a.y_to_pixel(0), value_row = a.y_to_pixel(10);
    // 10 of 1000 maps to a bar under 4 pixels tall but still visible, the case the rule covers.
    ASSERT_LT(base_row - value_row, 4);
    ASSERT_GT(base_row - value_row, 0);
    const int x = a.x_to_pixel(103);
    const QRgb blue = 0x0000FF;
    // 4 rows above the value edge are inside the 5 added pixels; 7 rows above is past them.
    EXPECT_EQ(pixel(a, x, value_row - 4), blue);
    EXPECT_EQ(pixel(a, x, value_row - 7), WHITE);
}

} // namespace
