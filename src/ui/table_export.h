// What the result and ppb windows share: their table's columns fitted to the view, and the
// copy and save commands over the table text.
#pragma once

#include <QList>
#include <QString>

class QAction;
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

// The "Save tabular" text on the clipboard.
void copy_table_text(const Tresult_table& table);

// Writes the table to path as the "Save tabular" text or as CSV. False with why when it could
// not be written (nothing is then left under that name).
bool save_table_file(const Tresult_table& table, const QString& path, bool csv, QString& why);

// The save dialog of "Save tabular...." or "Save as CSV..."; empty when cancelled.
QString ask_save_path(QWidget* parent, bool csv);
