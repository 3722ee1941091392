// Values and columns as the tests compare them: a value in one line of text that tells its kind
// apart (text quoted, null as null, numbers with every digit they hold), the columns of a table
// as the recordset reads them from the catalog, and a statement that must not fail.
#pragma once

#include "adtg/tablegram.h"
#include "adtg/value.h"
#include "db/error.h"
#include "db/recordset.h"

#include <QString>
#include <QTest>
#include <QtGlobal>

#include <vector>

namespace testsupport {

inline QString describe(const adtg::Value& v) {
    if (v.isNull()) return QStringLiteral("null");
    if (const QString* s = v.get<QString>()) return QLatin1Char('"') + *s + QLatin1Char('"');
    if (const qint64* i = v.get<qint64>()) return QString::number(*i);
    if (const quint64* u = v.get<quint64>()) return QString::number(*u);
    if (const double* d = v.get<double>()) return QString::number(*d, 'g', 17);
    if (const float* f = v.get<float>()) return QString::number(*f, 'g', 9);
    if (const bool* b = v.get<bool>()) return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (!v.decimalText().isEmpty()) return v.decimalText();
    if (!adtg::isoText(v).isEmpty()) return adtg::isoText(v);
    if (const QByteArray* b = v.get<QByteArray>()) return adtg::hexText(*b);
    return QStringLiteral("kind %1").arg(int(v.kind()));
}

inline std::vector<adtg::Column> columnsOf(const db::ConnectionPtr& conn, const QString& table) {
    db::Recordset rs;
    rs.open(QStringLiteral("select * from %1 where 1 = 0").arg(table), conn);
    return rs.tableGram().columns;
}

inline size_t indexOf(const std::vector<adtg::Column>& columns, const char* name) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return i;
    qFatal("no column %s", name);
}

}  // namespace testsupport

// Runs a statement that must not fail; a db::SysError fails the test with its text.
#define REPORTPACK_MUST_RUN(statement)          \
    do {                                        \
        try {                                   \
            statement;                          \
        } catch (const db::SysError& e) {       \
            QFAIL(qPrintable(e.description())); \
        }                                       \
    } while (false)
