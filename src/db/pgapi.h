// libpq on the handle of a QPSQL connection, for the bulk paths that go around QSqlQuery.
// Include only where REPORTPACK_BULK_LIBPQ is defined.
//
// libpq is not linked: its functions are looked up in the very copy the Qt plugin loaded, once
// a connection shows that there is one. A verb that never opens a PostgreSQL connection does
// not wait for the loader to map libpq and the Kerberos, LDAP and TLS libraries behind it, and
// the bulk paths can never work on the plugin's handle through another copy. Call the functions
// as pgapi::PQexec(...): a call left unqualified does not link.
#pragma once

#include "db/clientlib.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace db::pgapi {

// The functions of libpq the bulk paths call.
// clang-format off
#define REPORTPACK_LIBPQ_FUNCTIONS(X)                                                         \
    X(PQcancel) X(PQclear) X(PQdescribePrepared) X(PQerrorMessage) X(PQexec) X(PQexecParams)  \
    X(PQfname) X(PQfreeCancel) X(PQfreemem) X(PQftype) X(PQgetCancel) X(PQgetCopyData)        \
    X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples)      \
    X(PQparameterStatus) X(PQprepare) X(PQputCopyData) X(PQputCopyEnd) X(PQresultErrorField)  \
    X(PQresultErrorMessage) X(PQresultStatus) X(PQsendQuery) X(PQsendQueryParams)             \
    X(PQsendQueryPrepared) X(PQsetSingleRowMode) X(PQtransactionStatus) X(PQunescapeBytea)
// clang-format on

REPORTPACK_CLIENT_FUNCTIONS(REPORTPACK_LIBPQ_FUNCTIONS)

// The driver's handle; nullptr when the driver holds none, or when libpq's functions cannot be
// found, in which case the caller takes its way through QSqlQuery.
inline PGconn* handle(const QSqlDatabase& db) {
    // The driver registers the handle under the name of libpq's struct behind the typedef.
    const QVariant h = db.driver()->handle();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    PGconn* pg = *static_cast<PGconn* const*>(h.constData());
    return pg && loaded() ? pg : nullptr;
}

// The numbers of the built-in types the bulk paths know, fixed in every server.
namespace oids {
inline constexpr Oid kBoolOid = 16;
inline constexpr Oid kByteaOid = 17;
inline constexpr Oid kCharOid = 18;
inline constexpr Oid kNameOid = 19;
inline constexpr Oid kInt8Oid = 20;
inline constexpr Oid kInt2Oid = 21;
inline constexpr Oid kInt4Oid = 23;
inline constexpr Oid kTextOid = 25;
inline constexpr Oid kOidOid = 26;
inline constexpr Oid kJsonOid = 114;
inline constexpr Oid kFloat4Oid = 700;
inline constexpr Oid kFloat8Oid = 701;
inline constexpr Oid kBpcharOid = 1042;
inline constexpr Oid kVarcharOid = 1043;
inline constexpr Oid kDateOid = 1082;
inline constexpr Oid kTimeOid = 1083;
inline constexpr Oid kTimestampOid = 1114;
inline constexpr Oid kNumericOid = 1700;
inline constexpr Oid kUuidOid = 2950;
}  // namespace oids

// Whether the statement can be the query of a COPY as it stands: a plain select. A COPY the
// server refuses would abort the caller's transaction, and inside its parentheses a comment or
// a second statement would read otherwise; such statements are left to a way without COPY.
inline bool copyable(const QString& sql) {
    static const QRegularExpression plainSelect(QStringLiteral("^\\s*(select|with|values)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    return plainSelect.match(sql).hasMatch() && !sql.contains(QLatin1Char(';')) &&
           !sql.contains(QLatin1String("--")) && !sql.contains(QLatin1String("/*"));
}

// A result, cleared when it goes.
struct ClearResult {
    void operator()(PGresult* res) const { pgapi::PQclear(res); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// Reads what the server still has to say; the connection is idle afterwards.
inline void drainResults(PGconn* pg) {
    while (PGresult* res = pgapi::PQgetResult(pg)) {
        const bool copying = pgapi::PQresultStatus(res) == PGRES_COPY_IN ||
                             pgapi::PQresultStatus(res) == PGRES_COPY_BOTH;
        pgapi::PQclear(res);
        if (copying && pgapi::PQputCopyEnd(pg, "abandoned") != 1) break;
    }
}

// A server's DETAIL longer than this (a failing row with all its values) stays out of the text.
inline constexpr qsizetype kLongestDetail = 160;

// The server's reason for a failed statement: its message, and its detail when that is short.
// Without a result (the connection broke) the connection's own message says why.
inline QString errorText(const PGresult* res, PGconn* pg) {
    const char* primary = res ? pgapi::PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text = primary ? QString::fromUtf8(primary)
                           : QString::fromUtf8(res ? pgapi::PQresultErrorMessage(res)
                                                   : pgapi::PQerrorMessage(pg))
                                 .trimmed();
    if (text.isEmpty()) return QStringLiteral("unknown database error");
    const char* detail = res ? pgapi::PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    if (detail && qsizetype(std::strlen(detail)) <= kLongestDetail)
        text += QStringLiteral(". ") + QString::fromUtf8(detail);
    return text;
}

}  // namespace db::pgapi
