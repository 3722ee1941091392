#include "db/textrows.h"

#include "db/error.h"
#include "db/servercursor.h"

#include <QDate>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <QVariant>

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif
#ifdef REPORTPACK_BULK_LIBPQ
#include "db/pgapi.h"
#endif
#ifdef REPORTPACK_BULK_MYSQL
#include "db/mysqlapi.h"
#endif

#include <charconv>
#include <cstring>
#include <exception>
#include <optional>

namespace db {

namespace {

[[noreturn]] void throwDriverError(const QSqlError& e) {
    const QString text = e.text().trimmed();
    throw SysError(errnum::DatabaseError,
                   text.isEmpty() ? QStringLiteral("unknown database error") : text);
}

void selectThroughQt(Connection& connection, const QString& sql,
                     const std::function<void(const QStringList&)>& columns,
                     const std::function<void(const std::vector<TextCell>&)>& row) {
    std::optional<ServerCursor> cursor;
    if (readsWholeResults(connection)) cursor.emplace(connection, sql);
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    std::vector<TextCell> cells;
    for (bool first = true;; first = false) {
        if (!q.exec(cursor ? cursor->fetch() : sql)) throwDriverError(q.lastError());
        const QSqlRecord record = q.record();
        if (first) {
            QStringList names;
            for (int i = 0; i < record.count(); ++i) names << record.fieldName(i);
            columns(names);
            cells.resize(size_t(record.count()));
        }
        qint64 count = 0;
        for (; q.next(); ++count) {
            for (int i = 0; i < record.count(); ++i) {
                TextCell& c = cells[size_t(i)];
                c.null = q.isNull(i);
                c.real.reset();
                c.held = c.null ? QByteArray() : q.value(i).toString().toUtf8();
                c.text = c.held;
            }
            row(cells);
        }
        if (q.lastError().isValid()) throwDriverError(q.lastError());
        if (!cursor || count < ServerCursor::kBatchRows) break;
    }
    q.finish();
    if (cursor) cursor->finish();
}

#if defined(REPORTPACK_BULK_SQLITE) || defined(REPORTPACK_BULK_MYSQL)

// Whether `bytes` read back through QString unchanged: well-formed UTF-8 that does not begin
// with a byte order mark, which QString::fromUtf8 would drop.
bool wellFormed(QByteArrayView bytes) {
    return !bytes.startsWith("\xEF\xBB\xBF") && bytes.isValidUtf8();
}

bool isAscii(const char* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

#endif

#ifdef REPORTPACK_BULK_SQLITE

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
            c.real.reset();
            const int type = sqlite3_column_type(raw, i);
            switch (type) {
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
                    c.real = sqlite3_column_double(raw, i);
                    c.text = QByteArrayView();
                    break;
                default: {
                    // Text (and a blob, which QVariant prints as UTF-8 too), read where SQLite
                    // holds it; bytes that are not UTF-8 are printed as QString makes them.
                    const bool blob = type == SQLITE_BLOB;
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

#ifdef REPORTPACK_BULK_MYSQL

// How QMYSQL makes a value of a column of a text result, which QVariant then prints: as the
// server wrote it, as text that QString reads, or as a date.
enum class MyKind { AsWritten, Text, Date };

std::optional<MyKind> myKind(const MYSQL_FIELD& field, QSql::NumericalPrecisionPolicy policy) {
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            // An integer prints as the server writes it, but for the zeros of ZEROFILL.
            if (field.flags & ZEROFILL_FLAG) return std::nullopt;
            return MyKind::AsWritten;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            // At high precision the driver hands over the server's text of a number.
            if (policy != QSql::HighPrecision) return std::nullopt;
            return MyKind::AsWritten;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return MyKind::Date;
        case MYSQL_TYPE_TIME:
            // The driver hands a time of day over as the server's text, fraction and all.
            return MyKind::AsWritten;
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
            // Text and bytes alike print as QString reads them from UTF-8.
            return MyKind::Text;
        default:
            return std::nullopt;  // left to QSqlQuery
    }
}

// The rows of the text protocol as the server sends them, a row at a time, each field printed
// as QMYSQL's value of it prints; false, before anything is run, for a statement that does not
// prepare or has a column of another type. QSqlQuery would store the whole result first.
bool selectMariadb(MYSQL* mysql, QSql::NumericalPrecisionPolicy policy, const QString& sql,
                   const std::function<void(const QStringList&)>& columns,
                   const std::function<void(const std::vector<TextCell>&)>& row) {
    const QByteArray text = sql.toUtf8();
    QStringList names;
    std::vector<MyKind> kinds;
    {
        // Described, not run.
        const mysqlapi::Statement described(mysql);
        if (!described.get() ||
            mysqlapi::mysql_stmt_prepare(described.get(), text.constData(), text.size()) != 0)
            return false;
        const mysqlapi::Metadata meta(mysqlapi::mysql_stmt_result_metadata(described.get()));
        if (!meta.get()) return false;
        const unsigned n = mysqlapi::mysql_num_fields(meta.get());
        for (unsigned i = 0; i < n; ++i) {
            const MYSQL_FIELD* field = mysqlapi::mysql_fetch_field_direct(meta.get(), i);
            const std::optional<MyKind> kind = myKind(*field, policy);
            if (!kind) return false;
            kinds.push_back(*kind);
            names << QString::fromUtf8(field->name, qsizetype(field->name_length));
        }
    }
    // A failure in the words QSqlQuery gives it on QMYSQL, where these rows were read before.
    const auto failed = [mysql](const char* what) {
        throwDriverError(QSqlError(QStringLiteral("QMYSQL: ") + QLatin1String(what),
                                   QString::fromUtf8(mysqlapi::mysql_error(mysql)),
                                   QSqlError::StatementError,
                                   QString::number(mysqlapi::mysql_errno(mysql))));
    };
    if (mysqlapi::mysql_real_query(mysql, text.constData(), text.size()) != 0)
        failed("Unable to execute query");
    // Freed when it goes, which reads what is left of the rows, so that the connection can run
    // the next statement whatever ends the reading early.
    const mysqlapi::Metadata result(mysqlapi::mysql_use_result(mysql));
    if (!result.get()) failed("Unable to store result");
    if (mysqlapi::mysql_num_fields(result.get()) != kinds.size())
        throw SysError(errnum::DatabaseError,
                       QStringLiteral("the statement gave another number of columns"));
    columns(names);
    std::vector<TextCell> cells(kinds.size());
    for (;;) {
        const MYSQL_ROW values = mysqlapi::mysql_fetch_row(result.get());
        if (!values) break;
        const unsigned long* lengths = mysqlapi::mysql_fetch_lengths(result.get());
        for (size_t i = 0; i < kinds.size(); ++i) {
            TextCell& c = cells[i];
            c.real.reset();
            c.null = values[i] == nullptr;
            if (c.null) {
                c.text = QByteArrayView();
                continue;
            }
            const char* p = values[i];
            const qsizetype n = qsizetype(lengths[i]);
            c.text = QByteArrayView(p, n);
            switch (kinds[i]) {
                case MyKind::AsWritten:
                    break;
                case MyKind::Text:
                    if (!isAscii(p, n) && !wellFormed(c.text)) {
                        c.held = QString::fromUtf8(c.text).toUtf8();
                        c.text = c.held;
                    }
                    break;
                case MyKind::Date:
                    c.held = QVariant(QDate::fromString(QString::fromLatin1(p, n), Qt::ISODate))
                                 .toString()
                                 .toUtf8();
                    c.text = c.held;
                    break;
            }
        }
        row(cells);
    }
    if (mysqlapi::mysql_errno(mysql) != 0) failed("Unable to fetch data");
    return true;
}

#endif  // REPORTPACK_BULK_MYSQL

#ifdef REPORTPACK_BULK_LIBPQ

// How QPSQL makes a value of a column of this type, which QVariant then prints.
enum class PgKind { Text, Bool, Integer, Floating, Numeric, Date, Time, Bytes };

std::optional<PgKind> pgKind(Oid type) {
    using namespace pgapi::oids;
    switch (type) {
        case kTextOid:
        case kVarcharOid:
        case kBpcharOid:
        case kNameOid:
        case kCharOid:
            return PgKind::Text;
        case kBoolOid:
            return PgKind::Bool;
        case kInt8Oid:
        case kInt2Oid:
        case kInt4Oid:
            return PgKind::Integer;
        case kFloat4Oid:
        case kFloat8Oid:
            return PgKind::Floating;
        case kNumericOid:
            return PgKind::Numeric;
        case kDateOid:
            return PgKind::Date;
        case kTimeOid:
            return PgKind::Time;
        case kByteaOid:
            return PgKind::Bytes;
        default:
            return std::nullopt;  // left to QSqlQuery
    }
}

// One field of COPY's text form, its escapes undone.
void unescapeCopy(const char* p, const char* end, QByteArray& out) {
    out.resize(0);
    while (p != end) {
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
        if (!slash) {
            out.append(p, end - p);
            return;
        }
        out.append(p, slash - p);
        if (slash + 1 == end) return;
        const char c = slash[1];
        switch (c) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += c;
                break;
        }
        p = slash + 2;
    }
}

// The cell as QSqlQuery's value of it prints, from the server's text of it; a numeric as the
// query's precision policy reads it.
void pgCell(PgKind kind, QSql::NumericalPrecisionPolicy policy, const QByteArray& text,
            TextCell& c) {
    c.real.reset();
    switch (kind) {
        case PgKind::Text:
        case PgKind::Integer:
            c.held = text;
            break;
        case PgKind::Numeric:
            if (policy == QSql::HighPrecision) {
                c.held = text;
                break;
            }
            if (policy == QSql::LowPrecisionInt64 || policy == QSql::LowPrecisionInt32) {
                const double d = text.toDouble();
                c.held = policy == QSql::LowPrecisionInt64
                             ? QVariant(qlonglong(d)).toString().toUtf8()
                             : QVariant(int(d)).toString().toUtf8();
                break;
            }
            pgCell(PgKind::Floating, policy, text, c);
            return;
        case PgKind::Bool:
            c.held = text.startsWith('t') ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
            break;
        case PgKind::Floating: {
            bool ok = false;
            double d = text.toDouble(&ok);
            if (!ok) {
                if (qstricmp(text.constData(), "NaN") == 0)
                    d = qQNaN();
                else if (qstricmp(text.constData(), "Infinity") == 0)
                    d = qInf();
                else if (qstricmp(text.constData(), "-Infinity") == 0)
                    d = -qInf();
                else {
                    c.held.clear();  // the driver gives no value, which prints as nothing
                    break;
                }
            }
            c.real = d;
            c.text = QByteArrayView();
            return;
        }
        case PgKind::Date:
            c.held = QVariant(QDate::fromString(QString::fromLatin1(text), Qt::ISODate))
                         .toString()
                         .toUtf8();
            break;
        case PgKind::Time:
            c.held = QVariant(QTime::fromString(QString::fromLatin1(text), Qt::ISODate))
                         .toString()
                         .toUtf8();
            break;
        case PgKind::Bytes: {
            size_t length = 0;
            unsigned char* bytes = pgapi::PQunescapeBytea(
                reinterpret_cast<const unsigned char*>(text.constData()), &length);
            c.held =
                bytes ? QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(length))
                            .toUtf8()
                      : QByteArray();
            pgapi::PQfreemem(bytes);
            break;
        }
    }
    c.text = c.held;
}

// The rows through COPY's text form, each field printed as QPSQL's value of it prints; false,
// before anything is run, for a column of another type. A statement the server refuses throws.
bool selectPostgres(PGconn* pg, QSql::NumericalPrecisionPolicy policy, const QString& sql,
                    const std::function<void(const QStringList&)>& columns,
                    const std::function<void(const std::vector<TextCell>&)>& row) {
    const QString trimmed = sql.trimmed();
    if (!pgapi::copyable(trimmed)) return false;
    if (pgapi::PQtransactionStatus(pg) == PQTRANS_ACTIVE) pgapi::drainResults(pg);
    const QByteArray text = trimmed.toUtf8();
    // A statement the server refuses has ended a transaction it ran in: its own reason is the
    // one to give, not that of a second try.
    const pgapi::Result prepared(pgapi::PQprepare(pg, "", text.constData(), 0, nullptr));
    if (pgapi::PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        throw SysError(errnum::DatabaseError, pgapi::errorText(prepared.get(), pg));
    const pgapi::Result described(pgapi::PQdescribePrepared(pg, ""));
    if (pgapi::PQresultStatus(described.get()) != PGRES_COMMAND_OK)
        throw SysError(errnum::DatabaseError, pgapi::errorText(described.get(), pg));
    const int n = pgapi::PQnfields(described.get());
    std::vector<PgKind> kinds;
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const std::optional<PgKind> kind = pgKind(pgapi::PQftype(described.get(), i));
        if (!kind) return false;
        kinds.push_back(*kind);
        names << QString::fromUtf8(pgapi::PQfname(described.get(), i));
    }

    const QByteArray copy = "COPY (" + text + ") TO STDOUT";
    const pgapi::Result started(pgapi::PQexec(pg, copy.constData()));
    if (pgapi::PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        const QString why = pgapi::errorText(started.get(), pg);
        pgapi::drainResults(pg);
        throw SysError(errnum::DatabaseError, why);
    }
    columns(names);
    std::vector<TextCell> cells(static_cast<size_t>(n));
    QByteArray field;
    std::exception_ptr failure;
    for (;;) {
        char* line = nullptr;
        const int got = pgapi::PQgetCopyData(pg, &line, 0);
        if (got == -1) break;
        if (got < 0) {
            const QString why = QString::fromUtf8(pgapi::PQerrorMessage(pg)).trimmed();
            pgapi::drainResults(pg);
            throw SysError(errnum::DatabaseError, why);
        }
        if (!failure) {
            try {
                const char* p = line;
                const char* end = line + got;
                if (end != p && end[-1] == '\n') --end;
                for (int i = 0; i < n; ++i) {
                    const char* tab =
                        static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
                    const char* stop = tab ? tab : end;
                    TextCell& c = cells[size_t(i)];
                    if (stop - p == 2 && p[0] == '\\' && p[1] == 'N') {
                        c.null = true;
                        c.real.reset();
                        c.text = QByteArrayView();
                    } else {
                        c.null = false;
                        const PgKind kind = kinds[size_t(i)];
                        if ((kind == PgKind::Text || kind == PgKind::Integer) &&
                            !std::memchr(p, '\\', size_t(stop - p))) {
                            // As the server sent it: the line lives until the row is read.
                            c.real.reset();
                            c.text = QByteArrayView(p, stop - p);
                        } else {
                            unescapeCopy(p, stop, field);
                            pgCell(kind, policy, field, c);
                        }
                    }
                    p = tab ? tab + 1 : end;
                }
                row(cells);
            } catch (...) {
                // The rest is read and dropped, so that the connection is left idle.
                failure = std::current_exception();
            }
        }
        pgapi::PQfreemem(line);
    }
    const pgapi::Result done(pgapi::PQgetResult(pg));
    const bool ok = pgapi::PQresultStatus(done.get()) == PGRES_COMMAND_OK;
    const QString why = ok ? QString() : pgapi::errorText(done.get(), pg);
    pgapi::drainResults(pg);
    if (failure) std::rethrow_exception(failure);
    if (!ok) throw SysError(errnum::DatabaseError, why);
    return true;
}

#endif  // REPORTPACK_BULK_LIBPQ

}  // namespace

QByteArray printDouble(double d) {
    // Made without a QString on the way.
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

QByteArray printed(const TextCell& cell) {
    return cell.real ? printDouble(*cell.real) : cell.text.toByteArray();
}

void selectText(Connection& connection, const QString& sql,
                const std::function<void(const QStringList& names)>& columns,
                const std::function<void(const std::vector<TextCell>& cells)>& row) {
#ifdef REPORTPACK_BULK_SQLITE
    if (connection.backend() == Connection::Backend::SQLite)
        if (sqlite3* h = sqliteapi::handle(connection.database()))
            if (selectSqlite(h, sql, columns, row)) return;
#endif
#ifdef REPORTPACK_BULK_MYSQL
    if (connection.backend() == Connection::Backend::MariaDB)
        if (MYSQL* h = mysqlapi::handle(connection.database()))
            if (selectMariadb(h, connection.database().driver()->numericalPrecisionPolicy(), sql,
                              columns, row))
                return;
#endif
#ifdef REPORTPACK_BULK_LIBPQ
    if (connection.backend() == Connection::Backend::PostgreSQL)
        if (PGconn* h = pgapi::handle(connection.database()))
            if (selectPostgres(h, connection.database().driver()->numericalPrecisionPolicy(), sql,
                               columns, row))
                return;
#endif
    selectThroughQt(connection, sql, columns, row);
}

}  // namespace db
