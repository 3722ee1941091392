#include "db/bulkselect_backends.h"

#include "adtg/textblocks.h"

#include "db/convert.h"
#include "db/error.h"

#ifdef REPORTPACK_BULK_MYSQL
#include "db/mysqlapi.h"

#include <QStringList>

#include <cstring>
#include <vector>
#endif

namespace db::bulkselect {

#ifdef REPORTPACK_BULK_MYSQL

namespace {

const QString kSource = QStringLiteral("Recordset");
const QString kFetchFailed = QStringLiteral("%1 Unable to fetch row");

// How a column's values are fetched, by the type the server describes: numbers of their own
// kind in their own binary form, exact numbers, dates and times as the client library prints
// them (every fraction digit the column keeps; fromDatabase checks and reads the text), bytes as
// bytes, text as its UTF-8.
enum class Fetch { Int, UInt, Float, Double, Bytes, Text };

struct ResultColumn {
    Fetch fetch = Fetch::Text;
    // The bound buffer: a number in place, text and bytes in `data`, grown for a longer value.
    union {
        long long i;
        unsigned long long u;
        float f;
        double d;
    } number{};
    std::vector<char> data;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
};

Fetch fetchFor(const MYSQL_FIELD& field) {
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return isUnsigned ? Fetch::UInt : Fetch::Int;
        case MYSQL_TYPE_FLOAT:
            return Fetch::Float;
        case MYSQL_TYPE_DOUBLE:
            return Fetch::Double;
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_GEOMETRY:
            return Fetch::Bytes;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VARCHAR:
            return field.charsetnr == mysqlapi::kBinaryCharset ? Fetch::Bytes : Fetch::Text;
        default:
            return Fetch::Text;
    }
}

// Most values fit this; a longer one is fetched again whole.
constexpr unsigned long kFirstBuffer = 256;

void bindResult(MYSQL_BIND& b, ResultColumn& c) {
    std::memset(&b, 0, sizeof b);
    b.is_null = &c.isNull;
    b.error = &c.error;
    b.length = &c.length;
    switch (c.fetch) {
        case Fetch::Int:
        case Fetch::UInt:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &c.number.i;
            b.buffer_length = sizeof c.number.i;
            b.is_unsigned = c.fetch == Fetch::UInt;
            return;
        case Fetch::Float:
            b.buffer_type = MYSQL_TYPE_FLOAT;
            b.buffer = &c.number.f;
            b.buffer_length = sizeof c.number.f;
            return;
        case Fetch::Double:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &c.number.d;
            b.buffer_length = sizeof c.number.d;
            return;
        case Fetch::Bytes:
        case Fetch::Text:
            c.data.resize(kFirstBuffer);
            b.buffer_type = c.fetch == Fetch::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            b.buffer = c.data.data();
            b.buffer_length = c.data.size();
            return;
    }
}

SysError failure(MYSQL_STMT* stmt, MYSQL* mysql, bool fetching = false) {
    const QString text = mysqlapi::errorText(stmt, mysql);
    return SysError(errnum::DatabaseError, fetching ? kFetchFailed.arg(text) : text, kSource);
}

}  // namespace

bool selectMariadb(Connection& connection, const QString& sql, const QString& table,
                   const DescribeColumns& describe, const RowSink& sink) {
    MYSQL* mysql = mysqlapi::handle(connection.database());
    if (!mysql) return false;
    const mysqlapi::Statement st(mysql);
    if (!st.get()) throw failure(nullptr, mysql);
    // Prepared first, so that the result is described before anything runs: a select declined
    // here leaves the connection as it was, for QSqlQuery to run it.
    const QByteArray text = sql.toUtf8();
    if (mysqlapi::mysql_stmt_prepare(st.get(), text.constData(), text.size()) != 0)
        throw failure(st.get(), mysql);
    const mysqlapi::Metadata meta(mysqlapi::mysql_stmt_result_metadata(st.get()));
    const unsigned n = meta.get() ? mysqlapi::mysql_num_fields(meta.get()) : 0;
    QStringList names;
    std::vector<ResultColumn> results(n);
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD* field = mysqlapi::mysql_fetch_field_direct(meta.get(), i);
        names << QString::fromUtf8(field->name, qsizetype(field->name_length));
        results[i].fetch = fetchFor(*field);
    }
    const std::vector<adtg::Column>* columns = describe(names);
    if (!columns || columns->size() != size_t(n)) return false;

    // Without a stored result the rows are read from the server as they are fetched; whatever
    // ends the reading early, closing the statement reads the rest, so that the connection can
    // run the next statement.
    if (mysqlapi::mysql_stmt_execute(st.get()) != 0) throw failure(st.get(), mysql);
    if (n == 0) return true;
    std::vector<MYSQL_BIND> binds(n);
    for (unsigned i = 0; i < n; ++i) bindResult(binds[i], results[i]);
    if (mysqlapi::mysql_stmt_bind_result(st.get(), binds.data()) != 0)
        throw failure(st.get(), mysql);

    // The rows and their texts are laid in shared blocks, a run's in a few allocations.
    adtg::Row::Arena arena;
    adtg::RunTexts texts;
    Runs runs(sink);
    for (;;) {
        const int rc = mysqlapi::mysql_stmt_fetch(st.get());
        if (rc == MYSQL_NO_DATA) break;
        if (rc == 1) throw failure(st.get(), mysql, true);
        const qint64 number = runs.number();
        adtg::Row::Builder row{n, n, &arena};
        for (unsigned i = 0; i < n; ++i) {
            ResultColumn& c = results[i];
            adtg::Value v;
            if (!c.isNull) {
                switch (c.fetch) {
                    case Fetch::Int:
                        v = adtg::Value(qint64(c.number.i));
                        break;
                    case Fetch::UInt:
                        v = adtg::Value(quint64(c.number.u));
                        break;
                    case Fetch::Float:
                        v = adtg::Value(c.number.f);
                        break;
                    case Fetch::Double:
                        v = adtg::Value(c.number.d);
                        break;
                    case Fetch::Bytes:
                    case Fetch::Text: {
                        const char* data = c.data.data();
                        QByteArray whole;
                        if (c.length > binds[i].buffer_length) {
                            // Cut to the buffer: the whole value, fetched again.
                            whole.resize(qsizetype(c.length));
                            MYSQL_BIND again;
                            std::memset(&again, 0, sizeof again);
                            again.buffer_type = binds[i].buffer_type;
                            again.buffer = whole.data();
                            again.buffer_length = c.length;
                            unsigned long length = 0;
                            again.length = &length;
                            if (mysqlapi::mysql_stmt_fetch_column(st.get(), &again, i, 0) != 0)
                                throw failure(st.get(), mysql, true);
                            data = whole.constData();
                        }
                        const qsizetype size = qsizetype(c.length);
                        if (c.fetch == Fetch::Bytes || (*columns)[i].type == adtg::dbtype::Bytes)
                            v = adtg::Value(
                                whole.isNull()
                                    ? texts.narrow(reinterpret_cast<const uchar*>(data), size)
                                    : std::move(whole));
                        else
                            v = adtg::Value(texts.utf8(data, size));
                        break;
                    }
                }
            }
            fromDatabaseInPlace(v, (*columns)[i], table, number);
            row.add(std::move(v));
        }
        runs.add(row.finish(adtg::RowStatus::Unchanged));
    }
    runs.finish();
    return true;
}

#else

bool selectMariadb(Connection&, const QString&, const QString&, const DescribeColumns&,
                   const RowSink&) {
    return false;
}

#endif  // REPORTPACK_BULK_MYSQL

}  // namespace db::bulkselect
