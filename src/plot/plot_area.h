// Tplot_area: the geometry, axes, grids, labels and series of one x/y chart, rendered into an
// off-screen image that a window copies in one operation.
#pragma once

#include "framework/my_string.h"

#include <QImage>

#include <cstdint>
#include <vector>

class Tplot;
class QPainter;

class Tplot_area {
public:
    Tplot_area();
    ~Tplot_area();
    Tplot_area(const Tplot_area&) = delete;
    Tplot_area& operator=(const Tplot_area&) = delete;

    // Names without regard to case; returns true when the option was known.
    bool set_option(const char* name, const char* value);
    void add_series(Tplot* series);
    void remove_series(Tplot* series);
    // The image size in pixels (each at most 16384), as the width and height options.
    void set_size(int width, int height);
    void set_x_range(double low, double high);
    void set_y_range(double low, double high);
    void relayout();
    int x_to_pixel(double v) const;
    int y_to_pixel(double v, bool primary = true) const;
    void autoscale(bool x, bool y);
    void draw();
    // Copies the image at (0, 0).
    void copy_to(QPainter& canvas) const;

    int width() const { return area_width; }
    int height() const { return area_height; }
    const QImage& image() const { return surface; }
    // The painter of the drawing in progress (null outside draw).
    QPainter* painter() const { return active; }

    // Geometry after relayout.
    int left_margin = 0, top_margin = 0, right_margin = 0, bottom_margin = 0;
    int line_height = 0;
    int origin_x = 0, origin_y = 0, plot_width = 0, plot_height = 0;

    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    double y0_secondary = 0, y1_secondary = 0;
    bool draw_secondary_axis = false;
    double x_scale = 1, y_scale = 1, secondary_scale = 1;

    std::uint32_t plot_area_color = 0xFFFFFF, dark_color = 0xE0E0E0, secondary_axis_color = 0;
    Tmy_string main_title, y_axis_title, secondary_axis_title, x_axis_title;

    double y_grid_first = 0, y_grid_step = 10;
    double secondary_grid_first = 0, secondary_grid_step = 10;
    double x_grid_first = 10, x_grid_step = 3600;
    int x_grid_style = 0, y_grid_style = 2; // 0 none, 1 solid, 2 dotted
    int y_label_mode = 1;                   // 0 none, 1 numeric
    int x_label_mode = 1;                   // Tx_label_mode
    int y_axis_placement = 0;               // 0 at x0, 1 at x1, 2 at y_axis_position
    int x_axis_placement = 1;               // 0 at y1, 1 at y0, 2 at x_axis_position
    double y_axis_position = 0, x_axis_position = 0;
    // Seconds added to every x a series plots: a zone offset, so west of Greenwich it is negative.
    std::int32_t time_offset = 0;

private:
    static constexpr int MAX_SIDE = 16384;
    void rescale();
    void draw_titles(QPainter& p);
    void draw_bands_and_grid(QPainter& p);
    void draw_axes(QPainter& p);
    void draw_y_labels(QPainter& p);
    void draw_secondary_labels(QPainter& p);
    void draw_x_labels(QPainter& p);

    int area_width = 100, area_height = 100;
    std::vector<Tplot*> series;
    QImage surface;
    QPainter* active = nullptr;
};

// 0x00BBGGRR as a Qt colour value (0xAARRGGBB).
unsigned plot_rgb(std::uint32_t bgr);
