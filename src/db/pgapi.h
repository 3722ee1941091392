// libpq on the handle of a QPSQL connection, for the bulk paths that go around QSqlQuery.
// Include only where REPORTPACK_BULK_LIBPQ is defined: the library linked must be the very one
// the Qt plugin uses.
#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace db::pgapi {

// The driver's handle; nullptr when the driver holds none.
inline PGconn* handle(const QSqlDatabase& db) {
    // The driver registers the handle under the name of libpq's struct behind the typedef.
    const QVariant h = db.driver()->handle();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

// A result, cleared when it goes.
struct ClearResult {
    void operator()(PGresult* res) const { PQclear(res); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// Reads what the server still has to say; the connection is idle afterwards.
inline void drainResults(PGconn* pg) {
    while (PGresult* res = PQgetResult(pg)) {
        const bool copying =
            PQresultStatus(res) == PGRES_COPY_IN || PQresultStatus(res) == PGRES_COPY_BOTH;
        PQclear(res);
        if (copying && PQputCopyEnd(pg, "abandoned") != 1) break;
    }
}

// A server's DETAIL longer than this (a failing row with all its values) stays out of the text.
inline constexpr qsizetype kLongestDetail = 160;

// The server's reason for a failed statement: its message, and its detail when that is short.
// Without a result (the connection broke) the connection's own message says why.
inline QString errorText(const PGresult* res, PGconn* pg) {
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text =
        primary ? QString::fromUtf8(primary)
                : QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(pg)).trimmed();
    if (text.isEmpty()) return QStringLiteral("unknown database error");
    const char* detail = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    if (detail && qsizetype(std::strlen(detail)) <= kLongestDetail)
        text += QStringLiteral(". ") + QString::fromUtf8(detail);
    return text;
}

}  // namespace db::pgapi
