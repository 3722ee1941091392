#include "db/connection.h"
#include "db/lockwait.h"

#include "db/connectionstring.h"
#include "db/error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <optional>
#include <set>

namespace db {

namespace {

const QString kSqlitePrefix = QStringLiteral("sqlite:");
const QString kOdbcPrefix = QStringLiteral("odbc:");
const QString kNoKnownKind =
    QStringLiteral("the connection string does not begin with sqlite:, postgresql:// or odbc:");
const QString kUnknownKind = QStringLiteral(
    "unknown kind of connection string \"%1...\" (expected sqlite:, postgresql:// or odbc:)");
const QString kStandardStringsRefused = QStringLiteral(
    "the server does not read string literals as standard SQL (standard_conforming_strings "
    "cannot be set on: %1)");

bool isPostgresUrl(const QString& s) {
    return s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// A libpq conninfo value: quoted, with backslash and quote escaped.
QString conninfoValue(const QString& v) {
    QString out = v;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// A driver's text as it may be shown: without the secrets the string held, should the driver
// have echoed one, and masked like any other text.
QString scrub(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets)
        if (!secret.isEmpty()) text.replace(secret, QLatin1String("***"));
    return redactSecrets(text);
}

// A string of no kind we know may be anything, a password given in the wrong place included:
// it is named by its scheme alone.
QString unknownKindText(const QString& cs) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    const QRegularExpressionMatch m = scheme.match(cs);
    if (!m.hasMatch()) return kNoKnownKind;
    return kUnknownKind.arg(m.captured());
}

QString driverText(const QSqlError& e) {
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t;
}

// Connections still open when the application object goes. A connection held in a global
// (the shared transfer state holds one) would otherwise be closed after Qt SQL's own globals
// are gone. Never freed, so that it outlives every other global.
std::set<Connection*>& liveConnections() {
    static auto* live = new std::set<Connection*>;
    return *live;
}

// Values go into SQL as literals with their quotes doubled. A PostgreSQL server that reads a
// backslash in a literal as an escape (standard_conforming_strings off, which older sites keep)
// would let a value close its literal early, so the session insists on the standard reading,
// and a server that will not give it is not worked on. The reason, or nullopt when all is well.
std::optional<QString> standardStringsRefused(const QSqlDatabase& db, Connection::Backend backend) {
    const bool postgres =
        backend == Connection::Backend::PostgreSQL ||
        (backend == Connection::Backend::ODBC && db.driver()->dbmsType() == QSqlDriver::PostgreSQL);
    if (!postgres) return std::nullopt;
    QSqlQuery q(db);
    // A server that cannot read literals that way refuses the setting itself.
    if (!q.exec(QStringLiteral("SET standard_conforming_strings = on")))
        return kStandardStringsRefused.arg(driverText(q.lastError()));
    return std::nullopt;
}

}  // namespace

void Connection::closeAll() {
    for (Connection* c : liveConnections()) c->release();
    liveConnections().clear();
}

void Connection::release() {
    if (name_.isEmpty()) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen()) {
            // An unfinished transaction is undone, never committed by the close.
            if (depth_ > 0) db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
}

QString Connection::redacted(const QString& cs) {
    return redactSecrets(cs);
}

std::shared_ptr<Connection> Connection::open(const QString& connectionString, OpenMode mode) {
    std::shared_ptr<Connection> c(new Connection);
    c->connectionString_ = connectionString;
    c->name_ = QStringLiteral("reportpack-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Masked before anything is parsed, so that a string that does not parse is shown masked.
    const QString shown = redacted(connectionString);
    QStringList secrets;

    QSqlDatabase db;
    if (connectionString.startsWith(kSqlitePrefix, Qt::CaseInsensitive)) {
        const QString path = connectionString.mid(kSqlitePrefix.size());
        if (path.isEmpty())
            throw SysError(
                errnum::InvalidArgument,
                QStringLiteral("the connection string \"%1\" names no database file").arg(shown));
        if (mode == OpenMode::MustExist && !QFileInfo(path).isFile())
            throw SysError(
                errnum::DatabaseError,
                QStringLiteral("the database file %1 does not exist").arg(redactSecrets(path)));
        c->backend_ = Backend::SQLite;
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->name_);
        db.setDatabaseName(path);
    } else if (isPostgresUrl(connectionString)) {
        const QUrl url(connectionString, QUrl::StrictMode);
        const QString dbname = url.path().mid(1);
        if (!url.isValid() || url.host().isEmpty() || dbname.isEmpty())
            throw SysError(errnum::InvalidArgument,
                           QStringLiteral("the connection string \"%1\" is not of the form "
                                          "postgresql://[user@]host[:port]/dbname")
                               .arg(shown));
        c->backend_ = Backend::PostgreSQL;
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), c->name_);
        db.setHostName(url.host());
        if (url.port() > 0) db.setPort(url.port());
        db.setDatabaseName(dbname);
        // Without user or password in the string, libpq takes them from the environment
        // (PGUSER, PGPASSWORD) or ~/.pgpass, as a command line should.
        if (!url.userName().isEmpty()) db.setUserName(url.userName());
        const QString password = url.password();
        if (!password.isEmpty()) db.setPassword(password);
        secrets << password;
        QStringList options;
        const QUrlQuery query(url);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            options << key + QLatin1Char('=') + conninfoValue(value);
            if (isSecretKey(key)) secrets << value;
        }
        if (!options.isEmpty()) db.setConnectOptions(options.join(QLatin1Char(';')));
    } else if (connectionString.startsWith(kOdbcPrefix, Qt::CaseInsensitive)) {
        const QString odbc = connectionString.mid(kOdbcPrefix.size());
        if (odbc.trimmed().isEmpty())
            throw SysError(errnum::InvalidArgument,
                           QStringLiteral("the connection string \"%1\" is empty").arg(shown));
        secrets = odbcSecrets(odbc);
        c->backend_ = Backend::ODBC;
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), c->name_);
        db.setDatabaseName(odbc);
    } else {
        throw SysError(errnum::InvalidArgument, unknownKindText(connectionString));
    }
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name_);
        throw SysError(errnum::DatabaseError,
                       QStringLiteral("the Qt SQL driver for \"%1\" is not installed").arg(shown));
    }
    // Numeric values must not pass through a double on their way out of the database.
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!db.open()) {
        const QString reason = scrub(driverText(db.lastError()), secrets);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name_);
        c->name_.clear();
        throw SysError(errnum::DatabaseError,
                       QStringLiteral("cannot connect to %1: %2").arg(shown, reason));
    }
    if (const auto refused = standardStringsRefused(db, c->backend_)) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name_);
        c->name_.clear();
        throw SysError(
            errnum::DatabaseError,
            QStringLiteral("cannot connect to %1: %2").arg(shown, scrub(*refused, secrets)));
    }
    applyLockWait(
        db, c->backend_ == Backend::SQLite,
        c->backend_ == Backend::PostgreSQL ||
            (c->backend_ == Backend::ODBC && db.driver()->dbmsType() == QSqlDriver::PostgreSQL));
    if (QCoreApplication::instance()) {
        static const bool registered = (qAddPostRoutine(&Connection::closeAll), true);
        Q_UNUSED(registered);
    }
    liveConnections().insert(c.get());
    return c;
}

Connection::~Connection() {
    liveConnections().erase(this);
    release();
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(name_, false);
}

void Connection::execute(const QString& sql) {
    QSqlQuery q(database());
    if (!q.exec(sql)) throw SysError(errnum::DatabaseError, driverText(q.lastError()));
}

void Connection::beginTransaction() {
    if (depth_ == 0 && backend_ == Backend::SQLite) {
        // The write lock is taken now, waiting for it as long as the session waits for locks:
        // a deferred transaction that reads first fails at once when another holds it.
        execute(QStringLiteral("BEGIN IMMEDIATE"));
    } else if (depth_ == 0) {
        if (!database().transaction())
            throw SysError(errnum::DatabaseError, QStringLiteral("cannot begin a transaction: %1")
                                                      .arg(driverText(database().lastError())));
    } else {
        execute(QStringLiteral("SAVEPOINT rp_sp%1").arg(depth_));
    }
    ++depth_;
}

void Connection::commit() {
    if (depth_ == 0)
        throw SysError(errnum::InvalidArgument, QStringLiteral("no transaction is open"));
    if (depth_ == 1) {
        if (!database().commit())
            throw SysError(
                errnum::DatabaseError,
                QStringLiteral("cannot commit: %1").arg(driverText(database().lastError())));
    } else {
        execute(QStringLiteral("RELEASE SAVEPOINT rp_sp%1").arg(depth_ - 1));
    }
    --depth_;
}

void Connection::rollback() {
    if (depth_ == 0)
        throw SysError(errnum::InvalidArgument, QStringLiteral("no transaction is open"));
    --depth_;
    if (depth_ == 0) {
        if (!database().rollback())
            throw SysError(
                errnum::DatabaseError,
                QStringLiteral("cannot roll back: %1").arg(driverText(database().lastError())));
    } else {
        execute(QStringLiteral("ROLLBACK TO SAVEPOINT rp_sp%1").arg(depth_));
        execute(QStringLiteral("RELEASE SAVEPOINT rp_sp%1").arg(depth_));
    }
}

}  // namespace db
