// Inserting many rows into one table, as fast as each back end allows: SQLite's own API on the
// driver's handle, PostgreSQL's COPY on its handle, multi-row INSERTs with bound values on
// MariaDB (the client library's prepared statements on QMYSQL's handle, Qt's through ODBC),
// prepared statements elsewhere.
#pragma once

#include "adtg/tablegram.h"
#include "db/connection.h"

#include <QString>

#include <vector>

namespace db {

struct BulkColumn {
    QString name;                // the column's name in the table
    const adtg::Column* column;  // its type, as the recordset holds it
    size_t index;                // position of its value in each row's values
};

// Inserts `rows` (their values at the columns' indices) into `table`. The caller holds the
// transaction (or savepoint) that makes it atomic. Throws SysError (DatabaseError with the
// driver's text, or TypeMismatch for a value that does not convert) naming the table and the
// 1-based number of the failing row within `rows`.
void bulkInsert(Connection& connection, const QString& table,
                const std::vector<BulkColumn>& columns, const std::vector<const adtg::Row*>& rows,
                int codePage);

}  // namespace db
