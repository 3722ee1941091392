// Reading the rows of a select on the driver's own handle, around QSqlQuery: SQLite's API,
// libpq, the MariaDB client library, the ODBC API. It is faster, and it keeps what Qt's drivers
// lose (timestamps beyond the millisecond).
#pragma once

#include "adtg/tablegram.h"
#include "db/connection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace db {

// Gets the names of the result's columns, as the QSQLITE driver names them, and gives their
// descriptions (alive until selectInBulk returns), or nullptr to decline.
using DescribeColumns = std::function<const std::vector<adtg::Column>*(const QStringList& names)>;

// The rows of `sql`, each value as fromDatabase makes it the value of its column (`table`
// names the base table in its errors, rows count from 1). nullopt when there is no such way
// here: no handle, a statement SQLite does not prepare (QSqlQuery then reports it in the
// driver's words), or `describe` declined. Throws SysError (DatabaseError with the server's or
// driver's text) when the statement fails or a row cannot be fetched, and as fromDatabase does
// for a value that does not travel exactly.
std::optional<std::vector<adtg::Row>> selectInBulk(Connection& connection, const QString& sql,
                                                   const QString& table,
                                                   const DescribeColumns& describe);

// Gets the rows of a select a run at a time, in order, and may move them out; what it leaves
// is cleared before the next run. It must not use the connection, which is still delivering
// rows. What it throws ends the select (the connection is left usable) and comes out of
// selectInRuns.
using RowSink = std::function<void(std::vector<adtg::Row>& rows)>;

// The rows of `sql` as selectInBulk makes them, handed to `sink` in runs (of a few thousand rows
// or about a megabyte) as they come from the server, so that no more than a few runs are held at
// once whatever the size of the result; rows count from 1 across the runs. false, with nothing
// handed over, where selectInBulk would answer nullopt. On PostgreSQL a plain select whose
// columns are all of the common built-in types comes through COPY in binary.
bool selectInRuns(Connection& connection, const QString& sql, const QString& table,
                  const DescribeColumns& describe, const RowSink& sink);

}  // namespace db
