// The MariaDB client library on the handle of a QMYSQL connection, for the bulk paths that go
// around QSqlQuery: prepared statements in the binary protocol, which hands every value over as
// the server holds it (a float as its four bytes, where the text protocol prints six digits; a
// timestamp with its microseconds, which Qt's driver cuts to milliseconds); and the text
// protocol read a row at a time, where Qt's driver stores a whole result first. Include only
// where REPORTPACK_BULK_MYSQL is defined.
//
// The client library is not linked: its functions are looked up in the very copy the Qt plugin
// loaded, once a connection shows that there is one, as for libpq (pgapi.h). Call them as
// mysqlapi::mysql_stmt_init(...): a call left unqualified does not link.
#pragma once

#include "db/clientlib.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <mysql.h>

namespace db::mysqlapi {

// The functions of the client library the bulk paths call.
// clang-format off
#define REPORTPACK_MYSQL_FUNCTIONS(X)                                                           \
    X(mysql_errno) X(mysql_error) X(mysql_fetch_field_direct) X(mysql_fetch_lengths)            \
    X(mysql_fetch_row) X(mysql_free_result) X(mysql_num_fields) X(mysql_real_query)             \
    X(mysql_stmt_bind_param) X(mysql_stmt_bind_result) X(mysql_stmt_close) X(mysql_stmt_error)  \
    X(mysql_stmt_execute) X(mysql_stmt_fetch) X(mysql_stmt_fetch_column) X(mysql_stmt_init)     \
    X(mysql_stmt_prepare) X(mysql_stmt_result_metadata) X(mysql_use_result)
// clang-format on

REPORTPACK_CLIENT_FUNCTIONS(REPORTPACK_MYSQL_FUNCTIONS)

// The driver's handle; nullptr when the driver holds none, or when the client library's
// functions cannot be found, in which case the caller takes its way through QSqlQuery.
inline MYSQL* handle(const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QMYSQL")) return nullptr;
    // The driver registers the handle under the name of the client library's struct or of its
    // typedef, depending on the Qt version.
    const QVariant h = db.driver()->handle();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "MYSQL*") != 0 && qstrcmp(h.typeName(), "st_mysql*") != 0))
        return nullptr;
    MYSQL* mysql = *static_cast<MYSQL* const*>(h.constData());
    return mysql && loaded() ? mysql : nullptr;
}

// A prepared statement, closed when it goes (a result still being read is read to its end).
class Statement {
public:
    explicit Statement(MYSQL* mysql) : s_(mysqlapi::mysql_stmt_init(mysql)) {}
    ~Statement() {
        if (s_) mysqlapi::mysql_stmt_close(s_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    MYSQL_STMT* get() const { return s_; }

private:
    MYSQL_STMT* s_;
};

// The server's or the client library's reason, as it words it.
inline QString errorText(MYSQL_STMT* stmt, MYSQL* mysql) {
    const char* text = stmt ? mysqlapi::mysql_stmt_error(stmt) : nullptr;
    if (!text || !*text) text = mysqlapi::mysql_error(mysql);
    const QString t = QString::fromUtf8(text ? text : "").trimmed();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t;
}

// A result, its metadata or its rows, freed when it goes (rows not read yet are read first).
class Metadata {
public:
    explicit Metadata(MYSQL_RES* res) : res_(res) {}
    ~Metadata() {
        if (res_) mysqlapi::mysql_free_result(res_);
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
