// Inserting many rows into one table, as fast as each back end allows: SQLite's own API on the
// driver's handle, PostgreSQL's COPY on its handle, multi-row INSERTs with bound values on
// MariaDB (the client library's prepared statements on QMYSQL's handle, Qt's through ODBC),
// prepared statements elsewhere.
#pragma once

#include "adtg/tablegram.h"
#include "db/connection.h"

#include <QString>

#include <memory>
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
// The same for rows that come a run at a time: one insert into `table` (one COPY, one prepared
// statement) for all of them, so that a table of any size goes in with a run in memory. Rows
// count from 1 across the runs in the errors. One that is destroyed unfinished, after a
// failure say, leaves the connection usable; what it sent is undone by the caller's rollback.
class BulkInserter {
public:
    BulkInserter(Connection& connection, const QString& table, std::vector<BulkColumn> columns,
                 int codePage);
    ~BulkInserter();
    BulkInserter(const BulkInserter&) = delete;
    BulkInserter& operator=(const BulkInserter&) = delete;

    // Sends (or takes for sending) the rows, in order; the rows need not outlive the call.
    void add(const std::vector<const adtg::Row*>& rows);
    // Everything added is in the table, or this throws.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

void bulkInsert(Connection& connection, const QString& table,
                const std::vector<BulkColumn>& columns, const std::vector<const adtg::Row*>& rows,
                int codePage);

}  // namespace db
