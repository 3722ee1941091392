#include "db/bulkselect.h"

#include "db/bulkselect_backends.h"

namespace db {

std::optional<std::vector<adtg::Row>> selectInBulk(Connection& connection, const QString& sql,
                                                   const QString& table,
                                                   const DescribeColumns& describe) {
    switch (connection.backend()) {
        case Connection::Backend::SQLite:
            return bulkselect::selectSqlite(connection, sql, table, describe);
        case Connection::Backend::PostgreSQL:
            return bulkselect::selectPostgres(connection, sql, table, describe);
        case Connection::Backend::ODBC:
            return bulkselect::selectOdbc(connection, sql, table, describe);
        case Connection::Backend::MariaDB:
            return bulkselect::selectMariadb(connection, sql, table, describe);
    }
    return std::nullopt;
}

bool selectInRuns(Connection& connection, const QString& sql, const QString& table,
                  const DescribeColumns& describe, const RowSink& sink) {
    std::optional<std::vector<adtg::Row>> rows = selectInBulk(connection, sql, table, describe);
    if (!rows) return false;
    if (!rows->empty()) sink(*rows);
    return true;
}

}  // namespace db
