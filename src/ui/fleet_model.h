// The fleet table: one row per station, its cells computed on demand from the fleet rows; the
// sort role gives numbers for the numeric and time columns, and the background says which
// cells need the operator (as fleet_level decides).
#pragma once

#include "archive/fleet_state.h"

#include <QAbstractTableModel>
#include <QColor>

#include <cstdint>
#include <vector>

// The background of a cell of that level (invalid for normal: the view's own).
QColor fleet_level_colour(Tfleet_level level);

class Tfleet_model : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static constexpr int SORT_ROLE = Qt::UserRole;

    // New rows, with the time their next modem windows are counted from.
    void set_rows(std::vector<Tfleet_row> rows, std::int64_t now);
    const Tfleet_row& row_at(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<Tfleet_row> rows_;
    std::int64_t now_ = 0;
};
