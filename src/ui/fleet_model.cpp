/*
 * Serves the fleet rows to Qt views as a flat table whose columns follow FLEET_COLUMNS. Each cell
 * is computed on request from its row and the stored time, through fleet_cell, fleet_level,
 * fleet_numeric and fleet_sort_value. set_rows replaces all rows under a model reset, so attached
 * views and proxies rebuild from scratch.
 */
#include "ui/fleet_model.h"

QColor fleet_level_colour(Tfleet_level level) {
    switch (level) {
    case Tfleet_level::alert:
        return QColor(0xF4, 0xB0, 0xA8);
    case Tfleet_level::warning:
        return QColor(0xFA, 0xE3, 0x9A);
    case Tfleet_level::normal:
        break;
    }
    // A default QColor is invalid, which data turns into no background at all.
    return {};
}

void Tfleet_model::set_rows(std::vector<Tfleet_row> rows, std::int64_t now) {
    beginResetModel();
    rows_ = std::move(rows);
    now_ = now;
    endResetModel();
}

int Tfleet_model::rowCount(const QModelIndex& parent) const {
    // Only the root has rows; a valid parent has none, as a flat table requires.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int Tfleet_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FLEET_COLUMNS.size());
}

QVariant Tfleet_model::data(const QModelIndex& index, int role) const {
    // An index outside the rows or columns gives an empty value instead of reading past the
    // vectors.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const Tfleet_row& row = row_at(index.row());
    const Tfleet_column column = FLEET_COLUMNS[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(fleet_cell(row, column, now_));
    case Qt::BackgroundRole: {
        const QColor colour = fleet_level_colour(fleet_level(row, column));
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::ToolTipRole: {
        if (column != Tfleet_column::alerts || row.alerts.empty()) return {};
        QString text;
        // One line per alert, as message and action; trimmed drops the last newline.
        for (const Talert_record& a : row.alerts)
            text += QString::fromStdString(a.message + ": " + a.action) + '\n';
        return text.trimmed();
    }
    case Qt::TextAlignmentRole:
        return fleet_numeric(column) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case SORT_ROLE: {
        // Description and last result sort as text, every other column by number.
        if (column == Tfleet_column::description || column == Tfleet_column::last_result)
            return QString::fromStdString(fleet_cell(row, column, now_));
        // Empty cells sort before every value.
        return fleet_sort_value(row, column, now_).value_or(-1e300);
    }
    default:
        return {};
    }
}

QVariant Tfleet_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers are the row number counted from 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= columnCount()) return {};
    const std::string_view title = fleet_title(FLEET_COLUMNS[static_cast<std::size_t>(section)]);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}
