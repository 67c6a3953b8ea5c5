/*
 * Shows one plot area as a widget: each resize passes the new size to the owner's callback and
 * then repaints, and painting copies the area's current picture.
 */
#include "ui/plot_box.h"

#include "plot/plot_area.h"

#include <QPainter>
#include <QResizeEvent>

Tplot_box::Tplot_box(Tplot_area& plot, std::function<void(int, int)> resized, QWidget* parent)
    : QWidget(parent), area(plot), on_resize(std::move(resized)) {
    setMinimumSize(320, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Tplot_box::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    area.copy_to(painter);
}

void Tplot_box::resizeEvent(QResizeEvent* event) {
    if (on_resize) on_resize(event->size().width(), event->size().height());
    update();
}
