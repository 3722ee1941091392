// The MariaDB client library on the handle of a QMYSQL connection, for the bulk paths that go
// around QSqlQuery: prepared statements in the binary protocol, which hands every value over as
// the server holds it (a float as its four bytes, where the text protocol prints six digits; a
// timestamp with its microseconds, which Qt's driver cuts to milliseconds). Include only where
// REPORTPACK_BULK_MYSQL is defined: the library linked must be the very one the Qt plugin uses.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <mysql.h>

namespace db::mysqlapi {

// The driver's handle; nullptr when the driver holds none.
inline MYSQL* handle(const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QMYSQL")) return nullptr;
    // The driver registers the handle under the name of the client library's struct or of its
    // typedef, depending on the Qt version.
    const QVariant h = db.driver()->handle();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "MYSQL*") != 0 && qstrcmp(h.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL* const*>(h.constData());
}

// A prepared statement, closed when it goes (a result still being read is read to its end).
class Statement {
public:
    explicit Statement(MYSQL* mysql) : s_(mysql_stmt_init(mysql)) {}
    ~Statement() {
        if (s_) mysql_stmt_close(s_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    MYSQL_STMT* get() const { return s_; }

private:
    MYSQL_STMT* s_;
};

// The server's or the client library's reason, as it words it.
inline QString errorText(MYSQL_STMT* stmt, MYSQL* mysql) {
    const char* text = stmt ? mysql_stmt_error(stmt) : nullptr;
    if (!text || !*text) text = mysql_error(mysql);
    const QString t = QString::fromUtf8(text ? text : "").trimmed();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t;
}

// A result's metadata, freed when it goes.
class Metadata {
public:
    explicit Metadata(MYSQL_RES* res) : res_(res) {}
    ~Metadata() {
        if (res_) mysql_free_result(res_);
    }
    Metadata(const Metadata&) = delete;
    Metadata& operator=(const Metadata&) = delete;
    MYSQL_RES* get() const { return res_; }

private:
    MYSQL_RES* res_;
};

// The character set number of binary strings: a column of it holds bytes, not text.
inline constexpr unsigned kBinaryCharset = 63;

}  // namespace db::mysqlapi
