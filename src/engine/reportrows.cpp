#include "engine/reportrows.h"

#include "db/catalog.h"
#include "db/error.h"
#include "db/sqltext.h"
#include "state/package.h"

#include <QCryptographicHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>

namespace engine {

namespace {

// Cells in the order a person reads a key: null first, then numbers by value, then other text;
// so item 2 comes before item 10.
bool cellLess(const Cell& a, const Cell& b) {
    if (!a || !b) return !a && b;
    bool aNumber = false;
    bool bNumber = false;
    const double x = a->toDouble(&aNumber);
    const double y = b->toDouble(&bNumber);
    if (aNumber != bNumber) return aNumber;
    if (aNumber && x != y) return x < y;
    return *a < *b;
}

struct RowLess {
    bool operator()(const CellRow& a, const CellRow& b) const { return rowLess(a, b); }
};

// Timestamps are read as the server prints them: the PostgreSQL and ODBC drivers hand them over
// as date-times of whole milliseconds, which would hide a change of a microsecond. SQLite keeps
// them as text already. On MariaDB floating-point columns are read as doubles, which print
// every digit they hold.
QString selectRows(db::Connection& connection, const QString& table, const QString& reportId) {
    QString columns = QStringLiteral("*");
    if (connection.backend() != db::Connection::Backend::SQLite) {
        const QSqlRecord record = db::tableRecord(connection, table);
        QStringList list;
        bool printed = false;
        for (int i = 0; i < record.count(); ++i) {
            const QString name = connection.database().driver()->escapeIdentifier(
                record.fieldName(i), QSqlDriver::FieldName);
            const int type = record.field(i).metaType().id();
            const bool timestamp = type == QMetaType::QDateTime;
            // MariaDB prints a float with six digits: as a double it reads as it is held.
            const bool floating = connection.dialect() == db::Connection::Dialect::MariaDB &&
                                  (type == QMetaType::Float || type == QMetaType::Double);
            if (timestamp)
                list << QStringLiteral("cast(%1 as varchar(64)) as %1").arg(name);
            else if (floating)
                list << QStringLiteral("cast(%1 as double) as %1").arg(name);
            else
                list << name;
            printed = printed || timestamp || floating;
        }
        if (printed) columns = list.join(QStringLiteral(", "));
    }
    return QStringLiteral("select %1 from %2 where report_id = %3")
        .arg(columns, table, db::sqlLiteral(reportId));
}

// One row as the checksum reads it: each cell's length ahead of its text, so that no two rows
// read alike; null apart from every text.
QByteArray rowDigest(const CellRow& row) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Cell& cell : row) {
        if (!cell) {
            hash.addData(QByteArrayView("N;"));
            continue;
        }
        const QByteArray text = cell->toUtf8();
        hash.addData(QByteArray::number(text.size()) + ':');
        hash.addData(text);
    }
    return hash.result();
}

// The table's columns and its sorted row digests, summed up: the same rows in any order give
// the same checksum.
QString tableChecksum(const QStringList& columns, std::vector<QByteArray>& digests) {
    std::sort(digests.begin(), digests.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(columns.join(QLatin1Char(',')).toUtf8() + '\n');
    for (const QByteArray& d : digests) hash.addData(d);
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

bool rowLess(const CellRow& a, const CellRow& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), cellLess);
}

QSqlQuery runQuery(db::Connection& connection, const QString& sql) {
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw db::SysError(db::errnum::DatabaseError, q.lastError().text());
    return q;
}

QString rowChangeWord(RowChange change) {
    switch (change) {
        case RowChange::Insert:
            return QStringLiteral("insert");
        case RowChange::Delete:
            return QStringLiteral("delete");
        case RowChange::Changed:
            return QStringLiteral("changed");
        case RowChange::Unchanged:
            break;
    }
    return QStringLiteral("unchanged");
}

std::vector<TableRows> reportRows(db::Connection& connection, const QString& reportId) {
    std::vector<TableRows> tables;
    for (const state::PackageFile& file : state::kPackageFiles) {
        TableRows t;
        t.table = QLatin1String(file.table);
        QSqlQuery q = runQuery(connection, selectRows(connection, t.table, reportId));
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) t.columns << record.fieldName(i).toLower();
        while (q.next()) {
            CellRow row;
            row.reserve(size_t(record.count()));
            for (int i = 0; i < record.count(); ++i)
                row.push_back(q.isNull(i) ? Cell() : Cell(q.value(i).toString()));
            t.rows.push_back(std::move(row));
        }
        std::sort(t.rows.begin(), t.rows.end(), RowLess());
        tables.push_back(std::move(t));
    }
    return tables;
}

QStringList primaryKey(db::Connection& connection, const QString& table) {
    QStringList key;
    const QSqlIndex index = db::tablePrimaryKey(connection, table);
    for (int i = 0; i < index.count(); ++i) key << index.fieldName(i).toLower();
    return key;
}

TableDiff compareRows(const TableRows& before, const TableRows& after, const QStringList& key) {
    TableDiff diff;
    diff.table = before.table.isEmpty() ? after.table : before.table;
    diff.columns = before.columns.isEmpty() ? after.columns : before.columns;

    // The key's columns; a key column the rows lack makes the key useless.
    std::vector<int> keyColumns;
    for (const QString& column : key) {
        const qsizetype at = diff.columns.indexOf(column);
        if (at < 0) {
            keyColumns.clear();
            break;
        }
        keyColumns.push_back(int(at));
    }
    if (keyColumns.empty() || before.columns != after.columns) {
        // As multisets: equal rows pair off, the rest are inserted or deleted.
        std::map<CellRow, qint64, RowLess> count;
        for (const CellRow& row : before.rows) ++count[row];
        for (const CellRow& row : after.rows) {
            auto found = count.find(row);
            if (found != count.end() && found->second > 0) {
                --found->second;
                ++diff.unchanged;
            } else {
                diff.rows.push_back({RowChange::Insert, {}, row, {}});
                ++diff.inserted;
            }
        }
        for (const auto& [row, left] : count)
            for (qint64 n = 0; n < left; ++n) {
                diff.rows.push_back({RowChange::Delete, row, {}, {}});
                ++diff.deleted;
            }
        std::stable_sort(diff.rows.begin(), diff.rows.end(),
                         [](const RowDiff& a, const RowDiff& b) {
                             return (a.before.empty() ? a.after : a.before) <
                                    (b.before.empty() ? b.after : b.before);
                         });
        return diff;
    }

    diff.key = key;
    const auto keyOf = [&keyColumns](const CellRow& row) {
        CellRow k;
        for (const int c : keyColumns) k.push_back(row[size_t(c)]);
        return k;
    };
    std::map<CellRow, const CellRow*, RowLess> old;
    for (const CellRow& row : before.rows) old.emplace(keyOf(row), &row);
    std::map<CellRow, const CellRow*, RowLess> now;
    for (const CellRow& row : after.rows) now.emplace(keyOf(row), &row);
    auto o = old.begin();
    auto n = now.begin();
    while (o != old.end() || n != now.end()) {
        if (n == now.end() || (o != old.end() && RowLess()(o->first, n->first))) {
            diff.rows.push_back({RowChange::Delete, *o->second, {}, {}});
            ++diff.deleted;
            ++o;
        } else if (o == old.end() || RowLess()(n->first, o->first)) {
            diff.rows.push_back({RowChange::Insert, {}, *n->second, {}});
            ++diff.inserted;
            ++n;
        } else {
            const CellRow& a = *o->second;
            const CellRow& b = *n->second;
            std::vector<int> changed;
            for (size_t c = 0; c < a.size() && c < b.size(); ++c)
                if (a[c] != b[c]) changed.push_back(int(c));
            if (changed.empty()) {
                ++diff.unchanged;
            } else {
                diff.rows.push_back({RowChange::Changed, a, b, std::move(changed)});
                ++diff.changed;
            }
            ++o;
            ++n;
        }
    }
    return diff;
}

RowsChecksum rowsChecksum(db::Connection& connection, const QString& reportId) {
    RowsChecksum sums;
    for (size_t k = 0; k < state::kPackageFiles.size(); ++k) {
        QSqlQuery q = runQuery(
            connection,
            selectRows(connection, QLatin1String(state::kPackageFiles[k].table), reportId));
        const QSqlRecord record = q.record();
        QStringList columns;
        for (int i = 0; i < record.count(); ++i) columns << record.fieldName(i).toLower();
        std::vector<QByteArray> digests;
        CellRow row(size_t(record.count()));
        while (q.next()) {
            for (int i = 0; i < record.count(); ++i)
                row[size_t(i)] = q.isNull(i) ? Cell() : Cell(q.value(i).toString());
            digests.push_back(rowDigest(row));
        }
        sums[k] = tableChecksum(columns, digests);
    }
    return sums;
}

RowsChecksum rowsChecksum(const std::vector<TableRows>& tables) {
    RowsChecksum sums;
    for (size_t k = 0; k < tables.size() && k < sums.size(); ++k) {
        std::vector<QByteArray> digests;
        for (const CellRow& row : tables[k].rows) digests.push_back(rowDigest(row));
        sums[k] = tableChecksum(tables[k].columns, digests);
    }
    return sums;
}

}  // namespace engine
