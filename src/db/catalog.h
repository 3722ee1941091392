// A table's columns and primary key as the database declares them, on every back end. Qt's own
// QSqlDatabase::record and primaryIndex ask the ODBC catalog functions, which MariaDB's ODBC
// driver answers with nothing for the arguments Qt gives them; there the table itself and
// information_schema are asked instead.
#pragma once

#include "db/connection.h"

#include <QSqlIndex>
#include <QSqlRecord>
#include <QString>

namespace db {

// The table's columns in their order, each with its name and the type the driver reads it as
// (a timestamp column as QDateTime ...); empty when there is no such table.
QSqlRecord tableRecord(Connection& connection, const QString& table);

// The columns of the table's primary key, in key order; empty when it has none.
QSqlIndex tablePrimaryKey(Connection& connection, const QString& table);

}  // namespace db
