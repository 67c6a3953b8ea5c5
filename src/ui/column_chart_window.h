// A window with a time chart of measured columns (drawn at the window's size) and a button that
// saves it as PNG. open_column_chart is the entry point of the result viewer's "Plot".
#pragma once

#include "measurement/column_set.h"
#include "measurement/xml_parser.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

class Tcolumn_chart_window : public QWidget {
public:
    Tcolumn_chart_window(std::vector<Tflash_parser_data> records,
                         std::vector<const Tcolumn_def*> columns, std::int32_t zone_offset,
                         QWidget* parent = nullptr);
    const QImage& image() const { return chart; }
    bool save_png(const QString& path) const { return chart.save(path, "PNG"); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render(int width, int height);

    std::vector<Tflash_parser_data> records;
    std::vector<const Tcolumn_def*> columns;
    std::int32_t zone;
    QImage chart;
    QWidget* canvas = nullptr;
};

// Opens a chart window of the columns (headers of the standard table) over the records.
Tcolumn_chart_window* open_column_chart(QWidget* parent,
                                        const std::vector<Tflash_parser_data>& records,
                                        const std::vector<const Tcolumn_def*>& columns,
                                        std::int32_t zone_offset);
