/*
 * Adapts a Tresult_table to QAbstractTableModel. The table's first fixed_rows rows become the
 * column headers and the rest become data rows, so each row index from the view is shifted by
 * fixed_rows before a cell is read.
 */
#include "ui/result_table_model.h"

#include <string>

Tresult_table_model::Tresult_table_model(QObject* parent) : QAbstractTableModel(parent) {}

void Tresult_table_model::set_table(std::shared_ptr<const Tresult_table> table,
                                    std::shared_ptr<const void> source) {
    // The reset around the swap makes attached views drop rows and headers cached from the old
    // table.
    beginResetModel();
    shown = std::move(table);
    keep = std::move(source);
    endResetModel();
}

int Tresult_table_model::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !shown) return 0;
    // Never negative, even for a table with fewer rows than fixed rows.
    return std::max(0, shown->row_count() - shown->fixed_rows());
}

int Tresult_table_model::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !shown) return 0;
    return shown->column_count();
}

QVariant Tresult_table_model::data(const QModelIndex& index, int role) const {
    if (!shown || !index.isValid()) return {};
    if (role == Qt::DisplayRole) {
        // One buffer per thread is cleared and reused, so no string is allocated per cell.
        thread_local std::string text;
        text.clear();
        shown->append_cell(text, index.row() + shown->fixed_rows(), index.column());
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant Tresult_table_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !shown) return {};
    // Row headers number the data rows from 1.
    if (orientation == Qt::Vertical) return section + 1;
    // Fixed rows stacked: the name, then the unit of a custom filter.
    QString header;
    for (int r = 0; r < shown->fixed_rows(); ++r) {
        const std::string text = shown->cell(r, section);
        if (r > 0) header += QLatin1Char('\n');
        header += QString::fromStdString(text);
    }
    return header;
}
