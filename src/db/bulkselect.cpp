/*
 * Routes a select to the back end for its kind of connection, which pushes rows into a sink;
 * gathering the whole result is that same path with a sink that appends to one vector.
 */
#include "db/bulkselect.h"

#include "db/bulkselect_backends.h"

#include <iterator>

namespace db {

bool selectInRuns(Connection& connection, const QString& sql, const QString& table,
                  const DescribeColumns& describe, const RowSink& sink) {
    switch (connection.backend()) {
        case Connection::Backend::SQLite:
            return bulkselect::selectSqlite(connection, sql, table, describe, sink);
        case Connection::Backend::PostgreSQL:
            return bulkselect::selectPostgres(connection, sql, table, describe, sink);
        case Connection::Backend::ODBC:
            return bulkselect::selectOdbc(connection, sql, table, describe, sink);
        case Connection::Backend::MariaDB:
            return bulkselect::selectMariadb(connection, sql, table, describe, sink);
    }
    // A backend value without a case above is answered like a declined select.
    return false;
}

std::optional<std::vector<adtg::Row>> selectInBulk(Connection& connection, const QString& sql,
                                                   const QString& table,
                                                   const DescribeColumns& describe) {
    std::vector<adtg::Row> all;
    const bool selected =
        selectInRuns(connection, sql, table, describe, [&all](std::vector<adtg::Row>& run) {
            // The first run is taken over whole, buffer included; of 5000 small rows, 4096 arrive
            // this way and 904 are moved in below.
            if (all.empty()) {
                all = std::move(run);
                return;
            }
            all.insert(all.end(), std::make_move_iterator(run.begin()),
                       std::make_move_iterator(run.end()));
        });
    // Keeps a declined select apart from one without rows, which gives an empty vector.
    if (!selected) return std::nullopt;
    return all;
}

}  // namespace db
