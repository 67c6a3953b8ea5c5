// What the result and ppb windows share: their table's columns fitted to the view, and the
// copy and save commands over the table text.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QObject;
class QTableView;
class QWidget;
class Tresult_table;

// A table view as both windows show their tables: fixed row heights (so that the view never
// measures rows, whatever their number), no row numbers, no wrapping, the given actions as its
// context menu.
void set_up_table_view(QTableView& view, const QList<QAction*>& actions);

// Escape in watched hides window.
void hide_on_escape(QWidget& watched, QWidget& window);

// Each column at least its table width, wide enough for its header and the first rows.
void fit_columns(QTableView& view, const Tresult_table& table);

// A table for a background job: the job reads it (and what keep holds alive) on another thread
// while the window goes on, so it is one the window does not read at the same time, or one
// without state of its own.
struct Ttable_job {
    std::shared_ptr<const Tresult_table> table;
    std::shared_ptr<const void> keep;
};

// Puts the "Save tabular" text on the clipboard; the text is made in the background, then
// done() runs on context's thread.
void copy_table_text(QObject* context, Ttable_job job, std::function<void()> done);

// Writes the table to path as the "Save tabular" text or as CSV in the background, then
// done(true, "") or done(false, why) on context's thread; a file that could not be written
// leaves nothing under that name.
void save_table_file(QObject* context, Ttable_job job, const QString& path, bool csv,
                     std::function<void(bool saved, const QString& why)> done);

// The save dialog of "Save tabular...." or "Save as CSV..."; empty when cancelled.
QString ask_save_path(QWidget* parent, bool csv);
