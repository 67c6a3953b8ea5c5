// A result table (standard, custom filter or ppb) as a Qt model: every cell's text is computed
// when the view asks for it, so a table of a million rows costs no memory per row here.
#pragma once

#include "measurement/result_table.h"
#include "ui/table_export.h"

#include <QAbstractTableModel>
#include <memory>

class Tresult_table_model : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit Tresult_table_model(QObject* parent = nullptr);

    // Shows table; source is what the table reads from (the reader, a filter document), kept
    // alive while the table is shown. The table's fixed rows become the column headers.
    void set_table(std::shared_ptr<const Tresult_table> table,
                   std::shared_ptr<const void> source = {});
    const Tresult_table* table() const { return shown.get(); }
    // The table shown with what it reads from, for a job that reads it elsewhere.
    Ttable_job shown_job() const { return {shown, keep}; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const Tresult_table> shown;
    std::shared_ptr<const void> keep;
};
