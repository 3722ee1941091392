#include "db/connection.h"
#include "db/lockwait.h"

#include "db/connectionstring.h"
#include "db/error.h"
#ifdef REPORTPACK_BULK_ODBC
#include "db/odbcapi.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
#include <utility>

namespace db {

namespace {

const QString kSqlitePrefix = QStringLiteral("sqlite:");
const QString kOdbcPrefix = QStringLiteral("odbc:");
const QString kNoKnownKind = QStringLiteral(
    "the connection string does not begin with sqlite:, postgresql://, mysql:// or odbc:");
const QString kUnknownKind = QStringLiteral(
    "unknown kind of connection string \"%1...\" (expected sqlite:, "
    "postgresql://, mysql://, mariadb:// or odbc:)");
const QString kStandardStringsRefused = QStringLiteral(
    "the server does not read string literals as standard SQL (standard_conforming_strings "
    "cannot be set on: %1)");
const QString kNotOfForm = QStringLiteral(
    "the connection string \"%1\" is not of the form %2://[user@]host[:port]/dbname");
const QString kUnknownParameter =
    QStringLiteral("the connection string \"%1\" has the parameter \"%2\", which is not one of %3");
const QString kBadParameterValue =
    QStringLiteral("the parameter \"%2\" of the connection string \"%1\" cannot hold a \";\"");
const QString kCharsetRefused =
    QStringLiteral("the server does not take the character set utf8mb4 for the session: %1");
const QString kSqlModeRefused = QStringLiteral(
    "the server does not take the SQL mode NO_BACKSLASH_ESCAPES, STRICT_ALL_TABLES for the "
    "session, which reads string literals as standard SQL and refuses a value that does not "
    "fit its column: %1");
const QString kSessionNotAsSet = QStringLiteral(
    "the server did not keep the session settings (sql_mode is \"%1\", the character sets of "
    "client, connection and results are %2, %3, %4; expected NO_BACKSLASH_ESCAPES and "
    "STRICT_ALL_TABLES in sql_mode and utf8mb4)");
const QString kOdbcCharset = QStringLiteral(
    "the ODBC driver does not talk to the server in utf8mb4 (the character sets of client, "
    "connection and results are %1, %2, %3): add CHARSET=utf8mb4 to the ODBC connection string");

const QString kOdbcCharsetAsked = QStringLiteral(
    "the connection string \"%1\" asks MariaDB's ODBC driver for the character set %2; the "
    "transfer needs utf8mb4, which holds every character (leave CHARSET out or give utf8mb4)");

// The character set an ODBC string asks a MariaDB or MySQL driver for when it is not utf8mb4
// (one that cannot hold every character would turn characters into "?", one the driver does
// not know fails with a message that names no reason); nullopt when it asks for none or
// utf8mb4, or names another driver.
std::optional<QString> odbcCharsetRefused(QStringView odbc) {
    bool mariadbDriver = false;
    std::optional<QString> charset;
    for (const OdbcAttribute& a : odbcAttributes(odbc)) {
        if (a.key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
            mariadbDriver = a.value.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
                            a.value.contains(QLatin1String("MySQL"), Qt::CaseInsensitive);
        if (a.key.compare(QLatin1String("CHARSET"), Qt::CaseInsensitive) == 0)
            charset = a.value.trimmed();
    }
    if (!mariadbDriver || !charset ||
        charset->compare(QLatin1String("utf8mb4"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return charset;
}

bool isPostgresUrl(const QString& s) {
    return s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool isMysqlUrl(const QString& s) {
    return s.startsWith(QLatin1String("mysql://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("mariadb://"), Qt::CaseInsensitive);
}

// The query parameters a mysql:// string may carry, with the QMYSQL option each one sets; the
// password is the one that sets none (it is the connection's password).
struct MysqlParameter {
    const char* key;
    const char* option;
};
constexpr MysqlParameter kMysqlParameters[] = {
    {"socket", "UNIX_SOCKET"},
    {"connect_timeout", "MYSQL_OPT_CONNECT_TIMEOUT"},
    {"read_timeout", "MYSQL_OPT_READ_TIMEOUT"},
    {"write_timeout", "MYSQL_OPT_WRITE_TIMEOUT"},
    {"ssl_ca", "SSL_CA"},
    {"ssl_capath", "SSL_CAPATH"},
    {"ssl_cert", "SSL_CERT"},
    {"ssl_key", "SSL_KEY"},
    {"ssl_cipher", "SSL_CIPHER"},
    {"password", nullptr},
};

// The password of the user's option file (~/.my.cnf), as MariaDB's own client reads it: the
// last "password" of the groups [client] and [client-mariadb], quoted or not; null when it has
// none. Qt's driver does not have the client library read option files, so they are read here.
QString optionFilePassword() {
    QFile file(QDir::home().filePath(QStringLiteral(".my.cnf")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QString password;
    bool inClientGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QString group = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            inClientGroup =
                group.compare(QLatin1String("client"), Qt::CaseInsensitive) == 0 ||
                group.compare(QLatin1String("client-mariadb"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inClientGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? line : line.left(equals))
                                .trimmed()
                                .replace(QLatin1Char('_'), QLatin1Char('-'));
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) != 0 || equals < 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 &&
            (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
            // The escapes the client's option files know.
            QString unescaped;
            for (qsizetype i = 0; i < value.size(); ++i) {
                QChar c = value.at(i);
                if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                    const QChar e = value.at(++i);
                    c = e == QLatin1Char('n')   ? QLatin1Char('\n')
                        : e == QLatin1Char('t') ? QLatin1Char('\t')
                        : e == QLatin1Char('s') ? QLatin1Char(' ')
                                                : e;
                }
                unescaped += c;
            }
            value = unescaped;
        } else {
            // An unquoted value ends at a comment.
            const qsizetype hash = value.indexOf(QLatin1String(" #"));
            if (hash >= 0) value = value.left(hash).trimmed();
        }
        password = value;
    }
    return password;
}

QString mysqlParameterNames() {
    QStringList names;
    for (const MysqlParameter& p : kMysqlParameters) names << QLatin1String(p.key);
    return names.join(QLatin1String(", "));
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

// The SQL an open connection speaks. An ODBC driver names its database; Qt's own reading of
// that name does not know MariaDB, so the name is asked for where the driver manager is at hand.
Connection::Dialect dialectOf(const QSqlDatabase& db, Connection::Backend backend) {
    switch (backend) {
        case Connection::Backend::SQLite:
            return Connection::Dialect::SQLite;
        case Connection::Backend::PostgreSQL:
            return Connection::Dialect::PostgreSQL;
        case Connection::Backend::MariaDB:
            return Connection::Dialect::MariaDB;
        case Connection::Backend::ODBC:
            break;
    }
    switch (db.driver()->dbmsType()) {
        case QSqlDriver::PostgreSQL:
            return Connection::Dialect::PostgreSQL;
        case QSqlDriver::MySqlServer:
            return Connection::Dialect::MariaDB;
        default:
            break;
    }
#ifdef REPORTPACK_BULK_ODBC
    if (SQLHDBC dbc = odbcapi::connectionHandle(db)) {
        const QString name = odbcapi::dbmsName(dbc);
        if (name.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
            name.contains(QLatin1String("MySQL"), Qt::CaseInsensitive))
            return Connection::Dialect::MariaDB;
        if (name.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
            return Connection::Dialect::PostgreSQL;
    }
#endif
    return Connection::Dialect::Other;
}

// Values go into SQL as literals with their quotes doubled, and that must be the whole of the
// quoting rule. A PostgreSQL server that reads a backslash in a literal as an escape
// (standard_conforming_strings off, which older sites keep) would let a value close its literal
// early, so the session insists on the standard reading. MariaDB and MySQL read backslashes as
// escapes unless the SQL mode says NO_BACKSLASH_ESCAPES; their session also gets
// STRICT_ALL_TABLES, so that a value that does not fit its column (an over-long text, a number
// out of range) is an error and never cut or rounded, and utf8mb4, the character set that holds
// every character (utf8 without mb4 stops at U+FFFF). A server that will not give all that is
// not worked on. The reason, or nullopt when all is well.
std::optional<QString> sessionRefused(const QSqlDatabase& db, Connection::Backend backend,
                                      Connection::Dialect dialect) {
    QSqlQuery q(db);
    if (dialect == Connection::Dialect::PostgreSQL) {
        // A server that cannot read literals that way refuses the setting itself.
        if (!q.exec(QStringLiteral("SET standard_conforming_strings = on")))
            return kStandardStringsRefused.arg(driverText(q.lastError()));
        return std::nullopt;
    }
    if (dialect != Connection::Dialect::MariaDB) return std::nullopt;
    // Through ODBC the driver converts text itself and is told its character set in the
    // connection string (MariaDB's driver refuses SET NAMES); what it chose is checked below.
    if (backend == Connection::Backend::MariaDB && !q.exec(QStringLiteral("SET NAMES utf8mb4")))
        return kCharsetRefused.arg(driverText(q.lastError()));
    // The site's own modes stay; ours are added.
    if (!q.exec(QStringLiteral("SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, "
                               "''), 'NO_BACKSLASH_ESCAPES', 'STRICT_ALL_TABLES')")))
        return kSqlModeRefused.arg(driverText(q.lastError()));
    // A server that says yes and does otherwise (a proxy that keeps its own session) is found
    // out by asking.
    if (!q.exec(QStringLiteral("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client, "
                               "@@SESSION.character_set_connection, "
                               "@@SESSION.character_set_results")) ||
        !q.next())
        return kSqlModeRefused.arg(driverText(q.lastError()));
    const QStringList modes = q.value(0).toString().toUpper().split(QLatin1Char(','));
    const QString client = q.value(1).toString();
    const QString connection = q.value(2).toString();
    const QString results = q.value(3).toString();
    const QString utf8mb4 = QStringLiteral("utf8mb4");
    if (!modes.contains(QLatin1String("NO_BACKSLASH_ESCAPES")) ||
        !modes.contains(QLatin1String("STRICT_ALL_TABLES")))
        return kSessionNotAsSet.arg(q.value(0).toString(), client, connection, results);
    if (client != utf8mb4 || connection != utf8mb4 || results != utf8mb4)
        return backend == Connection::Backend::ODBC
                   ? kOdbcCharset.arg(client, connection, results)
                   : kSessionNotAsSet.arg(q.value(0).toString(), client, connection, results);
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
    } else if (isMysqlUrl(connectionString)) {
        const QUrl url(connectionString, QUrl::StrictMode);
        const QString dbname = url.path().mid(1);
        if (!url.isValid() || url.host().isEmpty() || dbname.isEmpty() ||
            dbname.contains(QLatin1Char('/')))
            throw SysError(errnum::InvalidArgument, kNotOfForm.arg(shown, url.scheme().toLower()));
        QString password = url.password();
        QStringList options;
        const QUrlQuery query(url);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            const MysqlParameter* known = nullptr;
            for (const MysqlParameter& p : kMysqlParameters)
                if (key.compare(QLatin1String(p.key), Qt::CaseInsensitive) == 0) known = &p;
            if (!known)
                throw SysError(
                    errnum::InvalidArgument,
                    kUnknownParameter.arg(shown, redactSecrets(key), mysqlParameterNames()));
            if (!known->option) {
                password = value;
                continue;
            }
            if (value.contains(QLatin1Char(';')))
                throw SysError(errnum::InvalidArgument, kBadParameterValue.arg(shown, key));
            options << QLatin1String(known->option) + QLatin1Char('=') + value;
        }
        secrets << password << url.password();
        c->backend_ = Backend::MariaDB;
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), c->name_);
        db.setHostName(url.host());
        if (url.port() > 0) db.setPort(url.port());
        db.setDatabaseName(dbname);
        // Without user or password in the string, the login name is the user and the password
        // comes from the option file, else from MYSQL_PWD (which the client library reads), as
        // for the server's own client.
        if (!url.userName().isEmpty()) db.setUserName(url.userName());
        if (password.isEmpty()) password = optionFilePassword();
        secrets << password << qEnvironmentVariable("MYSQL_PWD");
        if (!password.isEmpty()) db.setPassword(password);
        if (!options.isEmpty()) db.setConnectOptions(options.join(QLatin1Char(';')));
    } else if (connectionString.startsWith(kOdbcPrefix, Qt::CaseInsensitive)) {
        const QString odbc = connectionString.mid(kOdbcPrefix.size());
        if (odbc.trimmed().isEmpty())
            throw SysError(errnum::InvalidArgument,
                           QStringLiteral("the connection string \"%1\" is empty").arg(shown));
        secrets = odbcSecrets(odbc);
        if (const auto charset = odbcCharsetRefused(odbc))
            throw SysError(errnum::InvalidArgument, kOdbcCharsetAsked.arg(shown, *charset));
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
    c->dialect_ = dialectOf(db, c->backend_);
    if (const auto refused = sessionRefused(db, c->backend_, c->dialect_)) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name_);
        c->name_.clear();
        throw SysError(
            errnum::DatabaseError,
            QStringLiteral("cannot connect to %1: %2").arg(shown, scrub(*refused, secrets)));
    }
    applyLockWait(db, c->dialect_);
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

void Connection::atTransactionEnd(const QString& sql) {
    atTransactionEnd_ << sql;
    if (depth_ == 0) endOfTransaction();
}

void Connection::endOfTransaction() {
    const QStringList statements = std::exchange(atTransactionEnd_, QStringList());
    for (const QString& sql : statements) {
        QSqlQuery q(database());
        q.exec(sql);
    }
}

void Connection::commit() {
    if (depth_ == 0)
        throw SysError(errnum::InvalidArgument, QStringLiteral("no transaction is open"));
    if (depth_ == 1) {
        // A commit that fails leaves the transaction to the caller's rollback, which ends it.
        if (!database().commit())
            throw SysError(
                errnum::DatabaseError,
                QStringLiteral("cannot commit: %1").arg(driverText(database().lastError())));
        --depth_;
        endOfTransaction();
        return;
    }
    execute(QStringLiteral("RELEASE SAVEPOINT rp_sp%1").arg(depth_ - 1));
    --depth_;
}

void Connection::rollback() {
    if (depth_ == 0)
        throw SysError(errnum::InvalidArgument, QStringLiteral("no transaction is open"));
    --depth_;
    if (depth_ == 0) {
        const bool rolledBack = database().rollback();
        endOfTransaction();
        if (!rolledBack)
            throw SysError(
                errnum::DatabaseError,
                QStringLiteral("cannot roll back: %1").arg(driverText(database().lastError())));
    } else {
        execute(QStringLiteral("ROLLBACK TO SAVEPOINT rp_sp%1").arg(depth_));
        execute(QStringLiteral("RELEASE SAVEPOINT rp_sp%1").arg(depth_));
    }
}

}  // namespace db
