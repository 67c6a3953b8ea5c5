// A widget that shows one plot area: resizing sizes the area and redraws it; painting copies the
// rendered image.
#pragma once

#include <QWidget>

#include <functional>

class Tplot_area;

class Tplot_box : public QWidget {
public:
    // resized(width, height) sizes and draws the area.
    Tplot_box(Tplot_area& area, std::function<void(int, int)> resized, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {800, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Tplot_area& area;
    std::function<void(int, int)> on_resize;
};
