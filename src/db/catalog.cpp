/*
 * Looks up a table's columns and primary key, through Qt's driver calls on most connections and by
 * plain queries where ODBC leads to a MariaDB dialect. The key lookup takes its fields from the
 * record the column lookup returns.
 */
#include "db/catalog.h"

#include "db/sqltext.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

namespace db {

namespace {

// A MySQL server reached through ODBC counts too, as its dialect is also MariaDB.
bool odbcToMariadb(const Connection& connection) {
    return connection.backend() == Connection::Backend::ODBC &&
           connection.dialect() == Connection::Dialect::MariaDB;
}

}  // namespace

QSqlRecord tableRecord(Connection& connection, const QString& table) {
    if (!odbcToMariadb(connection)) return connection.database().record(table);
    // A select that returns no row describes the columns as the driver reads them.
    QSqlQuery q(connection.database());
    const QString name =
        connection.database().driver()->escapeIdentifier(table, QSqlDriver::TableName);
    if (!q.exec(QStringLiteral("select * from %1 where 1 = 0").arg(name))) return QSqlRecord();
    return q.record();
}

QSqlIndex tablePrimaryKey(Connection& connection, const QString& table) {
    if (!odbcToMariadb(connection)) return connection.database().primaryIndex(table);
    QSqlIndex index(table, QStringLiteral("PRIMARY"));
    const QSqlRecord record = tableRecord(connection, table);
    QSqlQuery q(connection.database());
    // ordinal_position is a column's place within the key, not within the table, so a key (b, a)
    // comes back as b, a.
    if (!q.exec(QStringLiteral("select column_name from information_schema.key_column_usage "
                               "where table_schema = database() and table_name = %1 and "
                               "constraint_name = 'PRIMARY' order by ordinal_position")
                    .arg(sqlLiteral(table))))
        return index;
    while (q.next()) {
        const QString column = q.value(0).toString();
        const int at = record.indexOf(column);
        // A key column the record lacks is still listed, by name and without a type.
        index.append(at >= 0 ? record.field(at) : QSqlField(column));
    }
    return index;
}

}  // namespace db
