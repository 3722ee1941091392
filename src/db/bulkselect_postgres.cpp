#include "db/bulkselect_backends.h"

#include "db/convert.h"
#include "db/error.h"
#include "db/utf8.h"

#ifdef REPORTPACK_BULK_LIBPQ
#include "db/pgapi.h"

#include <charconv>
#include <cstring>
#include <string_view>
#endif

namespace db::bulkselect {

#ifdef REPORTPACK_BULK_LIBPQ

namespace {

const QString kSource = QStringLiteral("Recordset");
const QString kOutOfMemory = QStringLiteral("out of memory");
const QString kColumnsChanged = QStringLiteral("the statement's columns changed while it ran");

// The built-in types whose text is read as a value of its own kind (their numbers are fixed in
// every server); the rest keep their text.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
// Types a database defines itself (domains among them) are numbered from here.
constexpr Oid kFirstUserOid = 16384;

enum class Reading { Bool, Integer, Real, Double, Bytes, Text };

Reading readingOf(Oid type, const adtg::Column& column) {
    switch (type) {
        case kBoolOid:
            return Reading::Bool;
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid:
            return Reading::Integer;
        case kFloat4Oid:
            return Reading::Real;
        case kFloat8Oid:
            return Reading::Double;
        case kByteaOid:
            return Reading::Bytes;
        default:
            break;
    }
    // The server describes a column of a domain by the domain's base type, so the archive's
    // "blob" columns come as bytea. A server that names the domain itself still sends bytea's
    // text for a column declared as bytes.
    if (type >= kFirstUserOid && column.type == adtg::dbtype::Bytes) return Reading::Bytes;
    // numeric keeps its digits, and dates and times their ISO text to the microsecond; what the
    // column cannot hold (NaN, BC dates, infinity) fromDatabase refuses.
    return Reading::Text;
}

bool isFloat(Reading r) {
    return r == Reading::Real || r == Reading::Double;
}

// Integers, and floats with digits that read back as the very value (from_chars rounds
// correctly) or the server's NaN, Infinity and -Infinity, which it reads too.
template <class T>
bool readNumber(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// One value as the server holds it, from its text, then made the value of its column. Text that
// does not read as its type (a server speaking otherwise) goes on as text for fromDatabase to
// judge.
adtg::Value cell(const PGresult* res, int r, int i, Reading reading, const adtg::Column& column,
                 const QString& table, qint64 row) {
    if (PQgetisnull(res, r, i)) return adtg::Value();
    const char* data = PQgetvalue(res, r, i);
    const std::string_view text(data, size_t(PQgetlength(res, r, i)));
    adtg::Value v;
    switch (reading) {
        case Reading::Bool:
            if (text == "t" || text == "f") v = adtg::Value(text == "t");
            break;
        case Reading::Integer: {
            qint64 n = 0;
            if (readNumber(text, n)) v = adtg::Value(n);
            break;
        }
        case Reading::Real: {
            float f = 0;
            if (readNumber(text, f)) v = adtg::Value(f);
            break;
        }
        case Reading::Double: {
            double d = 0;
            if (readNumber(text, d)) v = adtg::Value(d);
            break;
        }
        case Reading::Bytes: {
            // Hex or escape form, whichever bytea_output the site chose.
            size_t size = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &size);
            if (!bytes) throw SysError(errnum::DatabaseError, kOutOfMemory, kSource);
            v = adtg::Value(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)));
            PQfreemem(bytes);
            break;
        }
        case Reading::Text:
            break;
    }
    if (v.isNull()) v = adtg::Value(utf8Text(text.data(), qsizetype(text.size())));
    fromDatabaseInPlace(v, column, table, row);
    return v;
}

SysError failure(const PGresult* res, PGconn* pg) {
    return SysError(errnum::DatabaseError, pgapi::errorText(res, pg), kSource);
}

// Runs a statement that returns no rows; throws the server's reason when it fails.
void command(PGconn* pg, const char* sql) {
    const pgapi::Result res(PQexec(pg, sql));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) throw failure(res.get(), pg);
}

// What the session must say for its text to be exact. Floats: a site may lower
// extra_float_digits, which rounds them to fewer digits, and the server does not report it, so
// it is set before every select that reads one (3 gives the shortest exact text on current
// servers, all 17 digits on old ones). DateStyle and the client encoding are reported; the
// driver set them to ISO and UTF-8 when it connected, and they are set again only if something
// changed them.
QByteArray settingsFor(PGconn* pg, bool floats) {
    QByteArray sql;
    if (floats) sql += "SET extra_float_digits = 3;";
    const char* style = PQparameterStatus(pg, "DateStyle");
    if (!style || std::strncmp(style, "ISO", 3) != 0) sql += "SET DateStyle = ISO;";
    const char* encoding = PQparameterStatus(pg, "client_encoding");
    if (!encoding || std::strcmp(encoding, "UTF8") != 0) sql += "SET client_encoding = 'UTF8';";
    return sql;
}

// Leaves the connection idle however the reading ends.
struct DrainOnExit {
    PGconn* pg;
    ~DrainOnExit() { pgapi::drainResults(pg); }
};

}  // namespace

std::optional<std::vector<adtg::Row>> selectPostgres(Connection& connection, const QString& sql,
                                                     const QString& table,
                                                     const DescribeColumns& describe) {
    PGconn* pg = pgapi::handle(connection.database());
    if (!pg) return std::nullopt;
    // A statement of Qt's still delivering rows would hold the connection; Qt discards such
    // results before its next statement, and so do we.
    if (PQtransactionStatus(pg) == PQTRANS_ACTIVE) pgapi::drainResults(pg);

    // The statement is prepared, not run, until its columns are accepted: a declined select
    // then runs once, through QSqlQuery. A failure here is final: inside a transaction the
    // server now refuses everything until it ends.
    const QByteArray text = sql.toUtf8();
    {
        const pgapi::Result prepared(PQprepare(pg, "", text.constData(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) throw failure(prepared.get(), pg);
    }
    const pgapi::Result described(PQdescribePrepared(pg, ""));
    if (PQresultStatus(described.get()) != PGRES_COMMAND_OK) throw failure(described.get(), pg);
    const int n = PQnfields(described.get());
    QStringList names;
    for (int i = 0; i < n; ++i) names << QString::fromUtf8(PQfname(described.get(), i));
    const std::vector<adtg::Column>* columns = describe(names);
    if (!columns || columns->size() != size_t(n)) return std::nullopt;

    std::vector<Reading> readings;
    bool floats = false;
    for (int i = 0; i < n; ++i) {
        readings.push_back(readingOf(PQftype(described.get(), i), (*columns)[size_t(i)]));
        floats = floats || isFloat(readings.back());
    }

    // A simple statement drops the unnamed prepared one, so after settings the select is
    // parsed again as it is run.
    const QByteArray settings = settingsFor(pg, floats);
    if (!settings.isEmpty()) command(pg, settings.constData());
    const int sent =
        settings.isEmpty()
            ? PQsendQueryPrepared(pg, "", 0, nullptr, nullptr, nullptr, 0)
            : PQsendQueryParams(pg, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (!sent) throw failure(nullptr, pg);
    const DrainOnExit drain{pg};
    // Row by row, so that the text of a large table is never held whole beside its values; if
    // the mode cannot be set, the rows come in one result and are read the same way.
    PQsetSingleRowMode(pg);

    std::vector<adtg::Row> rows;
    while (const pgapi::Result res{PQgetResult(pg)}) {
        const ExecStatusType status = PQresultStatus(res.get());
        if (status == PGRES_COMMAND_OK) continue;
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) throw failure(res.get(), pg);
        if (PQnfields(res.get()) != n)
            throw SysError(errnum::DatabaseError, kColumnsChanged, kSource);
        const int count = PQntuples(res.get());
        for (int r = 0; r < count; ++r) {
            const qint64 number = qint64(rows.size()) + 1;
            std::vector<adtg::Value> values;
            values.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
                values.push_back(cell(res.get(), r, i, readings[size_t(i)], (*columns)[size_t(i)],
                                      table, number));
            rows.emplace_back(std::move(values));
        }
    }
    return rows;
}

#else

std::optional<std::vector<adtg::Row>> selectPostgres(Connection&, const QString&, const QString&,
                                                     const DescribeColumns&) {
    return std::nullopt;
}

#endif  // REPORTPACK_BULK_LIBPQ

}  // namespace db::bulkselect
