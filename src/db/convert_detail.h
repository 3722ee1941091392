// What the parts of the value conversions share, and nothing callers outside src/db need (they
// include db/convert.h): where a value is going and how a failure reads, the exact decimal form
// every number converts through, the date or time a value holds, and each area's converters as
// the one conversion in convert.cpp picks them by the column's type. The few small helpers every
// value meets on the per-cell paths (sourceText, keptAsIs, padFixedText) are defined here,
// inline, so that each part can still inline them.
#pragma once

#include "adtg/calendar.h"
#include "adtg/codepage.h"
#include "adtg/tablegram.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace db::convertdetail {

using adtg::Column;
using adtg::Value;
using Kind = adtg::Value::Kind;
namespace dbtype = adtg::dbtype;
namespace colflag = adtg::colflag;

// ---- the texts of this area ----

inline constexpr QLatin1String kTypeMismatchText(
    "Type mismatch: value \"%1\" does not convert to column %2 (%3)");
inline constexpr QLatin1String kOverflowText("Overflow: value \"%1\" does not fit column %2 (%3)");
inline constexpr QLatin1String kOfTableText(" of table %1");
inline constexpr QLatin1String kRowText(", row %1");
inline constexpr QLatin1String kTrueText("True");
inline constexpr QLatin1String kFalseText("False");
inline constexpr QLatin1String kNaNText("NaN");
inline constexpr QLatin1String kInfinityText("Infinity");
inline constexpr QLatin1String kMinusInfinityText("-Infinity");
// A value shown in a message is cut to this many characters.
inline constexpr qsizetype kShownLength = 60;

// ---- where a value is going, and how a failure reads (convert.cpp) ----

struct Target {
    const Column& column;
    int codePage;
    const QString* table;  // nullptr when the caller has none
    qint64 row;            // 0 when the caller has none
    const Value& given;    // the value as the caller gave it, for the message
};

// SysError TypeMismatch (13) or Overflow (6) naming the value as the caller gave it, the column
// and its type, and the table and row where the target has them.
[[noreturn]] void mismatch(const Target& t);
[[noreturn]] void overflow(const Target& t);

// The text of a text value (STR decoded in the code page); nullopt for other kinds.
inline std::optional<QString> sourceText(const Value& v, int codePage) {
    if (const auto* s = v.get<QString>()) return *s;
    if (const auto* a = v.get<adtg::AnsiText>()) return adtg::decodeNarrow(a->bytes, codePage);
    return std::nullopt;
}

// ---- exact decimal numbers (convert_decimal.cpp) ----

// value = (negative ? -1 : 1) * digits * 10^exponent. `digits` are ASCII without leading
// zeros (empty for zero); trailing zeros are kept, so "12.30" keeps its scale of 2.
struct Exact {
    bool negative = false;
    QByteArray digits;
    int exponent = 0;
};

inline bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Text as an exact decimal: after trimming, an optional sign, digits with an optional decimal
// point and an optional exponent; nullopt for anything else.
std::optional<Exact> parseExact(QStringView text);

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
double doubleOfText(float f);

// A floating-point number as text: plain decimal notation in the shortest form that reads back
// to the same value ("0.0000001", never "1e-07"); "NaN", "Infinity", "-Infinity".
QString plainText(float v);
QString plainText(double v);

// The value as an exact decimal; nullopt when it is no number. NaN and infinities overflow
// every exact column.
std::optional<Exact> exactOf(const Value& v, const Target& t);

enum class Rounding { HalfEven, HalfAwayFromZero };

// The unscaled digits of x rounded to `scale` fraction digits (empty for zero); nullopt when
// they would be more than `maxDigits`.
std::optional<QByteArray> scaledDigits(const Exact& x, int scale, Rounding mode, int maxDigits);

// Decimal digits as an unsigned 64-bit magnitude; nullopt when it does not fit.
std::optional<quint64> digitsToU64(const QByteArray& digits);

// A 128-bit magnitude as little-endian 32-bit limbs; nullopt when it does not fit.
std::optional<std::array<quint32, 4>> digitsToU128(const QByteArray& digits);

// The scale a number carries by itself: its fraction digits ("12.30" has 2).
int naturalScale(const Exact& x);

// ---- number columns (convert_number.cpp) ----

Value toSigned(const Value& v, const Target& t, qint64 lo, qint64 hi);
Value toUnsigned(const Value& v, const Target& t, quint64 hi);
// For T float (R4) and double (R8).
template <class T>
Value toFloating(const Value& v, const Target& t);
Value toCurrency(const Value& v, const Target& t);
Value toDecimal(const Value& v, const Target& t);
Value toNumeric(const Value& v, const Target& t);
Value toVarNumeric(const Value& v, const Target& t);
Value toBool(const Value& v, const Target& t);

// ---- dates and times (convert_datetime.cpp) ----

inline bool isLeap(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

inline unsigned daysInMonth(qint64 y, unsigned m) {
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
    qint64 dayNumber() const { return adtg::calendar::daysFromCivil(year, month, day); }
    qint64 nanosOfDay() const {
        return ((qint64(hour) * 60 + minute) * 60 + second) * 1000000000LL + nanos;
    }
    void setDay(qint64 dayNumber) {
        const adtg::calendar::Civil c = adtg::calendar::civilFromDays(dayNumber);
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

// The date or time a value holds; nullopt when it holds none, and then `outOfRange` tells
// whether it was a DATE beyond any calendar (NaN, or millions of years).
std::optional<Stamp> stampOf(const Value& v, int codePage, bool& outOfRange);
// The same for a value going to `t`, where such a DATE is an overflow.
std::optional<Stamp> stampOf(const Value& v, const Target& t);

// A date-time as it goes into SQL: the fraction in whole groups of three digits (".120",
// ".123456"), the form SQLite's own date functions and Qt's drivers write, so that text kept in
// a database comes back with the digits it had.
QString sqlStampText(Stamp s);

// The text of a date kind; its own fields as stored when they make no valid date.
QString dateTimeText(const Value& v);

Value toDbTimestamp(const Value& v, const Target& t);
Value toDbDate(const Value& v, const Target& t);
Value toDbTime(const Value& v, const Target& t);
Value toOleDate(const Value& v, const Target& t);
Value toFileTime(const Value& v, const Target& t);

// ---- text, bytes, GUID, VARIANT (convert_text.cpp) ----

Value toWideText(const Value& v, const Target& t);
Value toNarrowText(const Value& v, const Target& t);
Value toBytes(const Value& v, const Target& t);
Value toGuid(const Value& v, const Target& t);
Value toVariant(const Value& v, const Target& t);

// ---- the one conversion (convert.cpp) ----

// True when `v` already is a value of the column's type that fits it, which the conversion
// keeps as it is: the common case of a value read from a file of the same layout. convert()
// answers such a value before it picks a converter, so the converters never see one.
inline bool keptAsIs(const Value& v, const Column& column) {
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

// A fixed-length text column holds its values padded with blanks to its size, as a file
// stores them and as most databases hand them back; SQLite keeps them as given, so the padding
// is made here for every source alike.
inline Value padFixedText(Value v, const Column& column) {
    if (column.type != dbtype::WStr || !column.isFixedLength()) return v;
    const QString* s = v.get<QString>();
    if (!s || s->size() >= qsizetype(column.size)) return v;
    return Value(*s + QString(qsizetype(column.size) - s->size(), QLatin1Char(' ')));
}

// `given` as a value of the target's column: null and values kept as they are (keptAsIs) come
// back unchanged, a VARIANT is unwrapped for a column of another type, and the rest goes to
// the converter of the column's type (toSigned ... toVariant above), which gives it in that
// type or fails through mismatch() or overflow().
Value convert(const Value& given, const Target& t);

}  // namespace db::convertdetail
