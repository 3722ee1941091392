// The rows of a select as text, for checksums of what a database holds: each cell as
// QSqlQuery's value of it prints (QVariant::toString, as UTF-8), or null. On SQLite, PostgreSQL
// (through COPY) and MariaDB (a row at a time), for the common types, the cells are read with the
// database's own API and come out the same, without a QVariant or a UTF-16 copy of each;
// elsewhere they come through QSqlQuery, forward only, and on PostgreSQL through ODBC from a
// cursor of the server's a batch at a time (db/servercursor.h). No way holds the whole result.
#pragma once

#include "db/connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace db {

struct TextCell {
    bool null = true;
    QByteArrayView text;  // UTF-8, valid until the next row; empty for a double
    QByteArray held;      // where `text` lies when the reader made it
    // A double, handed over unprinted: it prints as printDouble() prints it. Printing doubles is
    // much of what reading a row costs, and a consumer may do it on other threads.
    std::optional<double> real;
};

// What QVariant prints for a double, as UTF-8.
QByteArray printDouble(double d);

// The cell as its value prints (empty for null).
QByteArray printed(const TextCell& cell);

// Calls `columns` once with the names of the result's columns as QSqlRecord names them, then
// `row` for each row in turn (the cells are reused for the next row). Throws SysError
// (DatabaseError with the driver's text) when the statement fails.
void selectText(Connection& connection, const QString& sql,
                const std::function<void(const QStringList& names)>& columns,
                const std::function<void(const std::vector<TextCell>& cells)>& row);

}  // namespace db
