// Values between the package files, the recordset and the SQL drivers.
//
// Numbers are converted exactly: every numeric value is taken as decimal digits and a power of
// ten (a double as the shortest text that reads back to it), rounded once to what the column
// holds, and range-checked. Rounding follows the two families ADO converts through: integer
// and currency columns round half to even (the automation conversions), NUMERIC, DECIMAL and
// VARNUMERIC round half away from zero (the data-conversion rules of the providers).
//
// Where ADO's own rules leave room, this is what we do:
// - Text to a number accepts, after trimming, an optional sign, digits with an optional
//   decimal point and an optional exponent ("1", " +1 ", "-2.5", "1e3"); nothing else, so
//   "abc", "", "1,000" and "True" are a type mismatch.
// - True is -1 in every number (as VB's CInt(True)); numbers into BOOL are true when non-zero;
//   text into BOOL is "True"/"False" in any case, or a number as text.
// - Numbers as text: plain decimal notation, never an exponent; R4 and R8 in the shortest form
//   that reads back to the same value; NUMERIC and DECIMAL with their scale ("12.30"); CY
//   without trailing zeros ("12.3", as VB prints a Currency). BOOL as text is "True"/"False".
// - Dates as text are "YYYY-MM-DD", "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS[.fraction]"; text
//   reads as a date when it has one of those forms, with "T" or a blank between date and time
//   and the seconds optional. A zone suffix is a type mismatch: our timestamp columns have
//   none. A date-time into a DBDATE column drops the time, into a DBTIME column the date and
//   the fraction (DBTIME holds whole seconds), as a database cast does. Numbers and dates do
//   not convert into each other.
// - Text longer than a column's size: excess trailing blanks are cut (SQL's rule for character
//   columns, which fixed-length values from other files often carry); any other excess is an
//   overflow. Padding a fixed-length value is the file writer's job, not ours.
// - Text into a STR column is encoded in the code page; a character the code page cannot
//   represent is a type mismatch rather than a silent "?".
#include "db/convert.h"

#include "adtg/calendar.h"

#include "adtg/codepage.h"
#include "db/error.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace db {

namespace {

using adtg::Column;
using adtg::Value;
using Kind = adtg::Value::Kind;
namespace dbtype = adtg::dbtype;
namespace colflag = adtg::colflag;

// ---- the texts of this area ----

constexpr QLatin1String kTypeMismatchText(
    "Type mismatch: value \"%1\" does not convert to column %2 (%3)");
constexpr QLatin1String kOverflowText("Overflow: value \"%1\" does not fit column %2 (%3)");
constexpr QLatin1String kOfTableText(" of table %1");
constexpr QLatin1String kRowText(", row %1");
constexpr QLatin1String kTrueText("True");
constexpr QLatin1String kFalseText("False");
constexpr QLatin1String kNaNText("NaN");
constexpr QLatin1String kInfinityText("Infinity");
constexpr QLatin1String kMinusInfinityText("-Infinity");
// A value shown in a message is cut to this many characters.
constexpr qsizetype kShownLength = 60;

// ---- where a value is going, and how a failure reads ----

struct Target {
    const Column& column;
    int codePage;
    const QString* table;  // nullptr when the caller has none
    qint64 row;            // 0 when the caller has none
    const Value& given;    // the value as the caller gave it, for the message
};

QString dateTimeText(const Value& v);
QString plainText(float v);
QString plainText(double v);
QString trimmedCurrencyText(const Value& v);

// The value as a message shows it.
QString shownText(const Value& v, int codePage) {
    QString s;
    switch (v.kind()) {
        case Kind::Text:
            s = *v.get<QString>();
            break;
        case Kind::AnsiText:
            s = adtg::decodeNarrow(v.get<adtg::AnsiText>()->bytes, codePage);
            break;
        case Kind::Bool:
            s = *v.get<bool>() ? kTrueText : kFalseText;
            break;
        case Kind::Int:
            s = QString::number(*v.get<qint64>());
            break;
        case Kind::UInt:
            s = QString::number(*v.get<quint64>());
            break;
        case Kind::Float:
            s = plainText(*v.get<float>());
            break;
        case Kind::Double:
            s = plainText(*v.get<double>());
            break;
        case Kind::Currency:
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            s = v.decimalText();
            break;
        case Kind::Date:
        case Kind::DbDate:
        case Kind::DbTime:
        case Kind::DbTimestamp:
        case Kind::FileTime:
            s = dateTimeText(v);
            break;
        case Kind::Guid:
            s = adtg::guidText(*v.get<adtg::Guid>());
            break;
        case Kind::Bytes:
            s = QLatin1String("0x") + adtg::hexText(v.get<QByteArray>()->left(kShownLength / 2));
            break;
        case Kind::Variant: {
            const auto inner = v.unwrapped();
            s = inner ? shownText(*inner, codePage) : QStringLiteral("VARIANT");
            break;
        }
        case Kind::Null:
            break;
    }
    if (s.size() > kShownLength) s = s.left(kShownLength) + QStringLiteral("...");
    return s;
}

// "I4", "WSTR 50", "NUMERIC 9,2": the type as a message names it.
QString typeLabel(const Column& c) {
    QString s = QLatin1String(adtg::typeName(c.type));
    switch (c.type) {
        case dbtype::Str:
        case dbtype::WStr:
        case dbtype::Bytes:
            if (!(c.flags & colflag::Long) && c.size != adtg::kUnlimited)
                s += QLatin1Char(' ') + QString::number(c.size);
            break;
        case dbtype::Numeric:
        case dbtype::Decimal:
            if (c.precision <= 38 && c.scale >= 0 && c.scale <= 38)
                s += QLatin1Char(' ') + QString::number(c.precision) + QLatin1Char(',') +
                     QString::number(c.scale);
            break;
        default:
            break;
    }
    return s;
}

[[noreturn]] void fail(const Target& t, qint32 number) {
    const QLatin1String form = number == errnum::Overflow ? kOverflowText : kTypeMismatchText;
    QString text = form.arg(shownText(t.given, t.codePage), t.column.name, typeLabel(t.column));
    if (t.table && !t.table->isEmpty()) text += kOfTableText.arg(*t.table);
    if (t.row > 0) text += kRowText.arg(QString::number(t.row));
    throw SysError(number, text);
}

[[noreturn]] void mismatch(const Target& t) {
    fail(t, errnum::TypeMismatch);
}

[[noreturn]] void overflow(const Target& t) {
    fail(t, errnum::Overflow);
}

// The text of a text value (STR decoded in the code page); nullopt for other kinds.
std::optional<QString> sourceText(const Value& v, int codePage) {
    if (const auto* s = v.get<QString>()) return *s;
    if (const auto* a = v.get<adtg::AnsiText>()) return adtg::decodeNarrow(a->bytes, codePage);
    return std::nullopt;
}

// ---- exact decimal numbers ----

// value = (negative ? -1 : 1) * digits * 10^exponent. `digits` are ASCII without leading
// zeros (empty for zero); trailing zeros are kept, so "12.30" keeps its scale of 2.
struct Exact {
    bool negative = false;
    QByteArray digits;
    int exponent = 0;
};

constexpr int kExponentCap = 100000;  // beyond this nothing fits and nothing is lost by capping

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

std::optional<Exact> parseExact(QStringView text) {
    text = text.trimmed();
    const qsizetype n = text.size();
    qsizetype i = 0;
    Exact x;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) x.negative = text[i++] == u'-';
    QByteArray digits;
    digits.reserve(n);
    qsizetype fractionDigits = 0;
    while (i < n && isAsciiDigit(text[i])) digits.append(char(text[i++].unicode()));
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(text[i])) {
            digits.append(char(text[i++].unicode()));
            ++fractionDigits;
        }
    }
    if (digits.isEmpty()) return std::nullopt;
    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
        const qsizetype start = i;
        while (i < n && isAsciiDigit(text[i]))
            exponent = std::min<qint64>(exponent * 10 + (text[i++].unicode() - u'0'), kExponentCap);
        if (i == start) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != n) return std::nullopt;
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == '0') ++lead;
    x.digits = digits.sliced(lead);
    x.exponent = int(exponent - fractionDigits);
    if (x.digits.isEmpty()) x.negative = false;
    return x;
}

// Shortest text that reads back to the same value, in plain notation ("0.0000001", "1e+20"
// never). Not for NaN or infinities.
template <class T>
QByteArray shortestFixed(T v) {
    char buf[512];  // the longest double in fixed notation has 330 characters
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return QByteArray(buf, r.ptr - buf);
}

// Shortest text that reads back to the same value, in whichever notation is shorter
// ("3.4028235e+38"): the digits a database prints for it. Not for NaN or infinities.
template <class T>
QString shortestText(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// A finite single as the double its shortest text names (0.1f is 0.1, not 0.100000001490116):
// what a database reads from the digits it was shown with.
double doubleOfText(float f) {
    const QByteArray text = shortestText(f).toLatin1();
    double d = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), d);
    return d;
}

template <class T>
QString plainFloatText(T v) {
    if (std::isnan(v)) return kNaNText;
    if (std::isinf(v)) return v > 0 ? QString(kInfinityText) : QString(kMinusInfinityText);
    return QString::fromLatin1(shortestFixed(v));
}

QString plainText(float v) {
    return plainFloatText(v);
}

QString plainText(double v) {
    return plainFloatText(v);
}

// The decimal digits of an unsigned magnitude.
QByteArray digitsOf(quint64 m) {
    return m == 0 ? QByteArray() : QByteArray::number(m);
}

// The value as an exact decimal; nullopt when it is no number. NaN and infinities overflow
// every exact column.
std::optional<Exact> exactOf(const Value& v, const Target& t) {
    switch (v.kind()) {
        case Kind::Int: {
            const qint64 i = *v.get<qint64>();
            return Exact{i < 0, digitsOf(i < 0 ? 0 - quint64(i) : quint64(i)), 0};
        }
        case Kind::UInt:
            return Exact{false, digitsOf(*v.get<quint64>()), 0};
        case Kind::Bool:
            return *v.get<bool>() ? Exact{true, "1", 0} : Exact{};
        case Kind::Float:
        case Kind::Double: {
            const double d = v.kind() == Kind::Float ? double(*v.get<float>()) : *v.get<double>();
            if (!std::isfinite(d)) overflow(t);
            return parseExact(v.kind() == Kind::Float ? shortestText(*v.get<float>())
                                                      : shortestText(*v.get<double>()));
        }
        case Kind::Currency:
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            return parseExact(v.decimalText());
        case Kind::Text:
        case Kind::AnsiText:
            return parseExact(*sourceText(v, t.codePage));
        default:
            return std::nullopt;
    }
}

enum class Rounding { HalfEven, HalfAwayFromZero };

// The unscaled digits of x rounded to `scale` fraction digits (empty for zero); nullopt when
// they would be more than `maxDigits`.
std::optional<QByteArray> scaledDigits(const Exact& x, int scale, Rounding mode, int maxDigits) {
    if (x.digits.isEmpty()) return QByteArray();
    const qint64 shift = qint64(x.exponent) + scale;
    const qsizetype size = x.digits.size();
    if (shift >= 0) {
        if (size + shift > maxDigits) return std::nullopt;
        return x.digits + QByteArray(qsizetype(shift), '0');
    }
    const qint64 cut = -shift;
    const qsizetype kept = cut >= size ? 0 : size - qsizetype(cut);
    QByteArray out = x.digits.left(kept);
    // The first dropped digit, and whether anything after it is non-zero.
    const char first = cut > size ? '0' : x.digits[kept];
    bool restNonZero = false;
    for (qsizetype i = cut > size ? kept : kept + 1; i < size && !restNonZero; ++i)
        restNonZero = x.digits[i] != '0';
    bool up = first > '5' || (first == '5' && restNonZero);
    if (first == '5' && !restNonZero) {
        const bool lastOdd = !out.isEmpty() && ((out.back() - '0') & 1);
        up = mode == Rounding::HalfAwayFromZero || lastOdd;
    }
    if (up) {
        qsizetype i = out.size();
        while (i > 0 && out[i - 1] == '9') out[--i] = '0';
        if (i == 0)
            out.prepend('1');
        else
            ++out[i - 1];
    }
    qsizetype lead = 0;
    while (lead < out.size() && out[lead] == '0') ++lead;
    out = out.sliced(lead);
    if (out.size() > maxDigits) return std::nullopt;
    return out;
}

std::optional<quint64> digitsToU64(const QByteArray& digits) {
    if (digits.size() > 20) return std::nullopt;
    quint64 m = 0;
    for (char c : digits) {
        const quint64 d = quint64(c - '0');
        if (m > (std::numeric_limits<quint64>::max() - d) / 10) return std::nullopt;
        m = m * 10 + d;
    }
    return m;
}

// A 128-bit magnitude as little-endian 32-bit limbs; nullopt when it does not fit.
std::optional<std::array<quint32, 4>> digitsToU128(const QByteArray& digits) {
    std::array<quint32, 4> limbs{};
    for (char c : digits) {
        quint64 carry = quint64(c - '0');
        for (quint32& limb : limbs) {
            const quint64 cur = quint64(limb) * 10 + carry;
            limb = quint32(cur);
            carry = cur >> 32;
        }
        if (carry != 0) return std::nullopt;
    }
    return limbs;
}

// The scale a number carries by itself: its fraction digits ("12.30" has 2).
int naturalScale(const Exact& x) {
    return std::max(0, -x.exponent);
}

// ---- number columns ----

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
                if (magnitude < quint64(kPowers[std::min<int>(precision, 15)]) || precision > 15) {
                    adtg::Numeric n;
                    n.precision = precision;
                    n.scale = quint8(t.column.scale);
                    n.sign = units < 0 ? 0 : 1;
                    for (size_t b = 0; b < 8; ++b) n.magnitude[b] = quint8(magnitude >> (8 * b));
                    return Value(n);
                }
            }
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

// ---- dates and times ----

using adtg::calendar::Civil;
using adtg::calendar::civilFromDays;
using adtg::calendar::daysFromCivil;
using adtg::calendar::kFileTimeEpoch;
using adtg::calendar::kOleEpoch;
constexpr qint64 kNanosPerDay = 86400LL * 1000000000LL;

bool isLeap(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(qint64 y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// A date, a time of day, or both.
struct Stamp {
    qint64 year = 0;
    unsigned month = 1;
    unsigned day = 1;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    quint32 nanos = 0;
    bool hasDate = false;
    bool hasTime = false;

    bool valid() const {
        if (hasDate && (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)))
            return false;
        return hour < 24 && minute < 60 && second < 60 && nanos < 1000000000u;
    }
    qint64 dayNumber() const { return daysFromCivil(year, month, day); }
    qint64 nanosOfDay() const {
        return ((qint64(hour) * 60 + minute) * 60 + second) * 1000000000LL + nanos;
    }
    void setDay(qint64 dayNumber) {
        const Civil c = civilFromDays(dayNumber);
        year = c.year;
        month = c.month;
        day = c.day;
        hasDate = true;
    }
    void setNanosOfDay(qint64 n) {
        nanos = quint32(n % 1000000000);
        const qint64 s = n / 1000000000;
        hour = unsigned(s / 3600);
        minute = unsigned(s / 60 % 60);
        second = unsigned(s % 60);
        hasTime = true;
    }
};

// "YYYY-MM-DD", "HH:MM[:SS[.f]]", or both joined by "T" or blanks.
std::optional<Stamp> parseStamp(QStringView text) {
    text = text.trimmed();
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto number = [&](int width, unsigned& out) {
        if (i + width > n) return false;
        unsigned v = 0;
        for (int k = 0; k < width; ++k) {
            if (!isAsciiDigit(text[i + k])) return false;
            v = v * 10 + (text[i + k].unicode() - u'0');
        }
        out = v;
        i += width;
        return true;
    };
    const auto literal = [&](char16_t c) {
        if (i >= n || text[i] != c) return false;
        ++i;
        return true;
    };
    Stamp s;
    if (n >= 10 && text[4] == u'-') {
        unsigned year = 0;
        if (!number(4, year) || !literal(u'-') || !number(2, s.month) || !literal(u'-') ||
            !number(2, s.day))
            return std::nullopt;
        s.year = year;
        s.hasDate = true;
        if (i == n) return s.valid() ? std::optional(s) : std::nullopt;
        if (text[i] == u'T') {
            ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] == u' ') ++i;
            if (i == start) return std::nullopt;
        }
    }
    if (!number(2, s.hour) || !literal(u':') || !number(2, s.minute)) return std::nullopt;
    if (literal(u':')) {
        if (!number(2, s.second)) return std::nullopt;
        if (literal(u'.')) {
            // Nanoseconds are what any column keeps; further digits are cut.
            int digits = 0;
            const qsizetype start = i;
            while (i < n && isAsciiDigit(text[i])) {
                if (digits < 9) {
                    s.nanos = s.nanos * 10 + (text[i].unicode() - u'0');
                    ++digits;
                }
                ++i;
            }
            if (i == start) return std::nullopt;
            for (; digits < 9; ++digits) s.nanos *= 10;
        }
    }
    if (i != n) return std::nullopt;
    s.hasTime = true;
    return s.valid() ? std::optional(s) : std::nullopt;
}

// The date or time a value holds; nullopt when it holds none, and then `outOfRange` tells
// whether it was a DATE beyond any calendar (NaN, or millions of years).
std::optional<Stamp> stampOf(const Value& v, int codePage, bool& outOfRange) {
    Stamp s;
    switch (v.kind()) {
        case Kind::DbDate: {
            const auto& d = *v.get<adtg::DbDate>();
            s.year = d.year;
            s.month = d.month;
            s.day = d.day;
            s.hasDate = true;
            break;
        }
        case Kind::DbTime: {
            const auto& d = *v.get<adtg::DbTime>();
            s.hour = d.hour;
            s.minute = d.minute;
            s.second = d.second;
            s.hasTime = true;
            break;
        }
        case Kind::DbTimestamp: {
            const auto& d = *v.get<adtg::DbTimestamp>();
            s.year = d.year;
            s.month = d.month;
            s.day = d.day;
            s.hour = d.hour;
            s.minute = d.minute;
            s.second = d.second;
            s.nanos = d.fraction;
            s.hasDate = s.hasTime = true;
            break;
        }
        case Kind::Date: {
            // Whole days, then the fraction forward from midnight also before 1899-12-30; to
            // the millisecond, which is what a DATE resolves.
            const double days = v.get<adtg::OleDate>()->days;
            if (!std::isfinite(days) || std::abs(days) > 1e9) {
                outOfRange = true;
                return std::nullopt;
            }
            const double whole = std::trunc(days);
            qint64 day = qint64(whole);
            qint64 ms = qint64(std::round(std::abs(days - whole) * 86400000.0));
            if (ms >= 86400000) {
                ms -= 86400000;
                ++day;
            }
            s.setDay(day + kOleEpoch);
            s.setNanosOfDay(ms * 1000000);
            break;
        }
        case Kind::FileTime: {
            const quint64 ticks = v.get<adtg::FileTime>()->ticks;
            constexpr quint64 kTicksPerDay = quint64(kNanosPerDay / 100);
            s.setDay(qint64(ticks / kTicksPerDay) + kFileTimeEpoch);
            s.setNanosOfDay(qint64(ticks % kTicksPerDay) * 100);
            break;
        }
        case Kind::Text:
        case Kind::AnsiText:
            return parseStamp(*sourceText(v, codePage));
        default:
            return std::nullopt;
    }
    if (!s.valid()) return std::nullopt;
    return s;
}

std::optional<Stamp> stampOf(const Value& v, const Target& t) {
    bool outOfRange = false;
    auto s = stampOf(v, t.codePage, outOfRange);
    if (outOfRange) overflow(t);
    return s;
}

QString padded(qint64 v, int width) {
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

QString stampText(const Stamp& s) {
    QString out;
    if (s.hasDate) {
        out = (s.year < 0 ? QLatin1String("-") + padded(-s.year, 4) : padded(s.year, 4)) +
              QLatin1Char('-') + padded(s.month, 2) + QLatin1Char('-') + padded(s.day, 2);
    }
    if (s.hasTime) {
        if (s.hasDate) out += QLatin1Char(' ');
        out += padded(s.hour, 2) + QLatin1Char(':') + padded(s.minute, 2) + QLatin1Char(':') +
               padded(s.second, 2);
        if (s.nanos != 0) {
            QString fraction = padded(s.nanos, 9);
            while (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
            out += QLatin1Char('.') + fraction;
        }
    }
    return out;
}

// A date-time as it goes into SQL: the fraction in whole groups of three digits (".120",
// ".123456"), the form SQLite's own date functions and Qt's drivers write, so that text kept in
// a database comes back with the digits it had.
QString sqlStampText(Stamp s) {
    const quint32 nanos = s.nanos;
    s.nanos = 0;
    QString out = stampText(s);
    if (nanos != 0 && s.hasTime) {
        QString fraction = padded(nanos, 9);
        while (fraction.endsWith(QLatin1String("000"))) fraction.chop(3);
        out += QLatin1Char('.') + fraction;
    }
    return out;
}

// The text of a date kind; its own fields as stored when they make no valid date.
QString dateTimeText(const Value& v) {
    bool outOfRange = false;
    if (const auto s = stampOf(v, 0, outOfRange)) return stampText(*s);
    return adtg::isoText(v);
}

Value toDbTimestamp(const Value& v, const Target& t) {
    if (v.kind() == Kind::DbTimestamp) return v;
    const auto s = stampOf(v, t);
    if (!s || !s->hasDate) mismatch(t);
    if (s->year < std::numeric_limits<qint16>::min() ||
        s->year > std::numeric_limits<qint16>::max())
        overflow(t);
    return Value(adtg::DbTimestamp{qint16(s->year), quint16(s->month), quint16(s->day),
                                   quint16(s->hour), quint16(s->minute), quint16(s->second),
                                   s->nanos});
}

Value toDbDate(const Value& v, const Target& t) {
    if (v.kind() == Kind::DbDate) return v;
    const auto s = stampOf(v, t);
    if (!s || !s->hasDate) mismatch(t);
    if (s->year < std::numeric_limits<qint16>::min() ||
        s->year > std::numeric_limits<qint16>::max())
        overflow(t);
    return Value(adtg::DbDate{qint16(s->year), quint16(s->month), quint16(s->day)});
}

Value toDbTime(const Value& v, const Target& t) {
    if (v.kind() == Kind::DbTime) return v;
    const auto s = stampOf(v, t);
    if (!s || !s->hasTime) mismatch(t);
    return Value(adtg::DbTime{quint16(s->hour), quint16(s->minute), quint16(s->second)});
}

Value toOleDate(const Value& v, const Target& t) {
    if (v.kind() == Kind::Date) return v;
    const auto s = stampOf(v, t);
    if (!s) mismatch(t);
    // A time alone is a time on day 0, as a DATE holds it.
    const qint64 day = s->hasDate ? s->dayNumber() - kOleEpoch : 0;
    const double fraction = double(s->nanosOfDay()) / double(kNanosPerDay);
    return Value(adtg::OleDate{day >= 0 ? double(day) + fraction : double(day) - fraction});
}

Value toFileTime(const Value& v, const Target& t) {
    if (v.kind() == Kind::FileTime) return v;
    const auto s = stampOf(v, t);
    if (!s || !s->hasDate) mismatch(t);
    const qint64 day = s->dayNumber() - kFileTimeEpoch;
    if (day < 0) overflow(t);
    return Value(adtg::FileTime{quint64(day) * quint64(kNanosPerDay / 100) +
                                quint64(s->nanosOfDay() / 100)});
}

// ---- text, bytes, GUID, VARIANT ----

QString trimmedCurrencyText(const Value& v) {
    QString s = v.decimalText();
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

// The value as text; nullopt for bytes and whatever else has no text.
std::optional<QString> textOf(const Value& v, int codePage) {
    switch (v.kind()) {
        case Kind::Text:
        case Kind::AnsiText:
            return sourceText(v, codePage);
        case Kind::Bool:
            return QString(*v.get<bool>() ? kTrueText : kFalseText);
        case Kind::Int:
            return QString::number(*v.get<qint64>());
        case Kind::UInt:
            return QString::number(*v.get<quint64>());
        case Kind::Float:
            return plainText(*v.get<float>());
        case Kind::Double:
            return plainText(*v.get<double>());
        case Kind::Currency:
            return trimmedCurrencyText(v);
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            return v.decimalText();
        case Kind::Date:
        case Kind::DbDate:
        case Kind::DbTime:
        case Kind::DbTimestamp:
        case Kind::FileTime:
            return dateTimeText(v);
        case Kind::Guid:
            return adtg::guidText(*v.get<adtg::Guid>());
        default:
            return std::nullopt;
    }
}

// Cuts what is beyond `limit` when it is all blanks; false when something else is there.
template <class S, class C>
bool fitLength(S& s, quint64 limit, C blank) {
    if (quint64(s.size()) <= limit) return true;
    for (qsizetype i = qsizetype(limit); i < s.size(); ++i)
        if (s[i] != blank) return false;
    s.truncate(qsizetype(limit));
    return true;
}

// True when `v` already is a value of the column's type that fits it, which the conversion
// keeps as it is: the common case of a value read from a file of the same layout. convert()
// answers such a value before it picks a converter, so the converters never see one.
bool keptAsIs(const Value& v, const Column& column) {
    const auto intIn = [&v](qint64 lo, qint64 hi) {
        const auto* i = v.get<qint64>();
        return i && *i >= lo && *i <= hi;
    };
    switch (column.type) {
        case dbtype::I1:
            return intIn(std::numeric_limits<qint8>::min(), std::numeric_limits<qint8>::max());
        case dbtype::I2:
            return intIn(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        case dbtype::I4:
            return intIn(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        case dbtype::I8:
            return v.kind() == Kind::Int;
        case dbtype::R4:
            return v.kind() == Kind::Float;
        case dbtype::R8:
            return v.kind() == Kind::Double;
        case dbtype::Bool:
            return v.kind() == Kind::Bool;
        case dbtype::CY:
            return v.kind() == Kind::Currency;
        case dbtype::Date:
            return v.kind() == Kind::Date;
        case dbtype::DbDate:
            return v.kind() == Kind::DbDate;
        case dbtype::DbTime:
            return v.kind() == Kind::DbTime;
        case dbtype::DbTimestamp:
            return v.kind() == Kind::DbTimestamp;
        case dbtype::FileTime:
            return v.kind() == Kind::FileTime;
        case dbtype::Guid:
            return v.kind() == Kind::Guid;
        case dbtype::Numeric: {
            const auto* n = v.get<adtg::Numeric>();
            const quint8 precision =
                column.precision >= 1 && column.precision <= 38 ? quint8(column.precision) : 38;
            const bool columnScale = column.scale >= 0 && column.scale <= precision;
            return n && n->precision == precision && (!columnScale || n->scale == column.scale);
        }
        case dbtype::WStr:
        case dbtype::BSTR: {
            const auto* s = v.get<QString>();
            const quint32 size = column.size;
            return s && (size == 0 || size == adtg::kUnlimited || quint64(s->size()) <= size);
        }
        case dbtype::Str: {
            const auto* a = v.get<adtg::AnsiText>();
            const quint64 limit = column.size != 0 ? column.capacity() : adtg::kUnlimited;
            return a && quint64(a->bytes.size()) <= limit;
        }
        case dbtype::Bytes: {
            const auto* b = v.get<QByteArray>();
            return b && (column.size == 0 || quint64(b->size()) <= column.capacity());
        }
        default:
            return false;
    }
}

Value toWideText(const Value& v, const Target& t) {
    const quint32 size = t.column.size;
    const bool limited = size != 0 && size != adtg::kUnlimited;
    auto text = textOf(v, t.codePage);
    if (!text) mismatch(t);
    if (limited && !fitLength(*text, size, QLatin1Char(' '))) overflow(t);
    return Value(std::move(*text));
}

Value toNarrowText(const Value& v, const Target& t) {
    const quint64 limit = t.column.size != 0 ? t.column.capacity() : adtg::kUnlimited;
    QByteArray bytes;
    if (const auto* a = v.get<adtg::AnsiText>()) {
        bytes = a->bytes;
    } else {
        const auto text = textOf(v, t.codePage);
        if (!text) mismatch(t);
        auto encoded = adtg::encodeNarrow(*text, t.codePage);
        if (!encoded) mismatch(t);
        bytes = std::move(*encoded);
    }
    if (!fitLength(bytes, limit, ' ')) overflow(t);
    return Value(adtg::AnsiText{std::move(bytes)});
}

Value toBytes(const Value& v, const Target& t) {
    // Bytes that fit were kept.
    if (!v.get<QByteArray>()) mismatch(t);
    overflow(t);
}

Value toGuid(const Value& v, const Target& t) {
    if (v.kind() == Kind::Guid) return v;
    const auto text = sourceText(v, t.codePage);
    if (!text) mismatch(t);
    const QString trimmed = text->trimmed();
    const QUuid u = QUuid::fromString(trimmed);
    if (u.isNull()) {
        QString digits = trimmed;
        digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        if (digits != QString(32, QLatin1Char('0'))) mismatch(t);
    }
    adtg::Guid g;
    for (int i = 0; i < 4; ++i) g.bytes[size_t(i)] = quint8(u.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[size_t(4 + i)] = quint8(u.data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[size_t(6 + i)] = quint8(u.data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) g.bytes[size_t(8 + i)] = u.data4[i];
    return Value(g);
}

Value toVariant(const Value& v, const Target& t) {
    if (v.kind() == Kind::Variant) return v;
    std::optional<Value> wrapped = Value::variantOf(v);
    if (!wrapped) {
        // Dates of the other kinds travel in a VARIANT as a DATE.
        switch (v.kind()) {
            case Kind::DbDate:
            case Kind::DbTime:
            case Kind::DbTimestamp:
            case Kind::FileTime:
                wrapped = Value::variantOf(toOleDate(v, t));
                break;
            default:
                break;
        }
    }
    if (!wrapped) mismatch(t);
    return *wrapped;
}

// ---- the one conversion ----

Value convert(const Value& given, const Target& t) {
    if (given.isNull() || keptAsIs(given, t.column)) return given;
    const quint16 type = t.column.type;
    std::optional<Value> inner;
    if (given.kind() == Kind::Variant && type != dbtype::Variant) {
        inner = given.unwrapped();
        if (!inner) mismatch(t);
        if (inner->isNull()) return Value::null();
    }
    const Value& v = inner ? *inner : given;
    switch (type) {
        case dbtype::I1:
            return toSigned(v, t, std::numeric_limits<qint8>::min(),
                            std::numeric_limits<qint8>::max());
        case dbtype::I2:
            return toSigned(v, t, std::numeric_limits<qint16>::min(),
                            std::numeric_limits<qint16>::max());
        case dbtype::I4:
            return toSigned(v, t, std::numeric_limits<qint32>::min(),
                            std::numeric_limits<qint32>::max());
        case dbtype::I8:
            return toSigned(v, t, std::numeric_limits<qint64>::min(),
                            std::numeric_limits<qint64>::max());
        case dbtype::UI1:
            return toUnsigned(v, t, std::numeric_limits<quint8>::max());
        case dbtype::UI2:
            return toUnsigned(v, t, std::numeric_limits<quint16>::max());
        case dbtype::UI4:
            return toUnsigned(v, t, std::numeric_limits<quint32>::max());
        case dbtype::UI8:
            return toUnsigned(v, t, std::numeric_limits<quint64>::max());
        case dbtype::R4:
            return toFloating<float>(v, t);
        case dbtype::R8:
            return toFloating<double>(v, t);
        case dbtype::CY:
            return toCurrency(v, t);
        case dbtype::Decimal:
            return toDecimal(v, t);
        case dbtype::Numeric:
            return toNumeric(v, t);
        case dbtype::VarNumeric:
            return toVarNumeric(v, t);
        case dbtype::Bool:
            return toBool(v, t);
        case dbtype::Date:
            return toOleDate(v, t);
        case dbtype::DbDate:
            return toDbDate(v, t);
        case dbtype::DbTime:
            return toDbTime(v, t);
        case dbtype::DbTimestamp:
            return toDbTimestamp(v, t);
        case dbtype::FileTime:
            return toFileTime(v, t);
        case dbtype::Guid:
            return toGuid(v, t);
        case dbtype::Bytes:
            return toBytes(v, t);
        case dbtype::Str:
            return toNarrowText(v, t);
        case dbtype::WStr:
        case dbtype::BSTR:
            return toWideText(v, t);
        case dbtype::Variant:
            return toVariant(v, t);
        default:
            mismatch(t);
    }
}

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

// ---- declared types ----

enum class Family {
    VarText,    // varchar(n): WSTR n, without a length long text
    FixedText,  // char(n)
    LongText,
    I2,
    I4,
    I8,
    Numeric,
    R4,
    R8,
    Float,  // float(p): R4 up to 24 binary digits, else R8
    Bool,
    Date,
    Time,
    Timestamp,
    Bytes,
};

std::optional<Family> familyOf(const QString& name) {
    struct Entry {
        const char* name;
        Family family;
    };
    static constexpr Entry kNames[] = {
        {"varchar", Family::VarText},
        {"character varying", Family::VarText},
        {"char varying", Family::VarText},
        {"varying character", Family::VarText},
        {"nvarchar", Family::VarText},
        {"national character varying", Family::VarText},
        {"national char varying", Family::VarText},
        {"nchar varying", Family::VarText},
        {"char", Family::FixedText},
        {"character", Family::FixedText},
        {"nchar", Family::FixedText},
        {"national character", Family::FixedText},
        {"national char", Family::FixedText},
        {"native character", Family::FixedText},
        {"bpchar", Family::FixedText},
        {"", Family::LongText},
        {"text", Family::LongText},
        {"ntext", Family::LongText},
        {"clob", Family::LongText},
        {"nclob", Family::LongText},
        {"character large object", Family::LongText},
        {"tinytext", Family::LongText},
        {"mediumtext", Family::LongText},
        {"longtext", Family::LongText},
        {"smallint", Family::I2},
        {"int2", Family::I2},
        {"smallserial", Family::I2},
        {"integer", Family::I4},
        {"int", Family::I4},
        {"int4", Family::I4},
        {"serial", Family::I4},
        {"bigint", Family::I8},
        {"int8", Family::I8},
        {"bigserial", Family::I8},
        {"numeric", Family::Numeric},
        {"decimal", Family::Numeric},
        {"dec", Family::Numeric},
        {"real", Family::R4},
        {"float4", Family::R4},
        {"double precision", Family::R8},
        {"double", Family::R8},
        {"float8", Family::R8},
        {"float", Family::Float},
        {"boolean", Family::Bool},
        {"bool", Family::Bool},
        {"date", Family::Date},
        {"time", Family::Time},
        {"time without time zone", Family::Time},
        {"timestamp", Family::Timestamp},
        {"timestamp without time zone", Family::Timestamp},
        {"datetime", Family::Timestamp},
        {"bytea", Family::Bytes},
        {"blob", Family::Bytes},
    };
    for (const Entry& e : kNames)
        if (name == QLatin1String(e.name)) return e.family;
    return std::nullopt;
}

// The number in the first argument of "(n)" or "(p,s)"; nullopt when it is missing or no
// number ("max").
std::optional<quint32> argument(const QStringList& args, int index) {
    if (index >= args.size()) return std::nullopt;
    bool ok = false;
    const uint n = args[index].trimmed().toUInt(&ok);
    if (!ok) return std::nullopt;
    return quint32(n);
}

void setFixedSize(Column& c, quint16 type, quint32 precision, qint32 scale) {
    c.type = type;
    c.size = quint32(adtg::fixedWidth(type));
    c.precision = precision;
    c.scale = scale;
    c.flags |= colflag::FixedLength;
}

constexpr quint32 kLongTextSize = 1073741823;
constexpr quint32 kLongBytesSize = 2147483647;
constexpr quint32 kNotApplicable = 255;
// numeric without (p,s) holds any number; 28 digits are as many as a client can still read as
// a VARIANT DECIMAL, and 6 fraction digits keep what such columns usually hold.
constexpr quint32 kFreeNumericPrecision = 28;
constexpr qint32 kFreeNumericScale = 6;
constexpr quint32 kMaxNumericPrecision = 38;

}  // namespace

adtg::Column columnForDeclaredType(const QString& declaredType, bool nullable, bool key) {
    // "NUMERIC( 9 , 2 )" -> name "numeric", arguments "9", "2"; "timestamp(3) without time
    // zone" -> name "timestamp without time zone", argument "3".
    const QString lowered = declaredType.toLower().simplified();
    QString name = lowered;
    QStringList args;
    const qsizetype open = lowered.indexOf(QLatin1Char('('));
    const qsizetype close = lowered.indexOf(QLatin1Char(')'), open);
    if (open >= 0 && close > open) {
        name = (lowered.left(open) + QLatin1Char(' ') + lowered.mid(close + 1)).simplified();
        args = lowered.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    }

    Column c;
    c.precision = kNotApplicable;
    c.scale = qint32(kNotApplicable);
    // Real providers mark the columns of an updatable query this way.
    c.flags = colflag::WriteUnknown;
    if (nullable) c.flags |= colflag::Nullable | colflag::MaybeNull;
    if (key) c.flags |= colflag::Key;

    const auto longText = [&c] {
        c.type = dbtype::WStr;
        c.size = kLongTextSize;
        c.flags |= colflag::Long;
    };

    // A type we do not know becomes long text: whatever a column holds has a text form, and
    // text loses nothing of it.
    const Family family = familyOf(name).value_or(Family::LongText);
    switch (family) {
        case Family::VarText:
        case Family::FixedText: {
            const auto n = argument(args, 0);
            // Without a length the column takes any text (SQLite ignores lengths altogether).
            if (!n || *n == 0 || *n > kLongTextSize) {
                longText();
                break;
            }
            c.type = dbtype::WStr;
            c.size = *n;
            if (family == Family::FixedText) c.flags |= colflag::FixedLength;
            break;
        }
        case Family::LongText:
            longText();
            break;
        case Family::I2:
            setFixedSize(c, dbtype::I2, 5, qint32(kNotApplicable));
            break;
        case Family::I4:
            setFixedSize(c, dbtype::I4, 10, qint32(kNotApplicable));
            break;
        case Family::I8:
            setFixedSize(c, dbtype::I8, 19, qint32(kNotApplicable));
            break;
        case Family::Numeric: {
            const auto p = argument(args, 0);
            const auto s = argument(args, 1);
            quint32 precision = kFreeNumericPrecision;
            qint32 scale = kFreeNumericScale;
            if (p && *p > 0) {
                // More digits than a NUMERIC holds are refused value by value, not here.
                precision = std::min(*p, kMaxNumericPrecision);
                scale = qint32(std::min(s.value_or(0), precision));
            }
            setFixedSize(c, dbtype::Numeric, precision, scale);
            break;
        }
        case Family::Float: {
            const auto p = argument(args, 0);
            if (p && *p >= 1 && *p <= 24)
                setFixedSize(c, dbtype::R4, 7, qint32(kNotApplicable));
            else
                setFixedSize(c, dbtype::R8, 15, qint32(kNotApplicable));
            break;
        }
        case Family::R4:
            setFixedSize(c, dbtype::R4, 7, qint32(kNotApplicable));
            break;
        case Family::R8:
            setFixedSize(c, dbtype::R8, 15, qint32(kNotApplicable));
            break;
        case Family::Bool:
            setFixedSize(c, dbtype::Bool, kNotApplicable, qint32(kNotApplicable));
            break;
        case Family::Date:
            // Precision of a date or time is the length of its text form.
            setFixedSize(c, dbtype::DbDate, 10, qint32(kNotApplicable));
            break;
        case Family::Time:
            setFixedSize(c, dbtype::DbTime, 8, qint32(kNotApplicable));
            break;
        case Family::Timestamp: {
            // "YYYY-MM-DD HH:MM:SS" plus the point and the fraction digits the column keeps:
            // microseconds unless it says otherwise.
            const quint32 digits = std::min<quint32>(argument(args, 0).value_or(6), 9);
            setFixedSize(c, dbtype::DbTimestamp, digits == 0 ? 19 : 20 + digits, qint32(digits));
            break;
        }
        case Family::Bytes:
            c.type = dbtype::Bytes;
            c.size = kLongBytesSize;
            c.flags |= colflag::Long;
            break;
    }
    return c;
}

adtg::Column columnForSqliteType(const QString& declaredType, bool nullable, bool key) {
    // SQLite's affinity rules, in SQLite's own order: the first that matches decides.
    const QString upper = declaredType.toUpper();
    const auto has = [&upper](const char* part) { return upper.contains(QLatin1String(part)); };
    if (has("INT")) return columnForDeclaredType(QStringLiteral("bigint"), nullable, key);
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        Column c = columnForDeclaredType(declaredType, nullable, key);
        if (c.type != dbtype::WStr)
            c = columnForDeclaredType(QStringLiteral("text"), nullable, key);
        // SQLite keeps text as it was given: a char(n) value has no padding to come back with.
        c.flags &= ~quint32(colflag::FixedLength);
        return c;
    }
    if (has("BLOB")) return columnForDeclaredType(QStringLiteral("blob"), nullable, key);
    if (upper.trimmed().isEmpty()) return columnForDeclaredType(QString(), nullable, key);
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return columnForDeclaredType(QStringLiteral("double precision"), nullable, key);
    return columnForDeclaredType(declaredType, nullable, key);
}

// A fixed-length text column holds its values padded with blanks to its size, as a file
// stores them and as most databases hand them back; SQLite keeps them as given, so the padding
// is made here for every source alike.
static Value padFixedText(Value v, const adtg::Column& column) {
    if (column.type != dbtype::WStr || !column.isFixedLength()) return v;
    const QString* s = v.get<QString>();
    if (!s || s->size() >= qsizetype(column.size)) return v;
    return Value(*s + QString(qsizetype(column.size) - s->size(), QLatin1Char(' ')));
}

adtg::Value convertForColumn(const adtg::Value& v, const adtg::Column& column, int codePage,
                             const QString& table, qint64 row) {
    return padFixedText(convert(v, Target{column, codePage, &table, row, v}), column);
}

bool keepInPlace(adtg::Value& v, const adtg::Column& column) {
    if (v.isNull()) return true;
    if (!keptAsIs(v, column)) return false;
    if (column.type == dbtype::WStr && column.isFixedLength())
        v = padFixedText(std::move(v), column);
    return true;
}

void convertInPlace(adtg::Value& v, const adtg::Column& column, int codePage, const QString& table,
                    qint64 row) {
    if (!keepInPlace(v, column))
        v = convertForColumn(std::as_const(v), column, codePage, table, row);
}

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
