/*
 * Shows a column chart in its own window. The window owns copies of the records and of the column
 * list and renders them into a QImage with render_column_chart. A private canvas widget paints
 * that image at its top-left corner, unscaled. Each resize renders again at the canvas's size. The
 * Save button writes the current image as PNG.
 */
#include "ui/column_chart_window.h"

#include "plot/column_chart.h"
#include "ui/window_placement.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
// Paints the window's chart image.
class Tchart_canvas : public QWidget {
public:
    // Holds a reference to the window's chart member, not a copy, so each paint shows whatever
    // render last assigned.
    Tchart_canvas(const QImage& image, QWidget* parent) : QWidget(parent), chart(image) {
        setMinimumSize(400, 250);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // No scaling: the image was rendered at the canvas's own size.
        p.drawImage(0, 0, chart);
    }

private:
    const QImage& chart;
};
} // namespace

Tcolumn_chart_window::Tcolumn_chart_window(std::vector<Tflash_parser_data> data,
                                           std::vector<const Tcolumn_def*> chosen,
                                           std::int32_t zone_offset, QWidget* parent)
    : QWidget(parent, Qt::Window), records(std::move(data)), columns(std::move(chosen)),
      zone(zone_offset) {
    setObjectName("FcolumnChart");
    QStringList names;
    for (const Tcolumn_def* c : columns)
        names << c->header;
    setWindowTitle("Chart: " + names.join(", "));
    auto* layout = new QVBoxLayout(this);
    // The canvas is made before any render, while chart is still a null image.
    canvas = new Tchart_canvas(chart, this);
    canvas->setObjectName("ChartCanvas");
    layout->addWidget(canvas, 1);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton("Save PNG...", this);
    save->setObjectName("SavePng");
    buttons->addWidget(save);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "Save chart", "chart.png", "PNG images (*.png)");
        // A cancelled file dialog gives an empty path and shows no message.
        if (!path.isEmpty() && !save_png(path))
            QMessageBox::warning(this, windowTitle(), "Cannot write " + path);
    });
    resize(900, 420);
    // First render at a guessed size; the resize that follows renders again at the canvas's real
    // size.
    render(800, 300);
}

void Tcolumn_chart_window::render(int width, int height) {
    chart =
        render_column_chart(records, columns, zone, std::max(width, 100), std::max(height, 100));
    canvas->update();
}

void Tcolumn_chart_window::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
}

void Tcolumn_chart_window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render(canvas->width(), canvas->height());
}

Tcolumn_chart_window* open_column_chart(QWidget* parent,
                                        const std::vector<Tflash_parser_data>& records,
                                        const std::vector<const Tcolumn_def*>& columns,
                                        std::int32_t zone_offset) {
    auto* window = new Tcolumn_chart_window(records, columns, zone_offset, parent);
    // The window deletes itself on close, so the returned pointer must not be used after that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    keep_on_screen(*window);
    return window;
}
