// Exact decimal numbers, the form every number converts through: a value as decimal digits and
// a power of ten (a double as the shortest text that reads back to it), so that the number
// columns (convert_number.cpp) round it once, to what the column holds, and check its range;
// and floating-point numbers as the shortest text that reads back to them.
//
// Where ADO's own rules leave room, this is what we do: text to a number accepts, after
// trimming, an optional sign, digits with an optional decimal point and an optional exponent
// ("1", " +1 ", "-2.5", "1e3"); nothing else, so "abc", "", "1,000" and "True" are a type
// mismatch.
#include "db/convert_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace db::convertdetail {

namespace {

constexpr int kExponentCap = 100000;  // beyond this nothing fits and nothing is lost by capping

}  // namespace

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

namespace {

// Shortest text that reads back to the same value, in plain notation ("0.0000001", "1e+20"
// never). Not for NaN or infinities.
template <class T>
QByteArray shortestFixed(T v) {
    char buf[512];  // the longest double in fixed notation has 330 characters
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return QByteArray(buf, r.ptr - buf);
}

template <class T>
QString plainFloatText(T v) {
    if (std::isnan(v)) return kNaNText;
    if (std::isinf(v)) return v > 0 ? QString(kInfinityText) : QString(kMinusInfinityText);
    return QString::fromLatin1(shortestFixed(v));
}

}  // namespace

double doubleOfText(float f) {
    const QByteArray text = shortestText(f).toLatin1();
    double d = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), d);
    return d;
}

QString plainText(float v) {
    return plainFloatText(v);
}

QString plainText(double v) {
    return plainFloatText(v);
}

namespace {

// The decimal digits of an unsigned magnitude.
QByteArray digitsOf(quint64 m) {
    return m == 0 ? QByteArray() : QByteArray::number(m);
}

}  // namespace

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
            if (!std::isfinite(*v.get<float>())) overflow(t);
            return parseExact(shortestText(*v.get<float>()));
        case Kind::Double: {
            const double d = *v.get<double>();
            if (!std::isfinite(d)) overflow(t);
            // A value read from a database is converted and then compared with what it became,
            // each asking for its exact digits: the last double's are kept for the next ask.
            thread_local quint64 lastBits = 0;
            thread_local std::optional<Exact> last;
            quint64 bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            if (!last || bits != lastBits) {
                last = parseExact(shortestText(d));
                lastBits = bits;
            }
            return last;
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

int naturalScale(const Exact& x) {
    return std::max(0, -x.exponent);
}

}  // namespace db::convertdetail
