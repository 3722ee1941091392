// Database tests run one body over every back end: SQLite always; PostgreSQL and ODBC (through
// the "PostgreSQL Unicode" driver to the same kind of server), MariaDB (QMYSQL) and ODBC to
// MariaDB (the "MariaDB Unicode" driver) when their connection strings are in the environment:
//
//   REPORTPACK_TEST_PG            postgresql://postgres@127.0.0.1:55432/reportpack_test
//   REPORTPACK_TEST_ODBC          odbc:Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=55432;...
//   REPORTPACK_TEST_MARIADB       mysql://root@127.0.0.1:53306/reportpack_test
//   REPORTPACK_TEST_ODBC_MARIADB  odbc:Driver=MariaDB Unicode;Server=127.0.0.1;Port=53306;...
//
// tools/pg-test-cluster.sh starts a PostgreSQL server and prints the first two,
// tools/mariadb-test-server.sh a MariaDB server and the other two. A back end without its
// variable is skipped, or fails when REPORTPACK_REQUIRE_ALL_BACKENDS or CI is set.
//
//   void tst_x::open_data() { testsupport::addBackendRows(); }
//   void tst_x::open()
//   {
//       REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
//       auto c = db::Connection::open(db.connectionString());
//       ...
//   }
#pragma once

#include "db/connection.h"
#include "db/sqlscript.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

class QTemporaryDir;

namespace testsupport {

// "sqlite", "postgresql", "odbc", "mariadb", "odbc-mariadb": the values of the column "backend".
const QStringList& backendNames();

// For a _data() function: the column "backend" and one row per back end, tagged with its name.
void addBackendRows();

// For a _data() function that crosses its own cases with the back ends: first the column
// "backend" (before the function's own columns), then for each back end and case a row tagged
// "BACKEND/NAME" that already holds the back end; stream the case's own values into it.
void addBackendColumn();
QTestData& newBackendRow(const QString& backend, const char* name);

// The connection string of the server a back end tests on ("" when none is configured; SQLite
// needs none), and whether a missing one is a failure rather than a skip.
QString configuredConnectionString(const QString& backend);
bool allBackendsRequired();

// The folder of the archive schema and demo data, and its files.
QString sqlFolder();
QString schemaFile(const QString& dialect);  // "sqlite", "postgresql" or "mariadb"
QString demoDataFile();

// Runs the statements of an SQL file in one transaction (db::runScript, which also makes the
// demo archive). Throws SysError naming the file, the line and the driver's text.
void runSqlFile(db::Connection& connection, const QString& fileName);
// The statements of an SQL text, each with the line it begins on.
using SqlStatement = db::ScriptStatement;
inline std::vector<SqlStatement> splitSql(const QString& script) {
    return db::splitScript(script);
}

enum class Content { Empty, Schema, SchemaAndDemo };

// A fresh database of its own on one back end, removed again when the object goes: for
// SQLite a new file in a temporary folder, for the others a new database on the configured
// server (on PostgreSQL created from template0; on MariaDB in utf8mb4 with binary collation
// without padding, which compares text by character code as the others do), dropped at the end
// even if connections to it are still open. connectionString() carries everything that
// Connection::open needs to reach it.
class TestDatabase {
public:
    TestDatabase(const QString& backend, Content content = Content::Empty);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // False when the back end is not configured or the database could not be made or
    // loaded; problem() says why, skipped() whether that is a skip rather than a failure.
    bool isReady() const { return ready_; }
    bool skipped() const { return skipped_; }
    const QString& problem() const { return problem_; }

    const QString& backend() const { return backend_; }
    // The dialect of the schema files that fit it: "sqlite", "postgresql" or "mariadb".
    QString dialect() const;
    const QString& connectionString() const { return connectionString_; }
    // A new connection to the database (throws SysError).
    db::ConnectionPtr connect() const;

private:
    void create();
    void createOnServer(const QString& serverString);

    QString backend_;
    QString connectionString_;
    QString problem_;
    bool ready_ = false;
    bool skipped_ = false;
    std::unique_ptr<QTemporaryDir> folder_;  // SQLite
    db::ConnectionPtr admin_;                // on a server: drops the database at the end
    QString databaseName_;
};

}  // namespace testsupport

// In a test function whose rows come from addBackendRows() or newBackendRow(): fetches the
// column "backend", makes the database `var` with the given content, and skips or fails the row
// when it cannot be had.
#define REPORTPACK_TEST_DATABASE(var, content)           \
    QFETCH(QString, backend);                            \
    testsupport::TestDatabase var(backend, content);     \
    if (var.skipped()) QSKIP(qPrintable(var.problem())); \
    if (!var.isReady()) QFAIL(qPrintable(var.problem()))
