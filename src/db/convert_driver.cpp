// The values the drivers hand over and take. fromDatabase takes a value as a database holds it
// into a column exactly or refuses it: the conversion must give back the very value, no digit,
// character, part of a date or truth value lost or added. fromSqlValue does the same for what a
// Qt SQL driver fetched, toSqlValue gives the value to bind for an insert.
#include "db/convert.h"

#include "db/convert_detail.h"
#include "db/utf8.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace db::convertdetail {

namespace {

// ---- values read from a database: exact or refused ----

enum class Fidelity { Same, Lossy, Foreign };

// The exact decimal value of a number with the digits' trailing zeros moved into the exponent,
// so that 12.30 and 12.3 compare equal.
std::optional<Exact> normalExact(const Value& v, const Target& t) {
    auto x = exactOf(v, t);
    if (!x) return x;
    qsizetype end = x->digits.size();
    while (end > 0 && x->digits[end - 1] == '0') --end;
    x->exponent += int(x->digits.size() - end);
    x->digits.truncate(end);
    if (x->digits.isEmpty()) *x = Exact{};
    return x;
}

// normalExact's value, made on the stack for the kinds a database hands over most: integers,
// finite doubles and floats (their shortest digits), booleans, and CY and NUMERIC values whose
// magnitude fits 64 bits.
struct ShortExact {
    bool negative = false;
    char digits[32];
    int count = 0;
    int exponent = 0;
    bool operator==(const ShortExact& o) const {
        return negative == o.negative && count == o.count && exponent == o.exponent &&
               std::memcmp(digits, o.digits, size_t(count)) == 0;
    }
};

void setMagnitude(ShortExact& x, quint64 m, int exponent) {
    x.count = int(std::to_chars(x.digits, x.digits + sizeof x.digits, m).ptr - x.digits);
    x.exponent = exponent;
}

// The digits of the shortest text that reads back as the number, in the notation that text
// takes ("1.5e-07", "50084700160"), as shortestText prints it, and their exponent.
template <class T>
bool setShortest(ShortExact& x, T v) {
    if (!std::isfinite(v)) return false;
    char text[64];
    const char* const end = std::to_chars(text, text + sizeof text, v).ptr;
    const char* p = text;
    x.negative = *p == '-';
    if (x.negative) ++p;
    int fraction = 0;
    bool point = false;
    for (; p < end && *p != 'e'; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        // Leading zeros say nothing.
        if (*p != '0' || x.count > 0) {
            if (x.count == int(sizeof x.digits)) return false;
            x.digits[x.count++] = *p;
        }
        if (point) ++fraction;
    }
    int exponent = 0;
    if (p < end) {
        ++p;
        const bool downward = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        std::from_chars(p, end, exponent);
        if (downward) exponent = -exponent;
    }
    x.exponent = exponent - fraction;
    return true;
}

std::optional<ShortExact> shortExact(const Value& v) {
    ShortExact x;
    switch (v.kind()) {
        case Kind::Int: {
            const qint64 i = *v.get<qint64>();
            x.negative = i < 0;
            setMagnitude(x, i < 0 ? 0 - quint64(i) : quint64(i), 0);
            break;
        }
        case Kind::UInt:
            setMagnitude(x, *v.get<quint64>(), 0);
            break;
        case Kind::Bool:
            setMagnitude(x, *v.get<bool>() ? 1 : 0, 0);
            break;
        case Kind::Double:
            if (!setShortest(x, *v.get<double>())) return std::nullopt;
            break;
        case Kind::Float:
            if (!setShortest(x, *v.get<float>())) return std::nullopt;
            break;
        case Kind::Currency: {
            const qint64 units = v.get<adtg::Currency>()->units;
            x.negative = units < 0;
            setMagnitude(x, units < 0 ? 0 - quint64(units) : quint64(units), -4);
            break;
        }
        case Kind::Numeric: {
            const adtg::Numeric& n = *v.get<adtg::Numeric>();
            quint64 m = 0;
            for (int k = 15; k >= 0; --k) {
                if (k >= 8 && n.magnitude[size_t(k)] != 0) return std::nullopt;
                m = (m << 8) | n.magnitude[size_t(k)];
            }
            x.negative = n.negative();
            setMagnitude(x, m, -int(n.scale));
            break;
        }
        default:
            return std::nullopt;
    }
    while (x.count > 0 && x.digits[x.count - 1] == '0') {
        --x.count;
        ++x.exponent;
    }
    // Zero is zero whatever its sign.
    if (x.count == 0) x = ShortExact{};
    return x;
}

bool nonFinite(const Value& v, double& out) {
    if (const auto* f = v.get<float>())
        out = double(*f);
    else if (const auto* d = v.get<double>())
        out = *d;
    else
        return false;
    return !std::isfinite(out);
}

// Whether `result`, which convert() made of `given` for the column, is the very value the
// database held: no digit, character, part of a date or truth value lost or added.
Fidelity fidelity(const Value& given, const Value& result, const Target& t) {
    switch (t.column.type) {
        case dbtype::I1:
        case dbtype::I2:
        case dbtype::I4:
        case dbtype::I8:
        case dbtype::UI1:
        case dbtype::UI2:
        case dbtype::UI4:
        case dbtype::UI8:
        case dbtype::R4:
        case dbtype::R8:
        case dbtype::CY:
        case dbtype::Decimal:
        case dbtype::Numeric:
        case dbtype::VarNumeric: {
            double a = 0, b = 0;
            const bool givenOdd = nonFinite(given, a);
            const bool resultOdd = nonFinite(result, b);
            if (givenOdd || resultOdd) {
                const bool same =
                    givenOdd && resultOdd && ((std::isnan(a) && std::isnan(b)) || a == b);
                return same ? Fidelity::Same : Fidelity::Lossy;
            }
            if (const auto x = shortExact(given))
                if (const auto y = shortExact(result))
                    return *x == *y ? Fidelity::Same : Fidelity::Lossy;
            // Text that names a non-finite number was refused by convert(), so both are numbers.
            const auto x = normalExact(given, t);
            const auto y = normalExact(result, t);
            if (!x || !y) return Fidelity::Foreign;
            return x->negative == y->negative && x->digits == y->digits &&
                           x->exponent == y->exponent
                       ? Fidelity::Same
                       : Fidelity::Lossy;
        }
        case dbtype::Bool: {
            // A database without a boolean type keeps 0 and 1 for it; anything else would come
            // back as one of those.
            if (given.kind() == Kind::Bool) return Fidelity::Same;
            if (const auto* text = given.get<QString>()) {
                const QString trimmed = text->trimmed();
                return trimmed == QLatin1String("0") || trimmed == QLatin1String("1")
                           ? Fidelity::Same
                           : Fidelity::Lossy;
            }
            const auto x = normalExact(given, t);
            if (!x) return Fidelity::Foreign;
            return x->digits.isEmpty() || (!x->negative && x->digits == "1" && x->exponent == 0)
                       ? Fidelity::Same
                       : Fidelity::Lossy;
        }
        case dbtype::WStr:
        case dbtype::BSTR:
        case dbtype::Str: {
            // Only text is text: a number kept in an untyped column would come back as text.
            const auto text = sourceText(given, t.codePage);
            if (!text) return Fidelity::Foreign;
            const auto back = sourceText(result, t.codePage);
            return back && *back == *text ? Fidelity::Same : Fidelity::Lossy;
        }
        case dbtype::DbDate:
        case dbtype::DbTime:
        case dbtype::DbTimestamp:
        case dbtype::Date:
        case dbtype::FileTime: {
            bool outOfRange = false;
            const auto a = stampOf(given, t.codePage, outOfRange);
            const auto b = stampOf(result, t.codePage, outOfRange);
            if (!a || !b) return Fidelity::Foreign;
            // The parts the column keeps must be all the value has: no time of day in a date,
            // no date or fraction in a time (DBTIME holds whole seconds).
            if (a->hasDate && !b->hasDate) return Fidelity::Lossy;
            if (a->hasTime && !b->hasTime && a->nanosOfDay() != 0) return Fidelity::Lossy;
            if (a->hasDate && b->hasDate && a->dayNumber() != b->dayNumber())
                return Fidelity::Lossy;
            if (b->hasTime && a->nanosOfDay() != b->nanosOfDay()) return Fidelity::Lossy;
            return Fidelity::Same;
        }
        default:
            return Fidelity::Same;
    }
}

}  // namespace

}  // namespace db::convertdetail

namespace db {

using namespace convertdetail;

adtg::Value fromDatabase(const adtg::Value& v, const adtg::Column& column, const QString& table,
                         qint64 row) {
    if (v.isNull() || keptAsIs(v, column)) return padFixedText(v, column);
    const Target t{column, 0, &table, row, v};
    Value converted = convert(v, t);
    switch (fidelity(v, converted, t)) {
        case Fidelity::Same:
            break;
        case Fidelity::Lossy:
            overflow(t);
        case Fidelity::Foreign:
            mismatch(t);
    }
    return padFixedText(std::move(converted), column);
}

void fromDatabaseInPlace(adtg::Value& v, const adtg::Column& column, const QString& table,
                         qint64 row) {
    if (!keepInPlace(v, column)) v = fromDatabase(std::as_const(v), column, table, row);
}

adtg::Value fromSqlValue(const QVariant& v, const adtg::Column& column, const QString& table,
                         qint64 row) {
    if (v.isNull()) return Value::null();
    Value given;
    switch (v.typeId()) {
        case QMetaType::Bool:
            given = Value(v.toBool());
            break;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            given = Value(qint64(v.toLongLong()));
            break;
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            given = Value(quint64(v.toULongLong()));
            break;
        case QMetaType::Float:
            given = Value(v.toFloat());
            break;
        case QMetaType::Double:
            given = Value(v.toDouble());
            break;
        case QMetaType::QByteArray:
            // Qt's MariaDB driver hands text of a binary collation (utf8mb4_bin) over as its
            // bytes, UTF-8 in the session's character set.
            if (column.type == dbtype::WStr || column.type == dbtype::BSTR ||
                column.type == dbtype::Str) {
                const QByteArray bytes = v.toByteArray();
                given = Value(utf8Text(bytes.constData(), bytes.size()));
                break;
            }
            given = Value(v.toByteArray());
            break;
        case QMetaType::QDate: {
            // A driver that could not read the server's text hands over an invalid date; its
            // text is what the message can show.
            const QDate d = v.toDate();
            if (!d.isValid()) {
                given = Value(v.toString());
                break;
            }
            given = Value(adtg::DbDate{qint16(d.year()), quint16(d.month()), quint16(d.day())});
            break;
        }
        case QMetaType::QTime: {
            const QTime t = v.toTime();
            if (!t.isValid()) {
                given = Value(v.toString());
                break;
            }
            if (t.msec() != 0) {
                given = Value(t.toString(u"HH:mm:ss.zzz"));
                break;
            }
            given =
                Value(adtg::DbTime{quint16(t.hour()), quint16(t.minute()), quint16(t.second())});
            break;
        }
        case QMetaType::QDateTime: {
            // The fields as the driver gave them: the wall-clock time the column holds, whether
            // the driver labelled it local time or UTC.
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) {
                given = Value(v.toString());
                break;
            }
            const QDate d = dt.date();
            const QTime t = dt.time();
            given = Value(adtg::DbTimestamp{qint16(d.year()), quint16(d.month()), quint16(d.day()),
                                            quint16(t.hour()), quint16(t.minute()),
                                            quint16(t.second()), quint32(t.msec()) * 1000000u});
            break;
        }
        case QMetaType::QString:
            // SQLite keeps whatever was stored, so a blob column may hold text.
            if (column.type == dbtype::Bytes) {
                given = Value(v.toString().toUtf8());
                break;
            }
            given = Value(v.toString());
            break;
        default:
            given = Value(v.toString());
            break;
    }
    return fromDatabase(given, column, table, row);
}

QVariant toSqlValue(const adtg::Value& v, const adtg::Column& column, int codePage) {
    const Target t{column, codePage, nullptr, 0, v};
    const Value c = convert(v, t);
    std::optional<Value> inner;
    if (c.kind() == Kind::Variant) {
        inner = c.unwrapped();
        if (!inner) mismatch(t);
    }
    const Value& b = inner ? *inner : c;
    switch (b.kind()) {
        case Kind::Null:
            break;
        case Kind::Bool:
            return QVariant(*b.get<bool>());
        case Kind::Int:
            return QVariant(qlonglong(*b.get<qint64>()));
        case Kind::UInt: {
            const quint64 u = *b.get<quint64>();
            if (u <= quint64(std::numeric_limits<qint64>::max())) return QVariant(qlonglong(u));
            return QVariant(qulonglong(u));
        }
        case Kind::Float: {
            // As the double its shortest text names, so that a REAL column of a database
            // stores 0.1 and not 0.100000001490116.
            const float f = *b.get<float>();
            return QVariant(std::isfinite(f) ? doubleOfText(f) : double(f));
        }
        case Kind::Double:
            return QVariant(*b.get<double>());
        case Kind::Currency:
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            // Exact digits as text; every driver hands text to a numeric column unchanged.
            return QVariant(b.decimalText());
        case Kind::Date:
        case Kind::DbDate:
        case Kind::DbTime:
        case Kind::DbTimestamp:
        case Kind::FileTime: {
            // As text: it reaches a timestamp column without a time zone shift on every
            // driver (QDateTime is shifted to UTC by the PostgreSQL driver) and keeps its
            // fraction beyond the millisecond.
            bool outOfRange = false;
            if (const auto stamp = stampOf(b, 0, outOfRange)) return QVariant(sqlStampText(*stamp));
            return QVariant(adtg::isoText(b));
        }
        case Kind::Guid:
            return QVariant(adtg::guidText(*b.get<adtg::Guid>()));
        case Kind::Bytes: {
            // A null QByteArray binds as NULL; an empty value must stay empty.
            QByteArray bytes = *b.get<QByteArray>();
            if (bytes.isNull()) bytes = QByteArray("", 0);
            return QVariant(bytes);
        }
        case Kind::AnsiText:
        case Kind::Text: {
            // A null QString binds as NULL; empty text must stay empty text.
            QString text = *sourceText(b, codePage);
            if (text.isNull()) text = QLatin1String("");
            return QVariant(text);
        }
        case Kind::Variant:
            break;
    }
    // Null, typed as the column binds its values.
    switch (column.type) {
        case dbtype::I1:
        case dbtype::I2:
        case dbtype::I4:
        case dbtype::I8:
        case dbtype::UI1:
        case dbtype::UI2:
        case dbtype::UI4:
        case dbtype::UI8:
            return QVariant(QMetaType::fromType<qlonglong>());
        case dbtype::R4:
        case dbtype::R8:
            return QVariant(QMetaType::fromType<double>());
        case dbtype::Bool:
            return QVariant(QMetaType::fromType<bool>());
        case dbtype::Bytes:
            return QVariant(QMetaType::fromType<QByteArray>());
        default:
            return QVariant(QMetaType::fromType<QString>());
    }
}

}  // namespace db
