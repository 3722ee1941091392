// Waiting for a database another session holds: every transfer waits the same set time for a
// lock, on every back end, and then fails with a description that says so.
//
// SQLite waits through its busy timeout, and an import takes the write lock when its
// transaction begins, so that a second import waits its turn instead of failing when it first
// writes. PostgreSQL waits through lock_timeout, which covers table and row locks and the
// advisory lock an import takes on the report it is about to write. MariaDB waits through
// innodb_lock_wait_timeout (row locks) and lock_wait_timeout (tables), and for the named lock an
// import takes on its report through the wait GET_LOCK is given.
#pragma once

#include "db/connection.h"

#include <QString>

#include <optional>

class QSqlDatabase;

namespace db {

class SysError;

// The longest wait for a lock, in seconds; 15 unless set. Applies to connections opened after.
int lockWaitSeconds();
void setLockWaitSeconds(int seconds);

// Sets the session's wait (called when a connection opens). SQLite's busy timeout, PostgreSQL's
// lock_timeout, MariaDB's lock wait timeouts (through their own drivers or ODBC); other ODBC
// back ends keep their own.
void applyLockWait(const QSqlDatabase& db, Connection::Dialect dialect);

// Holds the report until the transaction ends, so that a second import of the same report
// waits for the first and then sees what it did. On SQLite the transaction's write lock already
// does this. Throws SysError (see busyError) when the wait runs out.
void lockReport(Connection& connection, const QString& reportId);

// For a failure that was a lock wait running out: the same error, its description saying that
// the database was busy and how long the transfer waited. nullopt for any other failure.
std::optional<SysError> busyError(const SysError& error);

}  // namespace db
