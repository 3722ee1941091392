/*
 * Serves a table view from one of two sources, a file's recordset or one table of an import plan.
 * showFile and showPlan reset the model, drop the previous source and build lists of indices or
 * pointers, from which the read methods answer; a non-null plan_ switches them to plan mode. There
 * column 0 holds the change and the value columns move right by one, a shift that data and
 * headerData take off before using columns_, valueAt or cellChanged. The shared pointers keep
 * alive the rows that the lists refer to.
 */
#include "viewer/rowsmodel.h"

#include "viewer/packagecontents.h"
#include "viewer/viewer_texts.h"

#include "adtg/dbtype.h"
#include "db/recordset.h"
#include "state/blanks.h"

#include <QFont>
#include <QPalette>

#include <algorithm>
#include <map>

namespace viewer {

namespace {

using engine::Cell;
using engine::CellRow;
using engine::RowChange;
using engine::rowLess;

// Rows by their values, for finding the plan's entry of a row of the table after the import.
struct ValuesLess {
    // Compares the rows pointed to, not the addresses, so a row of the table finds an entry stored
    // elsewhere with equal values. The order itself does not reach the screen; rowLess decides
    // that.
    bool operator()(const CellRow* a, const CellRow* b) const { return *a < *b; }
};

// A null and the text "NULL" read the same here; NullRole, the italic font and the grey colour
// tell them apart.
QString shown(const Cell& cell) {
    return cell ? *cell : text::kNull;
}

}  // namespace

RowsModel::RowsModel(QObject* parent) : QAbstractTableModel(parent) {}

// The invalid colour stands for no colour. data and changeData test for Unchanged beforehand and
// return an empty QVariant, which leaves the background to the view.
QColor RowsModel::rowColour(RowChange change) {
    switch (change) {
        case RowChange::Insert:
            return QColor(0xd8, 0xf5, 0xd8);
        case RowChange::Delete:
            return QColor(0xf9, 0xd6, 0xd6);
        case RowChange::Changed:
            return QColor(0xff, 0xef, 0xc6);
        case RowChange::Unchanged:
            break;
    }
    return QColor();
}

QColor RowsModel::changedCellColour() {
    return QColor(0xff, 0xcf, 0x6e);
}

// Call it only between beginResetModel and endResetModel, since it removes rows and columns that a
// view still counts on. planRows_ points into plan_, so the two have to go together.
void RowsModel::clear() {
    columns_.clear();
    file_.reset();
    fileColumns_.clear();
    fileRows_.clear();
    plan_.reset();
    planRows_.clear();
}

// A null file leaves a model with no rows and no columns.
void RowsModel::showFile(std::shared_ptr<const db::Recordset> file) {
    beginResetModel();
    clear();
    file_ = std::move(file);
    if (file_) {
        const adtg::TableGram& gram = file_->tableGram();
        for (size_t c = 0; c < gram.columns.size(); ++c) {
            if (!gram.columns[c].visible) continue;
            // fileColumns_ and columns_ grow together, so one model column indexes both. With
            // columns 0 and 2 visible and 1 hidden, fileColumns_ is {0, 2} and model column 1
            // reads file column 2.
            fileColumns_.push_back(c);
            columns_.push_back({gram.columns[c].name, adtg::typeName(gram.columns[c])});
        }
        // Rows are mapped the same way: if row 1 of four is deleted, fileRows_ is {0, 2, 3}.
        for (size_t r = 0; r < gram.rows.size(); ++r)
            if (gram.rows[r].status() != adtg::RowStatus::Deleted) fileRows_.push_back(r);
    }
    endResetModel();
}

// `plan` must not be null. The rows come from merging two ordered lists, the table after the
// import and the deleted rows, and point into the plan without copying values.
void RowsModel::showPlan(std::shared_ptr<const engine::PackagePlan> plan, size_t table,
                         std::shared_ptr<const db::Recordset> file) {
    beginResetModel();
    clear();
    plan_ = std::move(plan);
    // A table outside the plan shows the change column and no rows. The reset still has to be
    // ended before returning, or the views would stay in the middle of it.
    if (table >= plan_->tables.size() || table >= plan_->after.size()) {
        endResetModel();
        return;
    }
    const engine::TableDiff& diff = plan_->tables[table];
    const engine::TableRows& after = plan_->after[table];

    // The types of the package's columns, found by name as the import finds them.
    for (const QString& name : diff.columns) {
        // The file's name is trimmed and lower-cased but the plan's is taken as it stands, so a
        // match needs the plan's name in lower case already. The first visible match wins; without
        // one the type stays empty and the header shows the name alone.
        QString type;
        if (file)
            for (const adtg::Column& c : file->tableGram().columns)
                if (c.visible && state::blankTrimmed(c.name).toLower() == name) {
                    type = adtg::typeName(c);
                    break;
                }
        columns_.push_back({name, type});
    }

    // Each row the table holds after the import is unchanged unless the plan lists it as
    // inserted or changed; equal rows pair off one by one.
    std::multimap<const CellRow*, const engine::RowDiff*, ValuesLess> listed;
    std::vector<const engine::RowDiff*> deleted;
    for (const engine::RowDiff& r : diff.rows) {
        if (r.change == RowChange::Delete)
            deleted.push_back(&r);
        else
            listed.emplace(&r.after, &r);
    }
    // The merge below works only if both lists are in rowLess order; after.rows is expected to
    // arrive that way. The stable sort keeps equal deleted rows in the order the plan lists them.
    std::stable_sort(deleted.begin(), deleted.end(),
                     [](const engine::RowDiff* a, const engine::RowDiff* b) {
                         return rowLess(a->before, b->before);
                     });

    planRows_.reserve(after.rows.size() + deleted.size());
    auto nextDeleted = deleted.begin();
    for (const CellRow& row : after.rows) {
        // Puts out the deleted rows that sort strictly before this one. With 1, 5, 7 kept and 3, 5
        // deleted, the result is 1, deleted 3, 5, deleted 5, 7: on a tie the kept row comes first.
        for (; nextDeleted != deleted.end() && rowLess((*nextDeleted)->before, row); ++nextDeleted)
            planRows_.push_back({RowChange::Delete, &(*nextDeleted)->before, *nextDeleted});
        PlanRow shown{RowChange::Unchanged, &row, nullptr};
        // Of two equal rows with one listed as inserted, the first takes the entry and the second
        // stays unchanged. Without the erase both would show as inserted.
        if (const auto found = listed.find(&row); found != listed.end()) {
            shown.change = found->second->change;
            shown.diff = found->second;
            listed.erase(found);
        }
        planRows_.push_back(shown);
    }
    // Deleted rows that sort after the last kept row, or all of them when the table ends up empty.
    for (; nextDeleted != deleted.end(); ++nextDeleted)
        planRows_.push_back({RowChange::Delete, &(*nextDeleted)->before, *nextDeleted});
    file_ = std::move(file);
    endResetModel();
}

// The table is flat, so a valid parent, meaning a cell, has no child rows.
int RowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(plan_ ? planRows_.size() : fileRows_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(columns_.size()) + (plan_ ? 1 : 0);
}

// Checks neither row nor mode: data has tested the range, and with no file the row count is 0, so
// file_ is not dereferenced then. A row shorter than the column list gives a null cell instead of
// a read past its end.
Cell RowsModel::valueAt(int row, int column) const {
    if (plan_) {
        const CellRow& values = *planRows_[size_t(row)].values;
        return size_t(column) < values.size() ? values[size_t(column)] : Cell();
    }
    const adtg::TableGram& gram = file_->tableGram();
    const adtg::Row& r = gram.rows[fileRows_[size_t(row)]];
    const size_t c = fileColumns_[size_t(column)];
    return c < r.size() ? valueText(r.value(c), gram) : Cell();
}

// `column` counts value columns, as changedColumns does: an entry of 2 there is model column 3.
// Inserted and deleted rows give false, since their colour already covers the whole row.
bool RowsModel::cellChanged(int row, int column) const {
    if (!plan_) return false;
    const PlanRow& r = planRows_[size_t(row)];
    if (r.change != RowChange::Changed) return false;
    const std::vector<int>& changed = r.diff->changedColumns;
    return std::find(changed.begin(), changed.end(), column) != changed.end();
}

// Answers for column 0 in plan mode. Roles not handled here, NullRole among them, get an empty
// QVariant, which reads as false.
QVariant RowsModel::changeData(int row, int role) const {
    const PlanRow& r = planRows_[size_t(row)];
    switch (role) {
        case Qt::DisplayRole:
        case ChangeRole:
            return engine::rowChangeWord(r.change);
        case Qt::BackgroundRole:
            if (r.change != RowChange::Unchanged) return rowColour(r.change);
            break;
        case Qt::ToolTipRole:
            // Every change of the row at once, in the table's column order.
            if (r.change == RowChange::Changed) {
                QStringList lines;
                // These indices fit columns_, before and after alike, with no shift for the change
                // column.
                for (const int c : r.diff->changedColumns)
                    lines << columns_[size_t(c)].name + QStringLiteral(": ") +
                                 text::kOldToNew.arg(shown(r.diff->before[size_t(c)]),
                                                     shown(r.diff->after[size_t(c)]));
                return lines.join(QLatin1Char('\n'));
            }
            break;
        default:
            break;
    }
    return QVariant();
}

// An index outside the current rows or columns gets an empty QVariant, which is what lets the
// helpers below index without checks.
QVariant RowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const int row = index.row();
    if (plan_ && index.column() == 0) return changeData(row, role);
    const int column = index.column() - (plan_ ? 1 : 0);

    switch (role) {
        case Qt::DisplayRole:
            return shown(valueAt(row, column));
        case NullRole:
            return !valueAt(row, column).has_value();
        case Qt::FontRole:
            if (!valueAt(row, column)) {
                QFont italic;
                italic.setItalic(true);
                return italic;
            }
            break;
        case Qt::ForegroundRole:
            if (!valueAt(row, column)) return QPalette().color(QPalette::Disabled, QPalette::Text);
            break;
        case ChangeRole:
            if (plan_) return engine::rowChangeWord(planRows_[size_t(row)].change);
            break;
        case CellChangedRole:
            return cellChanged(row, column);
        case Qt::BackgroundRole:
            if (plan_) {
                // The cell's own colour is tried before the row's; the other way round, a changed
                // row would hide which of its cells changed.
                if (cellChanged(row, column)) return changedCellColour();
                const RowChange change = planRows_[size_t(row)].change;
                if (change != RowChange::Unchanged) return rowColour(change);
            }
            break;
        case Qt::ToolTipRole:
            if (cellChanged(row, column)) {
                // diff is not null here: cellChanged is true only for a Changed row, and showPlan
                // gives such a row its entry.
                const engine::RowDiff& diff = *planRows_[size_t(row)].diff;
                return text::kOldToNew.arg(shown(diff.before[size_t(column)]),
                                           shown(diff.after[size_t(column)]));
            }
            break;
        default:
            break;
    }
    return QVariant();
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // Numbers the rows as shown, so in plan mode the deleted rows are counted too.
        if (role == Qt::DisplayRole) return section + 1;
        return QVariant();
    }
    if (section < 0 || section >= columnCount()) return QVariant();
    if (plan_ && section == 0) {
        if (role == Qt::DisplayRole) return text::kChangeColumn;
        if (role == TypeNameRole) return QString();
        return QVariant();
    }
    const Column& column = columns_[size_t(section - (plan_ ? 1 : 0))];
    switch (role) {
        case Qt::DisplayRole:
            // The type goes on a second line of the header; the tooltip puts both on one line.
            return column.type.isEmpty() ? column.name
                                         : column.name + QLatin1Char('\n') + column.type;
        case Qt::ToolTipRole:
            return column.type.isEmpty() ? column.name
                                         : column.name + QStringLiteral(": ") + column.type;
        case TypeNameRole:
            return column.type;
        default:
            break;
    }
    return QVariant();
}

// No editable flag is given, so the cells are read-only whatever edit triggers a view has.
Qt::ItemFlags RowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace viewer
