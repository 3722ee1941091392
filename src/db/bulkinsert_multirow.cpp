// Multi-row inserts on the MariaDB client library's handle (QMYSQL) and on the ODBC driver
// manager's handles (ODBC to MariaDB).
#include "db/bulkinsert_backends.h"

#include "adtg/threads.h"
#include "db/progress.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStringEncoder>

#ifdef REPORTPACK_BULK_MYSQL
#include "db/mysqlapi.h"
#endif
#ifdef REPORTPACK_BULK_ODBC
#include "db/odbcapi.h"
#endif

#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace db::bulk {

namespace {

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

// Sends `total` rows, the first of which is row `first` + 1 of the insert, in multi-row
// statements. `fill(r, slot, buffer)` makes row r the slot-th of
// the statement whose values stand in `buffer` (0 or 1) and gives the size it adds;
// `run(count, slot, buffer)` runs the statement of `count` rows whose values stand in `buffer`
// from the slot-th on and gives the server's reason when it fails. While the server runs one
// statement, the next one's values are made on another thread, in the other buffer.
template <class Fill, class Run>
void sendInStatements(size_t total, qint64 before, size_t most, const QString& table, Fill fill,
                      Run run) {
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
        adtg::Aside<size_t> next;
        if (after < total) next = adtg::runAside(fillStatement, after, 1 - buffer);
        if (const std::optional<QString> error = run(count, 0, buffer)) {
            if (const qint64 row = rowNamed(*error))
                throw rowError(errnum::DatabaseError, table, before + qint64(first) + row, *error);
            if (connectionLost(*error)) throw tableError(table, *error);
            if (count == 1)
                throw rowError(errnum::DatabaseError, table, before + qint64(first) + 1, *error);
            // The server names no row (a duplicate key, a null in a NOT NULL column): the
            // statement was undone as a whole, and its rows go one by one to find the one at
            // fault. The caller's rollback takes those that went in before it.
            for (size_t k = 0; k < count; ++k)
                if (const std::optional<QString> e = run(1, k, buffer))
                    throw rowError(errnum::DatabaseError, table, before + qint64(first + k) + 1,
                                   *e);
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

// The statements of each shape are prepared once and kept for the inserter's life: runs of
// the same size (all but the last of a table, in practice) repeat the same shapes.
class OdbcMultiRowSender : public Sender {
public:
    OdbcMultiRowSender(SQLHDBC dbc, const Target& target)
        : dbc_(dbc), t_(target), n_(target.columns.size()), most_(rowsPerInsert(n_)) {
        for (int b = 0; b < 2; ++b) {
            parameters_[b].resize(most_ * n_);
            values_[b].resize(most_ * n_);
        }
    }

    void add(const std::vector<const adtg::Row*>& rows, qint64 first) override {
        const auto fill = [&](size_t r, size_t slot, int buffer) {
            qsizetype bytes = 0;
            for (size_t k = 0; k < n_; ++k) {
                const size_t i = slot * n_ + k;
                QVariant& v = values_[buffer][i];
                v = sendValue(rows[r]->value(t_.columns[k].index), t_.columns[k], t_.codePage,
                              t_.table, first + qint64(r) + 1, false);
                fillOdbc(parameters_[buffer][i], v, t_.columns[k]);
                bytes += boundSize(v);
            }
            return bytes;
        };
        const auto run = [&](size_t count, size_t slot, int buffer) -> std::optional<QString> {
            auto& st = prepared_[count];
            if (!st) {
                st = std::make_unique<OdbcStatement>(dbc_);
                if (st->get() == SQL_NULL_HSTMT)
                    throw tableError(t_.table, odbcapi::diagnostics(SQL_HANDLE_DBC, dbc_));
                QString sql = multiRowInsert(t_.quoted, t_.nameList, n_, count);
                if (!SQL_SUCCEEDED(SQLPrepareW(st->get(), reinterpret_cast<SQLWCHAR*>(sql.data()),
                                               SQLINTEGER(sql.size()))))
                    throw tableError(t_.table, odbcapi::diagnostics(SQL_HANDLE_STMT, st->get()));
            }
            for (size_t i = 0; i < count * n_; ++i) {
                const size_t at = slot * n_ + i;
                if (!SQL_SUCCEEDED(bindOdbc(st->get(), SQLUSMALLINT(i + 1), parameters_[buffer][at],
                                            values_[buffer][at], t_.columns[i % n_])))
                    return odbcapi::diagnostics(SQL_HANDLE_STMT, st->get());
            }
            const SQLRETURN rc = SQLExecute(st->get());
            SQLFreeStmt(st->get(), SQL_CLOSE);
            if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return std::nullopt;
            return odbcapi::diagnostics(SQL_HANDLE_STMT, st->get());
        };
        sendInStatements(rows.size(), first, most_, t_.table, fill, run);
    }

    void finish(qint64) override {}

private:
    SQLHDBC dbc_;
    const Target& t_;
    size_t n_;
    size_t most_;
    std::map<size_t, std::unique_ptr<OdbcStatement>> prepared_;
    std::vector<OdbcParameter> parameters_[2];
    std::vector<QVariant> values_[2];
};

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

// As for ODBC: each shape of statement prepared once for the inserter's life.
class MariadbSender : public Sender {
public:
    MariadbSender(MYSQL* mysql, const Target& target)
        : mysql_(mysql), t_(target), n_(target.columns.size()), most_(rowsPerInsert(n_)) {
        for (int b = 0; b < 2; ++b) {
            parameters_[b].resize(most_ * n_);
            binds_[b].resize(most_ * n_);
        }
    }

    void add(const std::vector<const adtg::Row*>& rows, qint64 first) override {
        const auto fill = [&](size_t r, size_t slot, int buffer) {
            qsizetype bytes = 0;
            for (size_t k = 0; k < n_; ++k) {
                const size_t i = slot * n_ + k;
                const QVariant q = sendValue(rows[r]->value(t_.columns[k].index), t_.columns[k],
                                             t_.codePage, t_.table, first + qint64(r) + 1, false);
                bindMariadb(binds_[buffer][i], parameters_[buffer][i], q, t_.columns[k],
                            utf8_[buffer]);
                bytes += boundSize(q);
            }
            return bytes;
        };
        const auto run = [&](size_t count, size_t slot, int buffer) -> std::optional<QString> {
            auto& st = prepared_[count];
            if (!st) {
                st = std::make_unique<mysqlapi::Statement>(mysql_);
                if (!st->get()) throw tableError(t_.table, mysqlapi::errorText(nullptr, mysql_));
                const QByteArray sql = multiRowInsert(t_.quoted, t_.nameList, n_, count).toUtf8();
                if (mysqlapi::mysql_stmt_prepare(st->get(), sql.constData(),
                                                 static_cast<unsigned long>(sql.size())) != 0)
                    throw tableError(t_.table, mysqlapi::errorText(st->get(), mysql_));
            }
            if (mysqlapi::mysql_stmt_bind_param(st->get(), binds_[buffer].data() + slot * n_) ==
                    0 &&
                mysqlapi::mysql_stmt_execute(st->get()) == 0)
                return std::nullopt;
            return mysqlapi::errorText(st->get(), mysql_);
        };
        sendInStatements(rows.size(), first, most_, t_.table, fill, run);
    }

    void finish(qint64) override {}

private:
    MYSQL* mysql_;
    const Target& t_;
    size_t n_;
    size_t most_;
    std::map<size_t, std::unique_ptr<mysqlapi::Statement>> prepared_;
    std::vector<MariadbParameter> parameters_[2];
    std::vector<MYSQL_BIND> binds_[2];
    QStringEncoder utf8_[2] = {
        QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless),
        QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless)};
};

#endif  // REPORTPACK_BULK_MYSQL

}  // namespace

std::unique_ptr<Sender> mariadbSender(Connection& connection, const Target& target) {
#ifdef REPORTPACK_BULK_MYSQL
    if (MYSQL* h = mysqlapi::handle(connection.database()))
        return std::make_unique<MariadbSender>(h, target);
#endif
    Q_UNUSED(connection);
    Q_UNUSED(target);
    return nullptr;
}

std::unique_ptr<Sender> odbcMultiRowSender(Connection& connection, const Target& target) {
#ifdef REPORTPACK_BULK_ODBC
    if (SQLHDBC h = odbcapi::connectionHandle(connection.database()))
        return std::make_unique<OdbcMultiRowSender>(h, target);
#endif
    Q_UNUSED(connection);
    Q_UNUSED(target);
    return nullptr;
}

}  // namespace db::bulk
