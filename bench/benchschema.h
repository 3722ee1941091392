// The archive schema, for the benchmarks that work on the report tables.
#pragma once

#include "db/connection.h"
#include "db/error.h"
#include "db/sqlscript.h"

#include <QFile>
#include <QString>

namespace bench {

// Creates the archive's tables on `c` from the schema script of its back end (PostgreSQL's
// also serves ODBC, which the benchmarks reach PostgreSQL through).
inline void createArchiveTables(db::Connection& c) {
    const bool sqlite = c.backend() == db::Connection::Backend::SQLite;
    QFile f(QStringLiteral(REPORTPACK_SQL_DIR "/schema.%1.sql")
                .arg(sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql")));
    if (!f.open(QIODevice::ReadOnly)) throw db::SysError(db::errnum::FileNotFound, f.fileName());
    db::runScript(c, QString::fromUtf8(f.readAll()), f.fileName());
}

}  // namespace bench
