#include "db/sqladapter.h"

#include <QRegularExpression>

namespace db {

namespace {

// `sql` with everything quoted ('text', "name", `name`) and every comment blanked out, character
// for character, so that a pattern found in it stands at the same place in `sql`.
QString unquoted(const QString& sql) {
    QString out = sql;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // A doubled quote stands for one and keeps the quote open.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype end = qMin(j + 1, n);
            for (qsizetype k = i; k < end; ++k) out[k] = QLatin1Char(' ');
            i = end;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n')) out[i++] = QLatin1Char(' ');
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace

QString SqlAdapter::AdaptSql(const QString& sql) const {
    if (observer_) observer_(sql);
    return sql;
}

QString SqlAdapter::forDialect(const QString& sql, Connection::Dialect dialect) {
    if (dialect != Connection::Dialect::MariaDB) return sql;
    static const QRegularExpression asBlob(QStringLiteral("\\b(as\\s+)blob(\\s*\\))"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString plain = unquoted(sql);
    QString out;
    qsizetype copied = 0;
    for (auto it = asBlob.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sql).sliced(copied, m.capturedStart() - copied);
        out += m.captured(1) + QStringLiteral("binary") + m.captured(2);
        copied = m.capturedEnd();
    }
    if (copied == 0) return sql;
    out += QStringView(sql).sliced(copied);
    return out;
}

}  // namespace db
