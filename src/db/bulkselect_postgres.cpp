#include "db/bulkselect_backends.h"

#include "adtg/textblocks.h"

#include "db/convert.h"
#include "db/error.h"
#include "db/utf8.h"

#ifdef REPORTPACK_BULK_LIBPQ
#include "db/pgapi.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#endif

namespace db::bulkselect {

#ifdef REPORTPACK_BULK_LIBPQ

namespace {

const QString kSource = QStringLiteral("Recordset");
const QString kOutOfMemory = QStringLiteral("out of memory");
const QString kColumnsChanged = QStringLiteral("the statement's columns changed while it ran");

using namespace pgapi::oids;

// Types a database defines itself (domains among them) are numbered from here.
constexpr Oid kFirstUserOid = 16384;

// The built-in types whose text is read as a value of its own kind; the rest keep their text.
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
    if (pgapi::PQgetisnull(res, r, i)) return adtg::Value();
    const char* data = pgapi::PQgetvalue(res, r, i);
    const std::string_view text(data, size_t(pgapi::PQgetlength(res, r, i)));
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
                pgapi::PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &size);
            if (!bytes) throw SysError(errnum::DatabaseError, kOutOfMemory, kSource);
            v = adtg::Value(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)));
            pgapi::PQfreemem(bytes);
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
    const pgapi::Result res(pgapi::PQexec(pg, sql));
    if (pgapi::PQresultStatus(res.get()) != PGRES_COMMAND_OK) throw failure(res.get(), pg);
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
    const char* style = pgapi::PQparameterStatus(pg, "DateStyle");
    if (!style || std::strncmp(style, "ISO", 3) != 0) sql += "SET DateStyle = ISO;";
    const char* encoding = pgapi::PQparameterStatus(pg, "client_encoding");
    if (!encoding || std::strcmp(encoding, "UTF8") != 0) sql += "SET client_encoding = 'UTF8';";
    return sql;
}

// Ends a statement that may still be delivering rows (`copy`: the rows of a COPY), so that the
// connection can run the next one. Outside a transaction block the server is asked to stop;
// inside one that would abort the caller's transaction, so the rest of the rows are read and
// dropped.
void abandon(PGconn* pg, bool inBlock, bool copy) {
    if (!inBlock) {
        if (PGcancel* cancel = pgapi::PQgetCancel(pg)) {
            char reason[256];
            pgapi::PQcancel(cancel, reason, int(sizeof reason));
            pgapi::PQfreeCancel(cancel);
        }
    }
    while (copy) {
        char* data = nullptr;
        const int got = pgapi::PQgetCopyData(pg, &data, 0);
        if (data) pgapi::PQfreemem(data);
        // -1 ends the rows, -2 is a failure.
        copy = got >= 0;
    }
    pgapi::drainResults(pg);
}

// Leaves the connection idle however the reading ends.
struct IdleOnExit {
    PGconn* pg;
    bool inBlock;
    bool copy;
    // Whether the statement may still be running when the reading ends.
    bool running = true;
    ~IdleOnExit() {
        if (running)
            abandon(pg, inBlock, copy);
        else
            pgapi::drainResults(pg);
    }
};

struct FreeCopyData {
    void operator()(char* data) const { pgapi::PQfreemem(data); }
};

// ---- rows as text, for any select ----

void textRows(PGconn* pg, const QByteArray& text, const PGresult* described,
              const std::vector<adtg::Column>& columns, const QString& table, Runs& runs) {
    const int n = pgapi::PQnfields(described);
    std::vector<Reading> readings;
    bool floats = false;
    for (int i = 0; i < n; ++i) {
        readings.push_back(readingOf(pgapi::PQftype(described, i), columns[size_t(i)]));
        floats = floats || isFloat(readings.back());
    }

    // A simple statement drops the unnamed prepared one, so after settings the select is
    // parsed again as it is run.
    const QByteArray settings = settingsFor(pg, floats);
    if (!settings.isEmpty()) command(pg, settings.constData());
    const bool inBlock = pgapi::PQtransactionStatus(pg) != PQTRANS_IDLE;
    const int sent = settings.isEmpty()
                         ? pgapi::PQsendQueryPrepared(pg, "", 0, nullptr, nullptr, nullptr, 0)
                         : pgapi::PQsendQueryParams(pg, text.constData(), 0, nullptr, nullptr,
                                                    nullptr, nullptr, 0);
    if (!sent) throw failure(nullptr, pg);
    IdleOnExit idle{pg, inBlock, false};
    // Row by row, so that the text of a large table is never held whole beside its values; if
    // the mode cannot be set, the rows come in one result and are read the same way.
    pgapi::PQsetSingleRowMode(pg);

    while (const pgapi::Result res{pgapi::PQgetResult(pg)}) {
        const ExecStatusType status = pgapi::PQresultStatus(res.get());
        if (status == PGRES_COMMAND_OK) continue;
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            idle.running = false;
            throw failure(res.get(), pg);
        }
        if (pgapi::PQnfields(res.get()) != n)
            throw SysError(errnum::DatabaseError, kColumnsChanged, kSource);
        const int count = pgapi::PQntuples(res.get());
        for (int r = 0; r < count; ++r) {
            const qint64 number = runs.number();
            const size_t cells = size_t(n);
            adtg::Row::Builder row{cells, cells};
            for (int i = 0; i < n; ++i)
                row.add(
                    cell(res.get(), r, i, readings[size_t(i)], columns[size_t(i)], table, number));
            runs.add(row.finish(adtg::RowStatus::Unchanged));
        }
    }
    idle.running = false;
}

// ---- rows in the binary form of COPY, for a plain select of the common types ----

// The types read from their binary form. A select with a column of any other type (timestamps
// with a time zone, whose text follows the session's zone, intervals, arrays, a database's own
// types) is read as text.
bool readsInBinary(Oid type) {
    switch (type) {
        case kBoolOid:
        case kByteaOid:
        case kNameOid:
        case kInt8Oid:
        case kInt2Oid:
        case kInt4Oid:
        case kTextOid:
        case kOidOid:
        case kJsonOid:
        case kFloat4Oid:
        case kFloat8Oid:
        case kBpcharOid:
        case kVarcharOid:
        case kDateOid:
        case kTimeOid:
        case kTimestampOid:
        case kNumericOid:
        case kUuidOid:
            return true;
        default:
            return false;
    }
}

const QString kMalformed = QStringLiteral("the server's rows do not read as COPY's binary form");

[[noreturn]] void malformed() {
    throw SysError(errnum::DatabaseError, kMalformed, kSource);
}

// A big-endian number of the binary form.
template <class T>
T bigEndian(const char* p) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (size_t k = 0; k < sizeof(T); ++k) u = U(U(u << 8) | U(quint8(p[k])));
    return T(u);
}

void appendPadded(QByteArray& out, qint64 n, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (qsizetype k = end - digits; k < width; ++k) out += '0';
    out.append(digits, qsizetype(end - digits));
}

adtg::Value latin1(const QByteArray& text) {
    return adtg::Value(QString::fromLatin1(text));
}

// numeric: base-10000 digits from the one of weight `weight`, a sign, and the number of
// fraction digits the value shows; given on as the text the server prints for it, so that
// fromDatabase keeps every digit and refuses what the column cannot hold as it would the text.
adtg::Value numericValue(const char* p, int length) {
    if (length < 8) malformed();
    const int count = bigEndian<qint16>(p);
    const int weight = bigEndian<qint16>(p + 2);
    const quint16 sign = bigEndian<quint16>(p + 4);
    const int scale = bigEndian<qint16>(p + 6);
    if (count < 0 || scale < 0 || length != 8 + 2 * count) malformed();
    switch (sign) {
        case 0x0000:
        case 0x4000:
            break;
        case 0xC000:
            return adtg::Value(QStringLiteral("NaN"));
        case 0xD000:
            return adtg::Value(QStringLiteral("Infinity"));
        case 0xF000:
            return adtg::Value(QStringLiteral("-Infinity"));
        default:
            malformed();
    }
    const auto digit = [&](int k) {
        return k >= 0 && k < count ? qint64(bigEndian<qint16>(p + 8 + 2 * k)) : 0;
    };
    QByteArray text;
    text.reserve(4 * (qMax(weight, 0) + 1) + scale + 6);
    if (sign == 0x4000) text += '-';
    int k = 0;
    if (weight < 0) {
        text += '0';
        k = weight + 1;
    } else {
        for (; k <= weight; ++k) appendPadded(text, digit(k), k == 0 ? 1 : 4);
    }
    if (scale > 0) {
        text += '.';
        const qsizetype end = text.size() + scale;
        for (int shown = 0; shown < scale; shown += 4, ++k) appendPadded(text, digit(k), 4);
        text.truncate(end);
    }
    return latin1(text);
}

// The server's clock counts microseconds and days from 2000-01-01.
constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
constexpr qint64 kDaysFrom1970To2000 = 10957;

struct CivilDate {
    qint64 year;  // 0 is 1 BC
    int month;
    int day;
};

// The proleptic Gregorian date of the day `days` after 2000-01-01.
CivilDate civilDate(qint64 days) {
    const qint64 z = days + kDaysFrom1970To2000 + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool ordinaryYear(const CivilDate& d) {
    return d.year >= 1 && d.year <= 9999;
}

// The ISO text the server prints: the year of four digits or more, " BC" after a date before
// year 1 (added by the caller), HH:MM:SS with the fraction's trailing zeros dropped.
void appendDate(QByteArray& out, const CivilDate& d) {
    appendPadded(out, d.year > 0 ? d.year : 1 - d.year, 4);
    out += '-';
    appendPadded(out, d.month, 2);
    out += '-';
    appendPadded(out, d.day, 2);
}

void appendTime(QByteArray& out, qint64 micros) {
    appendPadded(out, micros / (3600 * kMicrosPerSecond), 2);
    out += ':';
    appendPadded(out, micros / (60 * kMicrosPerSecond) % 60, 2);
    out += ':';
    appendPadded(out, micros / kMicrosPerSecond % 60, 2);
    qint64 fraction = micros % kMicrosPerSecond;
    if (fraction == 0) return;
    int width = 6;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --width;
    }
    out += '.';
    appendPadded(out, fraction, width);
}

// Dates and times: a value that fits the column as it is goes as that value; any other (before
// year 1, after 9999, infinity, 24:00:00, a fraction in a time, another kind of column) as the
// text the server prints, for fromDatabase to read or refuse as it does that text.
adtg::Value dateValue(const char* p, int length, const adtg::Column& column) {
    if (length != 4) malformed();
    const qint32 days = bigEndian<qint32>(p);
    if (days == std::numeric_limits<qint32>::min()) return adtg::Value(QStringLiteral("-infinity"));
    if (days == std::numeric_limits<qint32>::max()) return adtg::Value(QStringLiteral("infinity"));
    const CivilDate d = civilDate(days);
    if (ordinaryYear(d)) {
        adtg::Value v(adtg::DbDate{qint16(d.year), quint16(d.month), quint16(d.day)});
        if (keepInPlace(v, column)) return v;
    }
    QByteArray text;
    appendDate(text, d);
    if (d.year <= 0) text += " BC";
    return latin1(text);
}

adtg::Value timeValue(const char* p, int length, const adtg::Column& column) {
    if (length != 8) malformed();
    const qint64 micros = bigEndian<qint64>(p);
    if (micros < 0 || micros > kMicrosPerDay) malformed();
    if (micros < kMicrosPerDay && micros % kMicrosPerSecond == 0) {
        const qint64 s = micros / kMicrosPerSecond;
        adtg::Value v(adtg::DbTime{quint16(s / 3600), quint16(s / 60 % 60), quint16(s % 60)});
        if (keepInPlace(v, column)) return v;
    }
    QByteArray text;
    appendTime(text, micros);
    return latin1(text);
}

adtg::Value timestampValue(const char* p, int length, const adtg::Column& column) {
    if (length != 8) malformed();
    const qint64 micros = bigEndian<qint64>(p);
    if (micros == std::numeric_limits<qint64>::min())
        return adtg::Value(QStringLiteral("-infinity"));
    if (micros == std::numeric_limits<qint64>::max())
        return adtg::Value(QStringLiteral("infinity"));
    const qint64 days = micros / kMicrosPerDay - (micros % kMicrosPerDay < 0 ? 1 : 0);
    const qint64 ofDay = micros - days * kMicrosPerDay;
    const CivilDate d = civilDate(days);
    if (ordinaryYear(d)) {
        const qint64 s = ofDay / kMicrosPerSecond;
        adtg::Value v(adtg::DbTimestamp{qint16(d.year), quint16(d.month), quint16(d.day),
                                        quint16(s / 3600), quint16(s / 60 % 60), quint16(s % 60),
                                        quint32(ofDay % kMicrosPerSecond * 1000)});
        if (keepInPlace(v, column)) return v;
    }
    QByteArray text;
    appendDate(text, d);
    text += ' ';
    appendTime(text, ofDay);
    if (d.year <= 0) text += " BC";
    return latin1(text);
}

adtg::Value uuidValue(const char* p, int length) {
    if (length != 16) malformed();
    static const char hex[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(36);
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) text += '-';
        text += hex[quint8(p[k]) >> 4];
        text += hex[quint8(p[k]) & 0xF];
    }
    return latin1(text);
}

template <class T>
T floatValue(const char* p) {
    using Bits = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
    const T value = std::bit_cast<T>(bigEndian<Bits>(p));
    // As the text "NaN" reads, whatever bits the server's NaN has.
    return std::isnan(value) ? std::numeric_limits<T>::quiet_NaN() : value;
}

// One value of the binary form, as the text path gives it to fromDatabase. Texts and bytes are
// laid in the run's shared blocks.
adtg::Value binaryValue(Oid type, const char* p, int length, const adtg::Column& column,
                        adtg::RunTexts& texts) {
    switch (type) {
        case kBoolOid:
            if (length != 1) malformed();
            return adtg::Value(p[0] != 0);
        case kInt2Oid:
            if (length != 2) malformed();
            return adtg::Value(qint64(bigEndian<qint16>(p)));
        case kInt4Oid:
            if (length != 4) malformed();
            return adtg::Value(qint64(bigEndian<qint32>(p)));
        case kOidOid:
            if (length != 4) malformed();
            return adtg::Value(qint64(bigEndian<quint32>(p)));
        case kInt8Oid:
            if (length != 8) malformed();
            return adtg::Value(qint64(bigEndian<qint64>(p)));
        case kFloat4Oid:
            if (length != 4) malformed();
            return adtg::Value(floatValue<float>(p));
        case kFloat8Oid:
            if (length != 8) malformed();
            return adtg::Value(floatValue<double>(p));
        case kByteaOid:
            return adtg::Value(texts.narrow(reinterpret_cast<const uchar*>(p), length));
        case kNumericOid:
            return numericValue(p, length);
        case kDateOid:
            return dateValue(p, length, column);
        case kTimeOid:
            return timeValue(p, length, column);
        case kTimestampOid:
            return timestampValue(p, length, column);
        case kUuidOid:
            return uuidValue(p, length);
        default:
            // The text types: the text in the client encoding, UTF-8.
            return adtg::Value(texts.utf8(p, length));
    }
}

// Reads the data of a binary COPY: a header, then a row in each message (the header comes with
// the first), then the trailer.
class CopyReader {
public:
    CopyReader(const std::vector<Oid>& types, const std::vector<adtg::Column>& columns,
               const QString& table, Runs& runs)
        : types_(types), columns_(columns), table_(table), runs_(runs) {}

    void read(const char* p, const char* end) {
        if (!headerRead_) p = header(p, end);
        const size_t n = types_.size();
        while (p != end) {
            if (ended_ || end - p < 2) malformed();
            const qint16 count = bigEndian<qint16>(p);
            p += 2;
            if (count == -1) {
                ended_ = true;
                continue;
            }
            if (size_t(count) != n) throw SysError(errnum::DatabaseError, kColumnsChanged, kSource);
            const qint64 number = runs_.number();
            adtg::Row::Builder row{n, n, &arena_};
            for (size_t i = 0; i < n; ++i) {
                if (end - p < 4) malformed();
                const qint32 length = bigEndian<qint32>(p);
                p += 4;
                if (length == -1) {
                    row.addNull();
                    continue;
                }
                if (length < 0 || end - p < length) malformed();
                adtg::Value v = binaryValue(types_[i], p, length, columns_[i], texts_);
                p += length;
                fromDatabaseInPlace(v, columns_[i], table_, number);
                row.add(std::move(v));
            }
            runs_.add(row.finish(adtg::RowStatus::Unchanged));
        }
    }
    bool ended() const { return ended_; }

private:
    const char* header(const char* p, const char* end) {
        static constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and its zero byte
        constexpr qsizetype kFixed = 11 + 4 + 4;
        if (end - p < kFixed || std::memcmp(p, kSignature, 11) != 0) malformed();
        // Bit 16 of the flags: each row carries an OID first, which was not asked for.
        if (bigEndian<quint32>(p + 11) & (1u << 16)) malformed();
        const quint32 extension = bigEndian<quint32>(p + 15);
        p += kFixed;
        if (quint64(end - p) < extension) malformed();
        headerRead_ = true;
        return p + extension;
    }

    const std::vector<Oid>& types_;
    const std::vector<adtg::Column>& columns_;
    const QString& table_;
    Runs& runs_;
    // The rows and their texts are laid in shared blocks, a run's in a few allocations.
    adtg::Row::Arena arena_;
    adtg::RunTexts texts_;
    bool headerRead_ = false;
    bool ended_ = false;
};

void copyRows(PGconn* pg, const QByteArray& text, const std::vector<Oid>& types,
              const std::vector<adtg::Column>& columns, const QString& table, Runs& runs) {
    // The text of the text types comes in the client encoding.
    const char* encoding = pgapi::PQparameterStatus(pg, "client_encoding");
    if (!encoding || std::strcmp(encoding, "UTF8") != 0)
        command(pg, "SET client_encoding = 'UTF8'");
    const bool inBlock = pgapi::PQtransactionStatus(pg) != PQTRANS_IDLE;
    // The line break ends a comment the statement might close with.
    const QByteArray copy = "COPY (" + text + "\n) TO STDOUT (FORMAT binary)";
    if (!pgapi::PQsendQuery(pg, copy.constData())) throw failure(nullptr, pg);
    IdleOnExit idle{pg, inBlock, true};
    {
        const pgapi::Result started(pgapi::PQgetResult(pg));
        if (pgapi::PQresultStatus(started.get()) != PGRES_COPY_OUT) {
            idle.running = false;
            throw failure(started.get(), pg);
        }
    }
    CopyReader reader(types, columns, table, runs);
    for (;;) {
        char* data = nullptr;
        const int got = pgapi::PQgetCopyData(pg, &data, 0);
        const std::unique_ptr<char, FreeCopyData> held(data);
        if (got == -1) break;
        if (got < 0) throw failure(nullptr, pg);
        reader.read(data, data + got);
    }
    idle.running = false;
    const pgapi::Result res(pgapi::PQgetResult(pg));
    if (pgapi::PQresultStatus(res.get()) != PGRES_COMMAND_OK) throw failure(res.get(), pg);
    if (!reader.ended()) malformed();
}

}  // namespace

bool selectPostgres(Connection& connection, const QString& sql, const QString& table,
                    const DescribeColumns& describe, const RowSink& sink) {
    PGconn* pg = pgapi::handle(connection.database());
    if (!pg) return false;
    // A statement of Qt's still delivering rows would hold the connection; Qt discards such
    // results before its next statement, and so do we.
    if (pgapi::PQtransactionStatus(pg) == PQTRANS_ACTIVE) pgapi::drainResults(pg);

    // The statement is prepared, not run, until its columns are accepted: a declined select
    // then runs once, through QSqlQuery. A failure here is final: inside a transaction the
    // server now refuses everything until it ends.
    const QByteArray text = sql.toUtf8();
    {
        const pgapi::Result prepared(pgapi::PQprepare(pg, "", text.constData(), 0, nullptr));
        if (pgapi::PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw failure(prepared.get(), pg);
    }
    const pgapi::Result described(pgapi::PQdescribePrepared(pg, ""));
    if (pgapi::PQresultStatus(described.get()) != PGRES_COMMAND_OK)
        throw failure(described.get(), pg);
    const int n = pgapi::PQnfields(described.get());
    QStringList names;
    for (int i = 0; i < n; ++i) names << QString::fromUtf8(pgapi::PQfname(described.get(), i));
    const std::vector<adtg::Column>* columns = describe(names);
    if (!columns || columns->size() != size_t(n)) return false;

    // COPY's binary form carries every value as the server holds it, without the server
    // printing it or the client reading the text back.
    const char* integerTimes = pgapi::PQparameterStatus(pg, "integer_datetimes");
    bool binary =
        n > 0 && pgapi::copyable(sql) && integerTimes && std::strcmp(integerTimes, "on") == 0;
    std::vector<Oid> types;
    for (int i = 0; i < n; ++i) {
        types.push_back(pgapi::PQftype(described.get(), i));
        binary = binary && readsInBinary(types.back());
    }

    Runs runs(sink);
    if (binary)
        copyRows(pg, text, types, *columns, table, runs);
    else
        textRows(pg, text, described.get(), *columns, table, runs);
    runs.finish();
    return true;
}

#else

bool selectPostgres(Connection&, const QString&, const QString&, const DescribeColumns&,
                    const RowSink&) {
    return false;
}

#endif  // REPORTPACK_BULK_LIBPQ

}  // namespace db::bulkselect
