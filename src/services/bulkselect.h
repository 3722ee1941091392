// Reading the rows of a select in bulk where a back end has a faster way than QSqlQuery:
// SQLite's own API on the driver's handle.
#pragma once

#include "adtg/tablegram.h"
#include "services/connection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace services {

// Gets the names of the result's columns, as the QSQLITE driver names them, and gives their
// descriptions (alive until selectInBulk returns), or nullptr to decline.
using DescribeColumns = std::function<const std::vector<adtg::Column>*(const QStringList& names)>;

// The rows of `sql`, each value converted for its column as fromSqlValue converts what the
// driver hands over for it. nullopt when there is no faster way here: another back end, no
// handle, a statement SQLite does not prepare (QSqlQuery then reports it in the driver's
// words), or `describe` declined. Throws SysError (DatabaseError) when a row cannot be fetched,
// and as fromSqlValue does for a value that does not convert.
std::optional<std::vector<adtg::Row>> selectInBulk(Connection& connection, const QString& sql,
                                                   const DescribeColumns& describe);

}  // namespace services
