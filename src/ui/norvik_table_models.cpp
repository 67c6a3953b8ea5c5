/*
 * Shows a text grid in Qt views: row 0 gives the column headers, the first fixed_rows rows stay
 * out of the body, rows are numbered from 1, and a null grid gives an empty table.
 */
#include "ui/norvik_table_models.h"

void Tresult_table_model::set_table(const Tresult_table* table) {
    beginResetModel();
    grid = table;
    endResetModel();
}

int Tresult_table_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !grid ? 0 : grid->row_count() - grid->fixed_rows();
}

int Tresult_table_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !grid ? 0 : grid->column_count();
}

QVariant Tresult_table_model::data(const QModelIndex& index, int role) const {
    if (!grid || !index.isValid() || role != Qt::DisplayRole) return {};
    // View row r reads grid row r + fixed_rows: with one fixed row, view row 0 shows grid row 1.
    return QString::fromStdString(grid->cell(index.row() + grid->fixed_rows(), index.column()));
}

QVariant Tresult_table_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!grid || role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return QString::fromStdString(grid->cell(0, section));
}
