// Dates and times: the date or time a value holds (a Stamp, whatever its kind), its text for
// messages, for text columns and for SQL, and the DATE, DBDATE, DBTIME, DBTIMESTAMP and FILETIME
// columns.
//
// Where ADO's own rules leave room, this is what we do: dates as text are "YYYY-MM-DD",
// "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS[.fraction]"; text reads as a date when it has one of those
// forms, with "T" or a blank between date and time and the seconds optional. A zone suffix is a
// type mismatch: our timestamp columns have none. A date-time into a DBDATE column drops the
// time, into a DBTIME column the date and the fraction (DBTIME holds whole seconds), as a
// database cast does. Numbers and dates do not convert into each other.
#include "db/convert_detail.h"

#include "adtg/calendar.h"

#include <cmath>
#include <limits>
#include <optional>

namespace db::convertdetail {

namespace {

using adtg::calendar::kFileTimeEpoch;
using adtg::calendar::kOleEpoch;
constexpr qint64 kNanosPerDay = 86400LL * 1000000000LL;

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace db::convertdetail
