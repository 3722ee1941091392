/*
 * Gives each TestDatabase a new database on one of five back ends, optionally filled with the
 * schema and demo data. SQLite gets a file in a temporary folder; the others take a server's
 * connection string from an environment variable and create a database there, which the destructor
 * drops. A db::SysError during set-up does not leave the constructor but ends up in ready_,
 * skipped_ and problem_, so a test looks at these before it calls connect().
 */
#include "support/testdatabase.h"

#include "db/error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

namespace testsupport {

namespace {

// The first, second and fourth names also serve as dialects and so become part of a schema file's
// name.
const QString kSqlite = QStringLiteral("sqlite");
const QString kPostgres = QStringLiteral("postgresql");
const QString kOdbc = QStringLiteral("odbc");
const QString kMariadb = QStringLiteral("mariadb");
const QString kOdbcMariadb = QStringLiteral("odbc-mariadb");

// Null means that the back end has no variable: SQLite, which needs no server, or an unknown name.
// create() deals with SQLite first, so there null means unknown.
const char* environmentVariable(const QString& backend) {
    if (backend == kPostgres) return "REPORTPACK_TEST_PG";
    if (backend == kOdbc) return "REPORTPACK_TEST_ODBC";
    if (backend == kMariadb) return "REPORTPACK_TEST_MARIADB";
    if (backend == kOdbcMariadb) return "REPORTPACK_TEST_ODBC_MARIADB";
    return nullptr;
}

bool onMariadb(const QString& backend) {
    return backend == kMariadb || backend == kOdbcMariadb;
}

const char* serverScript(const QString& backend) {
    return onMariadb(backend) ? "tools/mariadb-test-server.sh" : "tools/pg-test-cluster.sh";
}

// Unset, blank, "0", "false" and "no" count as off, whatever their case or surrounding blanks;
// other values, such as "1", count as on.
bool flagSet(const char* name) {
    const QByteArray v = qgetenv(name).trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

// The same server with another database: the path of a libpq URI, the Database keyword of an
// ODBC string (added when the string has none, as with a bare DSN).
QString withDatabase(const QString& backend, const QString& serverString, const QString& name) {
    if (backend == kPostgres || backend == kMariadb) {
        QUrl url(serverString);
        url.setPath(QLatin1Char('/') + name);
        // Fully encoded, so that special characters in a user name or password stay escaped and
        // the string can be parsed again.
        return url.toString(QUrl::FullyEncoded);
    }
    // The keyword counts only right after "odbc:" or ";", and a value in braces may itself hold a
    // ";". With the name t_1, "odbc:DSN=x;database={a;b};UID=u" becomes
    // "odbc:DSN=x;Database=t_1;UID=u"; \1 puts the leading part back.
    static const QRegularExpression database(
        QStringLiteral(R"((^odbc:|;)\s*Database\s*=\s*(\{[^}]*\}|[^;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = serverString;
    if (database.match(out).hasMatch())
        return out.replace(database, QStringLiteral("\\1Database=") + name);
    // Without the keyword, "odbc:DSN=x" becomes "odbc:DSN=x;Database=t_1".
    if (!out.endsWith(QLatin1Char(';'))) out += QLatin1Char(';');
    return out + QStringLiteral("Database=") + name;
}

}  // namespace

const QStringList& backendNames() {
    static const QStringList names{kSqlite, kPostgres, kOdbc, kMariadb, kOdbcMariadb};
    return names;
}

void addBackendColumn() {
    QTest::addColumn<QString>("backend");
}

void addBackendRows() {
    addBackendColumn();
    for (const QString& b : backendNames()) QTest::newRow(qPrintable(b)) << b;
}

// The back end is already streamed into the row returned, so the caller adds only the values after
// it. The backend column must therefore be the first one.
QTestData& newBackendRow(const QString& backend, const char* name) {
    return QTest::newRow(qPrintable(backend + QLatin1Char('/') + QString::fromUtf8(name)))
           << backend;
}

QString configuredConnectionString(const QString& backend) {
    const char* variable = environmentVariable(backend);
    return variable ? qEnvironmentVariable(variable).trimmed() : QString();
}

bool allBackendsRequired() {
    return flagSet("REPORTPACK_REQUIRE_ALL_BACKENDS") || flagSet("CI");
}

QString sqlFolder() {
    return QStringLiteral(REPORTPACK_SQL_DIR);
}

QString schemaFile(const QString& dialect) {
    return QDir(sqlFolder()).filePath(QStringLiteral("schema.%1.sql").arg(dialect));
}

QString demoDataFile() {
    return QDir(sqlFolder()).filePath(QStringLiteral("demo-data.sql"));
}

// An unreadable file throws the same type that the TestDatabase constructor catches, so it is
// reported as a problem of the set-up.
void runSqlFile(db::Connection& connection, const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw db::SysError(db::errnum::FileNotFound,
                           QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString()));
    db::runScript(connection, QString::fromUtf8(f.readAll()), fileName);
}

TestDatabase::TestDatabase(const QString& backend, Content content) : backend_(backend) {
    // Catching here lets the constructor finish, so the destructor still runs and drops a database
    // whose schema or demo script failed.
    try {
        create();
        // create() can also fail without throwing; problem_ is then already set.
        if (!ready_) return;
        qInfo().noquote() << "back end:" << backend_ << "-"
                          << db::Connection::redacted(connectionString_);
        if (content != Content::Empty) {
            auto c = connect();
            runSqlFile(*c, schemaFile(dialect()));
            // The demo rows need the schema's tables, so this file runs second.
            if (content == Content::SchemaAndDemo) runSqlFile(*c, demoDataFile());
        }
    } catch (const db::SysError& e) {
        ready_ = false;
        problem_ = QStringLiteral("%1: %2").arg(backend_, e.description());
    }
}

void TestDatabase::create() {
    if (backend_ == kSqlite) {
        // The folder and the file in it are removed with this object, so it has to outlive the
        // connections a test opens.
        folder_ = std::make_unique<QTemporaryDir>();
        if (!folder_->isValid()) {
            problem_ = QStringLiteral("no temporary folder: %1").arg(folder_->errorString());
            return;
        }
        connectionString_ =
            QStringLiteral("sqlite:") + folder_->filePath(QStringLiteral("archive.db"));
        // Made now, so that the database exists before the test opens it, as on a server.
        db::Connection::open(connectionString_, db::Connection::OpenMode::Create);
        ready_ = true;
        return;
    }
    const char* variable = environmentVariable(backend_);
    if (!variable) {
        problem_ = QStringLiteral("unknown back end \"%1\"").arg(backend_);
        return;
    }
    const QString server = configuredConnectionString(backend_);
    if (server.isEmpty()) {
        // A missing variable is a reason to skip only where not every back end is required;
        // otherwise skipped_ stays false and problem_ says why.
        skipped_ = !allBackendsRequired();
        problem_ = QStringLiteral("%1 is not set%2 (%3 starts a server)")
                       .arg(QLatin1String(variable),
                            skipped_ ? QStringLiteral(": %1 not tested").arg(backend_)
                                     : QStringLiteral(", and every back end is required here "
                                                      "(CI or REPORTPACK_REQUIRE_ALL_BACKENDS)"),
                            QLatin1String(serverScript(backend_)));
        return;
    }
    createOnServer(server);
}

void TestDatabase::createOnServer(const QString& serverString) {
    // The database is made and dropped over the back end's own driver, so an ODBC-only set-up
    // works as well.
    admin_ = db::Connection::open(serverString);
    // Id128 gives 32 hex digits without braces or hyphens. With "t_" in front the name starts with
    // a letter and needs no quotes in SQL, and in lower case it matches what PostgreSQL makes of
    // an unquoted name.
    const QString name =
        QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
    if (onMariadb(backend_)) {
        // This collation compares by character code and counts trailing blanks, close to what the
        // C locale gives on PostgreSQL below.
        admin_->execute(
            QStringLiteral("create database %1 character set utf8mb4 collate utf8mb4_nopad_bin")
                .arg(name));
    } else {
        // template0 takes any encoding and locale, whatever the server's defaults are.
        admin_->execute(QStringLiteral("create database %1 template template0 encoding 'UTF8' "
                                       "lc_collate 'C' lc_ctype 'C'")
                            .arg(name));
    }
    // Set only after the create statement has succeeded, so the destructor never tries to drop a
    // database that was not made.
    databaseName_ = name;
    connectionString_ = withDatabase(backend_, serverString, name);
    ready_ = true;
}

TestDatabase::~TestDatabase() {
    if (admin_ && !databaseName_.isEmpty()) {
        // An exception leaving a destructor would end the program, so a failed drop is only a
        // warning.
        try {
            if (onMariadb(backend_)) {
                // MariaDB waits for sessions that hold the database's tables; they are ended
                // first, as PostgreSQL's force does.
                QSqlQuery q(admin_->database());
                // The ids are collected before the first kill because q runs those statements too,
                // and a new exec discards its open result. The admin's own connection is left out
                // of the list.
                QStringList sessions;
                if (q.exec(QStringLiteral("select id from information_schema.processlist where "
                                          "db = '%1' and id <> connection_id()")
                               .arg(databaseName_)))
                    while (q.next()) sessions << q.value(0).toString();
                for (const QString& id : sessions)
                    q.exec(QStringLiteral("kill connection %1").arg(id));
                admin_->execute(QStringLiteral("drop database if exists %1").arg(databaseName_));
            } else {
                admin_->execute(
                    QStringLiteral("drop database if exists %1 with (force)").arg(databaseName_));
            }
        } catch (const db::SysError& e) {
            qWarning().noquote() << "cannot drop the test database" << databaseName_ << ":"
                                 << e.description();
        }
    }
}

// The dialect follows the server, not the driver: "odbc" gives postgresql and "odbc-mariadb" gives
// mariadb.
QString TestDatabase::dialect() const {
    if (backend_ == kSqlite) return kSqlite;
    return onMariadb(backend_) ? kMariadb : kPostgres;
}

// Each call opens a new connection to the same database.
db::ConnectionPtr TestDatabase::connect() const {
    return db::Connection::open(connectionString_);
}

}  // namespace testsupport
