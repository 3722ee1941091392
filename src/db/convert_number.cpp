// Number columns: the integers, R4 and R8, CY, DECIMAL, NUMERIC, VARNUMERIC and BOOL. Numbers
// are converted exactly: every numeric value is taken as decimal digits and a power of ten
// (convert_decimal.cpp), rounded once to what the column holds, and range-checked. Rounding
// follows the two families ADO converts through: integer and currency columns round half to
// even (the automation conversions), NUMERIC, DECIMAL and VARNUMERIC round half away from zero
// (the data-conversion rules of the providers).
//
// Where ADO's own rules leave room, this is what we do: True is -1 in every number (as VB's
// CInt(True)); numbers into BOOL are true when non-zero; text into BOOL is "True"/"False" in
// any case, or a number as text.
#include "db/convert_detail.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace db::convertdetail {

namespace {

// " 12 ", "-7": the common integer text, read without building an Exact.
std::optional<qint64> simpleInteger(const Value& v) {
    const auto* s = v.get<QString>();
    if (!s) return std::nullopt;
    QStringView text = QStringView(*s).trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    qint64 r = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return std::nullopt;
        r = r * 10 + (c.unicode() - u'0');
    }
    return negative ? -r : r;
}

// The value as an integer rounded half to even, with its sign apart so that the full unsigned
// range survives.
struct Integer {
    bool negative;
    quint64 magnitude;
};

Integer integerOf(const Value& v, const Target& t) {
    switch (v.kind()) {
        case Kind::Int: {
            const qint64 i = *v.get<qint64>();
            return {i < 0, i < 0 ? 0 - quint64(i) : quint64(i)};
        }
        case Kind::UInt:
            return {false, *v.get<quint64>()};
        case Kind::Bool:
            return {*v.get<bool>(), *v.get<bool>() ? 1u : 0u};
        default:
            break;
    }
    if (const auto i = simpleInteger(v)) return {*i < 0, *i < 0 ? 0 - quint64(*i) : quint64(*i)};
    const auto x = exactOf(v, t);
    if (!x) mismatch(t);
    const auto digits = scaledDigits(*x, 0, Rounding::HalfEven, 20);
    if (!digits) overflow(t);
    const auto m = digitsToU64(*digits);
    if (!m) overflow(t);
    return {x->negative && *m != 0, *m};
}

}  // namespace

Value toSigned(const Value& v, const Target& t, qint64 lo, qint64 hi) {
    if (const auto* i = v.get<qint64>()) {
        if (*i < lo || *i > hi) overflow(t);
        return v;
    }
    const Integer n = integerOf(v, t);
    if (n.negative) {
        if (n.magnitude - 1 > quint64(-(lo + 1))) overflow(t);
        return Value(-qint64(n.magnitude - 1) - 1);
    }
    if (n.magnitude > quint64(hi)) overflow(t);
    return Value(qint64(n.magnitude));
}

Value toUnsigned(const Value& v, const Target& t, quint64 hi) {
    const Integer n = integerOf(v, t);
    if (n.negative || n.magnitude > hi) overflow(t);
    return Value(n.magnitude);
}

namespace {

// Reads "[-]DIGITSeEXP" as T, correctly rounded; out of range is an overflow, below the
// smallest value a zero.
template <class T>
T floatFromExact(const Exact& x, const Target& t) {
    if (x.digits.isEmpty()) return T(0);
    const QByteArray text =
        (x.negative ? "-" : "") + x.digits + 'e' + QByteArray::number(x.exponent);
    T out = 0;
    const auto r = std::from_chars(text.constData(), text.constData() + text.size(), out);
    if (r.ec == std::errc::result_out_of_range) {
        if (qint64(x.exponent) + x.digits.size() > 0) overflow(t);
        return x.negative ? -T(0) : T(0);
    }
    return out;
}

}  // namespace

template <class T>
Value toFloating(const Value& v, const Target& t) {
    switch (v.kind()) {
        case Kind::Float: {
            if constexpr (std::is_same_v<T, float>) return v;
            // As the database reads the single's own text, so that a value keeps the digits
            // it was shown with.
            const float f = *v.get<float>();
            return Value(std::isfinite(f) ? doubleOfText(f) : double(f));
        }
        case Kind::Double: {
            const double d = *v.get<double>();
            if constexpr (std::is_same_v<T, double>) return v;
            if (!std::isfinite(d)) return Value(float(d));
            // Rounded once, from the double's decimal text, as a database rounds that literal
            // into a single; going through float(d) would round twice.
            return Value(floatFromExact<float>(*parseExact(shortestText(d)), t));
        }
        case Kind::Int:
            return Value(T(*v.get<qint64>()));
        case Kind::UInt:
            return Value(T(*v.get<quint64>()));
        case Kind::Bool:
            return Value(T(*v.get<bool>() ? -1 : 0));
        default: {
            const auto x = exactOf(v, t);
            if (!x) mismatch(t);
            return Value(floatFromExact<T>(*x, t));
        }
    }
}

template Value toFloating<float>(const Value& v, const Target& t);
template Value toFloating<double>(const Value& v, const Target& t);

Value toCurrency(const Value& v, const Target& t) {
    if (v.kind() == Kind::Currency) return v;
    const auto x = exactOf(v, t);
    if (!x) mismatch(t);
    const auto digits = scaledDigits(*x, 4, Rounding::HalfEven, 20);
    if (!digits) overflow(t);
    const auto m = digitsToU64(*digits);
    if (!m) overflow(t);
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (*m > kMax + (x->negative ? 1 : 0)) overflow(t);
    const qint64 units = x->negative && *m != 0 ? -qint64(*m - 1) - 1 : qint64(*m);
    return Value(adtg::Currency{units});
}

Value toDecimal(const Value& v, const Target& t) {
    const bool columnScale = t.column.scale >= 0 && t.column.scale <= 28;
    if (const auto* d = v.get<adtg::Decimal>()) {
        if (!columnScale || d->scale == t.column.scale) return v;
    }
    const auto x = exactOf(v, t);
    if (!x) mismatch(t);
    const int scale = columnScale ? int(t.column.scale) : std::min(naturalScale(*x), 28);
    const auto digits = scaledDigits(*x, scale, Rounding::HalfAwayFromZero, 29);
    if (!digits) overflow(t);
    const auto limbs = digitsToU128(*digits);
    if (!limbs || (*limbs)[3] != 0) overflow(t);
    adtg::Decimal d;
    d.scale = quint8(scale);
    d.sign = x->negative && !digits->isEmpty() ? 0x80 : 0;
    d.hi = (*limbs)[2];
    d.lo = quint64((*limbs)[0]) | quint64((*limbs)[1]) << 32;
    return Value(d);
}

namespace {

Value numericFrom(const QByteArray& digits, bool negative, quint8 precision, quint8 scale,
                  const Target& t) {
    if (digits.size() > precision) overflow(t);
    const auto limbs = digitsToU128(digits);
    if (!limbs) overflow(t);
    adtg::Numeric n;
    n.precision = precision;
    n.scale = scale;
    n.sign = negative && !digits.isEmpty() ? 0 : 1;
    for (size_t b = 0; b < n.magnitude.size(); ++b)
        n.magnitude[b] = quint8((*limbs)[b / 4] >> (8 * (b % 4)));
    return Value(n);
}

// A NUMERIC of the column's precision and scale whose magnitude fits 64 bits.
Value numeric64(quint64 magnitude, bool negative, quint8 precision, int scale) {
    adtg::Numeric n;
    n.precision = precision;
    n.scale = quint8(scale);
    n.sign = negative ? 0 : 1;
    for (size_t b = 0; b < 8; ++b) n.magnitude[b] = quint8(magnitude >> (8 * b));
    return Value(n);
}

}  // namespace

Value toNumeric(const Value& v, const Target& t) {
    const quint8 precision =
        t.column.precision >= 1 && t.column.precision <= 38 ? quint8(t.column.precision) : 38;
    const bool columnScale = t.column.scale >= 0 && t.column.scale <= precision;
    if (const auto* n = v.get<adtg::Numeric>()) {
        if (n->precision == precision && (!columnScale || n->scale == t.column.scale)) return v;
    }
    if (columnScale) {
        // A double (SQLite keeps numeric columns as REAL) whose value has no more fraction
        // digits than the scale: the scaled integer that divides back to the very same double
        // is the digits its shortest decimal text would give, found without the text.
        if (const auto* d = v.get<double>(); d && t.column.scale <= 15 && precision <= 18) {
            static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double unit = kPowers[t.column.scale];
            const double scaled = std::round(*d * unit);
            if (std::isfinite(scaled) && std::abs(scaled) < 1e15 && scaled / unit == *d) {
                const qint64 units = qint64(scaled);
                const quint64 magnitude = units < 0 ? quint64(-units) : quint64(units);
                if (magnitude < quint64(kPowers[std::min<int>(precision, 15)]) || precision > 15)
                    return numeric64(magnitude, units < 0, precision, t.column.scale);
            }
        }
        // An integer (SQLite keeps a whole number in a numeric column as one) scaled to the
        // column, when that fits its digits.
        if (const auto* i = v.get<qint64>(); i && t.column.scale <= 15 && precision <= 18) {
            static constexpr auto kPowers = [] {
                std::array<quint64, 19> p{};
                p[0] = 1;
                for (size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
                return p;
            }();
            const quint64 whole = *i < 0 ? 0 - quint64(*i) : quint64(*i);
            const int integral = precision - int(t.column.scale);
            if (integral >= 0 && whole < kPowers[integral])
                return numeric64(whole * kPowers[t.column.scale], *i < 0, precision,
                                 t.column.scale);
        }
        // The common case, text such as "1234.50", reads in one pass.
        if (const auto* s = v.get<QString>()) {
            if (auto n = Value::parseNumeric(*s, precision, quint8(t.column.scale)))
                return Value(*n);
        }
    }
    const auto x = exactOf(v, t);
    if (!x) mismatch(t);
    const int scale =
        columnScale ? int(t.column.scale) : std::min<int>(naturalScale(*x), precision);
    const auto digits = scaledDigits(*x, scale, Rounding::HalfAwayFromZero, precision);
    if (!digits) overflow(t);
    return numericFrom(*digits, x->negative, precision, quint8(scale), t);
}

Value toVarNumeric(const Value& v, const Target& t) {
    if (v.kind() == Kind::VarNumeric) {
        const quint64 bytes = 3 + quint64(v.get<adtg::VarNumeric>()->magnitude.size());
        if (t.column.size != 0 && bytes > t.column.capacity()) overflow(t);
        return v;
    }
    const auto x = exactOf(v, t);
    if (!x) mismatch(t);
    // A VARNUMERIC carries its own scale, so the value keeps the one it has.
    const int scale = std::clamp(-x->exponent, -128, 127);
    const auto digits = scaledDigits(*x, scale, Rounding::HalfAwayFromZero, 255);
    if (!digits) overflow(t);
    // The magnitude in little-endian bytes, at least one.
    QByteArray magnitude(1, '\0');
    for (char c : *digits) {
        unsigned carry = unsigned(c - '0');
        for (qsizetype i = 0; i < magnitude.size(); ++i) {
            const unsigned cur = unsigned(quint8(magnitude[i])) * 10 + carry;
            magnitude[i] = char(cur & 0xFF);
            carry = cur >> 8;
        }
        if (carry != 0) magnitude.append(char(carry));
    }
    if (t.column.size != 0 && 3 + quint64(magnitude.size()) > t.column.capacity()) overflow(t);
    adtg::VarNumeric n;
    n.precision = quint8(std::max<qsizetype>(1, digits->size()));
    n.scale = qint8(scale);
    n.sign = x->negative && !digits->isEmpty() ? 0 : 1;
    n.magnitude = magnitude;
    return Value(std::move(n));
}

Value toBool(const Value& v, const Target& t) {
    switch (v.kind()) {
        case Kind::Bool:
            return v;
        case Kind::Float:
            return Value(*v.get<float>() != 0);
        case Kind::Double:
            return Value(*v.get<double>() != 0);
        case Kind::Text:
        case Kind::AnsiText: {
            const QString s = sourceText(v, t.codePage)->trimmed();
            if (s.compare(kTrueText, Qt::CaseInsensitive) == 0) return Value(true);
            if (s.compare(kFalseText, Qt::CaseInsensitive) == 0) return Value(false);
            break;
        }
        default:
            break;
    }
    const auto x = exactOf(v, t);
    if (!x) mismatch(t);
    return Value(!x->digits.isEmpty());
}

}  // namespace db::convertdetail
