// A text grid (Tresult_table) as a Qt table model: row 0 of the grid gives the headers, the
// other rows are computed on demand.
#pragma once

#include "measurement/result_table.h"

#include <QAbstractTableModel>

class Tresult_table_model : public QAbstractTableModel {
public:
    explicit Tresult_table_model(const Tresult_table* table, QObject* parent = nullptr)
        : QAbstractTableModel(parent), grid(table) {}

    // Swaps in another grid (or the same one changed) and resets the views.
    void set_table(const Tresult_table* table);
    const Tresult_table* table() const { return grid; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const Tresult_table* grid;
};
