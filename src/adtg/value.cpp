// Text forms of values and the VARIANT wrapping. Everything here is exact: decimal magnitudes
// are converted digit by digit, never through a double, and dates are computed on a proleptic
// Gregorian calendar of our own so that any stored day number prints.
#include "adtg/value.h"

#include "adtg/calendar.h"

#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace adtg {

namespace {

// ---- arbitrary-length unsigned magnitudes, as little-endian 32-bit limbs ----

using Limbs = std::vector<quint32>;

// Rounds the limb count up, so a magnitude whose length is no multiple of four gets a top limb
// filled with zero bits: five bytes make two limbs, and byte 4 becomes the lowest byte of the
// second. Zero bytes give an empty vector, which decimalDigits() reads as zero.
Limbs limbsFromBytes(const quint8* bytes, qsizetype count) {
    Limbs limbs(size_t((count + 3) / 4), 0);
    for (qsizetype i = 0; i < count; ++i)
        limbs[size_t(i / 4)] |= quint32(bytes[i]) << (8 * (i % 4));
    return limbs;
}

// Low half first, so that a caller can push a higher limb behind the two.
Limbs limbsFromU64(quint64 v) {
    return {quint32(v), quint32(v >> 32)};
}

// Zero ends up as an empty vector; decimalDigits() relies on that to end its loop.
void trim(Limbs& limbs) {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

// Plain decimal digits of a magnitude ("0" for zero). Divides by 10^9 per pass, so that the
// long VARNUMERIC magnitudes a damaged file may carry still convert in reasonable time.
QByteArray decimalDigits(Limbs limbs) {
    trim(limbs);
    if (limbs.empty()) return QByteArrayLiteral("0");
    // The remainders come out lowest first, so the text is put together from the back of this
    // vector.
    std::vector<quint32> chunks;  // base 10^9, least significant first
    while (!limbs.empty()) {
        quint64 rem = 0;
        // One long division by 10^9, from the top limb down. The remainder stays below 10^9, so
        // the quotient of `cur` always fits the 32 bits it is stored in.
        for (size_t i = limbs.size(); i-- > 0;) {
            const quint64 cur = (rem << 32) | limbs[i];
            limbs[i] = quint32(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        chunks.push_back(quint32(rem));
        // Dropping limbs that have become zero shortens the next pass and ends the loop once the
        // quotient is zero.
        trim(limbs);
    }
    // Only the top chunk goes out unpadded; the ones below need their inner zeros. 5000000007
    // gives the chunks 7 and 5, hence "5" followed by "000000007".
    QByteArray out = QByteArray::number(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;)
        out += QByteArray::number(chunks[i]).rightJustified(9, '0');
    return out;
}

// Digits with a decimal point `scale` places from the right (a negative scale appends zeros),
// a leading "0" before the point, and a minus sign unless the value is zero.
QString scaledText(const Limbs& magnitude, int scale, bool negative) {
    QByteArray digits = decimalDigits(magnitude);
    // Taken before any padding, since "0" may turn into "0.00" below and would no longer compare
    // equal.
    const bool zero = digits == "0";
    if (scale < 0) {
        if (!zero) digits.append(qsizetype(-scale), '0');
    } else if (scale > 0) {
        // Leaves at least one digit before the point: magnitude 5 at scale 4 becomes "00005", then
        // "0.0005".
        if (digits.size() <= scale) digits = digits.rightJustified(scale + 1, '0');
        digits.insert(digits.size() - scale, '.');
    }
    if (negative && !zero) digits.prepend('-');
    return QString::fromLatin1(digits);
}

// ---- calendar ----

using calendar::Civil;
using calendar::civilFromDays;
using calendar::kFileTimeEpoch;
using calendar::kOleEpoch;

// `width` is a minimum; longer numbers are not cut. The zeros would go in front of a minus sign,
// so yearText() passes the magnitude and adds the sign itself.
QString padded(qint64 v, int width) {
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

QString yearText(qint64 year) {
    return year < 0 ? QLatin1Char('-') + padded(-year, 4) : padded(year, 4);
}

QString dateText(qint64 year, qint64 month, qint64 day) {
    return yearText(year) + QLatin1Char('-') + padded(month, 2) + QLatin1Char('-') + padded(day, 2);
}

QString timeText(qint64 hour, qint64 minute, qint64 second) {
    return padded(hour, 2) + QLatin1Char(':') + padded(minute, 2) + QLatin1Char(':') +
           padded(second, 2);
}

// ".fffffffff" with trailing zeros cut; nothing for a zero fraction.
QString fractionText(quint64 nanoseconds) {
    // Without this exit the loop below would cut all nine zeros and leave a bare point.
    if (nanoseconds == 0) return {};
    // Padding comes before cutting, because leading zeros carry the place value: 5000000 ns is
    // "005000000", then ".005".
    QString digits = padded(qint64(nanoseconds), 9);
    while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    return QLatin1Char('.') + digits;
}

// A day number since 1970-01-01 plus a time of day in nanoseconds.
QString dateTimeText(qint64 day, quint64 nanosOfDay) {
    // `nanosOfDay` has to be less than one day: the hours are not wrapped, and nothing is carried
    // into `day`. 3661500000000 prints as 01:01:01.5.
    const Civil c = civilFromDays(day);
    const quint64 seconds = nanosOfDay / 1000000000u;
    return dateText(c.year, c.month, c.day) + QLatin1Char('T') +
           timeText(qint64(seconds / 3600), qint64(seconds / 60 % 60), qint64(seconds % 60)) +
           fractionText(nanosOfDay % 1000000000u);
}

QString oleDateText(double days) {
    // Beyond this the day count no longer fits the millisecond arithmetic below; such values
    // are no dates any writer produces.
    if (!std::isfinite(days) || std::abs(days) > 1e11) return {};
    constexpr qint64 kMsPerDay = 86400000;
    // Truncation goes toward zero, and the distance from there counts forward from midnight for
    // either sign: -1.25 is day -1 at 06:00, not day -2 at 18:00.
    const double whole = std::trunc(days);
    qint64 day = qint64(whole);
    qint64 ms = qint64(std::round(std::abs(days - whole) * double(kMsPerDay)));
    // Rounding can reach a full day: 2.9999999999 gives 86400000 ms, which must become midnight of
    // day 3 rather than 24:00:00. The step is forward for negative days too, as their fraction
    // also counts forward.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++day;
    }
    return dateTimeText(day + kOleEpoch, quint64(ms) * 1000000u);
}

QString fileTimeText(quint64 ticks) {
    constexpr quint64 kTicksPerDay = 864000000000u;
    // The days are split off before the change to nanoseconds. A remainder times 100 stays below
    // 8.64e13, while the whole tick count times 100 could overflow 64 bits.
    return dateTimeText(qint64(ticks / kTicksPerDay) + kFileTimeEpoch, ticks % kTicksPerDay * 100u);
}

// ---- VARIANT layout ----

enum VarType : quint16 {
    // These are the VARTYPE codes of OLE Automation and are stored in files, so the numbers are
    // fixed. A code not listed, such as 8 for a BSTR, ends in the default branch of unwrapped().
    VtEmpty = 0,
    VtNull = 1,
    VtI2 = 2,
    VtI4 = 3,
    VtR4 = 4,
    VtR8 = 5,
    VtCy = 6,
    VtDate = 7,
    VtBool = 11,
    VtDecimal = 14,
    VtI1 = 16,
    VtUI1 = 17,
    VtUI2 = 18,
    VtUI4 = 19,
    VtI8 = 20,
    VtUI8 = 21,
    VtInt = 22,
    VtUInt = 23,
};

// Copies the bytes out, so `offset` needs no alignment for T. The caller must keep offset +
// sizeof(T) within the 16 bytes; nothing here checks it.
template <class T>
T load(const RawVariant& v, int offset) {
    T out;
    std::memcpy(&out, v.bytes.data() + offset, sizeof out);
    return qFromLittleEndian(out);
}

// The width written is that of T, so callers cast to the exact field type first. The same 16-byte
// bound applies as for load().
template <class T>
void store(RawVariant& v, int offset, T value) {
    value = qToLittleEndian(value);
    std::memcpy(v.bytes.data() + offset, &value, sizeof value);
}

// VARTYPE at byte 0, payload at byte 8. The bytes between them, and those behind a short payload,
// stay zero from RawVariant's initializer.
template <class T>
Value variantValue(quint16 vartype, T payload) {
    RawVariant v;
    store(v, 0, vartype);
    store(v, 8, payload);
    return Value(v);
}

// The DECIMAL of a VT_DECIMAL: the whole 16 bytes, the VARTYPE standing in its reserved word,
// which therefore is not part of the value.
Decimal decimalFromVariant(const RawVariant& v) {
    // `reserved` keeps its default of 0, so the VARTYPE does not leak into the Decimal.
    Decimal d;
    d.scale = v.bytes[2];
    d.sign = v.bytes[3];
    d.hi = load<quint32>(v, 4);
    d.lo = load<quint64>(v, 8);
    return d;
}

// The counterpart of decimalFromVariant(). The value fills bytes 2 to 15, so variantValue() with
// its payload at byte 8 cannot build it; `d.reserved` is dropped because the VARTYPE takes its
// place.
Value variantFromDecimal(const Decimal& d) {
    RawVariant v;
    store(v, 0, quint16(VtDecimal));
    v.bytes[2] = d.scale;
    v.bytes[3] = d.sign;
    store(v, 4, d.hi);
    store(v, 8, d.lo);
    return Value(v);
}

}  // namespace

QString Value::decimalText() const {
    if (const auto* cy = get<Currency>()) {
        // Negated as unsigned, because the lowest qint64 has no positive counterpart: -2^63
        // correctly gives 2^63. Units of -123400 print as "-12.3400".
        const quint64 magnitude = cy->units < 0 ? 0 - quint64(cy->units) : quint64(cy->units);
        return scaledText(limbsFromU64(magnitude), 4, cy->units < 0);
    }
    if (const auto* d = get<Decimal>()) {
        Limbs limbs = limbsFromU64(d->lo);
        // `hi` holds bits 64 to 95, so it follows the two limbs of `lo`.
        limbs.push_back(d->hi);
        return scaledText(limbs, d->scale, d->negative());
    }
    if (const auto* n = get<Numeric>())
        return scaledText(limbsFromBytes(n->magnitude.data(), qsizetype(n->magnitude.size())),
                          n->scale, n->negative());
    // The one kind here whose scale may be negative: magnitude 12 at scale -3 prints as "12000".
    if (const auto* n = get<VarNumeric>())
        return scaledText(limbsFromBytes(reinterpret_cast<const quint8*>(n->magnitude.constData()),
                                         n->magnitude.size()),
                          n->scale, n->negative());
    return {};
}

std::optional<Value> Value::unwrapped() const {
    const auto* raw = get<RawVariant>();
    if (!raw) return *this;
    const RawVariant& v = *raw;
    switch (v.vartype()) {
        case VtEmpty:
        case VtNull:
            return Value::null();
        case VtBool:
            // Any nonzero word reads as true, not just the 0xFFFF that variantOf() writes.
            return Value(load<quint16>(v, 8) != 0);
        case VtI1:
            // The byte goes through qint8 to extend its sign: 0xFF is -1, not 255.
            return Value(qint64(qint8(v.bytes[8])));
        case VtI2:
            return Value(qint64(load<qint16>(v, 8)));
        case VtI4:
        case VtInt:
            return Value(qint64(load<qint32>(v, 8)));
        case VtI8:
            return Value(load<qint64>(v, 8));
        case VtUI1:
            return Value(quint64(v.bytes[8]));
        case VtUI2:
            return Value(quint64(load<quint16>(v, 8)));
        case VtUI4:
        case VtUInt:
            return Value(quint64(load<quint32>(v, 8)));
        case VtUI8:
            return Value(load<quint64>(v, 8));
        case VtR4:
            return Value(load<float>(v, 8));
        case VtR8:
            return Value(load<double>(v, 8));
        case VtCy:
            return Value(Currency{load<qint64>(v, 8)});
        case VtDate:
            return Value(OleDate{load<double>(v, 8)});
        case VtDecimal:
            return Value(decimalFromVariant(v));
        default:
            return std::nullopt;
    }
}

std::optional<Value> Value::variantOf(const Value& inner) {
    switch (inner.kind()) {
        case Kind::Null:
            // unwrapped() turns both empty and null into a null Value, so an empty VARIANT that is
            // unwrapped and wrapped again comes back as VtNull.
            return variantValue(VtNull, quint64(0));
        case Kind::Bool:
            return variantValue(VtBool, quint16(*inner.get<bool>() ? 0xFFFF : 0));
        case Kind::Int: {
            // A 32-bit integer is what ADO stores for the usual Long; wider values need VT_I8.
            const qint64 i = *inner.get<qint64>();
            // Both bounds are inclusive: 2147483647 is still VtI4, 2147483648 becomes VtI8.
            if (i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max())
                return variantValue(VtI4, qint32(i));
            return variantValue(VtI8, i);
        }
        case Kind::UInt: {
            const quint64 u = *inner.get<quint64>();
            if (u <= std::numeric_limits<quint32>::max()) return variantValue(VtUI4, quint32(u));
            return variantValue(VtUI8, u);
        }
        case Kind::Float:
            return variantValue(VtR4, *inner.get<float>());
        case Kind::Double:
            return variantValue(VtR8, *inner.get<double>());
        case Kind::Currency:
            return variantValue(VtCy, inner.get<Currency>()->units);
        case Kind::Date:
            return variantValue(VtDate, inner.get<OleDate>()->days);
        case Kind::Decimal:
            return variantFromDecimal(*inner.get<Decimal>());
        case Kind::Variant:  // already one
            // Returned as it is, padding included.
            return inner;
        default:
            return std::nullopt;
    }
}

std::optional<Numeric> Value::parseNumeric(QStringView text, quint8 precision, quint8 scale) {
    constexpr int kMaxPrecision = 38;  // what a 128-bit magnitude always holds
    // The limit also guards the arithmetic below: 10^38 is less than 2^128, so mulAdd() never
    // carries out of the top limb.
    if (precision > kMaxPrecision) return std::nullopt;
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    while (i < text.size() && isDigit(text[i])) ++i;
    const QStringView whole = text.first(i);
    QStringView fraction;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype start = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        fraction = text.sliced(start, i - start);
    }
    // Anything left over fails, such as an exponent, a group separator or a second sign. One side
    // of the point may be empty, so "5." and ".5" pass, but "." does not.
    if (i != text.size() || (whole.isEmpty() && fraction.isEmpty())) return std::nullopt;

    // The unscaled digits: the whole part, then the fraction cut or padded to `scale`.
    QString digits = whole.toString();
    // At scale 2, "1.235" gives "123" with a round-up pending, and "1.2" gives "120".
    digits += fraction.first(std::min<qsizetype>(fraction.size(), scale));
    digits += QString(scale - std::min<qsizetype>(fraction.size(), scale), u'0');
    // The first dropped digit alone decides. The sign is kept apart, so raising the magnitude
    // rounds away from zero.
    const bool roundUp = fraction.size() > scale && fraction[scale] >= u'5';
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == u'0') ++lead;
    // Leading zeros must not count toward the precision: "0.05" at scale 2 is the single digit
    // "5".
    digits = digits.sliced(lead);
    // Rounding up lengthens the digits only when all of them are nines.
    const bool allNines =
        std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == u'9'; });
    // "9.99" at precision 2 and scale 1 leaves "99", which rounds up to 100 and is refused. No
    // digits at all also count as all nines, which is right: "0.5" at scale 0 rounds up to 1 and
    // needs one digit.
    if (digits.size() + (roundUp && allNines ? 1 : 0) > precision) return std::nullopt;

    std::array<quint32, 4> limbs{};
    // Replaces the 128-bit number by itself times `mul` plus `add`, least significant limb first,
    // with the carry running upward.
    const auto mulAdd = [&limbs](quint32 mul, quint32 add) {
        quint64 carry = add;
        for (quint32& limb : limbs) {
            const quint64 cur = quint64(limb) * mul + carry;
            limb = quint32(cur);
            carry = cur >> 32;
        }
    };
    for (QChar c : digits) mulAdd(10, quint32(c.unicode() - u'0'));
    // Adds one to the finished magnitude, so "1.235" at scale 2 ends as 124.
    if (roundUp) mulAdd(1, 1);

    Numeric n;
    n.precision = precision;
    n.scale = scale;
    bool zero = true;
    for (size_t b = 0; b < n.magnitude.size(); ++b) {
        n.magnitude[b] = quint8(limbs[b / 4] >> (8 * (b % 4)));
        zero = zero && n.magnitude[b] == 0;
    }
    // Tested on the rounded magnitude, so "-0.004" at scale 2 becomes a zero with the positive
    // sign.
    n.sign = negative && !zero ? 0 : 1;
    return n;
}

QString isoText(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Date:
            // Also empty for a day count that is not finite or is out of range, so an empty result
            // does not prove that the value is of another kind.
            return oleDateText(v.get<OleDate>()->days);
        case Value::Kind::FileTime:
            return fileTimeText(v.get<FileTime>()->ticks);
        case Value::Kind::DbTimestamp: {
            const DbTimestamp& t = *v.get<DbTimestamp>();
            // The stored fields are printed directly, without a trip through the calendar.
            return dateText(t.year, t.month, t.day) + QLatin1Char('T') +
                   timeText(t.hour, t.minute, t.second) + fractionText(t.fraction);
        }
        case Value::Kind::DbDate: {
            const DbDate& d = *v.get<DbDate>();
            return dateText(d.year, d.month, d.day);
        }
        case Value::Kind::DbTime: {
            const DbTime& t = *v.get<DbTime>();
            return timeText(t.hour, t.minute, t.second);
        }
        default:
            return {};
    }
}

QString hexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QString guidText(const Guid& g) {
    const auto& b = g.bytes;
    // The first three groups are stored little-endian and are put together by hand, whatever the
    // host's byte order: bytes 01 02 03 04 print as "04030201". b[3] is widened first so that its
    // top bit is not shifted into a signed int.
    const QUuid uuid(quint32(b[0] | b[1] << 8 | b[2] << 16 | quint32(b[3]) << 24),
                     quint16(b[4] | b[5] << 8), quint16(b[6] | b[7] << 8), b[8], b[9], b[10], b[11],
                     b[12], b[13], b[14], b[15]);
    // QUuid prints lower-case digits, hence the conversion.
    return uuid.toString(QUuid::WithBraces).toUpper();
}

}  // namespace adtg
