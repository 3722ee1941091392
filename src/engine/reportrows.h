// A report's rows in the four report tables as the database gives them back, compared row by
// row and summed up in checksums: what the plan shows, and what the journal keeps to tell
// later whether a report is still as an import left it.
#pragma once

#include "db/connection.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace engine {

// A value as the database gives it back, as text; nullopt for null.
using Cell = std::optional<QString>;
using CellRow = std::vector<Cell>;

// One table's rows of one report, sorted.
struct TableRows {
    QString table;
    QStringList columns;  // lower case, in the table's order
    std::vector<CellRow> rows;
};

enum class RowChange { Insert, Delete, Changed, Unchanged };
QString rowChangeWord(RowChange change);  // "insert", "delete", "changed", "unchanged"

struct RowDiff {
    RowChange change = RowChange::Unchanged;
    CellRow before;                   // empty for an insert
    CellRow after;                    // empty for a delete
    std::vector<int> changedColumns;  // for a changed row: the columns whose values differ
};

struct TableDiff {
    QString table;
    QStringList columns;
    // The primary key the rows were matched on; empty when the table has none, and then the
    // rows are compared as multisets (a row is either unchanged, inserted or deleted).
    QStringList key;
    qint64 inserted = 0;
    qint64 deleted = 0;
    qint64 changed = 0;
    qint64 unchanged = 0;
    std::vector<RowDiff> rows;  // every row that is not unchanged, in key order
};

// The rows of a report in the four report tables, as the database gives them back, each
// table's rows sorted.
std::vector<TableRows> reportRows(db::Connection& connection, const QString& reportId);

// The rows of `before` and `after` (the same table) compared on `key` (columns of the table),
// or as multisets without one.
TableDiff compareRows(const TableRows& before, const TableRows& after, const QStringList& key);

// The primary key columns of a table, lower case, as the database declares them; empty when it
// declares none or cannot say.
QStringList primaryKey(db::Connection& connection, const QString& table);

// The order the plan keeps a table's rows in: cells null first, then numbers by value, then
// other text (so item 2 comes before item 10), row by row.
bool rowLess(const CellRow& a, const CellRow& b);

// Runs a query forward only; throws SysError with the driver's text.
QSqlQuery runQuery(db::Connection& connection, const QString& sql);

// A SHA-256 (hex) per table, in package order, of the report's rows as the database gives them
// back, independent of the order they come in: equal when the rows are equal, row for row and
// value for value.
using RowsChecksum = std::array<QString, 4>;
RowsChecksum rowsChecksum(db::Connection& connection, const QString& reportId);
RowsChecksum rowsChecksum(const std::vector<TableRows>& tables);

}  // namespace engine
