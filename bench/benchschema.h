// The archive schema, for the benchmarks that work on the report tables.
#pragma once

#include "services/connection.h"
#include "services/error.h"
#include "upgrade/demo/sqlscript.h"

#include <QFile>
#include <QString>

namespace bench {

// Creates the archive's tables on `c` from the schema script of its back end (PostgreSQL's
// also serves ODBC, which the benchmarks reach PostgreSQL through).
inline void createArchiveTables(services::Connection& c) {
    const bool sqlite = c.backend() == services::Connection::Backend::SQLite;
    QFile f(QStringLiteral(REPORTPACK_SQL_DIR "/schema.%1.sql")
                .arg(sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql")));
    if (!f.open(QIODevice::ReadOnly))
        throw services::SysError(services::errnum::FileNotFound, f.fileName());
    upgrade::runScript(c, QString::fromUtf8(f.readAll()), f.fileName());
}

}  // namespace bench
