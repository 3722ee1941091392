// Rows as the codec keeps them: every mix of nulls, empty values and stored values, with and
// without the values before a change and the changed columns, reads back as it was built, and
// changes in place as a vector of values would. A package file of rows that cost the file next
// to nothing decodes into memory of a few times its size.
#include "support/peakmemory.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace adtg;

namespace {

// One cell by letter: n null, t empty text, a empty narrow text, b empty bytes, T text,
// A narrow text, B bytes, i integer, u one-byte number, d double, 0 a null QString (a text,
// not a null value).
Value cell(char kind, size_t i) {
    switch (kind) {
        case 't':
            return Value(QStringLiteral(""));
        case 'a':
            return Value(AnsiText{QByteArray("", 0)});
        case 'b':
            return Value(QByteArray("", 0));
        case 'T':
            return Value(QStringLiteral("text %1").arg(i));
        case 'A':
            return Value(AnsiText{QByteArray("narrow ") + QByteArray::number(qulonglong(i))});
        case 'B':
            return Value(QByteArray(int(i % 7 + 1), char(i)));
        case 'i':
            return Value(qint64(i) * 1000003);
        case 'u':
            return Value(quint64(i % 200));
        case 'd':
            return Value(double(i) / 8);
        case '0':
            return Value(QString());
        default:
            return Value();
    }
}

// `n` cells taking the letters of `kinds` in turn.
std::vector<Value> cells(const char* kinds, size_t n) {
    std::vector<Value> out;
    const size_t k = qstrlen(kinds);
    for (size_t i = 0; i < n; ++i) out.push_back(k == 0 ? Value() : cell(kinds[i % k], i));
    return out;
}

// The column that holds the cells of letter `kind`; every column is nullable.
Column columnFor(char kind, size_t i) {
    Column c;
    c.name = QStringLiteral("c%1").arg(i + 1);
    c.flags = colflag::Nullable | colflag::MaybeNull | colflag::WriteUnknown;
    switch (kind) {
        case 'a':
        case 'A':
            c.type = dbtype::Str;
            c.size = 100;
            break;
        case 'b':
        case 'B':
            c.type = dbtype::Bytes;
            c.size = 100;
            break;
        case 'i':
            c.type = dbtype::I8;
            c.size = 8;
            c.flags |= colflag::FixedLength;
            break;
        case 'u':
            c.type = dbtype::UI1;
            c.size = 1;
            c.flags |= colflag::FixedLength;
            break;
        case 'd':
            c.type = dbtype::R8;
            c.size = 8;
            c.flags |= colflag::FixedLength;
            break;
        default:
            c.type = dbtype::WStr;
            c.size = 100;
            break;
    }
    return c;
}

// Equal, and null or not alike: a database driver sends a null string as NULL.
QString cellDiff(const Value& got, const Value& want) {
    const auto nullText = [](const Value& v) {
        if (const QString* s = v.get<QString>()) return s->isNull();
        if (const QByteArray* b = v.get<QByteArray>()) return b->isNull();
        if (const AnsiText* a = v.get<AnsiText>()) return a->bytes.isNull();
        return false;
    };
    if (!(got == want) || nullText(got) != nullText(want))
        return QStringLiteral("%1 vs %2%3")
            .arg(testsupport::describe(got), testsupport::describe(want),
                 nullText(got) != nullText(want) ? QStringLiteral(" (null text)") : QString());
    return {};
}

QString valuesDiff(const std::vector<Value>& got, const std::vector<Value>& want) {
    if (got.size() != want.size())
        return QStringLiteral("%1 values vs %2").arg(got.size()).arg(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (QString d = cellDiff(got[i], want[i]); !d.isEmpty())
            return QStringLiteral("column %1: %2").arg(i + 1).arg(d);
    return {};
}

#ifdef Q_OS_LINUX
using testsupport::statusKb;

// What reading `path` adds to the peak memory of a child process: its peak RSS (VmHWM) from
// the moment it begins reading, in bytes (-1 where it cannot be measured), and the error code
// of a read that failed (0 for one that did not).
struct Reading {
    qint64 peak = -1;
    int error = 0;
};
Reading peakOfReading(const QString& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fds[0]);
        const qint64 before = testsupport::resetPeak() ? statusKb("VmRSS").value_or(0) : 0;
        const Result<TableGram> r = readFile(path);
        const qint64 peak = statusKb("VmHWM").value_or(-1);
        const QByteArray answer = QByteArray::number(peak >= 0 ? (peak - before) * 1024 : -1) +
                                  ' ' + QByteArray::number(r.ok() ? 0 : int(r.error().code));
        const ssize_t written = write(fds[1], answer.constData(), size_t(answer.size()));
        _exit(written == answer.size() ? 0 : 1);
    }
    close(fds[1]);
    QByteArray answer;
    char buf[64];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, got);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const QList<QByteArray> parts = answer.split(' ');
    if (parts.size() != 2 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {parts[0].toLongLong(), parts[1].toInt()};
}
#endif

}  // namespace

class TestAdtgRows : public QObject {
    Q_OBJECT

private slots:
    // Cells of every mix, a row of each status, narrow and wide: 70 columns need two words of
    // bits and a mask of its own, 70 000 columns more than a row without a block can count.
    void compactRow_data() {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("before");  // kinds of the values before the change, which
                                              // fit the columns of `kinds`
        // '1' changed, '0' not, cycled; "" no mask. A column a change does not carry holds
        // what a file can give it: null in a new row, the value before in a modified one.
        QTest::addColumn<QString>("mask");

        const auto add = [](const char* tag, const char* kinds, int columns, RowStatus status,
                            const char* before = "", const char* mask = "") {
            QTest::newRow(tag) << QString::fromLatin1(kinds) << columns << int(status)
                               << QString::fromLatin1(before) << QString::fromLatin1(mask);
        };
        add("all null", "n", 18, RowStatus::Unchanged);
        add("all null, one column", "n", 1, RowStatus::Unchanged);
        add("no columns", "", 0, RowStatus::Unchanged);
        add("empty texts", "t", 18, RowStatus::Unchanged);
        add("empty narrow texts and bytes", "ab", 18, RowStatus::Unchanged);
        add("empties among nulls", "ntnanb", 18, RowStatus::Unchanged);
        add("stored values", "TAiBd", 18, RowStatus::Unchanged);
        add("null text is stored", "0n", 18, RowStatus::Unchanged);
        add("every kind", "ntTaAbBid0", 70, RowStatus::Unchanged);
        add("deleted, all null", "n", 18, RowStatus::Deleted);
        add("deleted, every kind", "TntbAi", 18, RowStatus::Deleted);
        add("new, nothing assigned", "n", 18, RowStatus::New, "", "0");
        add("new, forced to null", "n", 18, RowStatus::New, "", "1");
        add("new, some assigned", "Ttni", 18, RowStatus::New, "", "1101");
        add("new, wide mask of nulls", "n", 70, RowStatus::New, "", "10");
        add("modified from nulls to nulls", "n", 18, RowStatus::Modified, "n", "01");
        add("modified from values to empties", "tabn", 18, RowStatus::Modified, "TABn", "1");
        add("modified to values", "TiAd", 18, RowStatus::Modified, "n", "1");
        add("modified, wide", "ntTaAbBid0", 70, RowStatus::Modified, "TTtAaBbnnT", "1");
        add("more columns than a word can count", "n", 70000, RowStatus::Unchanged);
        add("more columns than a word can count, a value", "nnnnnnnnnT", 70000,
            RowStatus::Unchanged);
    }
    void compactRow() {
        QFETCH(QString, kinds);
        QFETCH(int, columns);
        QFETCH(int, status);
        QFETCH(QString, before);
        QFETCH(QString, mask);
        const size_t n = size_t(columns);
        const std::vector<Value> values = cells(kinds.toLatin1().constData(), n);
        const std::vector<Value> original =
            before.isEmpty() ? std::vector<Value>() : cells(before.toLatin1().constData(), n);
        ColumnMask changed;
        if (!mask.isEmpty()) {
            changed.assign(n, false);
            for (size_t i = 0; i < n; ++i) changed[i] = mask[qsizetype(i) % mask.size()] == u'1';
        }

        std::vector<Value> moved = values;
        std::vector<Value> movedBefore = original;
        const Row built = Row::fromValues(moved, RowStatus(status), movedBefore, changed);
        QCOMPARE(built.status(), RowStatus(status));
        QCOMPARE(built.size(), n);
        QVERIFY2(valuesDiff(built.values(), values).isEmpty(),
                 qPrintable(valuesDiff(built.values(), values)));
        for (size_t i = 0; i < n; ++i)
            QVERIFY2(cellDiff(built.value(i), values[i]).isEmpty(),
                     qPrintable(cellDiff(built.value(i), values[i])));
        QVERIFY2(valuesDiff(built.originalValues(), original).isEmpty(),
                 qPrintable(valuesDiff(built.originalValues(), original)));
        QCOMPARE(built.originalSize(), original.size());
        QVERIFY(built.changed() == changed);
        for (size_t i = 0; i < n + 2; ++i)
            QCOMPARE(built.isChanged(i), i < changed.size() && changed[i]);

        // Cell by cell from nulls, as an assignment makes it: the same row.
        Row assigned(n);
        assigned.setStatus(RowStatus(status));
        assigned.setOriginal(original);
        assigned.setChanged(changed);
        for (size_t i = 0; i < n; ++i) assigned.set(i, values[i]);
        QVERIFY(assigned == built);
        QVERIFY2(valuesDiff(assigned.values(), values).isEmpty(),
                 qPrintable(valuesDiff(assigned.values(), values)));

        // A copy is a row of its own; a cell changed and changed back leaves it equal.
        Row copy = built;
        QVERIFY(copy == built);
        if (n > 0) {
            const size_t last = n - 1;
            copy.set(last, Value(QStringLiteral("changed")));
            QVERIFY(!(copy == built));
            QCOMPARE(built.value(last), values[last]);
            copy.set(last, values[last]);
            QVERIFY(copy == built);
            // Taken out, every cell leaves a null behind.
            for (size_t i = 0; i < n; i += std::max<size_t>(1, n / 50)) {
                const Value v = copy.take(i);
                QVERIFY2(cellDiff(v, values[i]).isEmpty(), qPrintable(cellDiff(v, values[i])));
                QVERIFY(copy.value(i).isNull());
            }
            QCOMPARE(copy.size(), n);
            copy.resize(n + 3);
            QCOMPARE(copy.size(), n + 3);
            QVERIFY(copy.value(n + 2).isNull());
            copy.resize(1);
            QCOMPARE(copy.values().size(), size_t(1));
            QVERIFY(copy.changed() == changed);  // resizing touches the values only
        }
        const Row taken = std::move(copy);
        QCOMPARE(taken.size(), n > 0 ? size_t(1) : size_t(0));
        copy = built;
        QVERIFY(copy == built);

        // Written and read again, on one thread and cut into runs of a row each.
        if (n == 0 || n > 1000) return;
        TableGram g;
        const QByteArray letters = kinds.toLatin1();
        for (size_t i = 0; i < n; ++i)
            g.columns.push_back(columnFor(letters[int(i % letters.size())], i));
        g.rows = {built, built, built};
        const Result<QByteArray> w = write(g);
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        ReadOptions one;
        one.threads = 1;
        for (const Result<TableGram>& r :
             {read(w.value(), one), testsupport::readInRuns(w.value())}) {
            QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
            QCOMPARE(r.value().rows.size(), size_t(3));
            for (const Row& row : r.value().rows) {
                QCOMPARE(row.status(), built.status());
                QVERIFY(row.values() == built.values());
                QVERIFY(row.originalValues() == built.originalValues());
                QVERIFY(row.changed() == changed);
            }
        }
    }

    // The texts a reader makes share blocks of memory. Each one still behaves as a string of
    // its own: a change to one, shared or left alone with its block after the rows are gone,
    // touches no other, every text ends in a zero, texts outlive the rows they came from on
    // another thread, and a row counts its texts, not the blocks they lie in.
    void textsOfARun() {
        TableGram g;
        for (size_t i = 0; i < 3; ++i) g.columns.push_back(columnFor("TAB"[i], i));
        g.columns[0].size = 5000;
        constexpr size_t kRows = 20000;  // texts over many blocks and runs
        for (size_t r = 0; r < kRows; ++r) {
            // Now and then a text too long to share a block.
            const QString wide = r % 997 == 0 ? QString(4000, QChar(0x4E00 + int(r % 50)))
                                              : QStringLiteral("档案 %1").arg(r);
            g.rows.push_back(Row(std::vector<Value>{
                Value(wide), Value(AnsiText{QByteArray("n") + QByteArray::number(qulonglong(r))}),
                Value(QByteArray::number(qulonglong(r * 7)))}));
        }
        const Result<QByteArray> w = write(g);
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));

        QString first, middle, last;
        QByteArray narrow, bytes;
        std::vector<QString> kept;
        {
            ReadOptions options;
            options.threads = 3;
            options.runBytes = 64 * 1024;
            const Result<TableGram> r = read(w.value(), options);
            QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
            QCOMPARE(r.value().rows.size(), kRows);
            size_t heap = 0, built = 0;
            for (size_t k = 0; k < kRows; ++k) {
                const Row& row = r.value().rows[k];
                QVERIFY(row.values() == g.rows[k].values());
                const QString& t = *row.value(0).get<QString>();
                QCOMPARE(t.utf16()[t.size()], ushort(0));
                heap += row.heapBytes();
                built += g.rows[k].heapBytes();  // each text in an allocation of its own
            }
            QVERIFY2(
                heap <= built,
                qPrintable(QStringLiteral("%1 bytes counted, %2 as built").arg(heap).arg(built)));
            first = *r.value().rows.front().value(0).get<QString>();
            middle = *r.value().rows[kRows / 2].value(0).get<QString>();
            last = *r.value().rows.back().value(0).get<QString>();
            narrow = r.value().rows[kRows / 2].value(1).get<AnsiText>()->bytes;
            bytes = r.value().rows[kRows / 2 + 1].value(2).get<QByteArray>()->toUpper();
            for (size_t k = kRows / 2 + 1; k < kRows / 2 + 20; ++k)
                kept.push_back(*r.value().rows[k].value(0).get<QString>());
            // Shared with the rows: changing it must not change theirs.
            kept[3].append(QStringLiteral(" changed"));
            QCOMPARE(*r.value().rows[kRows / 2 + 4].value(0).get<QString>(),
                     QStringLiteral("档案 %1").arg(kRows / 2 + 4));
        }
        // The rows are gone: what is left of them still changes as strings of their own, in
        // their blocks' room where they hold a block alone, and touches nothing else kept.
        middle.append(QStringLiteral(" and a tail longer than the texts it runs over"));
        narrow.append(" and more");
        middle.prepend(QStringLiteral("<"));
        QCOMPARE(middle, QStringLiteral("<档案 %1 and a tail longer than the texts it runs over")
                             .arg(kRows / 2));
        QCOMPARE(narrow, QByteArray("n") + QByteArray::number(qulonglong(kRows / 2)) + " and more");
        QCOMPARE(first, QString(4000, QChar(0x4E00)));
        QCOMPARE(last, QStringLiteral("档案 %1").arg(kRows - 1));
        QCOMPARE(bytes, QByteArray::number(qulonglong((kRows / 2 + 1) * 7)));
        for (size_t k = 0; k < kept.size(); ++k)
            QCOMPARE(kept[k], QStringLiteral("档案 %1%2")
                                  .arg(kRows / 2 + 1 + k)
                                  .arg(k == 3 ? QStringLiteral(" changed") : QString()));
    }

    // Rows that take a file a few bytes each decode into memory of at most 4 x the file size
    // + 64 MB: a null, an empty text or a change that carries no value costs no more than the
    // file spends on it, whatever the columns. Values that the file holds in a byte or a few
    // and memory in tens of bytes are read as far as the bound allows, and then refused.
    void decodedRowsStaySmall_data() {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("refused");  // too large for the bound
        QTest::newRow("all null, 18 columns")
            << "n" << 18 << int(RowStatus::Unchanged) << false << false;
        QTest::newRow("all null, 1 column")
            << "n" << 1 << int(RowStatus::Unchanged) << false << false;
        QTest::newRow("empty texts and bytes, 18 columns")
            << "ttttttaaabbb" << 18 << int(RowStatus::Unchanged) << false << false;
        QTest::newRow("deleted rows of nulls")
            << "n" << 18 << int(RowStatus::Deleted) << false << false;
        QTest::newRow("new rows forced to null")
            << "n" << 18 << int(RowStatus::New) << true << false;
        QTest::newRow("one-byte numbers, 18 columns")
            << "u" << 18 << int(RowStatus::Unchanged) << false << true;
        QTest::newRow("one-byte numbers and nulls, 18 columns")
            << "un" << 18 << int(RowStatus::Unchanged) << false << true;
    }
    void decodedRowsStaySmall() {
#ifndef Q_OS_LINUX
        QSKIP("peak memory of a child process is read from /proc");
#else
        QFETCH(QString, kinds);
        QFETCH(int, columns);
        QFETCH(int, status);
        QFETCH(bool, forced);
        QFETCH(bool, refused);
        // Large enough that the per-value rows of old (tens of bytes a cell) would need several
        // times the bound.
        constexpr qint64 kFileBytes = 12 * 1000 * 1000;
        constexpr qint64 kSlack = 64 * 1000 * 1000;
        const size_t n = size_t(columns);
        const QByteArray letters = kinds.toLatin1();

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.RDD"));
        {
            TableGram g;
            for (size_t i = 0; i < n; ++i)
                g.columns.push_back(columnFor(letters[int(i % letters.size())], i));
            std::vector<Value> values = cells(letters.constData(), n);
            ColumnMask mask;
            if (forced) mask.assign(n, true);
            const Row row = Row::fromValues(values, RowStatus(status), {}, mask);
            g.rows = {row};
            const qint64 one = write(g).value().size();
            g.rows.push_back(row);
            const qint64 perRow = write(g).value().size() - one;
            g.rows.assign(size_t(kFileBytes / perRow), row);
            QVERIFY(writeFile(g, path).ok());
        }
        const qint64 size = QFileInfo(path).size();
        const auto [peak, error] = peakOfReading(path);
        if (peak < 0) QSKIP("the peak memory of a child process cannot be read here");
        QCOMPARE(error, refused ? int(ErrorCode::TooLarge) : 0);
        QVERIFY2(
            peak <= 4 * size + kSlack,
            qPrintable(
                QStringLiteral("reading %1 bytes took %2 bytes at its peak").arg(size).arg(peak)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestAdtgRows)
#include "tst_adtg_rows.moc"
