/*
 * Gives the result tables' views a common setup, and runs their copy and save commands through
 * run_in_background. The worker function builds or writes the table text, and the second function
 * gets its result on context's thread. fit_columns measures only the header rows and at most
 * SAMPLE_ROWS body rows per column, so its cost does not grow with the table.
 */
#include "ui/table_export.h"

#include "measurement/csv_writer.h"
#include "measurement/result_table.h"
#include "ui/background_job.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <algorithm>
#include <string>

namespace {
// The number of body rows measured per column, counted after the fixed rows.
constexpr int SAMPLE_ROWS = 50;
// Pixels added to every measured text width.
constexpr int PADDING = 16;

// Hides window when Escape is pressed in the watched widget and swallows that key press. Every
// other event passes on unchanged.
class Tescape_hides : public QObject {
public:
    // Parented to watched, so the filter is deleted together with the widget it filters.
    Tescape_hides(QWidget& watched, QWidget& window_) : QObject(&watched), window(window_) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            window.hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window;
};
} // namespace

void set_up_table_view(QTableView& view, const QList<QAction*>& actions) {
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
    view.verticalHeader()->hide();
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view.setWordWrap(false);
    view.setContextMenuPolicy(Qt::ActionsContextMenu);
    view.addActions(actions);
}

void hide_on_escape(QWidget& watched, QWidget& window) {
    watched.installEventFilter(new Tescape_hides(watched, window));
}

void fit_columns(QTableView& view, const Tresult_table& table) {
    const QFontMetrics cells(view.font());
    const QFontMetrics headers(view.horizontalHeader()->font());
    // For example, 2 fixed rows and 1000 rows in all measure rows 2 to 51. With 20 rows in all,
    // every row is measured.
    const int last_row = std::min(table.row_count(), table.fixed_rows() + SAMPLE_ROWS);
    std::string text;
    for (int c = 0; c < table.column_count(); ++c) {
        // The table's own width is the floor, so the text can only widen a column.
        int width = table.column_width(c);
        // Fixed rows are header text and are measured in the header font.
        for (int r = 0; r < table.fixed_rows(); ++r)
            width = std::max(width,
                             headers.horizontalAdvance(QString::fromStdString(table.cell(r, c))) +
                                 PADDING);
        for (int r = table.fixed_rows(); r < last_row; ++r) {
            // The buffer is reused for each cell and cleared first, because append_cell adds to
            // it.
            text.clear();
            table.append_cell(text, r, c);
            width =
                std::max(width, cells.horizontalAdvance(QString::fromUtf8(text.c_str())) + PADDING);
        }
        view.horizontalHeader()->resizeSection(c, width);
    }
}

void copy_table_text(QObject* context, Ttable_job job, std::function<void()> done) {
    run_in_background(
        context,
        [job = std::move(job)] {
            std::string text;
            // The job's shared pointers keep the table alive on the worker thread.
            append_tabular_text(*job.table, text);
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        },
        [done = std::move(done)](const QString& text) {
            // The clipboard is set here, on context's thread, not in the worker.
            QGuiApplication::clipboard()->setText(text);
            done();
        });
}

void save_table_file(QObject* context, Ttable_job job, const QString& path, bool csv,
                     std::function<void(bool saved, const QString& why)> done) {
    run_in_background(
        context,
        [job = std::move(job), name = path.toLocal8Bit(), csv] {
            std::string reason;
            const bool saved = csv ? save_csv(*job.table, name.constData(), &reason)
                                   : save_tabular(*job.table, name.constData(), &reason);
            // An empty QString means the file was saved. A failure without a reason still gives
            // the non-empty "failed", so that done sees false.
            return saved ? QString() : QString::fromStdString(reason.empty() ? "failed" : reason);
        },
        [done = std::move(done)](const QString& why) { done(why.isEmpty(), why); });
}

QString ask_save_path(QWidget* parent, bool csv) {
    if (csv)
        return QFileDialog::getSaveFileName(parent, QObject::tr("Save as CSV"), QString(),
                                            QObject::tr("CSV files (*.csv);;All files (*)"));
    return QFileDialog::getSaveFileName(parent, QObject::tr("Save tabular"), QString(),
                                        QObject::tr("Text files (*.txt);;All files (*)"));
}
