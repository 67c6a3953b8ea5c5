/*
 * Shows a loaded XML result file as a table in a main window. The table is either the standard
 * table of the chosen columns or one built by a custom filter document. A file loads in the
 * background into a fresh reader, and a generation counter discards any load that a later load or
 * a failure has overtaken. Tresult_view_state holds the menu choices; every change goes through
 * it, and then sync_menu sets the check marks and enabled items from it. Copies and saves work on
 * a table built anew by shown_table_job, and the ppb window opens over the same reader.
 */
#include "ui/result_viewer.h"

#include "framework/log.h"
#include "framework/time_helpers.h"
#include "measurement/column_values.h"
#include "measurement/result_table.h"
#include "ui/background_job.h"
#include "ui/column_chart_window.h"
#include "ui/ppb_window.h"
#include "ui/result_table_model.h"
#include "ui/table_export.h"
#include "ui/window_placement.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>

namespace {

// Indexed by display and extension number, up to DISPLAY_COUNT and EXTENSION_COUNT in build_menus.
constexpr const char* DISPLAY_NAMES[] = {"ZDL-1", "ZDL-12", "QJF-14", "QJF-16"};
constexpr const char* EXTENSION_NAMES[] = {"Extension Coder", "Extension Fluorimeter",
                                           "Extension Elster", "Extension ZEPHIM", "Extension GPS"};
constexpr const char* XML_FILTER = "XML files (*.xml);;All files (*)";

// The standard or custom table together with what it reads from, kept alive while shown.
struct Tcustom_source {
    // Holding both pointers keeps the reader and the filter alive for a job that reads the table
    // elsewhere, even after the window moves on.
    std::shared_ptr<const Txml_parser> reader;
    std::shared_ptr<const myXMLdocument> filter;
};

} // namespace

TFaffiche::TFaffiche(QWidget* parent)
    : QMainWindow(parent), reader(std::make_shared<Txml_parser>()) {
    setObjectName("TFaffiche");
    setWindowTitle("Measurement Post Processing - 517p4");

    model = new Tresult_table_model(this);
    view = new QTableView(this);
    view->setObjectName("result_grid");
    view->setModel(model);
    setCentralWidget(view);

    status = new QLabel(this);
    status->setObjectName("result_status");
    statusBar()->addWidget(status, 1);

    ppb = new TFppb([this] { return zone_offset(); }, this);

    build_menus();
    hide_on_escape(*view, *this);
    resize(1000, 600);
    fill_standard_table();
}

TFaffiche::~TFaffiche() = default;

void TFaffiche::build_menus() {
    // Each action gets the given object name, and its slot runs with this window as the
    // connection's context.
    auto add = [this](QMenu* menu, const char* text, const char* name, auto slot) {
        QAction* action = menu->addAction(tr(text));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName("file_menu");
    add(file, "Load XML result...", "load_xml_result", [this] {
        ask_load_result();
    })->setShortcut(QKeySequence::Open);
    file->addSeparator();
    QAction* copy =
        add(file, "Copy to clipboard", "copy_to_clipboard", [this] { copy_to_clipboard(); });
    copy->setShortcut(QKeySequence::Copy);
    QAction* save = add(file, "Save tabular....", "save_tabular", [this] { ask_save(false); });
    save->setShortcut(QKeySequence::Save);
    QAction* csv = add(file, "Save as CSV...", "save_csv", [this] { ask_save(true); });

    QMenu* menu_view = menuBar()->addMenu(tr("&View"));
    menu_view->setObjectName("view_menu");
    for (int d = 0; d < Tresult_view_state::DISPLAY_COUNT; ++d) {
        QAction* action = add(menu_view, DISPLAY_NAMES[d], "", [this, d] { choose_display(d); });
        action->setObjectName(QString("display_%1").arg(d));
        action->setCheckable(true);
        display_actions[static_cast<std::size_t>(d)] = action;
    }
    menu_view->addSeparator();
    for (int e = 0; e < Tresult_view_state::EXTENSION_COUNT; ++e) {
        QAction* action =
            add(menu_view, EXTENSION_NAMES[e], "", [this, e] { choose_extension(e); });
        action->setObjectName(QString("extension_%1").arg(e));
        action->setCheckable(true);
        extension_actions[static_cast<std::size_t>(e)] = action;
    }
    menu_view->addSeparator();
    custom_action =
        add(menu_view, "Custom Filter...", "custom_filter", [this] { ask_custom_filter(); });
    custom_action->setCheckable(true);
    menu_view->addSeparator();
    // The group makes Local Time and GMT Time exclusive, so checking one unchecks the other.
    auto* zones = new QActionGroup(this);
    local_action = add(menu_view, "Local Time", "local_time", [this] { choose_zone(false); });
    gmt_action = add(menu_view, "GMT Time", "gmt_time", [this] { choose_zone(true); });
    for (QAction* action : {local_action, gmt_action}) {
        action->setCheckable(true);
        zones->addAction(action);
    }

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    tools->setObjectName("tools_menu");
    ppb_action = add(tools, "Convert to ppb", "convert_to_ppb", [this] { open_ppb_window(); });
    pressure_action = add(tools, "Pressure logger", "pressure_logger", [this] {
        // Does nothing until a handler is set; sync_menu keeps the item disabled until then.
        if (pressure_logger) pressure_logger();
    });
    plot_action = add(tools, "Plot", "plot", [this] { plot_selected_columns(); });
    plot_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

    set_up_table_view(*view, {copy, save, csv});
    // Runs only after every action pointer exists, since sync_menu dereferences each of them.
    sync_menu();
}

void TFaffiche::sync_menu() {
    // Marks are rewritten from state on every call, so a checkable action that state did not
    // accept shows its old mark again.
    for (std::size_t d = 0; d < display_actions.size(); ++d)
        display_actions[d]->setChecked(state.display_checked[d]);
    for (std::size_t e = 0; e < extension_actions.size(); ++e)
        extension_actions[e]->setChecked(state.extension_checked[e]);
    custom_action->setChecked(state.custom_checked);
    local_action->setChecked(!state.gmt);
    gmt_action->setChecked(state.gmt);
    ppb_action->setEnabled(state.columns.ppb_conversion_enabled);
    pressure_action->setEnabled(static_cast<bool>(pressure_logger));
}

void TFaffiche::set_display_option(std::string_view name, std::string_view value) {
    state.set_display_option(name, value);
    sync_menu();
}

void TFaffiche::show_result_file(std::string_view path, const Tcolumn_set* columns) {
    // Copied unless the pointer is null or points at the state's own column set.
    if (columns && columns != &state.columns) state.columns = *columns;
    sync_menu();
    show();
    keep_on_screen(*this);
    raise();
    activateWindow();
    const QString file = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    // A decoded download always shows in the standard table.
    state.custom_checked = false;
    load_result(file);
}

void TFaffiche::show_result_failure(const QString& reason) {
    // The table of an earlier file must not pass for the result of this command.
    ++load_generation; // and a load still running is not that result either
    // An empty reader and no file name make refill show an empty table labelled "no file".
    reader = std::make_shared<Txml_parser>();
    file_name.clear();
    refill();
    error = reason;
    status->setText(reason);
}

std::int32_t TFaffiche::zone_offset() const {
    return state.zone_offset(pc_zone_offset());
}

void TFaffiche::load_result(const QString& path) {
    // The completion compares this number with the counter, so only the latest load still
    // uncontested may replace the reader.
    const std::uint64_t generation = ++load_generation;
    // The file is parsed into a separate reader, so the shown table keeps reading the old one; on
    // failure the old table stays.
    auto loading = std::make_shared<Txml_parser>();
    status->setText(tr("Loading %1 ...").arg(QFileInfo(path).fileName()));
    // The reader is only touched by the task until it ends.
    run_in_background(
        this, [loading, name = path.toLocal8Bit()] { return loading->load(name.constData()); },
        [this, loading, path, generation](int result) {
            if (generation != load_generation) return; // a later load replaced this one
            if (result != 0) {
                report(
                    tr("Cannot load %1: %2").arg(path, QString::fromUtf8(loading->error_text())));
                emit result_loaded(false);
                return;
            }
            // A file loaded while the custom filter is checked keeps showing the custom table.
            show_records(loading, path, !state.custom_checked);
            emit result_loaded(true);
        });
}

void TFaffiche::show_records(std::shared_ptr<const Txml_parser> records, const QString& path,
                             bool standard) {
    reader = std::move(records);
    file_name = path;
    error.clear();
    // Without a loaded filter the custom check cannot stay set.
    if (standard || !filter) state.custom_checked = false;
    sync_menu();
    refill();
}

void TFaffiche::refill() {
    if (state.custom_checked && filter)
        fill_custom_table();
    else
        fill_standard_table();
}

Ttable_job TFaffiche::shown_table_job() const {
    // Follows what the view shows rather than the menu state. Each call builds a new table object
    // over the same reader and filter.
    if (showing_custom)
        return {std::make_shared<Tcustom_table>(*reader, filter->root(), zone_offset()),
                std::make_shared<Tcustom_source>(Tcustom_source{reader, filter})};
    return {std::make_shared<Tstandard_table>(reader->records(), state.columns, zone_offset()),
            reader};
}

void TFaffiche::fill_standard_table() {
    showing_custom = false;
    const Ttable_job job = shown_table_job();
    // The keep pointer goes to the model with the table, so the old reader lives on while shown
    // even after reader is replaced.
    model->set_table(job.table, job.keep);
    fit_columns(*view, *model->table());
    status->setText(tr("%1: %n row(s)", "", static_cast<int>(reader->records().size()))
                        .arg(file_name.isEmpty() ? tr("no file") : file_name));
}

void TFaffiche::fill_custom_table() {
    showing_custom = true;
    const Ttable_job job = shown_table_job();
    model->set_table(job.table, job.keep);
    fit_columns(*view, *model->table());
    status->setText(
        tr("%1: %n row(s), custom filter", "", static_cast<int>(reader->records().size()))
            .arg(file_name.isEmpty() ? tr("no file") : file_name));
}

bool TFaffiche::load_custom_filter(const QString& path) {
    auto document = std::make_shared<myXMLdocument>();
    // A filter that fails to load leaves the earlier filter and the shown table unchanged.
    if (!document->load_file(path.toLocal8Bit().constData())) {
        report(tr("Cannot load the filter %1: %2")
                   .arg(path, QString::fromUtf8(document->error_text())));
        return false;
    }
    filter = std::move(document);
    state.choose_custom_filter();
    sync_menu();
    fill_custom_table();
    return true;
}

void TFaffiche::choose_display(int display) {
    state.choose_display(display);
    sync_menu();
    fill_standard_table();
}

void TFaffiche::choose_extension(int extension) {
    // The table is rebuilt only when the state reports a change.
    if (state.choose_extension(extension)) fill_standard_table();
    sync_menu(); // a checked item stays checked when chosen again
}

void TFaffiche::choose_zone(bool gmt) {
    state.gmt = gmt;
    sync_menu();
    refill();
}

const Tresult_table* TFaffiche::table() const {
    return model->table();
}

// Copies and saves read a table of their own: the shown one may keep a row cached for the view.
void TFaffiche::copy_to_clipboard() {
    status->setText(tr("Copying to the clipboard ..."));
    copy_table_text(this, shown_table_job(), [this] {
        status->setText(tr("Copied to the clipboard"));
        emit copied();
    });
}

void TFaffiche::save_tabular_to(const QString& path) {
    save_to(path, false);
}

void TFaffiche::save_csv_to(const QString& path) {
    save_to(path, true);
}

void TFaffiche::save_to(const QString& path, bool csv) {
    status->setText(tr("Saving %1 ...").arg(path));
    save_table_file(this, shown_table_job(), path, csv, [this, path](bool ok, const QString& why) {
        if (ok)
            status->setText(tr("Saved %1").arg(path));
        else
            report(tr("Cannot save %1: %2").arg(path, why));
        emit saved(ok);
    });
}

void TFaffiche::open_ppb_window() {
    // The row count includes the table's fixed rows; 2 is passed when no table is set.
    ppb->open(reader, table() ? table()->row_count() : 2);
}

void TFaffiche::plot_selected_columns() {
    std::vector<const Tcolumn_def*> columns;
    // Custom-filter headers are the filter's own texts: only the standard table maps to columns.
    if (!(state.custom_checked && filter)) {
        for (int c = 0; c < model->columnCount(); ++c) {
            // Only columns with a selected cell count. Each header is looked up as a column
            // definition, and columns without a measured value are left out.
            if (!view->selectionModel()->columnIntersectsSelection(c, {})) continue;
            const QString header = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            const Tcolumn_def* column = find_column(header.toStdString());
            if (column && column_has_values(reader->records(), *column)) columns.push_back(column);
        }
    }
    // Shows a message instead of an empty chart.
    if (columns.empty() || reader->records().empty()) {
        report(tr("Select one or more columns that hold measured values to plot."));
        return;
    }
    open_column_chart(this, reader->records(), columns, zone_offset());
}

bool TFaffiche::event(QEvent* event) {
    // Ctrl+P that no shortcut took (the focus in a child that passes it on) still plots.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_P)) {
        // Triggering the action takes the same path as the menu item.
        plot_action->trigger();
        return true;
    }
    return QMainWindow::event(event);
}

void TFaffiche::set_pressure_logger_handler(std::function<void()> handler) {
    pressure_logger = std::move(handler);
    sync_menu();
}

void TFaffiche::report(const QString& text) {
    error = text;
    status->setText(text);
    // Logged with the upper-case level and " : " form that without_log_level strips from log
    // lines.
    log_printf("ERROR : %s", text.toUtf8().constData());
    // Not modal: the operator reads it while the window goes on working.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName("result_error");
    // The box deletes itself when closed, so repeated reports leave no boxes behind.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TFaffiche::ask_load_result() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Load XML result"), QString(), tr(XML_FILTER));
    if (!path.isEmpty()) load_result(path);
}

void TFaffiche::ask_custom_filter() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Custom Filter"), QString(), tr(XML_FILTER));
    // A cancelled dialog or a failed load puts the custom check mark back as state has it.
    if (path.isEmpty() || !load_custom_filter(path)) sync_menu(); // the check mark as it was
}

void TFaffiche::ask_save(bool csv) {
    const QString path = ask_save_path(this, csv);
    // A cancelled dialog gives an empty path, and nothing is saved.
    if (!path.isEmpty()) save_to(path, csv);
}
