// Day numbers of the proleptic Gregorian calendar, so that every day a file can store (OLE
// dates, FILETIME, DBTIMESTAMP with any year) converts without QDate's limits.
#pragma once

#include <QtGlobal>

namespace adtg::calendar {

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 of a date, by whole 400-year eras.
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

constexpr Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {qint64(yoe) + era * 400 + (m <= 2), m, d};
}

// Day 0 of OLE automation dates and of FILETIME.
inline constexpr qint64 kOleEpoch = daysFromCivil(1899, 12, 30);
inline constexpr qint64 kFileTimeEpoch = daysFromCivil(1601, 1, 1);
static_assert(kOleEpoch == -25569 && kFileTimeEpoch == -134774);

}  // namespace adtg::calendar
