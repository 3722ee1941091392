// The rows of one package file, or of one table as an import plan sees it, for a table view.
#pragma once

#include "engine/importplan.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <memory>
#include <vector>

namespace db {
class Recordset;
}  // namespace db

namespace viewer {

class RowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        NullRole = Qt::UserRole + 1,  // bool: the cell holds null (its text reads "NULL")
        ChangeRole,                   // the row's change word, rowChangeWord (with a plan)
        CellChangedRole,              // bool: the import changes this cell's value
        TypeNameRole,                 // header: the column's type in the file ("" when unknown)
    };

    explicit RowsModel(QObject* parent = nullptr);

    // The rows of a package file as the import reads them: its visible columns and the rows
    // that are not deleted, in file order.
    void showFile(std::shared_ptr<const db::Recordset> file);
    // The rows of the plan's table `table`, those it holds after the import and those the
    // import deletes, in the plan's order of rows (by their values, numbers by value) with each
    // deleted row where it stood; a first column tells each row's change. The columns are the
    // table's; their types are those of the columns of `file` (may be null) of the same name.
    void showPlan(std::shared_ptr<const engine::PackagePlan> plan, size_t table,
                  std::shared_ptr<const db::Recordset> file);

    bool hasChangeColumn() const { return plan_ != nullptr; }

    // The row colour of a change; invalid for an unchanged row. A changed cell is darker than
    // its row.
    static QColor rowColour(engine::RowChange change);
    static QColor changedCellColour();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Column {
        QString name;
        QString type;
    };
    struct PlanRow {
        engine::RowChange change;
        const engine::CellRow* values;  // after the import; before it for a deleted row
        const engine::RowDiff* diff;    // for a changed row: its values before
    };

    void clear();
    engine::Cell valueAt(int row, int column) const;  // column among the value columns
    bool cellChanged(int row, int column) const;
    QVariant changeData(int row, int role) const;

    std::vector<Column> columns_;
    std::shared_ptr<const db::Recordset> file_;
    std::vector<size_t> fileColumns_;  // of the file's TableGram: the visible ones
    std::vector<size_t> fileRows_;     // of the file's TableGram: those not deleted
    std::shared_ptr<const engine::PackagePlan> plan_;
    std::vector<PlanRow> planRows_;
};

}  // namespace viewer
