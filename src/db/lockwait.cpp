#include "db/lockwait.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/sqltext.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <atomic>

namespace db {

namespace {

std::atomic<int> gWaitSeconds{15};

// The two 32-bit keys of the advisory lock: one space for all reports, then the id's hash.
// The hash is the server's own, so that every client computes the same key.
constexpr int kReportLockSpace = 0x52505254;  // "RPRT"

bool speaksPostgres(Connection& connection) {
    return connection.backend() == Connection::Backend::PostgreSQL ||
           (connection.backend() == Connection::Backend::ODBC &&
            connection.database().driver()->dbmsType() == QSqlDriver::PostgreSQL);
}

}  // namespace

int lockWaitSeconds() {
    return gWaitSeconds.load();
}

void setLockWaitSeconds(int seconds) {
    gWaitSeconds.store(seconds < 0 ? 0 : seconds);
}

void applyLockWait(const QSqlDatabase& db, bool sqlite, bool postgres) {
    const qint64 ms = qint64(lockWaitSeconds()) * 1000;
    QSqlQuery q(db);
    if (sqlite)
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    else if (postgres)
        // 0 would mean no limit at all; the shortest wait the server knows is a millisecond.
        q.exec(QStringLiteral("SET lock_timeout = %1").arg(ms > 0 ? ms : 1));
}

void lockReport(Connection& connection, const QString& reportId) {
    if (!speaksPostgres(connection)) return;
    connection.execute(QStringLiteral("select pg_advisory_xact_lock(%1, hashtext(%2))")
                           .arg(kReportLockSpace)
                           .arg(sqlLiteral(reportId)));
}

std::optional<SysError> busyError(const SysError& error) {
    const QString& text = error.description();
    // SQLite's texts are fixed; PostgreSQL's code 55P03 is "lock_not_available".
    static const char* const kMarks[] = {"database is locked", "database table is locked",
                                         "lock timeout", "55P03"};
    bool busy = false;
    for (const char* mark : kMarks) busy = busy || text.contains(QLatin1String(mark));
    if (!busy) return std::nullopt;
    return SysError(error.number(),
                    QStringLiteral("the database was busy: another session held a lock for the "
                                   "whole wait of %1 s (%2)")
                        .arg(lockWaitSeconds())
                        .arg(text),
                    error.source());
}

}  // namespace db
