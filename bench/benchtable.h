// A table the benchmarks fill: its rows counted, and filled the two ways the import fills one,
// through the recordset (AddNew and an assignment per column by name, then UpdateBatch) and
// through the bulk insert alone on rows already in memory. Failures are thrown as db::SysError.
#pragma once

#include "adtg/tablegram.h"
#include "db/bulkinsert.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/recordset.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

inline qint64 rowCount(db::Connection& c, const QString& table) {
    QSqlQuery q(c.database());
    if (!q.exec(QStringLiteral("select count(*) from %1").arg(table)) || !q.next())
        throw db::SysError(db::errnum::DatabaseError,
                           QStringLiteral("cannot count the rows of %1").arg(table));
    return q.value(0).toLongLong();
}

inline void expectRows(db::Connection& c, const QString& table, qint64 expected, const char* what) {
    const qint64 n = rowCount(c, table);
    if (n != expected)
        throw db::SysError(db::errnum::DatabaseError, QStringLiteral("%1 left %2 rows, expected %3")
                                                          .arg(QLatin1String(what))
                                                          .arg(n)
                                                          .arg(expected));
}

inline void viaRecordset(const db::ConnectionPtr& conn, const QString& table,
                         const QStringList& columnNames, const std::vector<adtg::Row>& rows) {
    db::Recordset rs;
    rs.setCursorLocation(db::adUseClient);
    rs.open(QStringLiteral("select * from %1 where 1 = 0").arg(table), conn);
    for (const adtg::Row& row : rows) {
        rs.addNew();
        for (qsizetype i = 0; i < columnNames.size(); ++i)
            rs.field(columnNames[i]) = row.value(size_t(i));
    }
    rs.updateBatch();
    rs.close();
}

inline void viaBulkInsert(db::Connection& conn, const QString& table,
                          const std::vector<adtg::Column>& columns,
                          const std::vector<adtg::Row>& rows) {
    std::vector<db::BulkColumn> bulk;
    for (size_t i = 0; i < columns.size(); ++i) bulk.push_back({columns[i].name, &columns[i], i});
    std::vector<const adtg::Row*> ptrs;
    ptrs.reserve(rows.size());
    for (const adtg::Row& r : rows) ptrs.push_back(&r);
    conn.beginTransaction();
    try {
        db::bulkInsert(conn, table, bulk, ptrs, 936);
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }
}

// The table's columns as the recordset reads them from the catalog.
inline std::vector<adtg::Column> tableColumns(const db::ConnectionPtr& conn, const QString& table) {
    db::Recordset rs;
    rs.open(QStringLiteral("select * from %1 where 1 = 0").arg(table), conn);
    return rs.tableGram().columns;
}

}  // namespace bench
