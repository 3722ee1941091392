// PostgreSQL: one COPY on the driver's handle for all the rows, in COPY's binary form where
// every column is of a type encoded here, else in its text form.
#include "db/bulkinsert_backends.h"

#include "adtg/calendar.h"
#include "db/convert.h"
#include "db/convert_detail.h"
#include "db/progress.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QStringEncoder>
#include <QTime>
#include <QVarLengthArray>

#ifdef REPORTPACK_BULK_LIBPQ
#include "db/pgapi.h"
#endif

#include <QtEndian>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace db::bulk {

#ifdef REPORTPACK_BULK_LIBPQ

namespace {

using Kind = adtg::Value::Kind;

// ---- COPY's text form ----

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

// ---- COPY's binary form ----

// How a column's values are written, from the column's type on the server.
enum class Wire { Bool, Int2, Int4, Int8, Float4, Float8, Numeric, Text, Bytea, Date, Time, Stamp };

std::optional<Wire> wireOf(Oid type) {
    using namespace pgapi::oids;
    switch (type) {
        case kBoolOid:
            return Wire::Bool;
        case kByteaOid:
            return Wire::Bytea;
        case kInt8Oid:
            return Wire::Int8;
        case kInt2Oid:
            return Wire::Int2;
        case kInt4Oid:
            return Wire::Int4;
        case kTextOid:
        case kBpcharOid:
        case kVarcharOid:
            return Wire::Text;
        case kFloat4Oid:
            return Wire::Float4;
        case kFloat8Oid:
            return Wire::Float8;
        case kDateOid:
            return Wire::Date;
        case kTimeOid:
            return Wire::Time;
        case kTimestampOid:
            return Wire::Stamp;
        case kNumericOid:
            return Wire::Numeric;
        default:
            return std::nullopt;
    }
}

// Written in place: the buffer's room is reserved, so that growing it by a few bytes costs a
// comparison.
template <class T>
void putBig(QByteArray& out, T value) {
    const qsizetype at = out.size();
    out.resize(at + qsizetype(sizeof(T)));
    qToBigEndian(value, out.data() + at);
}

const char kBinarySignature[] = "PGCOPY\n\377\r\n";  // and its terminating zero

// The days of the server's dates count from 2000-01-01, its times in microseconds.
constexpr qint64 kServerEpoch = adtg::calendar::daysFromCivil(2000, 1, 1);
constexpr qint64 kMicrosPerDay = qint64(86400) * 1000000;

// The microseconds the server makes of a time of day as its text reads it: the fraction is
// read as a double and rounded to the microsecond, half to even.
qint64 serverMicros(const convertdetail::Stamp& s) {
    const qint64 whole = ((qint64(s.hour) * 60 + s.minute) * 60 + s.second) * 1000000;
    if (s.nanos == 0) return whole;
    const double fraction = double(s.nanos) / 1e9;
    return whole + qint64(std::nearbyint(fraction * 1000000));
}

// The exact decimal text of a number as the server's numeric takes it in binary: base-10000
// digits around the point, the scale the text shows. False for any other text.
bool putNumeric(QByteArray& out, QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // The digits, the whole part first; the point's place among them.
    QVarLengthArray<char, 96> digits;
    qsizetype wholeDigits = -1;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && wholeDigits < 0) {
            wholeDigits = digits.size();
        } else if (c >= u'0' && c <= u'9') {
            digits.append(char(c - u'0'));
        } else {
            return false;
        }
    }
    if (wholeDigits < 0) wholeDigits = digits.size();
    const qsizetype scale = digits.size() - wholeDigits;
    if (digits.isEmpty() || scale > 1000) return false;
    // Base-10000 groups aligned on the point: zeros before the whole part and after the
    // fraction fill the first and last groups.
    const qsizetype lead = (4 - wholeDigits % 4) % 4;
    const qsizetype total = lead + digits.size() + (4 - scale % 4) % 4;
    QVarLengthArray<qint16, 32> groups;
    for (qsizetype g = 0; g < total; g += 4) {
        int group = 0;
        for (qsizetype d = g; d < g + 4; ++d) {
            const qsizetype at = d - lead;
            group = group * 10 + (at >= 0 && at < digits.size() ? digits[at] : 0);
        }
        groups.append(qint16(group));
    }
    qint64 weight = (lead + wholeDigits) / 4 - 1;
    qsizetype first = 0;
    while (first < groups.size() && groups[first] == 0) {
        ++first;
        --weight;
    }
    qsizetype last = groups.size();
    while (last > first && groups[last - 1] == 0) --last;
    if (first == last) {
        weight = 0;
        negative = false;
    }
    if (weight < std::numeric_limits<qint16>::min() || weight > std::numeric_limits<qint16>::max())
        return false;
    putBig<qint32>(out, qint32(8 + 2 * (last - first)));
    putBig<qint16>(out, qint16(last - first));
    putBig<qint16>(out, qint16(weight));
    putBig<quint16>(out, negative ? 0x4000 : 0x0000);
    putBig<qint16>(out, qint16(scale));
    for (qsizetype g = first; g < last; ++g) putBig<qint16>(out, groups[g]);
    return true;
}

// The same for a magnitude of at most 128 bits with `scale` digits after the point (CY, DECIMAL
// and NUMERIC hold no more), made from its binary form without its decimal text.
__extension__ typedef unsigned __int128 Magnitude;  // GCC's and Clang's own 128 bits

void putScaled(QByteArray& out, Magnitude magnitude, int scale, bool negative) {
    // Base-10000 groups from the least significant up. The last group of the fraction lies
    // `pad` zeros short of the point's alignment, so the first group made takes 4 - pad digits.
    const int pad = (4 - scale % 4) % 4;
    const int fractionGroups = (scale + pad) / 4;
    std::array<qint16, 80> groups{};  // least significant first: 39 digits, a scale of 255
    int count = 0;
    static constexpr quint32 kPowers[] = {1, 10, 100, 1000, 10000};
    if (magnitude != 0 || fractionGroups > 0) {
        const quint32 first = kPowers[4 - pad];
        groups[size_t(count++)] = qint16(quint32(magnitude % first) * kPowers[pad]);
        magnitude /= first;
    }
    while (magnitude != 0 || count < fractionGroups) {
        // Two 64-bit halves are cheaper to divide than the whole.
        if (quint64(magnitude >> 64) == 0) {
            quint64 m = quint64(magnitude);
            while (m != 0 || count < fractionGroups) {
                groups[size_t(count++)] = qint16(m % 10000);
                m /= 10000;
            }
            break;
        }
        groups[size_t(count++)] = qint16(quint32(magnitude % 10000));
        magnitude /= 10000;
    }
    // The most significant group is the last one made; leading and trailing zero groups go.
    int top = count;
    while (top > 0 && groups[size_t(top - 1)] == 0) --top;
    int bottom = 0;
    while (bottom < top && groups[size_t(bottom)] == 0) ++bottom;
    const int ndigits = top - bottom;
    const qint16 weight = ndigits == 0 ? 0 : qint16(top - 1 - fractionGroups);
    putBig<qint32>(out, qint32(8 + 2 * ndigits));
    putBig<qint16>(out, qint16(ndigits));
    putBig<qint16>(out, weight);
    putBig<quint16>(out, negative && ndigits != 0 ? 0x4000 : 0x0000);
    putBig<qint16>(out, qint16(scale));
    for (int g = top; g-- > bottom;) putBig<qint16>(out, groups[size_t(g)]);
}

void putText(QByteArray& out, QStringView s, QStringEncoder& utf8) {
    const qsizetype at = out.size();
    out.resize(at + 4 + utf8.requiredSpace(s.size()));
    char* const begin = out.data() + at + 4;
    char* const end = utf8.appendToBuffer(begin, s);
    qToBigEndian(qint32(end - begin), out.data() + at);
    out.resize(end - out.constData());
}

// ---- where the server names the failing row ----

// The line of the COPY data a server error names ("COPY t, line 3: ..."), 0 when it names none.
// The binary form numbers its rows the same way.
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

// The server's reason for a failed COPY, with the row its line names; the COPY began after
// `before` rows of the insert.
SysError copyError(const PGresult* res, PGconn* pg, const QString& table, qint64 before) {
    const QString text = pgapi::errorText(res, pg);
    const qint64 line = copyLine(pgapi::PQresultErrorField(res, PG_DIAG_CONTEXT));
    if (line > 0) return rowError(errnum::DatabaseError, table, before + line, text);
    return tableError(table, text);
}

// Data are sent to the server in pieces of about this size.
constexpr qsizetype kPiece = qsizetype(1) << 20;

class PostgresSender : public Sender {
public:
    PostgresSender(PGconn* pg, const Target& target) : pg_(pg), t_(target) {}

    ~PostgresSender() override { abandon(); }

    void add(const std::vector<const adtg::Row*>& rows, qint64 first) override {
        try {
            if (!copying_) begin(first);
            for (size_t r = 0; r < rows.size(); ++r) {
                const qint64 row = first + qint64(r) + 1;
                if (!binary_ || !appendBinaryRow(*rows[r], row)) {
                    if (binary_) toText(row);
                    appendTextRow(*rows[r], row);
                }
                if (buf_.size() >= kPiece) {
                    send();
                    reportUpTo(row);
                }
            }
        } catch (...) {
            abandon();
            throw;
        }
    }

    void finish(qint64 total) override {
        if (!copying_) return;
        try {
            end();
        } catch (...) {
            abandon();
            throw;
        }
        reportUpTo(total);
    }

private:
    // The wire form of each column when all are of types written in binary here.
    std::optional<std::vector<Wire>> binaryColumns() {
        if (qstrcmp(pgapi::PQparameterStatus(pg_, "integer_datetimes"), "on") != 0 ||
            qstrcmp(pgapi::PQparameterStatus(pg_, "client_encoding"), "UTF8") != 0)
            return std::nullopt;
        const QByteArray name = t_.quoted.toUtf8();
        const char* values[] = {name.constData()};
        pgapi::Result res(
            pgapi::PQexecParams(pg_,
                                "select a.attname, a.atttypid from pg_catalog.pg_attribute a "
                                "where a.attrelid = pg_catalog.to_regclass($1) and a.attnum > 0 "
                                "and not a.attisdropped",
                                1, nullptr, values, nullptr, nullptr, 0));
        if (pgapi::PQresultStatus(res.get()) != PGRES_TUPLES_OK) return std::nullopt;
        std::map<QString, Oid> types;
        for (int i = 0; i < pgapi::PQntuples(res.get()); ++i)
            types[QString::fromUtf8(pgapi::PQgetvalue(res.get(), i, 0))] =
                Oid(std::strtoul(pgapi::PQgetvalue(res.get(), i, 1), nullptr, 10));
        std::vector<Wire> wires;
        for (const BulkColumn& c : t_.columns) {
            const auto type = types.find(c.name);
            if (type == types.end()) return std::nullopt;
            const std::optional<Wire> w = wireOf(type->second);
            if (!w) return std::nullopt;
            wires.push_back(*w);
        }
        return wires;
    }

    // Begins the COPY; the rows before it are `before` rows of the insert.
    void begin(qint64 before) {
        // A statement still delivering rows would hold the connection; Qt discards such results
        // before its next statement, and so do we.
        if (pgapi::PQtransactionStatus(pg_) == PQTRANS_ACTIVE) pgapi::drainResults(pg_);
        if (!decided_) {
            decided_ = true;
            if (std::optional<std::vector<Wire>> w = binaryColumns()) {
                wires_ = std::move(*w);
                binary_ = true;
            }
        }
        QString sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(t_.quoted, t_.nameList);
        if (binary_) sql += QStringLiteral(" (FORMAT binary)");
        pgapi::Result started(pgapi::PQexec(pg_, sql.toUtf8().constData()));
        if (pgapi::PQresultStatus(started.get()) != PGRES_COPY_IN) {
            const SysError e = copyError(started.get(), pg_, t_.table, before);
            started.reset();
            pgapi::drainResults(pg_);
            throw e;
        }
        copying_ = true;
        before_ = before;
        buf_.clear();
        buf_.reserve(kPiece + kPiece / 4);
        if (binary_) {
            buf_.append(kBinarySignature, sizeof kBinarySignature);
            putBig<qint32>(buf_, 0);  // flags
            putBig<qint32>(buf_, 0);  // no header extension
        }
    }

    // Ends the COPY: everything sent is in the table, or this throws.
    void end() {
        if (binary_) putBig<qint16>(buf_, -1);
        send();
        copying_ = false;
        if (pgapi::PQputCopyEnd(pg_, nullptr) != 1) {
            const SysError e =
                tableError(t_.table, orUnknown(QString::fromUtf8(pgapi::PQerrorMessage(pg_))));
            pgapi::drainResults(pg_);
            throw e;
        }
        pgapi::Result done(pgapi::PQgetResult(pg_));
        if (pgapi::PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
            const SysError e = copyError(done.get(), pg_, t_.table, before_);
            done.reset();
            pgapi::drainResults(pg_);
            throw e;
        }
        done.reset();
        pgapi::drainResults(pg_);
    }

    // A value the binary form cannot carry as its text would arrive (an integer beyond its
    // column, a date the server reads in its own way): the rows before it end their COPY, and
    // the insert goes on in the text form from row `row` on.
    void toText(qint64 row) {
        end();
        binary_ = false;
        begin(row - 1);
    }

    // Nothing of a COPY that does not finish is kept; the connection must leave COPY mode.
    void abandon() {
        if (!copying_) return;
        copying_ = false;
        if (pgapi::PQputCopyEnd(pg_, "abandoned") == 1) pgapi::drainResults(pg_);
    }

    void send() {
        if (buf_.isEmpty()) return;
        if (pgapi::PQputCopyData(pg_, buf_.constData(), int(buf_.size())) != 1)
            throw tableError(t_.table, orUnknown(QString::fromUtf8(pgapi::PQerrorMessage(pg_))));
        buf_.resize(0);
    }

    // Rows count as written once their piece is sent.
    void reportUpTo(qint64 sent) {
        progress::rowsWritten(sent - reported_);
        reported_ = sent;
    }

    void appendTextRow(const adtg::Row& values, qint64 row) {
        for (size_t k = 0; k < t_.columns.size(); ++k) {
            if (k > 0) buf_ += '\t';
            const BulkColumn& c = t_.columns[k];
            appendCopyField(buf_,
                            sendValue(values.value(c.index), c, t_.codePage, t_.table, row, false),
                            utf8_);
        }
        buf_ += '\n';
    }

    // The row in binary; false (and nothing added) when one of its values cannot go so.
    bool appendBinaryRow(const adtg::Row& values, qint64 row) {
        const qsizetype mark = buf_.size();
        putBig<qint16>(buf_, qint16(t_.columns.size()));
        for (size_t k = 0; k < t_.columns.size(); ++k) {
            const BulkColumn& c = t_.columns[k];
            if (!appendBinaryField(values.value(c.index), c, wires_[k], row)) {
                buf_.resize(mark);
                return false;
            }
        }
        return true;
    }

    // The value toSqlValue binds, before it becomes a QVariant: converted to its column's type
    // (a value that does not convert is the row's error), a VARIANT unwrapped.
    adtg::Value converted(const adtg::Value& v, const BulkColumn& c, qint64 row) const {
        const convertdetail::Target target{*c.column, t_.codePage, nullptr, 0, v};
        try {
            adtg::Value b = convertdetail::convert(v, target);
            if (b.kind() != Kind::Variant) return b;
            std::optional<adtg::Value> inner = b.unwrapped();
            if (!inner) convertdetail::mismatch(target);
            return std::move(*inner);
        } catch (const SysError& e) {
            throw rowError(e.number(), t_.table, row, e.description());
        }
    }

    bool appendBinaryField(const adtg::Value& given, const BulkColumn& c, Wire wire, qint64 row) {
        if (given.isNull()) {
            putBig<qint32>(buf_, -1);
            return true;
        }
        // The common case, a value of its column's type, goes as it is.
        const bool asIs = convertdetail::keptAsIs(given, *c.column);
        if (wire == Wire::Text && asIs && given.kind() == Kind::Text) {
            putText(buf_, *given.get<QString>(), utf8_);
            return true;
        }
        if (wire == Wire::Text) {
            // Text as the text form would send it: whatever toSqlValue makes of the value, when
            // that is text.
            const QVariant q = sendValue(given, c, t_.codePage, t_.table, row, false);
            if (isNullBind(q)) {
                putBig<qint32>(buf_, -1);
                return true;
            }
            if (q.typeId() != QMetaType::QString) return false;
            putText(buf_, *static_cast<const QString*>(q.constData()), utf8_);
            return true;
        }
        adtg::Value held;
        const adtg::Value* v = &given;
        if (!asIs) {
            held = converted(given, c, row);
            v = &held;
        }
        if (v->isNull()) {
            putBig<qint32>(buf_, -1);
            return true;
        }
        return putValue(*v, wire);
    }

    bool putInteger(const adtg::Value& v, qint64 lo, qint64 hi, int bytes) {
        qint64 i = 0;
        if (const qint64* s = v.get<qint64>()) {
            i = *s;
        } else if (const quint64* u = v.get<quint64>()) {
            if (*u > quint64(hi)) return false;
            i = qint64(*u);
        } else {
            return false;
        }
        if (i < lo || i > hi) return false;
        putBig<qint32>(buf_, bytes);
        if (bytes == 2) putBig<qint16>(buf_, qint16(i));
        if (bytes == 4) putBig<qint32>(buf_, qint32(i));
        if (bytes == 8) putBig<qint64>(buf_, i);
        return true;
    }

    bool putValue(const adtg::Value& v, Wire wire) {
        switch (wire) {
            case Wire::Bool:
                if (!v.get<bool>()) return false;
                putBig<qint32>(buf_, 1);
                buf_ += char(*v.get<bool>() ? 1 : 0);
                return true;
            case Wire::Int2:
                return putInteger(v, std::numeric_limits<qint16>::min(),
                                  std::numeric_limits<qint16>::max(), 2);
            case Wire::Int4:
                return putInteger(v, std::numeric_limits<qint32>::min(),
                                  std::numeric_limits<qint32>::max(), 4);
            case Wire::Int8:
                return putInteger(v, std::numeric_limits<qint64>::min(),
                                  std::numeric_limits<qint64>::max(), 8);
            case Wire::Float4: {
                // The float the shortest text of toSqlValue's double reads back as: the float.
                const float* f = v.get<float>();
                if (!f) return false;
                putBig<qint32>(buf_, 4);
                const float x = std::isnan(*f) ? std::numeric_limits<float>::quiet_NaN() : *f;
                quint32 bits;
                std::memcpy(&bits, &x, 4);
                putBig<quint32>(buf_, bits);
                return true;
            }
            case Wire::Float8: {
                double x;
                if (const double* d = v.get<double>()) {
                    x = *d;
                } else if (const float* f = v.get<float>()) {
                    x = std::isfinite(*f) ? convertdetail::doubleOfText(*f) : double(*f);
                } else {
                    return false;
                }
                if (std::isnan(x)) x = std::numeric_limits<double>::quiet_NaN();
                quint64 bits;
                std::memcpy(&bits, &x, 8);
                putBig<qint32>(buf_, 8);
                putBig<quint64>(buf_, bits);
                return true;
            }
            case Wire::Numeric:
                switch (v.kind()) {
                    case Kind::Currency: {
                        const qint64 units = v.get<adtg::Currency>()->units;
                        putScaled(buf_, units < 0 ? 0 - quint64(units) : quint64(units), 4,
                                  units < 0);
                        return true;
                    }
                    case Kind::Decimal: {
                        const adtg::Decimal& d = *v.get<adtg::Decimal>();
                        putScaled(buf_, (static_cast<Magnitude>(d.hi) << 64) | d.lo, d.scale,
                                  d.negative());
                        return true;
                    }
                    case Kind::Numeric: {
                        const adtg::Numeric& n = *v.get<adtg::Numeric>();
                        Magnitude magnitude = 0;
                        for (size_t b = n.magnitude.size(); b-- > 0;)
                            magnitude = (magnitude << 8) | n.magnitude[b];
                        putScaled(buf_, magnitude, n.scale, n.negative());
                        return true;
                    }
                    case Kind::VarNumeric:
                        return putNumeric(buf_, v.decimalText());
                    default:
                        return false;
                }
            case Wire::Bytea: {
                const QByteArray* b = v.get<QByteArray>();
                if (!b) return false;
                putBig<qint32>(buf_, qint32(b->size()));
                buf_.append(*b);
                return true;
            }
            case Wire::Date:
            case Wire::Time:
            case Wire::Stamp: {
                bool outOfRange = false;
                const std::optional<convertdetail::Stamp> s =
                    convertdetail::stampOf(v, t_.codePage, outOfRange);
                if (!s || !s->valid()) return false;
                if (wire == Wire::Time) {
                    if (s->hasDate || !s->hasTime) return false;
                    putBig<qint32>(buf_, 8);
                    putBig<qint64>(buf_, serverMicros(*s));
                    return true;
                }
                // Years of four digits: the text of others reads differently on the server.
                if (!s->hasDate || s->year < 1 || s->year > 9999) return false;
                const qint64 day = s->dayNumber() - kServerEpoch;
                if (wire == Wire::Date) {
                    putBig<qint32>(buf_, 4);
                    putBig<qint32>(buf_, qint32(day));
                    return true;
                }
                putBig<qint32>(buf_, 8);
                putBig<qint64>(buf_, day * kMicrosPerDay + (s->hasTime ? serverMicros(*s) : 0));
                return true;
            }
            case Wire::Text:
                return false;
        }
        return false;
    }

    PGconn* pg_;
    const Target& t_;
    bool decided_ = false;  // whether the columns' types were looked up
    bool binary_ = false;
    bool copying_ = false;
    std::vector<Wire> wires_;
    qint64 before_ = 0;    // rows of the insert before the current COPY
    qint64 reported_ = 0;  // rows reported as written
    QByteArray buf_;
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

}  // namespace

#endif  // REPORTPACK_BULK_LIBPQ

std::unique_ptr<Sender> postgresSender(Connection& connection, const Target& target) {
#ifdef REPORTPACK_BULK_LIBPQ
    if (PGconn* h = pgapi::handle(connection.database()))
        return std::make_unique<PostgresSender>(h, target);
#endif
    Q_UNUSED(connection);
    Q_UNUSED(target);
    return nullptr;
}

}  // namespace db::bulk
