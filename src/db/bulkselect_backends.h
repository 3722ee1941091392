// The back ends of selectInBulk (bulkselect.h), one file each; each has the contract of
// selectInBulk for its own kind of connection and answers nullopt when the driver gives it no
// handle.
#pragma once

#include "db/bulkselect.h"

namespace db::bulkselect {

std::optional<std::vector<adtg::Row>> selectSqlite(Connection& connection, const QString& sql,
                                                   const QString& table,
                                                   const DescribeColumns& describe);
std::optional<std::vector<adtg::Row>> selectPostgres(Connection& connection, const QString& sql,
                                                     const QString& table,
                                                     const DescribeColumns& describe);
std::optional<std::vector<adtg::Row>> selectMariadb(Connection& connection, const QString& sql,
                                                    const QString& table,
                                                    const DescribeColumns& describe);
std::optional<std::vector<adtg::Row>> selectOdbc(Connection& connection, const QString& sql,
                                                 const QString& table,
                                                 const DescribeColumns& describe);

}  // namespace db::bulkselect
