#include "db/lockwait.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/sqltext.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace db {

namespace {

std::atomic<int> gWaitSeconds{15};

// The two 32-bit keys of the advisory lock: one space for all reports, then the id's hash.
// The hash is the server's own, so that every client computes the same key.
constexpr int kReportLockSpace = 0x52505254;  // "RPRT"

// MariaDB's named locks belong to the session, not to the transaction: the lock is let go of
// when the transaction ends. The name is the server's own hash of the id, so that every client
// computes the same, and no id is too long for a name (64 characters at most).
const QString kGetReportLock =
    QStringLiteral("select get_lock(concat('reportpack-report-', sha1(%1)), %2)");
const QString kReleaseReportLock =
    QStringLiteral("do release_lock(concat('reportpack-report-', sha1(%1)))");
// What a named lock that was not had in time says: the words of the server's own lock wait
// timeout, so that busyError knows it.
const QString kReportLockTimeout =
    QStringLiteral("Lock wait timeout exceeded: another session holds report %1 (named lock)");

}  // namespace

int lockWaitSeconds() {
    return gWaitSeconds.load();
}

void setLockWaitSeconds(int seconds) {
    gWaitSeconds.store(seconds < 0 ? 0 : seconds);
}

void applyLockWait(const QSqlDatabase& db, Connection::Dialect dialect) {
    const qint64 ms = qint64(lockWaitSeconds()) * 1000;
    QSqlQuery q(db);
    switch (dialect) {
        case Connection::Dialect::SQLite:
            q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
            break;
        case Connection::Dialect::PostgreSQL:
            // 0 would mean no limit at all; the shortest wait the server knows is a millisecond.
            q.exec(QStringLiteral("SET lock_timeout = %1").arg(ms > 0 ? ms : 1));
            break;
        case Connection::Dialect::MariaDB:
            // Whole seconds; 0 gives up at once.
            q.exec(
                QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1, lock_wait_timeout = %1")
                    .arg(lockWaitSeconds()));
            break;
        case Connection::Dialect::Other:
            break;
    }
}

void lockReport(Connection& connection, const QString& reportId) {
    switch (connection.dialect()) {
        case Connection::Dialect::PostgreSQL:
            connection.execute(QStringLiteral("select pg_advisory_xact_lock(%1, hashtext(%2))")
                                   .arg(kReportLockSpace)
                                   .arg(sqlLiteral(reportId)));
            return;
        case Connection::Dialect::MariaDB: {
            QSqlQuery q(connection.database());
            if (!q.exec(kGetReportLock.arg(sqlLiteral(reportId)).arg(lockWaitSeconds())) ||
                !q.next())
                throw SysError(errnum::DatabaseError, q.lastError().text().trimmed());
            // 1: held; 0: the wait ran out; null: the server could not take it.
            if (q.value(0).isNull())
                throw SysError(errnum::DatabaseError,
                               QStringLiteral("the server could not lock report %1").arg(reportId));
            if (q.value(0).toInt() != 1)
                throw SysError(errnum::DatabaseError, kReportLockTimeout.arg(reportId));
            connection.atTransactionEnd(kReleaseReportLock.arg(sqlLiteral(reportId)));
            return;
        }
        case Connection::Dialect::SQLite:
        case Connection::Dialect::Other:
            return;
    }
}

std::optional<SysError> busyError(const SysError& error) {
    const QString& text = error.description();
    // SQLite's texts are fixed; PostgreSQL's code 55P03 is "lock_not_available"; MariaDB's
    // lock wait timeout (1205) and a named lock not had in time say "Lock wait timeout
    // exceeded".
    static const char* const kMarks[] = {"database is locked", "database table is locked",
                                         "lock timeout", "55P03", "Lock wait timeout exceeded"};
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
