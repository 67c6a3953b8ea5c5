/*
 * Generated flash content for a chosen number of records is written to a binary file, parsed into
 * a measurement file and loaded, and the loaded records are fed to the Norvik viewer and the
 * column chart. The viewer tests check which tabs show, how many rows the tables hold, one column
 * header, and how histogram and curve selection react. The chart tests render into images and then
 * search their pixels for each column's colour. Every rendered tab and chart is also saved as a
 * PNG under the build folder's screenshots directory.
 */
#include "measurement/column_values.h"
#include "measurement/flash_parser.h"
#include "measurement/xml_parser.h"
#include "plot/column_chart.h"
#include "simulator/flash_generator.h"
#include "ui/column_chart_window.h"
#include "ui/norvik_viewer.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A measurement file decoded from generated flash content, in a folder removed afterwards.
class Tgenerated_measures {
public:
    // The constructor body can use folder because members are built before it runs. folder is
    // declared first, so it is destroyed last, after reader.
    explicit Tgenerated_measures(std::uint32_t records) {
        Tflash_generator_options options;
        options.record_count = records;
        const auto content = generate_flash_content(options);
        const fs::path bin = folder / "download.bin";
        std::ofstream(bin, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        // out receives a name from parse_file, and reader.load then opens that name. parse_ok is
        // true only when both calls return 0; the tests assert on it before they touch the
        // records.
        Tflash_parser parser;
        char out[1024];
        parse_ok = parser.parse_file(folder.c_str(), bin.c_str(), out, sizeof out) == 0 &&
                   reader.load(out) == 0;
    }
    // Members are built in declaration order, so this folder exists before the constructor body
    // writes download.bin into it.
    Ttemp_folder folder{"norvik"};
    Txml_parser reader;
    bool parse_ok = false;
};

// create_directories does nothing when the folder already exists, so every call can make sure of
// it before saving.
fs::path screenshots() {
    const fs::path dir = fs::path(LUMENO_BUILD_DIR) / "screenshots";
    fs::create_directories(dir);
    return dir;
}

// 48 generated records should give 48 flow rows, and every one of the viewer's tabs must be
// visible.
TEST(NorvikViewer, SimulatorDataFillsEveryTab) {
    Tgenerated_measures measures(48);
    ASSERT_TRUE(measures.parse_ok);
    TFnorvik viewer;
    viewer.resize(1100, 800);
    viewer.show_viewer(measures.reader.records(), 0);
    EXPECT_EQ(viewer.objectName(), "Fnorvik");
    EXPECT_EQ(viewer.windowTitle(), "Norvik device");
    const Tsensor_records& r = viewer.sensor_records();
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        EXPECT_TRUE(viewer.tab_visible(tab)) << tab;
    EXPECT_EQ(r.flow.size(), 48u); // one row per time: tags 5 and 6 of one time share it
    EXPECT_EQ(viewer.table(Tsensor_records::FLOW)->model()->rowCount(),
              static_cast<int>(r.flow.size()));
    EXPECT_EQ(viewer.table(Tsensor_records::TEMPERATURE)
                  ->model()
                  ->headerData(3, Qt::Horizontal)
                  .toString(),
              QString::fromUtf8("T actual [°C]"));
    // Every tab rendered, histogram and curve after choosing their first rows.
    viewer.table(Tsensor_records::HISTOGRAMS)->selectRow(0);
    viewer.table(Tsensor_records::CURVES)->selectRow(0);
    EXPECT_EQ(viewer.charts().selected_histogram(), 1);
    EXPECT_EQ(viewer.charts().selected_curve(), 1);
    static const char* const names[] = {"temperature", "pressure1",  "pressure2",
                                        "flow",        "histograms", "curves"};
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab) {
        viewer.pages()->setCurrentIndex(tab);
        // Pending events are processed so that the newly current tab is laid out before it is
        // grabbed.
        QApplication::processEvents();
        const QImage shot = viewer.grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString(
            (screenshots() / ("norvik_" + std::string(names[tab]) + ".png")).string())));
    }
    // Escape in a table hides the window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event goes straight to the flow table rather than to the window, so it is the table's
    // handling of Escape that must hide the viewer.
    QApplication::sendEvent(viewer.table(Tsensor_records::FLOW), &escape);
    EXPECT_FALSE(viewer.isVisible());
}

// The three records hold only a channel value, with 0, 100 and 200 in channel 0, so there is
// nothing for any tab to show.
TEST(NorvikViewer, NoRawRecordsShowsNoTab) {
    std::vector<Tflash_parser_data> records(3);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].set_channel(0, 0, static_cast<std::int32_t>(100 * i));
    TFnorvik viewer;
    viewer.rebuild(records, 0);
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        EXPECT_FALSE(viewer.tab_visible(tab)) << tab;
}

TEST(NorvikViewer, SelectingTheSameHistogramTwiceDoesNothing) {
    Tgenerated_measures measures(24);
    ASSERT_TRUE(measures.parse_ok);
    TFnorvik viewer;
    viewer.rebuild(measures.reader.records(), 0);
    ASSERT_GE(viewer.sensor_records().histograms.size(), 2u);
    // The second call asks for the entry that is already selected, so it must return false.
    EXPECT_TRUE(viewer.charts().select_histogram(viewer.sensor_records(), 2));
    EXPECT_FALSE(viewer.charts().select_histogram(viewer.sensor_records(), 2));
    viewer.select_histogram(1);
    QAbstractItemModel* bins = viewer.findChild<QTableView*>("HistogramData")->model();
    // A selected histogram fills 256 rows. Asking for the same histogram again must leave column 2
    // as it was, and selection 0 must empty that column.
    EXPECT_EQ(bins->rowCount(), 256);
    const QString first = bins->data(bins->index(0, 2)).toString();
    viewer.select_histogram(1); // nothing changes, the table keeps its data
    EXPECT_EQ(bins->data(bins->index(0, 2)).toString(), first);
    viewer.select_histogram(0);
    EXPECT_EQ(bins->data(bins->index(0, 2)).toString(), "");
}

TEST(ColumnChart, WindowRendersAndSavesAPng) {
    Tgenerated_measures measures(72);
    ASSERT_TRUE(measures.parse_ok);
    std::vector<const Tcolumn_def*> columns;
    // This keeps the first three channel_real columns that have a value in the first record. If
    // fewer than three are found, the assertion below stops the test.
    for (const Tcolumn_def& c : all_columns()) {
        double v = 0;
        if (c.source == Tcolumn_def::Tsource::channel_real &&
            column_value(measures.reader.records().front(), c, v))
            columns.push_back(&c);
        if (columns.size() == 3) break;
    }
    ASSERT_EQ(columns.size(), 3u);
    Tcolumn_chart_window window(measures.reader.records(), columns, 7200);
    window.resize(900, 420);
    window.show();
    QApplication::processEvents();
    const fs::path png = screenshots() / "column_chart.png";
    EXPECT_TRUE(window.save_png(QString::fromStdString(png.string())));
    QImage saved(QString::fromStdString(png.string()));
    ASSERT_FALSE(saved.isNull());
    // Each column's colour appears in the chart.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const QRgb wanted = plot_rgb(column_color(c));
        bool found = false;
        for (int y = 0; y < saved.height() && !found; ++y)
            for (int x = 0; x < saved.width() && !found; ++x)
                found = saved.pixel(x, y) == wanted;
        EXPECT_TRUE(found) << columns[c]->header;
    }
}

// Only the isolated values can put this colour on the chart, because there is no line to draw.
TEST(ColumnChart, AValueWithoutNeighboursIsStillDrawn) {
    // T [°C] of the fixture: 21.50, absent, -3.50: no two values to join with a line.
    Txml_parser reader;
    ASSERT_EQ(reader.load((std::string(LUMENO_TEST_DATA) + "/measurement/every_kind.xml").c_str()),
              0);
    const Tcolumn_def* temperature = find_column("T [°C]");
    ASSERT_NE(temperature, nullptr);
    const QImage chart = render_column_chart(reader.records(), {temperature}, 0, 800, 300);
    const QRgb colour = plot_rgb(column_color(0));
    // Beyond the legend (its swatch is 20 pixels wide at the top left) the colour marks values.
    int marked = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x)
            marked += chart.pixel(x, y) == colour && (x > 150 || y > 60) ? 1 : 0;
    EXPECT_GT(marked, 20);
}

} // namespace
