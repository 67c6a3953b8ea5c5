// Tplot: a data series drawn by its plot area, with the drawing primitives that concrete series
// use in their draw (points joined by clipped segments, bars).
#pragma once

#include <cstdint>

class Tplot_area;
class QPainter;

class Tplot {
public:
    Tplot() = default;
    virtual ~Tplot();
    Tplot(const Tplot&) = delete;
    Tplot& operator=(const Tplot&) = delete;

    // "thickness" (unsigned), "primary_axis" (boolean), "color" ("#RRGGBB"), "marker" ("none",
    // "circle", "square"). Returns true when the option was known.
    virtual bool set_option(const char* name, const char* value);
    virtual void draw() {}
    virtual bool x_range(double& min, double& max) const;
    virtual bool y_range(double& min, double& max) const;

    // Draws the segment from the previous point to (x, y) unless first; markers inside the
    // plot only.
    void plot_point(double x, double y, bool first);
    void plot_bar(double x, double base, double value, bool first);
    // Draws what the point primitives held back (the run of the last pixel column).
    void finish_line();

    Tplot_area* area() const { return owner; }
    std::uint32_t color = 0; // 0x00BBGGRR
    std::uint32_t thickness = 1;
    bool primary_axis = true;
    int marker = 0; // 0 none, 1 square, 2 circle

private:
    friend class Tplot_area;
    void clip_segment(double& ax, double& ay, double& bx, double& by) const;
    void emit_segment(int ax, int ay, int bx, int by);
    QPainter* painter() const;

    Tplot_area* owner = nullptr;
    double x = 0, y = 0, previous_x = 0, previous_y = 0;
    int pixel_x = 0, pixel_y = 0;
    double range_low = 0, range_high = 1;
    // Segments that stay in one pixel column are merged into one vertical line.
    bool run_open = false;
    int run_x = 0, run_low = 0, run_high = 0;
};
