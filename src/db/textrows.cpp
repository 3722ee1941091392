#include "db/textrows.h"

#include "db/error.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif

#include <charconv>

namespace db {

namespace {

void throwDriverError(const QSqlError& e) {
    const QString text = e.text().trimmed();
    throw SysError(errnum::DatabaseError,
                   text.isEmpty() ? QStringLiteral("unknown database error") : text);
}

void selectThroughQt(Connection& connection, const QString& sql,
                     const std::function<void(const QStringList&)>& columns,
                     const std::function<void(const std::vector<TextCell>&)>& row) {
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) throwDriverError(q.lastError());
    const QSqlRecord record = q.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i) names << record.fieldName(i);
    columns(names);
    std::vector<TextCell> cells(size_t(record.count()));
    while (q.next()) {
        for (int i = 0; i < record.count(); ++i) {
            TextCell& c = cells[size_t(i)];
            c.null = q.isNull(i);
            c.held = c.null ? QByteArray() : q.value(i).toString().toUtf8();
            c.text = c.held;
        }
        row(cells);
    }
    if (q.lastError().isValid()) throwDriverError(q.lastError());
}

#ifdef REPORTPACK_BULK_SQLITE

// Whether `bytes` are well-formed UTF-8, which reads back through QString unchanged.
bool wellFormed(QByteArrayView bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool isAscii(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

// As QSQLITE reads a value at the default precision policy (integers as qint64, reals as
// double, text and blobs as such) and QVariant then prints it.
bool selectSqlite(sqlite3* db, const QString& sql,
                  const std::function<void(const QStringList&)>& columns,
                  const std::function<void(const std::vector<TextCell>&)>& row) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK ||
        !raw) {
        sqlite3_finalize(raw);
        return false;  // QSqlQuery says why, in the driver's words
    }
    const sqliteapi::Statement stmt(raw);
    const int n = sqlite3_column_count(raw);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(raw, i)).remove(QLatin1Char('"'));
    columns(names);
    std::vector<TextCell> cells(static_cast<size_t>(n));
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW)
            throw SysError(errnum::DatabaseError, QStringLiteral("Unable to fetch row: %1")
                                                      .arg(QString::fromUtf8(sqlite3_errmsg(db))));
        for (int i = 0; i < n; ++i) {
            TextCell& c = cells[size_t(i)];
            c.null = false;
            switch (sqlite3_column_type(raw, i)) {
                case SQLITE_NULL:
                    c.null = true;
                    c.text = QByteArrayView();
                    break;
                case SQLITE_INTEGER: {
                    // Printed into the cell's own buffer, kept from row to row.
                    if (c.held.size() < 24) c.held.resize(24);
                    char* const begin = c.held.data();
                    const auto [end, ec] =
                        std::to_chars(begin, begin + c.held.size(), sqlite3_column_int64(raw, i));
                    c.text = QByteArrayView(begin, ec == std::errc() ? end - begin : 0);
                    break;
                }
                case SQLITE_FLOAT:
                    c.held = QString::number(sqlite3_column_double(raw, i), 'g',
                                             QLocale::FloatingPointShortest)
                                 .toUtf8();
                    c.text = c.held;
                    break;
                default: {
                    // Text (and a blob, which QVariant prints as UTF-8 too), read where SQLite
                    // holds it; bytes that are not UTF-8 are printed as QString makes them.
                    const bool blob = sqlite3_column_type(raw, i) == SQLITE_BLOB;
                    const char* p =
                        blob ? static_cast<const char*>(sqlite3_column_blob(raw, i))
                             : reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                    const int bytes = sqlite3_column_bytes(raw, i);
                    c.text = QByteArrayView(p, bytes);
                    if (!isAscii(p, bytes) && !wellFormed(c.text)) {
                        c.held = blob ? QString::fromUtf8(c.text).toUtf8()
                                      : QString(reinterpret_cast<const QChar*>(
                                                    sqlite3_column_text16(raw, i)),
                                                sqlite3_column_bytes16(raw, i) / 2)
                                            .toUtf8();
                        c.text = c.held;
                    }
                    break;
                }
            }
        }
        row(cells);
    }
    return true;
}

#endif  // REPORTPACK_BULK_SQLITE

}  // namespace

void selectText(Connection& connection, const QString& sql,
                const std::function<void(const QStringList& names)>& columns,
                const std::function<void(const std::vector<TextCell>& cells)>& row) {
#ifdef REPORTPACK_BULK_SQLITE
    if (connection.backend() == Connection::Backend::SQLite)
        if (sqlite3* h = sqliteapi::handle(connection.database()))
            if (selectSqlite(h, sql, columns, row)) return;
#endif
    selectThroughQt(connection, sql, columns, row);
}

}  // namespace db
