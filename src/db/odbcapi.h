// The ODBC API on the handle of a QODBC connection, for what Qt's driver does not give: the
// selects of the bulk path and the name of the database behind the driver. Include only where
// REPORTPACK_BULK_ODBC is defined: the driver manager linked must be the very one the Qt plugin
// uses.
#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <vector>

namespace db::odbcapi {

// Text goes to the driver manager as QString's own UTF-16, without a conversion.
static_assert(sizeof(SQLWCHAR) == sizeof(QChar), "SQLWCHAR must be UTF-16");

// The connection handle of a QODBC connection, nullptr when the driver gives none. Qt 6.4
// labels it with the type SQLHANDLE stands for ("void*"), other Qt versions with "SQLHANDLE";
// the driver's name makes sure a bare void* is an HDBC.
inline SQLHDBC connectionHandle(const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QODBC")) return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<const SQLHANDLE*>(h.constData());
}

// The product name of the database behind an open connection, as its driver reports it
// (SQL_DBMS_NAME: "PostgreSQL", "MariaDB", "MySQL" ...); empty when it says none.
inline QString dbmsName(SQLHDBC dbc) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, SQLSMALLINT(sizeof name), &length)))
        return QString();
    const qsizetype n = qMin(qsizetype(length) / qsizetype(sizeof(SQLWCHAR)), qsizetype(255));
    return QString(reinterpret_cast<const QChar*>(name), n);
}

// The messages of every diagnostic record on a handle, as the driver words them.
inline QString diagnostics(SQLSMALLINT type, SQLHANDLE h) {
    QStringList texts;
    std::vector<SQLWCHAR> message(1024);
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, h, record, state, &native, message.data(),
                                      SQLSMALLINT(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && size_t(length) >= message.size()) {
            message.resize(size_t(length) + 1);
            rc = SQLGetDiagRecW(type, h, record, state, &native, message.data(),
                                SQLSMALLINT(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        const qsizetype n = qMin(qsizetype(length), qsizetype(message.size()) - 1);
        const QString text =
            QString(reinterpret_cast<const QChar*>(message.data()), qMax(n, qsizetype(0)))
                .trimmed();
        if (!text.isEmpty()) texts << text;
    }
    return texts.isEmpty() ? QStringLiteral("unknown database error")
                           : texts.join(QLatin1Char(' '));
}

}  // namespace db::odbcapi
