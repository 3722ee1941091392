#include "db/bulkinsert.h"

#include "db/convert.h"
#include "db/error.h"
#include "db/progress.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QStringList>
#include <QTime>

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif
#ifdef REPORTPACK_BULK_LIBPQ
#include "db/pgapi.h"
#endif
#ifdef REPORTPACK_BULK_MYSQL
#include "db/mysqlapi.h"
#endif
#ifdef REPORTPACK_BULK_ODBC
#include "db/odbcapi.h"
#endif

#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>

namespace db {

namespace {

// The texts of this file. Errors surface through UpdateBatch and carry its source.
const QString kSource = QStringLiteral("Recordset");
const QString kRowText = QStringLiteral("table %1, row %2: %3");
const QString kTableText = QStringLiteral("table %1: %2");
const QString kUnknownError = QStringLiteral("unknown database error");
const QString kInsertDefaults = QStringLiteral("insert into %1 default values");
const QString kInsertEmptyRow = QStringLiteral("insert into %1 () values ()");
const QString kInsertValues = QStringLiteral("insert into %1 (%2) values (%3)");
const QString kCopyFrom = QStringLiteral("COPY %1 (%2) FROM STDIN");

SysError rowError(qint32 number, const QString& table, qint64 row, const QString& text) {
    return SysError(number, kRowText.arg(table).arg(row).arg(text), kSource);
}

SysError tableError(const QString& table, const QString& text) {
    return SysError(errnum::DatabaseError, kTableText.arg(table, text), kSource);
}

QString orUnknown(QString text) {
    text = text.trimmed();
    return text.isEmpty() ? kUnknownError : text;
}

// The progress of a row-by-row insert, a batch at a time: after the `sent`-th row, when it
// ends a batch, and the rows of the last part batch once all `total` are in.
void reportSent(size_t sent) {
    if (sent % size_t(progress::kRowsPerReport) == 0)
        progress::rowsWritten(progress::kRowsPerReport);
}
void reportRest(size_t total) {
    if (const size_t rest = total % size_t(progress::kRowsPerReport))
        progress::rowsWritten(qint64(rest));
}

// Whether a bound value stands for NULL, decided as Qt's drivers decide it: an invalid variant,
// or a null string, byte array, date or time inside one.
bool isNullBind(const QVariant& q) {
    if (!q.isValid() || q.isNull()) return true;
    switch (q.typeId()) {
        case QMetaType::QString:
            return static_cast<const QString*>(q.constData())->isNull();
        case QMetaType::QByteArray:
            return static_cast<const QByteArray*>(q.constData())->isNull();
        case QMetaType::QDate:
            return static_cast<const QDate*>(q.constData())->isNull();
        case QMetaType::QTime:
            return static_cast<const QTime*>(q.constData())->isNull();
        case QMetaType::QDateTime:
            return static_cast<const QDateTime*>(q.constData())->isNull();
        default:
            return false;
    }
}

// What a row sends for one column: the value as an insert binds it. Whether it is NULL is the
// value's own business: an empty text that arrives as a null QString is still the empty text,
// so that a NOT NULL text column takes it. `typedNull` asks for the null of the column's type
// (drivers that bind parameters need it); otherwise a null is an invalid variant.
QVariant sendValue(const adtg::Value& v, const BulkColumn& c, int codePage, const QString& table,
                   qint64 row, bool typedNull) {
    if (v.isNull() && !typedNull) return QVariant();
    QVariant q;
    try {
        q = toSqlValue(v, *c.column, codePage);
    } catch (const SysError& e) {
        throw rowError(e.number(), table, row, e.description());
    }
    if (v.isNull()) return q;
    if (q.typeId() == QMetaType::QString && isNullBind(q)) return QVariant(QStringLiteral(""));
    if (q.typeId() == QMetaType::QByteArray && isNullBind(q)) return QVariant(QByteArray(""));
    return q;
}

// ---- prepared statements: any driver ----------------------------------------------------

void insertPrepared(const QSqlDatabase& db, const QString& table, const QString& sql,
                    const std::vector<BulkColumn>& columns,
                    const std::vector<const adtg::Row*>& rows, int codePage) {
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw tableError(table, orUnknown(q.lastError().text()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const qint64 row = qint64(r) + 1;
        for (size_t k = 0; k < columns.size(); ++k)
            q.bindValue(int(k), sendValue(rows[r]->value(columns[k].index), columns[k], codePage,
                                          table, row, true));
        if (!q.exec())
            throw rowError(errnum::DatabaseError, table, row, orUnknown(q.lastError().text()));
        reportSent(r + 1);
    }
    reportRest(rows.size());
}

// ---- multi-row inserts: MariaDB ----------------------------------------------------------

// MariaDB takes many rows in one INSERT far faster than one at a time: rows go in statements of
// at most this many rows, each value bound (never a literal), and fewer where their values are
// large, so that a statement stays well below the server's packet limit (16 MB by default).
constexpr size_t kRowsPerInsert = 1000;
constexpr size_t kMaxPlaceholders = 65535;
constexpr qsizetype kBytesPerInsert = qsizetype(4) << 20;

QString multiRowInsert(const QString& target, const QString& nameList, size_t columns,
                       size_t rows) {
    QString marks = QStringLiteral("(?");
    for (size_t k = 1; k < columns; ++k) marks += QStringLiteral(", ?");
    marks += QLatin1Char(')');
    QString values = marks;
    values.reserve(qsizetype(rows) * (marks.size() + 2));
    for (size_t r = 1; r < rows; ++r) values += QStringLiteral(", ") + marks;
    return QStringLiteral("insert into %1 (%2) values %3").arg(target, nameList, values);
}

size_t rowsPerInsert(size_t columns) {
    return std::max<size_t>(
        1, std::min(kRowsPerInsert, kMaxPlaceholders / std::max<size_t>(1, columns)));
}

// The size a bound value adds to a statement, near enough to cut statements by.
qsizetype boundSize(const QVariant& q) {
    switch (q.typeId()) {
        case QMetaType::QString:
            return static_cast<const QString*>(q.constData())->size() * 3;
        case QMetaType::QByteArray:
            return static_cast<const QByteArray*>(q.constData())->size();
        default:
            return 8;
    }
}

// The row a MariaDB error names ("... at row 3"), counted in the statement; 0 when it names none.
qint64 rowNamed(const QString& text) {
    static const QRegularExpression atRow(QStringLiteral(" at row (\\d+)"));
    const QRegularExpressionMatch m = atRow.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// Whether a failure is the connection's own, after which nothing more can be sent.
bool connectionLost(const QString& text) {
    return text.contains(QLatin1String("gone away"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Lost connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Connection was killed"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Connection not open"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("08S01"));
}

// Sends `total` rows in multi-row statements. `fill(r, slot, buffer)` makes row r the slot-th of
// the statement whose values stand in `buffer` (0 or 1) and gives the size it adds;
// `run(count, slot, buffer)` runs the statement of `count` rows whose values stand in `buffer`
// from the slot-th on and gives the server's reason when it fails. While the server runs one
// statement, the next one's values are made on another thread, in the other buffer.
template <class Fill, class Run>
void sendInStatements(size_t total, size_t most, const QString& table, Fill fill, Run run) {
    // The rows of the statement that begins at `first`, in `buffer`; how many it takes.
    const auto fillStatement = [&](size_t first, int buffer) {
        qsizetype bytes = 0;
        size_t count = 0;
        while (first + count < total && count < most && (count == 0 || bytes < kBytesPerInsert)) {
            bytes += fill(first + count, count, buffer);
            ++count;
        }
        return count;
    };
    size_t first = 0;
    int buffer = 0;
    size_t count = total > 0 ? fillStatement(0, buffer) : 0;
    while (first < total) {
        const size_t after = first + count;
        std::future<size_t> next;
        if (after < total) next = std::async(std::launch::async, fillStatement, after, 1 - buffer);
        if (const std::optional<QString> error = run(count, 0, buffer)) {
            if (const qint64 row = rowNamed(*error))
                throw rowError(errnum::DatabaseError, table, qint64(first) + row, *error);
            if (connectionLost(*error)) throw tableError(table, *error);
            if (count == 1) throw rowError(errnum::DatabaseError, table, qint64(first) + 1, *error);
            // The server names no row (a duplicate key, a null in a NOT NULL column): the
            // statement was undone as a whole, and its rows go one by one to find the one at
            // fault. The caller's rollback takes those that went in before it.
            for (size_t k = 0; k < count; ++k)
                if (const std::optional<QString> e = run(1, k, buffer))
                    throw rowError(errnum::DatabaseError, table, qint64(first + k) + 1, *e);
        }
        progress::rowsWritten(qint64(count));
        first = after;
        buffer = 1 - buffer;
        // A value of the next rows that does not convert is reported here, after the rows
        // before it went in, as rows sent one at a time would report it.
        if (next.valid()) count = next.get();
    }
}

#ifdef REPORTPACK_BULK_ODBC

// ODBC to MariaDB: the same statements on the driver manager's own handles. Qt's driver binds
// each text with its terminating zero counted in its length, which MariaDB's driver stores as
// a last character of the value (and a full char(n) value no longer fits).
struct OdbcParameter {
    union {
        SQLBIGINT i;
        SQLUBIGINT u;
        SQLDOUBLE d;
        SQLREAL f;
    } number{};
    QString text;
    QByteArray bytes;
    SQLLEN indicator = 0;
};

// A statement handle, freed when it goes.
class OdbcStatement {
public:
    explicit OdbcStatement(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) h_ = SQL_NULL_HSTMT;
    }
    ~OdbcStatement() {
        if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    }
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;
    SQLHSTMT get() const { return h_; }

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Text longer than this goes as long text (a driver may refuse a longer "varchar").
constexpr qsizetype kLongestVarchar = 4000;

void fillOdbc(OdbcParameter& p, const QVariant& q, const BulkColumn& c) {
    p.text = QString();
    p.bytes = QByteArray();
    p.indicator = 0;
    if (isNullBind(q)) {
        p.indicator = SQL_NULL_DATA;
        return;
    }
    switch (q.typeId()) {
        case QMetaType::Bool:
            p.number.i = q.toBool() ? 1 : 0;
            return;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            p.number.u = q.toULongLong();
            return;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
            p.number.i = q.toLongLong();
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            if (c.column->type == adtg::dbtype::R4)
                p.number.f = SQLREAL(q.toDouble());
            else
                p.number.d = q.toDouble();
            return;
        case QMetaType::QByteArray:
            p.bytes = *static_cast<const QByteArray*>(q.constData());
            if (p.bytes.isNull()) p.bytes = QByteArray("", 0);
            p.indicator = SQLLEN(p.bytes.size());
            return;
        default:
            p.text = q.typeId() == QMetaType::QString ? *static_cast<const QString*>(q.constData())
                                                      : q.toString();
            if (p.text.isNull()) p.text = QLatin1String("");
            p.indicator = SQLLEN(p.text.size()) * SQLLEN(sizeof(SQLWCHAR));
            return;
    }
}

SQLRETURN bindOdbc(SQLHSTMT st, SQLUSMALLINT number, OdbcParameter& p, const QVariant& q,
                   const BulkColumn& c) {
    if (isNullBind(q))
        return SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr,
                                0, &p.indicator);
    switch (q.typeId()) {
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_UBIGINT, SQL_BIGINT, 20, 0,
                                    &p.number.u, 0, &p.indicator);
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0,
                                    &p.number.i, 0, &p.indicator);
        case QMetaType::Double:
        case QMetaType::Float:
            if (c.column->type == adtg::dbtype::R4)
                return SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 7, 0,
                                        &p.number.f, 0, &p.indicator);
            return SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                    &p.number.d, 0, &p.indicator);
        case QMetaType::QByteArray:
            return SQLBindParameter(
                st, number, SQL_PARAM_INPUT, SQL_C_BINARY,
                p.bytes.size() > kLongestVarchar ? SQL_LONGVARBINARY : SQL_VARBINARY,
                SQLULEN(qMax(p.bytes.size(), qsizetype(1))), 0, p.bytes.data(), p.indicator,
                &p.indicator);
        default:
            return SQLBindParameter(
                st, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                p.text.size() > kLongestVarchar ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                SQLULEN(qMax(p.text.size(), qsizetype(1))), 0,
                reinterpret_cast<SQLWCHAR*>(p.text.data()), p.indicator, &p.indicator);
    }
}

void insertOdbcMultiRow(SQLHDBC dbc, const QString& table, const QString& target,
                        const QString& nameList, const std::vector<BulkColumn>& columns,
                        const std::vector<const adtg::Row*>& rows, int codePage) {
    const size_t n = columns.size();
    const size_t most = rowsPerInsert(n);
    std::map<size_t, std::unique_ptr<OdbcStatement>> prepared;
    std::vector<OdbcParameter> parameters[2] = {std::vector<OdbcParameter>(most * n),
                                                std::vector<OdbcParameter>(most * n)};
    std::vector<QVariant> values[2] = {std::vector<QVariant>(most * n),
                                       std::vector<QVariant>(most * n)};
    const auto fill = [&](size_t r, size_t slot, int buffer) {
        qsizetype bytes = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = slot * n + k;
            QVariant& v = values[buffer][i];
            v = sendValue(rows[r]->value(columns[k].index), columns[k], codePage, table,
                          qint64(r) + 1, false);
            fillOdbc(parameters[buffer][i], v, columns[k]);
            bytes += boundSize(v);
        }
        return bytes;
    };
    const auto run = [&](size_t count, size_t slot, int buffer) -> std::optional<QString> {
        auto& st = prepared[count];
        if (!st) {
            st = std::make_unique<OdbcStatement>(dbc);
            if (st->get() == SQL_NULL_HSTMT)
                throw tableError(table, odbcapi::diagnostics(SQL_HANDLE_DBC, dbc));
            QString sql = multiRowInsert(target, nameList, n, count);
            if (!SQL_SUCCEEDED(SQLPrepareW(st->get(), reinterpret_cast<SQLWCHAR*>(sql.data()),
                                           SQLINTEGER(sql.size()))))
                throw tableError(table, odbcapi::diagnostics(SQL_HANDLE_STMT, st->get()));
        }
        for (size_t i = 0; i < count * n; ++i) {
            const size_t at = slot * n + i;
            if (!SQL_SUCCEEDED(bindOdbc(st->get(), SQLUSMALLINT(i + 1), parameters[buffer][at],
                                        values[buffer][at], columns[i % n])))
                return odbcapi::diagnostics(SQL_HANDLE_STMT, st->get());
        }
        const SQLRETURN rc = SQLExecute(st->get());
        SQLFreeStmt(st->get(), SQL_CLOSE);
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return std::nullopt;
        return odbcapi::diagnostics(SQL_HANDLE_STMT, st->get());
    };
    sendInStatements(rows.size(), most, table, fill, run);
}

#endif  // REPORTPACK_BULK_ODBC

#ifdef REPORTPACK_BULK_MYSQL

// One bound parameter: a number in place, text and bytes in `bytes`.
struct MariadbParameter {
    union {
        long long i;
        double d;
        float f;
        signed char b;
    } number{};
    QByteArray bytes;
    unsigned long length = 0;
};

void bindMariadb(MYSQL_BIND& b, MariadbParameter& p, const QVariant& q, const BulkColumn& c,
                 QStringEncoder& utf8) {
    std::memset(&b, 0, sizeof b);
    if (isNullBind(q)) {
        b.buffer_type = MYSQL_TYPE_NULL;
        return;
    }
    switch (q.typeId()) {
        case QMetaType::Bool:
            p.number.b = q.toBool() ? 1 : 0;
            b.buffer_type = MYSQL_TYPE_TINY;
            b.buffer = &p.number.b;
            return;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
            p.number.i = q.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &p.number.i;
            return;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            p.number.i = static_cast<long long>(q.toULongLong());
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &p.number.i;
            b.is_unsigned = 1;
            return;
        case QMetaType::Double:
            // A float column gets the very float, four bytes the server stores as they are.
            if (c.column->type == adtg::dbtype::R4) {
                p.number.f = float(q.toDouble());
                b.buffer_type = MYSQL_TYPE_FLOAT;
                b.buffer = &p.number.f;
                return;
            }
            p.number.d = q.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &p.number.d;
            return;
        case QMetaType::Float:
            p.number.f = q.toFloat();
            b.buffer_type = MYSQL_TYPE_FLOAT;
            b.buffer = &p.number.f;
            return;
        case QMetaType::QByteArray:
            p.bytes = *static_cast<const QByteArray*>(q.constData());
            p.length = static_cast<unsigned long>(p.bytes.size());
            b.buffer_type = MYSQL_TYPE_BLOB;
            b.buffer = p.bytes.data();
            b.buffer_length = p.length;
            b.length = &p.length;
            return;
        default: {
            // Text in the session's character set, utf8mb4.
            const QString text = q.typeId() == QMetaType::QString
                                     ? *static_cast<const QString*>(q.constData())
                                     : q.toString();
            p.bytes.resize(utf8.requiredSpace(text.size()));
            char* end = utf8.appendToBuffer(p.bytes.data(), text);
            p.bytes.resize(end - p.bytes.constData());
            p.length = static_cast<unsigned long>(p.bytes.size());
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = p.bytes.data();
            b.buffer_length = p.length;
            b.length = &p.length;
            return;
        }
    }
}

void insertMariadb(MYSQL* mysql, const QString& table, const QString& target,
                   const QString& nameList, const std::vector<BulkColumn>& columns,
                   const std::vector<const adtg::Row*>& rows, int codePage) {
    const size_t n = columns.size();
    const size_t most = rowsPerInsert(n);
    std::map<size_t, std::unique_ptr<mysqlapi::Statement>> prepared;
    std::vector<MariadbParameter> parameters[2] = {std::vector<MariadbParameter>(most * n),
                                                   std::vector<MariadbParameter>(most * n)};
    std::vector<MYSQL_BIND> binds[2] = {std::vector<MYSQL_BIND>(most * n),
                                        std::vector<MYSQL_BIND>(most * n)};
    QStringEncoder utf8[2] = {
        QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless),
        QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless)};
    const auto fill = [&](size_t r, size_t slot, int buffer) {
        qsizetype bytes = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = slot * n + k;
            const QVariant q = sendValue(rows[r]->value(columns[k].index), columns[k], codePage,
                                         table, qint64(r) + 1, false);
            bindMariadb(binds[buffer][i], parameters[buffer][i], q, columns[k], utf8[buffer]);
            bytes += boundSize(q);
        }
        return bytes;
    };
    const auto run = [&](size_t count, size_t slot, int buffer) -> std::optional<QString> {
        auto& st = prepared[count];
        if (!st) {
            st = std::make_unique<mysqlapi::Statement>(mysql);
            if (!st->get()) throw tableError(table, mysqlapi::errorText(nullptr, mysql));
            const QByteArray sql = multiRowInsert(target, nameList, n, count).toUtf8();
            if (mysql_stmt_prepare(st->get(), sql.constData(),
                                   static_cast<unsigned long>(sql.size())) != 0)
                throw tableError(table, mysqlapi::errorText(st->get(), mysql));
        }
        if (mysql_stmt_bind_param(st->get(), binds[buffer].data() + slot * n) == 0 &&
            mysql_stmt_execute(st->get()) == 0)
            return std::nullopt;
        return mysqlapi::errorText(st->get(), mysql);
    };
    sendInStatements(rows.size(), most, table, fill, run);
}

#endif  // REPORTPACK_BULK_MYSQL

// ---- SQLite: its own API on the driver's handle -----------------------------------------

#ifdef REPORTPACK_BULK_SQLITE

// Binds every value the way the QSQLITE driver binds the same QVariant (integers and doubles
// as such, blobs as blobs, dates and times as the text it writes, anything else as its text),
// so that rows sent in bulk read back exactly as rows sent through Qt. Text goes in as UTF-8,
// the database's own encoding.
void insertSqlite(sqlite3* db, const QString& table, const QString& sql,
                  const std::vector<BulkColumn>& columns, const std::vector<const adtg::Row*>& rows,
                  int codePage) {
    const QByteArray sqlText = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sqlText.constData(), int(sqlText.size()), &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        throw tableError(table, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqliteapi::Statement stmt(raw);
    const size_t n = columns.size();
    std::vector<QVariant> held(n);    // what a blob binding points into, until the step
    std::vector<QByteArray> text(n);  // UTF-8 of each text binding, reused row after row
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);

    auto bindText = [&](size_t k, QStringView s) {
        QByteArray& b = text[k];
        b.resize(utf8.requiredSpace(s.size()));
        char* end = utf8.appendToBuffer(b.data(), s);
        return sqlite3_bind_text(stmt.get(), int(k) + 1, b.constData(), int(end - b.constData()),
                                 SQLITE_STATIC);
    };

    for (size_t r = 0; r < rows.size(); ++r) {
        const qint64 row = qint64(r) + 1;
        for (size_t k = 0; k < n; ++k) {
            QVariant& q = held[k];
            q = sendValue(rows[r]->value(columns[k].index), columns[k], codePage, table, row,
                          false);
            const int p = int(k) + 1;
            int rc = SQLITE_OK;
            if (isNullBind(q)) {
                rc = sqlite3_bind_null(stmt.get(), p);
            } else {
                switch (q.typeId()) {
                    case QMetaType::QByteArray: {
                        const auto* b = static_cast<const QByteArray*>(q.constData());
                        rc = sqlite3_bind_blob(stmt.get(), p, b->constData(), int(b->size()),
                                               SQLITE_STATIC);
                        break;
                    }
                    case QMetaType::Int:
                    case QMetaType::Bool:
                        rc = sqlite3_bind_int(stmt.get(), p, q.toInt());
                        break;
                    case QMetaType::Double:
                        rc = sqlite3_bind_double(stmt.get(), p, q.toDouble());
                        break;
                    case QMetaType::UInt:
                    case QMetaType::LongLong:
                        rc = sqlite3_bind_int64(stmt.get(), p, q.toLongLong());
                        break;
                    case QMetaType::QDateTime:
                        rc = bindText(k, q.toDateTime().toString(Qt::ISODateWithMs));
                        break;
                    case QMetaType::QTime:
                        rc = bindText(k, q.toTime().toString(u"hh:mm:ss.zzz"));
                        break;
                    case QMetaType::QString:
                        rc = bindText(k, *static_cast<const QString*>(q.constData()));
                        break;
                    default:
                        rc = bindText(k, q.toString());
                        break;
                }
            }
            if (rc != SQLITE_OK)
                throw rowError(errnum::DatabaseError, table, row,
                               QString::fromUtf8(sqlite3_errmsg(db)));
        }
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_reset(stmt.get());
            throw rowError(errnum::DatabaseError, table, row, why);
        }
        sqlite3_reset(stmt.get());
        reportSent(r + 1);
    }
    reportRest(rows.size());
}

#endif  // REPORTPACK_BULK_SQLITE

// ---- PostgreSQL: COPY on the driver's handle --------------------------------------------

#ifdef REPORTPACK_BULK_LIBPQ

// Data are sent to the server in pieces of about this size.
constexpr qsizetype kCopyChunk = qsizetype(1) << 20;

template <class T>
void appendNumber(QByteArray& out, T value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec == std::errc()) out.append(buf, end - buf);
}

template <class T>
void appendFloat(QByteArray& out, T value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
    } else {
        appendNumber(out, value);  // the shortest text that reads back as the same value
    }
}

void appendPadded(QByteArray& out, qint64 value, int width) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    for (qsizetype i = end - buf; i < width; ++i) out += '0';
    out.append(buf, end - buf);
}

// ISO date as the server reads it; years before 1 count back as "BC" (QDate has no year 0).
void appendDate(QByteArray& out, QDate d) {
    const int year = d.year();
    appendPadded(out, year > 0 ? year : -year, 4);
    out += '-';
    appendPadded(out, d.month(), 2);
    out += '-';
    appendPadded(out, d.day(), 2);
    if (year < 0) out += " BC";
}

void appendTime(QByteArray& out, QTime t) {
    appendPadded(out, t.hour(), 2);
    out += ':';
    appendPadded(out, t.minute(), 2);
    out += ':';
    appendPadded(out, t.second(), 2);
    out += '.';
    appendPadded(out, t.msec(), 3);
}

// UTF-8 of `s` with COPY's text escapes: backslash, tab, newline and carriage return.
void appendEscaped(QByteArray& out, QStringView s, QStringEncoder& utf8) {
    const qsizetype start = out.size();
    out.resize(start + utf8.requiredSpace(s.size()));
    char* const begin = out.data() + start;
    char* const end = utf8.appendToBuffer(begin, s);
    qsizetype specials = 0;
    for (const char* p = begin; p != end; ++p)
        if (*p == '\\' || *p == '\t' || *p == '\n' || *p == '\r') ++specials;
    if (specials == 0) {
        out.resize(end - out.constData());
        return;
    }
    // Spread the text from the back so that every special byte gains its backslash.
    const qsizetype length = end - begin;
    out.resize(start + length + specials);
    char* src = out.data() + start + length;
    char* dst = src + specials;
    while (src != dst) {
        const char c = *--src;
        switch (c) {
            case '\\':
                *--dst = '\\';
                break;
            case '\t':
                *--dst = 't';
                break;
            case '\n':
                *--dst = 'n';
                break;
            case '\r':
                *--dst = 'r';
                break;
            default:
                *--dst = c;
                continue;
        }
        *--dst = '\\';
    }
}

// One field of a COPY text row, from the value an insert would bind.
void appendCopyField(QByteArray& out, const QVariant& q, QStringEncoder& utf8) {
    if (isNullBind(q)) {
        out += "\\N";
        return;
    }
    switch (q.typeId()) {
        case QMetaType::Bool:
            out += q.toBool() ? 't' : 'f';
            break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            appendNumber(out, q.toLongLong());
            break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            appendNumber(out, q.toULongLong());
            break;
        case QMetaType::Double:
            appendFloat(out, q.toDouble());
            break;
        case QMetaType::Float:
            appendFloat(out, q.toFloat());
            break;
        case QMetaType::QString:
            appendEscaped(out, *static_cast<const QString*>(q.constData()), utf8);
            break;
        case QMetaType::QByteArray: {
            // bytea's hex form; its backslash is escaped for COPY.
            const auto* b = static_cast<const QByteArray*>(q.constData());
            out += "\\\\x";
            out += b->toHex();
            break;
        }
        case QMetaType::QDate:
            appendDate(out, q.toDate());
            break;
        case QMetaType::QTime:
            appendTime(out, q.toTime());
            break;
        case QMetaType::QDateTime: {
            // The columns are timestamps without time zone: the wall time as the value holds it.
            const QDateTime dt = q.toDateTime();
            appendDate(out, dt.date());
            out += ' ';
            appendTime(out, dt.time());
            break;
        }
        default:
            appendEscaped(out, q.toString(), utf8);
            break;
    }
}

// The line of the COPY data a server error names ("COPY t, line 3: ..."), 0 when it names none.
qint64 copyLine(const char* context) {
    if (!context) return 0;
    const char* copy = std::strstr(context, "COPY ");
    const char* comma = copy ? std::strstr(copy, ", ") : nullptr;
    if (!comma) return 0;
    const char* p = comma + 2;
    while (*p && (*p < '0' || *p > '9') && *p != ':' && *p != '\n') ++p;
    qint64 line = 0;
    std::from_chars(p, p + std::strlen(p), line);
    return line;
}

// The server's reason for a failed COPY, with the row its line names.
SysError copyError(const PGresult* res, PGconn* pg, const QString& table) {
    const QString text = pgapi::errorText(res, pg);
    const qint64 line = copyLine(PQresultErrorField(res, PG_DIAG_CONTEXT));
    if (line > 0) return rowError(errnum::DatabaseError, table, line, text);
    return tableError(table, text);
}

void insertPostgres(PGconn* pg, const QString& table, const QString& sql,
                    const std::vector<BulkColumn>& columns,
                    const std::vector<const adtg::Row*>& rows, int codePage) {
    // A statement still delivering rows would hold the connection; Qt discards such results
    // before its next statement, and so do we.
    if (PQtransactionStatus(pg) == PQTRANS_ACTIVE) pgapi::drainResults(pg);

    PGresult* started = PQexec(pg, sql.toUtf8().constData());
    if (PQresultStatus(started) != PGRES_COPY_IN) {
        const SysError e = copyError(started, pg, table);
        PQclear(started);
        pgapi::drainResults(pg);
        throw e;
    }
    PQclear(started);

    auto send = [&](const QByteArray& data) {
        if (PQputCopyData(pg, data.constData(), int(data.size())) != 1)
            throw tableError(table, orUnknown(QString::fromUtf8(PQerrorMessage(pg))));
    };

    QByteArray buf;
    buf.reserve(kCopyChunk + kCopyChunk / 4);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    // Rows count as written once their piece is sent.
    size_t reported = 0;
    const auto reportUpTo = [&reported](size_t sent) {
        progress::rowsWritten(qint64(sent - reported));
        reported = sent;
    };
    try {
        for (size_t r = 0; r < rows.size(); ++r) {
            const qint64 row = qint64(r) + 1;
            for (size_t k = 0; k < columns.size(); ++k) {
                if (k > 0) buf += '\t';
                appendCopyField(buf,
                                sendValue(rows[r]->value(columns[k].index), columns[k], codePage,
                                          table, row, false),
                                utf8);
            }
            buf += '\n';
            if (buf.size() >= kCopyChunk) {
                send(buf);
                buf.resize(0);
                reportUpTo(r + 1);
            }
        }
        if (!buf.isEmpty()) {
            send(buf);
            reportUpTo(rows.size());
        }
    } catch (...) {
        // Nothing of a COPY that does not finish is kept; the connection must leave COPY mode.
        if (PQputCopyEnd(pg, "abandoned") == 1) pgapi::drainResults(pg);
        throw;
    }
    if (PQputCopyEnd(pg, nullptr) != 1) {
        const SysError e = tableError(table, orUnknown(QString::fromUtf8(PQerrorMessage(pg))));
        pgapi::drainResults(pg);
        throw e;
    }
    PGresult* done = PQgetResult(pg);
    if (PQresultStatus(done) != PGRES_COMMAND_OK) {
        const SysError e = copyError(done, pg, table);
        PQclear(done);
        pgapi::drainResults(pg);
        throw e;
    }
    PQclear(done);
    pgapi::drainResults(pg);
}

#endif  // REPORTPACK_BULK_LIBPQ

}  // namespace

void bulkInsert(Connection& connection, const QString& table,
                const std::vector<BulkColumn>& columns, const std::vector<const adtg::Row*>& rows,
                int codePage) {
    if (rows.empty()) return;
    const QSqlDatabase db = connection.database();
    const QSqlDriver* driver = db.driver();
    const QString target = driver->escapeIdentifier(table, QSqlDriver::TableName);
    if (columns.empty()) {
        // MariaDB spells a row of defaults its own way.
        insertPrepared(db, table,
                       (connection.dialect() == Connection::Dialect::MariaDB ? kInsertEmptyRow
                                                                             : kInsertDefaults)
                           .arg(target),
                       columns, rows, codePage);
        return;
    }
    QStringList names;
    QStringList marks;
    for (const BulkColumn& c : columns) {
        names << driver->escapeIdentifier(c.name, QSqlDriver::FieldName);
        marks << QStringLiteral("?");
    }
    const QString nameList = names.join(QLatin1String(", "));

    switch (connection.backend()) {
        case Connection::Backend::SQLite:
#ifdef REPORTPACK_BULK_SQLITE
            if (sqlite3* h = sqliteapi::handle(db)) {
                insertSqlite(h, table,
                             kInsertValues.arg(target, nameList, marks.join(QLatin1String(", "))),
                             columns, rows, codePage);
                return;
            }
#endif
            break;
        case Connection::Backend::PostgreSQL:
#ifdef REPORTPACK_BULK_LIBPQ
            if (PGconn* h = pgapi::handle(db)) {
                insertPostgres(h, table, kCopyFrom.arg(target, nameList), columns, rows, codePage);
                return;
            }
#endif
            break;
        case Connection::Backend::MariaDB:
#ifdef REPORTPACK_BULK_MYSQL
            if (MYSQL* h = mysqlapi::handle(db)) {
                insertMariadb(h, table, target, nameList, columns, rows, codePage);
                return;
            }
#endif
            break;
        case Connection::Backend::ODBC:
#ifdef REPORTPACK_BULK_ODBC
            if (connection.dialect() == Connection::Dialect::MariaDB)
                if (SQLHDBC h = odbcapi::connectionHandle(db)) {
                    insertOdbcMultiRow(h, table, target, nameList, columns, rows, codePage);
                    return;
                }
#endif
            break;
    }
    insertPrepared(db, table, kInsertValues.arg(target, nameList, marks.join(QLatin1String(", "))),
                   columns, rows, codePage);
}

struct BulkInserter::Impl {
    Connection& connection;
    QString table;
    std::vector<BulkColumn> columns;
    int codePage;
    qint64 sent = 0;
};

BulkInserter::BulkInserter(Connection& connection, const QString& table,
                           std::vector<BulkColumn> columns, int codePage)
    : impl_(new Impl{connection, table, std::move(columns), codePage}) {}

BulkInserter::~BulkInserter() = default;

void BulkInserter::add(const std::vector<const adtg::Row*>& rows) {
    bulkInsert(impl_->connection, impl_->table, impl_->columns, rows, impl_->codePage);
    impl_->sent += qint64(rows.size());
}

void BulkInserter::finish() {}

}  // namespace db
