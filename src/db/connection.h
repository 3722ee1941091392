// A database connection opened from a connection string:
//   sqlite:PATH                                  (QSQLITE)
//   postgresql://[user[:password]@]host[:port]/dbname   (QPSQL; postgres:// too)
//   mysql://[user[:password]@]host[:port]/dbname        (QMYSQL, for MariaDB and MySQL;
//                                                         mariadb:// too)
//   odbc:ODBC-CONNECTION-STRING                  (QODBC; odbc:DSN=name for a data source)
// The connection string kept in memory carries the password it was opened with, since further
// connections are opened from it; every text meant for a person shows it without.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>

namespace db {

class Connection {
public:
    enum class Backend { SQLite, PostgreSQL, ODBC, MariaDB };
    // The SQL the database behind the connection speaks: PostgreSQL through QPSQL or ODBC,
    // MariaDB (and MySQL) through QMYSQL or ODBC; Other for an ODBC database of another kind.
    enum class Dialect { SQLite, PostgreSQL, MariaDB, Other };
    enum class OpenMode { MustExist, Create };  // Create: a missing SQLite file is created

    // Opens a connection; throws SysError (DatabaseError with the driver's text, or
    // InvalidArgument for a string that does not parse). The password never appears in it: the
    // string is masked before it is parsed, an unknown kind of string is named by its scheme
    // alone, and the driver's text loses the secrets the string held.
    static std::shared_ptr<Connection> open(const QString& connectionString,
                                            OpenMode mode = OpenMode::MustExist);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The string it was opened from (password included) and the same as it may be shown: with
    // its secrets masked by redactSecrets (connectionstring.h), which needs no string to parse.
    const QString& connectionString() const { return connectionString_; }
    QString displayString() const { return redacted(connectionString_); }
    static QString redacted(const QString& connectionString);

    Backend backend() const { return backend_; }
    Dialect dialect() const { return dialect_; }
    QSqlDatabase database() const;

    // Runs a statement at once; whatever it returns is discarded. Throws SysError.
    void execute(const QString& sql);

    // Transactions and savepoints. beginTransaction/commit/rollback nest: an inner level is a
    // savepoint of the outer transaction.
    void beginTransaction();
    void commit();
    void rollback();
    int transactionDepth() const { return depth_; }
    // Runs `sql` once the outermost transaction has ended, committed or rolled back (at once
    // when none is open): what a session holds for the length of a transaction on a server
    // that ties it to the session instead (MariaDB's named locks). A failure there is not
    // reported: the session lets go of it when it closes at the latest.
    void atTransactionEnd(const QString& sql);

    // Closes every connection still open; run when the application object goes, since Qt SQL
    // cannot close a connection after that.
    static void closeAll();

private:
    Connection() = default;
    void release();
    void endOfTransaction();
    QString name_;  // the QSqlDatabase connection name, unique per Connection
    QString connectionString_;
    Backend backend_ = Backend::SQLite;
    Dialect dialect_ = Dialect::SQLite;
    int depth_ = 0;
    QStringList atTransactionEnd_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

}  // namespace db
