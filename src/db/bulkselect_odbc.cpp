#include "db/bulkselect_backends.h"

#include "db/convert.h"
#include "db/error.h"
#include "db/servercursor.h"

#ifdef REPORTPACK_BULK_ODBC
#include "db/odbcapi.h"

#include <QStringList>

#include <type_traits>
#include <vector>
#endif

namespace db::bulkselect {

#ifdef REPORTPACK_BULK_ODBC

namespace {

const QString kSource = QStringLiteral("Recordset");
const QString kFetchFailed = QStringLiteral("%1 Unable to fetch row");

using odbcapi::connectionHandle;
using odbcapi::diagnostics;

// Whether a warning on the handle says the driver cut a fraction off the value it gave.
bool fractionTruncated(SQLHSTMT st) {
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRecW(SQL_HANDLE_STMT, st, record, state, &native, nullptr, 0, &length)))
            return false;
        if (QString(reinterpret_cast<const QChar*>(state), 5) == QLatin1String("01S07"))
            return true;
    }
}

// A statement handle, freed (its cursor with it) on every way out.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) {
            h_ = SQL_NULL_HSTMT;
            throw SysError(errnum::DatabaseError, diagnostics(SQL_HANDLE_DBC, dbc), kSource);
        }
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return h_; }

    // Throws the driver's diagnostics when `rc` is a failure.
    void check(SQLRETURN rc, bool fetching = false) const {
        if (SQL_SUCCEEDED(rc)) return;
        const QString text = diagnostics(SQL_HANDLE_STMT, h_);
        throw SysError(errnum::DatabaseError, fetching ? kFetchFailed.arg(text) : text, kSource);
    }

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// How a column's values are fetched, by the SQL type the driver describes.
enum class Fetch { Bool, Int, UInt, Float, Double, Exact, Bytes, Text };

struct ResultColumn {
    Fetch fetch = Fetch::Text;
    SQLSMALLINT cType = SQL_C_WCHAR;
};

// Exact numbers come as their digits. Dates, times and timestamps come as their text, which ODBC
// gives in ISO form with every fraction digit the column holds (SQL_TIME_STRUCT has no fraction
// at all), and fromDatabase checks and reads it as it reads the same text from libpq. A struct
// would be kept as the driver filled it: for a value it cannot read itself (a year past 9999)
// the PostgreSQL driver puts today's date in the struct, where its text is a refused
// "0000-00-00 00:00:00".
ResultColumn fetchFor(SQLSMALLINT sqlType, bool isUnsigned) {
    switch (sqlType) {
        case SQL_BIT:
            return {Fetch::Bool, SQL_C_BIT};
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
            return {Fetch::Int, SQL_C_SBIGINT};
        case SQL_BIGINT:
            return isUnsigned ? ResultColumn{Fetch::UInt, SQL_C_UBIGINT}
                              : ResultColumn{Fetch::Int, SQL_C_SBIGINT};
        case SQL_REAL:
            return {Fetch::Float, SQL_C_FLOAT};
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return {Fetch::Double, SQL_C_DOUBLE};
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return {Fetch::Exact, SQL_C_CHAR};
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return {Fetch::Bytes, SQL_C_BINARY};
        default:
            return {Fetch::Text, SQL_C_WCHAR};
    }
}

// Reads the values of the current row, column by column.
class RowReader {
public:
    explicit RowReader(const Statement& st) : st_(st), scratch_(kScratchBytes) {}

    adtg::Value value(SQLUSMALLINT col, const ResultColumn& rc) {
        switch (rc.fetch) {
            case Fetch::Bool: {
                SQLCHAR b = 0;
                if (!fixed(col, rc.cType, &b, sizeof b)) return {};
                return adtg::Value(b != 0);
            }
            case Fetch::Int: {
                SQLBIGINT i = 0;
                if (!fixed(col, rc.cType, &i, sizeof i)) return {};
                return adtg::Value(qint64(i));
            }
            case Fetch::UInt: {
                SQLUBIGINT u = 0;
                if (!fixed(col, rc.cType, &u, sizeof u)) return {};
                return adtg::Value(quint64(u));
            }
            case Fetch::Float: {
                SQLREAL f = 0;
                if (!fixed(col, rc.cType, &f, sizeof f)) return {};
                return adtg::Value(float(f));
            }
            case Fetch::Double: {
                SQLDOUBLE d = 0;
                if (!fixed(col, rc.cType, &d, sizeof d)) return {};
                return adtg::Value(double(d));
            }
            case Fetch::Exact: {
                QByteArray digits;
                if (!pieces(col, SQL_C_CHAR, digits)) return {};
                return adtg::Value(QString::fromLatin1(digits));
            }
            case Fetch::Bytes: {
                QByteArray bytes;
                if (!pieces(col, SQL_C_BINARY, bytes)) return {};
                return adtg::Value(std::move(bytes));
            }
            case Fetch::Text:
                break;
        }
        QString text;
        if (!pieces(col, SQL_C_WCHAR, text)) return {};
        return adtg::Value(std::move(text));
    }

private:
    // Most values fit the scratch buffer whole and are copied out at their own size; a longer
    // one grows by what the driver says is left.
    static constexpr size_t kScratchBytes = 16384;
    static constexpr qsizetype kMinPiece = 4096;

    // A value of fixed size; false for NULL. A driver that rounds the value on the way (a
    // fraction cut) has not given it as the database holds it.
    bool fixed(SQLUSMALLINT col, SQLSMALLINT cType, void* target, SQLLEN size) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st_.get(), col, cType, target, size, &indicator);
        st_.check(rc, true);
        if (rc == SQL_SUCCESS_WITH_INFO && fractionTruncated(st_.get())) st_.check(SQL_ERROR, true);
        return indicator != SQL_NULL_DATA;
    }

    // A value of variable length (QByteArray for SQL_C_CHAR and SQL_C_BINARY, QString for
    // SQL_C_WCHAR) read in pieces until the driver has no more; false for NULL. An empty value
    // stays empty and not null. Character pieces end in a terminator the driver adds, which is
    // not part of the value.
    template <class Buffer>
    bool pieces(SQLUSMALLINT col, SQLSMALLINT cType, Buffer& out) {
        using Unit = std::remove_pointer_t<decltype(out.data())>;
        constexpr SQLLEN unit = SQLLEN(sizeof(Unit));
        const qsizetype term = cType == SQL_C_BINARY ? 0 : 1;
        const auto* scratch = reinterpret_cast<const Unit*>(scratch_.data());

        SQLLEN indicator = 0;
        SQLRETURN rc =
            SQLGetData(st_.get(), col, cType, scratch_.data(), SQLLEN(scratch_.size()), &indicator);
        if (rc == SQL_NO_DATA) {
            out = Buffer(scratch, 0);
            return true;
        }
        st_.check(rc, true);
        if (indicator == SQL_NULL_DATA) return false;
        const qsizetype room = qsizetype(scratch_.size()) / unit - term;
        if (indicator != SQL_NO_TOTAL && indicator <= room * unit) {
            out = Buffer(scratch, qsizetype(indicator / unit));
            return true;
        }
        out = Buffer(scratch, room);
        // Bytes still to come, where the driver knows.
        SQLLEN left = indicator == SQL_NO_TOTAL ? SQL_NO_TOTAL : indicator - room * unit;
        for (;;) {
            const qsizetype have = out.size();
            // Never less than a few thousand units, so that every read gets on even where the
            // driver's count is off and a surrogate pair would not fit.
            const qsizetype piece =
                qMax(left != SQL_NO_TOTAL ? qsizetype(left / unit) : have, kMinPiece);
            out.resize(have + piece + term);
            rc = SQLGetData(st_.get(), col, cType, out.data() + have, SQLLEN(piece + term) * unit,
                            &indicator);
            if (rc == SQL_NO_DATA) {
                out.resize(have);
                return true;
            }
            st_.check(rc, true);
            if (indicator != SQL_NO_TOTAL && indicator <= piece * unit) {
                out.resize(have + qsizetype(indicator / unit));
                return true;
            }
            out.resize(have + piece);
            left = indicator == SQL_NO_TOTAL ? SQL_NO_TOTAL : indicator - piece * unit;
        }
    }

    const Statement& st_;
    std::vector<char> scratch_;
};

}  // namespace

bool selectOdbc(Connection& connection, const QString& sql, const QString& table,
                const DescribeColumns& describe, const RowSink& sink) {
    SQLHDBC dbc = connectionHandle(connection.database());
    if (!dbc) return false;
    const Statement st(dbc);
    // Prepared first, so that the result is described before anything runs: a select declined
    // here leaves the connection as it was, for QSqlQuery to run it.
    SQLWCHAR* text = reinterpret_cast<SQLWCHAR*>(const_cast<QChar*>(sql.constData()));
    st.check(SQLPrepareW(st.get(), text, SQLINTEGER(sql.size())));
    SQLSMALLINT n = 0;
    st.check(SQLNumResultCols(st.get(), &n));

    QStringList names;
    std::vector<ResultColumn> fetches;
    std::vector<SQLWCHAR> name(256);
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(n); ++i) {
        SQLSMALLINT length = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLRETURN rc = SQLDescribeColW(st.get(), i, name.data(), SQLSMALLINT(name.size()), &length,
                                       &sqlType, &size, &digits, &nullable);
        if (SQL_SUCCEEDED(rc) && size_t(length) >= name.size()) {
            name.resize(size_t(length) + 1);
            rc = SQLDescribeColW(st.get(), i, name.data(), SQLSMALLINT(name.size()), &length,
                                 &sqlType, &size, &digits, &nullable);
        }
        st.check(rc);
        SQLLEN isUnsigned = SQL_FALSE;
        if (sqlType == SQL_BIGINT)
            st.check(
                SQLColAttributeW(st.get(), i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned));
        names << QString(reinterpret_cast<const QChar*>(name.data()), length);
        fetches.push_back(fetchFor(sqlType, isUnsigned == SQL_TRUE));
    }
    const std::vector<adtg::Column>* columns = describe(names);
    if (!columns || columns->size() != size_t(n)) return false;

    Runs runs(sink);
    // The rows of an executed statement on `from`; how many there were.
    const auto fetchAll = [&](const Statement& from) {
        RowReader reader(from);
        qint64 count = 0;
        for (;; ++count) {
            const SQLRETURN rc = SQLFetch(from.get());
            if (rc == SQL_NO_DATA) break;
            from.check(rc, true);
            const qint64 number = runs.number();
            const size_t cells = size_t(n);
            adtg::Row::Builder row{cells, cells};
            for (SQLUSMALLINT i = 0; i < SQLUSMALLINT(n); ++i) {
                const adtg::Column& column = (*columns)[i];
                adtg::Value v = reader.value(SQLUSMALLINT(i + 1), fetches[i]);
                fromDatabaseInPlace(v, column, table, number);
                row.add(std::move(v));
            }
            runs.add(row.finish(adtg::RowStatus::Unchanged));
        }
        return count;
    };

    if (n > 0 && readsWholeResults(connection)) {
        ServerCursor cursor(connection, sql);
        const Statement batch(dbc);
        const QString fetch = cursor.fetch();
        SQLWCHAR* fetchText = reinterpret_cast<SQLWCHAR*>(const_cast<QChar*>(fetch.constData()));
        for (;;) {
            batch.check(SQLExecDirectW(batch.get(), fetchText, SQLINTEGER(fetch.size())));
            const qint64 count = fetchAll(batch);
            batch.check(SQLFreeStmt(batch.get(), SQL_CLOSE));
            if (count < ServerCursor::kBatchRows) break;
        }
        runs.finish();
        cursor.finish();
        return true;
    }

    // A statement without a result (no rows affected is SQL_NO_DATA) has no rows to fetch.
    const SQLRETURN executed = SQLExecute(st.get());
    if (executed != SQL_NO_DATA) st.check(executed);
    if (n == 0) return true;
    fetchAll(st);
    runs.finish();
    return true;
}

#else

bool selectOdbc(Connection&, const QString&, const QString&, const DescribeColumns&,
                const RowSink&) {
    return false;
}

#endif  // REPORTPACK_BULK_ODBC

}  // namespace db::bulkselect
