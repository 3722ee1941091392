// Shared by the codec's tests: the sample files, readable failure output for codec types, and
// a walk over the descriptor tokens that finds where the rows of a file begin.
#pragma once

#include "adtg/codec.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <tuple>

Q_DECLARE_METATYPE(adtg::Value)
Q_DECLARE_METATYPE(adtg::ErrorCode)
Q_DECLARE_METATYPE(adtg::RowStatus)

namespace testsupport {

inline QString samplePath(const QString& name, const QString& suffix = QStringLiteral(".adtg")) {
    return QStringLiteral(REPORTPACK_TEST_DATA "/ado/") + name + suffix;
}

inline QByteArray sampleBytes(const QString& name) {
    QFile f(samplePath(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot open sample %s", qPrintable(f.fileName()));
    return f.readAll();
}

inline const char* errorName(adtg::ErrorCode code) {
    using adtg::ErrorCode;
    switch (code) {
        case ErrorCode::Io:
            return "Io";
        case ErrorCode::FileExists:
            return "FileExists";
        case ErrorCode::Empty:
            return "Empty";
        case ErrorCode::NotAdtg:
            return "NotAdtg";
        case ErrorCode::UnsupportedHeader:
            return "UnsupportedHeader";
        case ErrorCode::Truncated:
            return "Truncated";
        case ErrorCode::BadToken:
            return "BadToken";
        case ErrorCode::BadSize:
            return "BadSize";
        case ErrorCode::BadStructure:
            return "BadStructure";
        case ErrorCode::UnsupportedType:
            return "UnsupportedType";
        case ErrorCode::UnsupportedField:
            return "UnsupportedField";
        case ErrorCode::Hierarchical:
            return "Hierarchical";
        case ErrorCode::TrailingBytes:
            return "TrailingBytes";
        case ErrorCode::BadCodePage:
            return "BadCodePage";
        case ErrorCode::ValueMismatch:
            return "ValueMismatch";
        case ErrorCode::ValueTooLong:
            return "ValueTooLong";
        case ErrorCode::Unencodable:
            return "Unencodable";
        case ErrorCode::TooLarge:
            return "TooLarge";
        case ErrorCode::ValueOutOfRange:
            return "ValueOutOfRange";
    }
    return "unknown error code";
}

// A value as a test failure prints it: kind and content, bytes in hex.
inline QString describe(const adtg::Value& v) {
    using K = adtg::Value::Kind;
    switch (v.kind()) {
        case K::Null:
            return QStringLiteral("NULL");
        case K::Bool:
            return *v.get<bool>() ? QStringLiteral("Bool(true)") : QStringLiteral("Bool(false)");
        case K::Int:
            return QStringLiteral("Int(%1)").arg(*v.get<qint64>());
        case K::UInt:
            return QStringLiteral("UInt(%1)").arg(*v.get<quint64>());
        case K::Float:
            return QStringLiteral("Float(%1)").arg(double(*v.get<float>()), 0, 'g', 9);
        case K::Double:
            return QStringLiteral("Double(%1)").arg(*v.get<double>(), 0, 'g', 17);
        case K::Currency:
        case K::Decimal:
        case K::Numeric:
        case K::VarNumeric:
            return QStringLiteral("Number(%1)").arg(v.decimalText());
        case K::Date:
        case K::DbDate:
        case K::DbTime:
        case K::DbTimestamp:
        case K::FileTime:
            return QStringLiteral("Date(%1)").arg(adtg::isoText(v));
        case K::Guid:
            return QStringLiteral("Guid(%1)").arg(adtg::guidText(*v.get<adtg::Guid>()));
        case K::Bytes:
            return QStringLiteral("Bytes(%1)").arg(adtg::hexText(*v.get<QByteArray>()));
        case K::AnsiText:
            return QStringLiteral("AnsiText(%1)")
                .arg(adtg::hexText(v.get<adtg::AnsiText>()->bytes));
        case K::Text:
            return QStringLiteral("Text(\"%1\")").arg(*v.get<QString>());
        case K::Variant: {
            const auto& b = v.get<adtg::RawVariant>()->bytes;
            return QStringLiteral("Variant(%1)")
                .arg(adtg::hexText(
                    QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))));
        }
    }
    return QStringLiteral("?");
}

inline QString describe(const adtg::Error& e) {
    return QStringLiteral("%1 at %2: %3")
        .arg(QLatin1String(errorName(e.code)))
        .arg(e.offset)
        .arg(e.message);
}

// The error of a failed result for a failure message; empty for a result that succeeded.
template <class T>
QString failure(const adtg::Result<T>& r) {
    return r.ok() ? QString() : describe(r.error());
}

// The bytes read with the row section cut into runs of a row each, on three threads.
inline adtg::Result<adtg::TableGram> readInRuns(QByteArrayView bytes) {
    adtg::ReadOptions options;
    options.threads = 3;
    options.runBytes = 1;
    return adtg::read(bytes, options);
}

// The rows of an open RowReader's runs gathered in order after its header. A run that does
// not begin where the one before it ended, or holds no row, fails the read.
inline adtg::Result<adtg::TableGram> gatherRuns(adtg::RowReader& reader) {
    adtg::TableGram gram = reader.header();
    for (;;) {
        const adtg::Result<adtg::RowRun*> run = reader.next();
        if (!run) return run.error();
        if (!run.value()) break;
        const adtg::RowRun& r = *run.value();
        if (r.first != qint64(gram.rows.size()) || r.rows.empty())
            return adtg::Error{adtg::ErrorCode::BadStructure,
                               QStringLiteral("a run of %1 rows from row %2 after %3 rows")
                                   .arg(r.rows.size())
                                   .arg(r.first)
                                   .arg(gram.rows.size()),
                               -1};
        gram.rows.insert(gram.rows.end(), r.rows.begin(), r.rows.end());
    }
    return gram;
}

// The bytes, or the file, read with RowReader.
inline adtg::Result<adtg::TableGram> readByRuns(QByteArrayView bytes,
                                                const adtg::ReadOptions& options) {
    adtg::RowReader reader(options);
    if (const adtg::Status open = reader.open(bytes); !open) return open.error();
    return gatherRuns(reader);
}
inline adtg::Result<adtg::TableGram> readFileByRuns(const QString& path,
                                                    const adtg::ReadOptions& options) {
    adtg::RowReader reader(options);
    if (const adtg::Status open = reader.openFile(path); !open) return open.error();
    return gatherRuns(reader);
}

inline adtg::Result<adtg::TableGram> readByRuns(QByteArrayView bytes, int threads,
                                                qsizetype runBytes, int codePage = 936) {
    adtg::ReadOptions options{codePage};
    options.threads = threads;
    options.runBytes = runBytes;
    return readByRuns(bytes, options);
}

// How RowWriter is given the rows: as they are, or encoded first (as on other threads).
enum class Feed { Rows, Encoded };

// The rows of `gram` written with RowWriter into bytes in memory, `runRows` at a time.
inline adtg::Result<QByteArray> writeByRuns(const adtg::TableGram& gram, size_t runRows,
                                            Feed feed) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    adtg::RowWriter writer;
    if (const adtg::Status s = writer.start(gram, &buffer); !s) return s.error();
    const std::span<const adtg::Row> rows(gram.rows);
    adtg::RowWriter::Encoded encoded;
    for (size_t at = 0; at < rows.size(); at += runRows) {
        const std::span<const adtg::Row> run =
            rows.subspan(at, std::min(runRows, rows.size() - at));
        adtg::Status s =
            feed == Feed::Rows ? writer.append(run) : writer.encode(run, qint64(at), encoded);
        if (s && feed == Feed::Encoded) s = writer.append(encoded);
        if (!s) return s.error();
    }
    if (const adtg::Status s = writer.finish(); !s) return s.error();
    return buffer.data();
}

// Where two reads of the same bytes came out differently; empty where they did not. Rows are
// compared as the writer encodes them (a NaN is equal to itself there), and by status.
inline QString outcomeDiff(const adtg::Result<adtg::TableGram>& a,
                           const adtg::Result<adtg::TableGram>& b) {
    if (!a.ok() || !b.ok()) {
        const QString da = a.ok() ? QStringLiteral("success") : describe(a.error());
        const QString db = b.ok() ? QStringLiteral("success") : describe(b.error());
        return da == db ? QString() : da + QStringLiteral(" vs ") + db;
    }
    const std::vector<adtg::Row>& ra = a.value().rows;
    const std::vector<adtg::Row>& rb = b.value().rows;
    if (ra.size() != rb.size())
        return QStringLiteral("%1 rows vs %2").arg(ra.size()).arg(rb.size());
    for (size_t i = 0; i < ra.size(); ++i)
        if (ra[i].status() != rb[i].status())
            return QStringLiteral("row %1: another status").arg(i);
    const auto wa = adtg::write(a.value());
    const auto wb = adtg::write(b.value());
    if (wa.ok() != wb.ok() || (wa.ok() && wa.value() != wb.value()))
        return QStringLiteral("the rows differ");
    return {};
}

// The bytes read with RowReader decoding one column alone: `column`, or the last one where
// it is past them.
inline adtg::Result<adtg::TableGram> readColumnByRuns(QByteArrayView bytes, size_t column,
                                                      int threads, qsizetype runBytes) {
    adtg::ReadOptions options;
    options.threads = threads;
    options.runBytes = runBytes;
    adtg::RowReader reader(options);
    if (const adtg::Status open = reader.open(bytes); !open) return open.error();
    const size_t columns = reader.header().columns.size();
    if (columns > 0) column = std::min(column, columns - 1);
    reader.decodeOnly({&column, 1});
    return gatherRuns(reader);
}

// Where a read that decoded `column` alone differs from `whole` with every other value null:
// the same failure, or the same rows, their values before a change and their changed columns.
inline QString columnDiff(const adtg::Result<adtg::TableGram>& alone,
                          const adtg::Result<adtg::TableGram>& whole, size_t column) {
    if (!alone.ok() || !whole.ok()) return outcomeDiff(alone, whole);
    const std::vector<adtg::Row>& ra = alone.value().rows;
    const std::vector<adtg::Row>& rw = whole.value().rows;
    if (ra.size() != rw.size())
        return QStringLiteral("%1 rows vs %2").arg(ra.size()).arg(rw.size());
    const size_t columns = whole.value().columns.size();
    if (columns > 0) column = std::min(column, columns - 1);
    // Values are compared as described, so that a NaN equals itself.
    const auto shown = [column](const adtg::Value& v, size_t i) {
        return i == column ? describe(v) : describe(adtg::Value());
    };
    for (size_t r = 0; r < ra.size(); ++r) {
        const adtg::Row& a = ra[r];
        const adtg::Row& w = rw[r];
        if (a.status() != w.status() || a.size() != w.size() ||
            a.originalSize() != w.originalSize() || a.changed() != w.changed())
            return QStringLiteral("row %1: another status, size or change").arg(r);
        for (size_t i = 0; i < a.size(); ++i)
            if (describe(a.value(i)) != shown(w.value(i), i))
                return QStringLiteral("row %1, column %2: %3 vs %4")
                    .arg(r)
                    .arg(i)
                    .arg(describe(a.value(i)), shown(w.value(i), i));
        for (size_t i = 0; i < a.originalSize(); ++i)
            if (describe(a.original(i)) != shown(w.original(i), i))
                return QStringLiteral("row %1, column %2 before the change").arg(r).arg(i);
    }
    return {};
}

// Where reading `bytes` in runs (on several threads, and handed out a run at a time on one:
// runs of a row and of a few bytes), or decoding one column alone, comes out otherwise than
// `whole`, the read in one piece; empty where it does not. (read() takes the rows of
// RowReader's runs on several threads.)
inline QString runsDiff(QByteArrayView bytes, const adtg::Result<adtg::TableGram>& whole) {
    const std::pair<const char*, adtg::Result<adtg::TableGram>> reads[] = {
        {"on 3 threads, a row a run", readInRuns(bytes)},
        {"RowReader on 1 thread, a row a run", readByRuns(bytes, 1, 1)},
        {"RowReader on 1 thread, runs of 7 bytes", readByRuns(bytes, 1, 7)},
    };
    for (const auto& [how, r] : reads)
        if (const QString d = outcomeDiff(r, whole); !d.isEmpty())
            return QLatin1String(how) + QStringLiteral(": ") + d;
    const size_t last = std::numeric_limits<size_t>::max();
    const std::tuple<const char*, size_t, adtg::Result<adtg::TableGram>> alone[] = {
        {"the first column alone, on 3 threads", 0, readColumnByRuns(bytes, 0, 3, 1)},
        {"the last column alone, on 1 thread", last, readColumnByRuns(bytes, last, 1, 7)},
    };
    for (const auto& [how, column, r] : alone)
        if (const QString d = columnDiff(r, whole, column); !d.isEmpty())
            return QLatin1String(how) + QStringLiteral(": ") + d;
    return {};
}

inline quint16 u16At(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Offset of the first token after the descriptors (a row token or the final 0F) of a file we
// trust: the 9-byte header, then tokens with a u16 body size until one without.
inline qsizetype rowsOffset(const QByteArray& bytes) {
    qsizetype at = 9;
    while (at < bytes.size()) {
        const quint8 token = quint8(bytes[at]);
        if (token != 0x02 && token != 0x03 && token != 0x05 && token != 0x06 && token != 0x10)
            return at;
        at += 3 + u16At(bytes, at + 1);
    }
    return at;
}

}  // namespace testsupport

Q_DECLARE_METATYPE(testsupport::Feed)

// Failure output of QCOMPARE for the codec's own types.
namespace adtg {
inline char* toString(const Value& v) {
    return QTest::toString(testsupport::describe(v));
}
inline char* toString(ErrorCode code) {
    return qstrdup(testsupport::errorName(code));
}
inline char* toString(RowStatus s) {
    return qstrdup(statusName(s));
}
}  // namespace adtg
