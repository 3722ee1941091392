// Shared by the benchmarks: generated report_data-like rows and best-of-N timing.
#pragma once

#include "adtg/dbtype.h"
#include "adtg/tablegram.h"
#include "adtg/value.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace bench {

inline const QStringList kCjkWords = {
    QStringLiteral("归档文件目录"), QStringLiteral("报表"),     QStringLiteral("题名"),
    QStringLiteral("责任者"),       QStringLiteral("保管期限"), QStringLiteral("页号"),
    QStringLiteral("档号"),         QStringLiteral("合计"),     QStringLiteral("备注"),
    QStringLiteral("宋体"),         QStringLiteral("年度"),     QStringLiteral("机构问题"),
};

// Text of about `chars` characters, CJK words mixed with the given ASCII words, cut to
// `limit`; a fresh string each time, as a decoder would hand out.
inline QString phrase(QRandomGenerator& rng, qsizetype chars, qsizetype limit,
                      const QStringList& asciiWords) {
    QString s;
    s.reserve(chars + 16);
    while (s.size() < chars) {
        if (rng.bounded(3) == 0) {
            if (!s.isEmpty()) s += QLatin1Char(' ');
            s += asciiWords[rng.bounded(int(asciiWords.size()))];
        } else {
            s += kCjkWords[rng.bounded(int(kCjkWords.size()))];
        }
    }
    s.truncate(limit);
    return s;
}

// One value in ten is null.
inline adtg::Value nullable(QRandomGenerator& rng, adtg::Value v) {
    return rng.bounded(10) == 0 ? adtg::Value::null() : std::move(v);
}

inline adtg::Numeric numeric92(qint64 cents) {
    adtg::Numeric n;
    n.precision = 9;
    n.scale = 2;
    n.sign = cents < 0 ? 0 : 1;
    quint64 m = quint64(cents < 0 ? -cents : cents);
    for (int i = 0; i < 8; ++i, m >>= 8) n.magnitude[size_t(i)] = quint8(m & 0xFF);
    return n;
}

// One way of doing the work under measure: what is set up untimed, then what is timed.
struct Contender {
    std::function<void()> before;
    std::function<void()> run;
};

// The best time of each contender over `repeat` rounds, each round running every contender
// once in turn, so that a machine that drifts (caches, a busy neighbour, a table that grows)
// weighs on all of them alike.
inline std::vector<double> bestSecondsInTurn(int repeat, const std::vector<Contender>& contenders) {
    std::vector<double> best(contenders.size(), std::numeric_limits<double>::infinity());
    for (int i = 0; i < repeat; ++i) {
        for (size_t c = 0; c < contenders.size(); ++c) {
            contenders[c].before();
            QElapsedTimer t;
            t.start();
            contenders[c].run();
            best[c] = std::min(best[c], double(t.nsecsElapsed()) / 1e9);
        }
    }
    return best;
}

// The best of `repeat` timed runs of `run`, in seconds; `before` prepares each run untimed.
inline double bestSeconds(int repeat, const std::function<void()>& before,
                          const std::function<void()>& run) {
    return bestSecondsInTurn(repeat, {{before, run}})[0];
}

// A column as a database query delivers it: provider metadata, the one base table.
inline adtg::Column providerColumn(const QString& name, quint16 type, quint32 size, bool nullable,
                                   quint32 precision = 255, qint32 scale = 255) {
    adtg::Column c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.precision = precision;
    c.scale = scale;
    c.flags = adtg::colflag::WriteUnknown;
    if (adtg::fixedWidth(type) != 0) c.flags |= adtg::colflag::FixedLength;
    if (nullable) c.flags |= adtg::colflag::Nullable | adtg::colflag::MaybeNull;
    if (size == 1073741823u) c.flags |= adtg::colflag::Long;
    c.baseTable = 1;
    c.baseColumnName = name;
    c.baseCatalog = QStringLiteral("archive");
    c.baseSchema = QStringLiteral("public");
    c.autoIncrement = false;
    return c;
}

// The columns of a report_data table as a database query delivers them, report_id its key.
inline std::vector<adtg::Column> reportDataColumns() {
    using namespace adtg;
    std::vector<Column> cols = {
        providerColumn(QStringLiteral("report_id"), dbtype::WStr, 50, false),
        providerColumn(QStringLiteral("data_id"), dbtype::I4, 4, false, 10),
        providerColumn(QStringLiteral("page_no"), dbtype::I4, 4, true, 10),
        providerColumn(QStringLiteral("row_no"), dbtype::I4, 4, true, 10),
        providerColumn(QStringLiteral("col_no"), dbtype::I4, 4, true, 10),
        providerColumn(QStringLiteral("data_description1"), dbtype::WStr, 255, true),
        providerColumn(QStringLiteral("data_description2"), dbtype::WStr, 255, true),
        providerColumn(QStringLiteral("font_name"), dbtype::WStr, 255, true),
        providerColumn(QStringLiteral("data_format"), dbtype::WStr, 255, true),
        providerColumn(QStringLiteral("data_text"), dbtype::WStr, 1073741823u, true),
        providerColumn(QStringLiteral("width"), dbtype::Numeric, 19, true, 9, 2),
    };
    cols[0].flags |= colflag::Key;
    for (size_t i = 0; i < cols.size(); ++i) cols[i].baseColumnOrdinal = quint16(i + 1);
    return cols;
}

}  // namespace bench
