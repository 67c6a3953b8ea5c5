/*
 * Builds and refreshes a six-tab window over the sensor records of a measurement file, each tab
 * pairing a table with a chart box. The histogram and curve tabs add a detail table that follows
 * the row selected in the main one. The window owns the records, the charts and every grid, while
 * the models and boxes only point at them. rebuild re-reads the records, applies the zone,
 * rebuilds the charts, resets every model and hides tabs without data; show_viewer shows the
 * window and then runs rebuild.
 */
#include "ui/norvik_viewer.h"

#include "ui/plot_box.h"
#include "ui/result_table_model.h"
#include "ui/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char* const tab_names[Tsensor_records::TABS] = {
    "TabTemperature", "TabPression1", "TabPression2", "TabDebit", "TabHistogrammes", "TabCourbes"};
}

TFnorvik::TFnorvik(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Fnorvik");
    setWindowTitle("Norvik device");
    // The grids exist before the tabs are built, since build_tab hands grids[tab] to its table
    // view.
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        grids.push_back(std::make_unique<Tnorvik_table>(records, tab, zone));
    auto* layout = new QVBoxLayout(this);
    nothing_shown = new QLabel(
        "This measurement file holds no pressure-logger or ultrasonic sensor records.", this);
    nothing_shown->setObjectName("lb_no_records");
    nothing_shown->setAlignment(Qt::AlignCenter);
    nothing_shown->setWordWrap(true);
    nothing_shown->hide();
    layout->addWidget(nothing_shown);
    tabs = new QTabWidget(this);
    tabs->setObjectName("PageControl");
    layout->addWidget(tabs);
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        tabs->addTab(build_tab(tab), QString::fromUtf8(norvik_tab_captions[tab]));
    // Switching tabs resizes and repaints that tab's chart at the box's current size.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int tab) { redraw(tab); });
    resize(1000, 700);
}

TFnorvik::~TFnorvik() {
    // The views read the tables below while they go (a window closed while shown): they go
    // first.
    delete tabs;
}

namespace {

// The viewer owns its tables; the model only borrows them.
std::shared_ptr<const Tresult_table> borrowed(const Tresult_table* table) {
    // The aliasing constructor with an empty owner gives a shared_ptr that points at table but
    // never deletes it, so the model uses the viewer's table without owning it.
    return {std::shared_ptr<const void>(), table};
}

} // namespace

QTableView* TFnorvik::build_table(const Tresult_table* table, const char* name) {
    auto* view = new QTableView;
    view->setObjectName(name);
    auto* model = new Tresult_table_model(view);
    model->set_table(borrowed(table));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    add_table_menu(view, table);
    return view;
}

QWidget* TFnorvik::build_tab(int tab) {
    auto* page = new QWidget;
    page->setObjectName(tab_names[tab]);
    auto* layout = new QVBoxLayout(page);
    auto* split = new QSplitter(Qt::Vertical, page);
    QTableView* main = build_table(grids[static_cast<std::size_t>(tab)].get(),
                                   (std::string(tab_names[tab]) + "Table").c_str());
    // Kept per tab so rebuild can reset each model and size each first column without walking the
    // widgets.
    tables[static_cast<std::size_t>(tab)] = main;
    models[static_cast<std::size_t>(tab)] = static_cast<Tresult_table_model*>(main->model());
    // Only the histogram and curve tabs get a detail table beside the main one, 3 to 1 in width,
    // showing bins or curve_values.
    if (tab == Tsensor_records::HISTOGRAMS || tab == Tsensor_records::CURVES) {
        auto* row = new QSplitter(Qt::Horizontal, split);
        row->addWidget(main);
        const bool histogram = tab == Tsensor_records::HISTOGRAMS;
        QTableView* data = histogram ? build_table(&bins, "HistogramData")
                                     : build_table(&curve_values, "CurveData");
        (histogram ? bins_model : curve_model) = static_cast<Tresult_table_model*>(data->model());
        row->addWidget(data);
        row->setStretchFactor(0, 3);
        row->setStretchFactor(1, 1);
        connect(main->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, histogram](const QModelIndex& current) {
                    // Selection rows count from 0 and select_* counts from 1, so view row 0
                    // becomes 1; a cleared selection gives 0, which clears the detail.
                    const int r = current.isValid() ? current.row() + 1 : 0;
                    histogram ? select_histogram(r) : select_curve(r);
                });
    } else {
        split->addWidget(main);
    }
    auto* box = new Tplot_box(
        plots.area(tab), [this, tab](int w, int h) { plots.resize(tab, w, h); }, split);
    box->setObjectName((std::string(tab_names[tab]) + "Plot").c_str());
    boxes[static_cast<std::size_t>(tab)] = box;
    split->addWidget(box);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);
    // Only tabs 0 to 3 (temperature, both pressures and flow, by tab_names) get an Export button;
    // it saves the same grid as the table's menu.
    if (tab < 4) {
        auto* exporter = new QPushButton("Export", page);
        exporter->setObjectName((std::string(tab_names[tab]) + "Export").c_str());
        const Tresult_table* grid = grids[static_cast<std::size_t>(tab)].get();
        connect(exporter, &QPushButton::clicked, this, [this, grid] { save_table(grid); });
        layout->addWidget(exporter, 0, Qt::AlignLeft);
    }
    return page;
}

void TFnorvik::add_table_menu(QTableView* view, const Tresult_table* table) {
    // ActionsContextMenu turns the view's actions into its right-click menu: copy puts the whole
    // table's text on the clipboard, save writes it to a chosen file.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction("copy to clipboard", view);
    connect(copy, &QAction::triggered, this, [this, table] {
        QApplication::clipboard()->setText(QString::fromStdString(table_text(*table)));
    });
    auto* save = new QAction("Save tabular....", view);
    connect(save, &QAction::triggered, this, [this, table] { save_table(table); });
    view->addAction(copy);
    view->addAction(save);
}

std::string TFnorvik::table_text(const Tresult_table& table) const {
    std::string text;
    append_tabular_text(table, text);
    return text;
}

void TFnorvik::save_table(const Tresult_table* table) {
    const QString path =
        QFileDialog::getSaveFileName(this, "Save tabular", {}, "Text files (*.txt);;All files (*)");
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty()) return;
    // The path is passed in the local 8-bit encoding; a false return only raises a warning naming
    // the file.
    if (!save_tabular(*table, path.toLocal8Bit().constData()))
        QMessageBox::warning(this, windowTitle(), "Cannot write " + path);
}

void TFnorvik::rebuild(const std::vector<Tflash_parser_data>& measures, std::int32_t zone_offset) {
    // The zone is stored and the records read before the grids take the zone and the charts are
    // rebuilt from the records.
    zone = zone_offset;
    records.read(measures);
    for (const auto& grid : grids)
        grid->set_zone(zone);
    plots.rebuild(records);
    // bins and curve_values point into the records' histograms and curves, which read has just
    // re-read, so their pointers are cleared before any view reads them.
    bins.histogram = nullptr;
    curve_values.curve = nullptr;
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab) {
        // Every model is reset even when its grid pointer is unchanged, so the views query rows
        // and columns again for the new records.
        models[static_cast<std::size_t>(tab)]->set_table(
            borrowed(grids[static_cast<std::size_t>(tab)].get()));
        // At least 210 pixels, wide enough for the zone of the long time form.
        QTableView* view = tables[static_cast<std::size_t>(tab)];
        view->resizeColumnToContents(0);
        view->setColumnWidth(0, std::max(210, view->columnWidth(0)));
        // A tab without records of its kind is hidden, not removed, so tab indices stay fixed.
        tabs->setTabVisible(tab, records.has_tab(tab));
    }
    bool any = false;
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        any = any || records.has_tab(tab);
    nothing_shown->setVisible(!any);
    tabs->setVisible(any);
    // Reset after the pointers above were cleared, so both detail tables show empty until a row is
    // selected.
    bins_model->set_table(borrowed(&bins));
    curve_model->set_table(borrowed(&curve_values));
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        redraw(tab);
}

void TFnorvik::show_viewer(const std::vector<Tflash_parser_data>& measures,
                           std::int32_t zone_offset) {
    // Shown before rebuild, so the final redraw in rebuild reads the boxes' sizes in a shown
    // window.
    show();
    keep_on_screen(*this);
    raise();
    rebuild(measures, zone_offset);
}

bool TFnorvik::tab_visible(int tab) const {
    return tabs->isTabVisible(tab);
}

void TFnorvik::select_histogram(int r) {
    // A false return from the charts means nothing changed, and the detail table and chart are
    // left as they were.
    if (!plots.select_histogram(records, r)) return;
    // The row is read back from the charts rather than taken from r; row 1 maps to histograms[0],
    // and 0 to no histogram.
    const int row = plots.selected_histogram();
    bins.histogram = row >= 1 ? &records.histograms[static_cast<std::size_t>(row - 1)] : nullptr;
    bins_model->set_table(borrowed(&bins));
    boxes[Tsensor_records::HISTOGRAMS]->update();
}

void TFnorvik::select_curve(int r) {
    if (!plots.select_curve(records, r)) return;
    const int row = plots.selected_curve();
    // Curve rows past the end of curves give no curve, as row 0 does.
    curve_values.curve = row >= 1 && static_cast<std::size_t>(row) <= records.curves.size()
                             ? &records.curves[static_cast<std::size_t>(row - 1)]
                             : nullptr;
    curve_model->set_table(borrowed(&curve_values));
    boxes[Tsensor_records::CURVES]->update();
}

void TFnorvik::redraw(int tab) {
    if (tab < 0 || tab >= Tsensor_records::TABS) return;
    Tplot_box* box = boxes[static_cast<std::size_t>(tab)];
    // The plot area is sized to the box first, so the paint that update schedules copies a picture
    // of the right size.
    plots.resize(tab, box->width(), box->height());
    box->update();
}

void TFnorvik::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape only hides the window; the records and charts stay for the next show.
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
