// How `reportpack dump` and `reportpack resave` scale with the rows of a file, as whole processes,
// against sha256sum and cp of the same file in the same run: for each size one report_data file
// is generated, then each pair of commands runs in turn, and the bench prints the median time of
// each, the median of the ratios of the pairs and the peak memory of ours (the child's
// ru_maxrss). Last, the start-up of `reportpack dump` on a file of one row. The files are made
// by a child of the bench (--generate): a process started from a large one reports that one's
// memory as its own peak.
#include "adtg/codec.h"
#include "benchdata.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "scale_bench: %s\n", qPrintable(text));
    std::exit(2);
}

// --- the file ----------------------------------------------------------------------------

adtg::Column providerColumn(const char* name, quint16 type, quint32 size, bool nullable,
                            quint32 precision = 255, qint32 scale = 255) {
    adtg::Column c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    c.size = size;
    c.precision = precision;
    c.scale = scale;
    c.flags = adtg::colflag::WriteUnknown;
    if (adtg::fixedWidth(type) != 0) c.flags |= adtg::colflag::FixedLength;
    if (nullable) c.flags |= adtg::colflag::Nullable | adtg::colflag::MaybeNull;
    if (size == 1073741823u) c.flags |= adtg::colflag::Long;
    c.baseTable = 1;
    c.baseColumnName = c.name;
    c.baseCatalog = QStringLiteral("archive");
    c.baseSchema = QStringLiteral("public");
    return c;
}

// report_data as an export from the database delivers it: provider metadata, one base table,
// report_id its key.
adtg::TableGram reportDataHeader() {
    using namespace adtg;
    TableGram g;
    g.context = TableGram::defaultContext(30);
    g.columns = {
        providerColumn("report_id", dbtype::WStr, 50, false),
        providerColumn("data_id", dbtype::I4, 4, false, 10),
        providerColumn("page_no", dbtype::I4, 4, true, 10),
        providerColumn("row_no", dbtype::I4, 4, true, 10),
        providerColumn("col_no", dbtype::I4, 4, true, 10),
        providerColumn("data_description1", dbtype::WStr, 255, true),
        providerColumn("data_description2", dbtype::WStr, 255, true),
        providerColumn("font_name", dbtype::WStr, 255, true),
        providerColumn("data_format", dbtype::WStr, 255, true),
        providerColumn("data_text", dbtype::WStr, 1073741823u, true),
        providerColumn("width", dbtype::Numeric, 19, true, 9, 2),
    };
    g.columns[0].flags |= colflag::Key;
    for (size_t i = 0; i < g.columns.size(); ++i) g.columns[i].baseColumnOrdinal = quint16(i + 1);
    BaseTable t;
    t.originalName = QStringLiteral("\"archive\".\"public\".\"report_data\"");
    t.updateName = QStringLiteral("report_data");
    t.columnCount = quint16(g.columns.size());
    t.keyColumns = {1};
    g.tables.push_back(t);
    return g;
}

// ASCII words beside the CJK ones, quotes and backslashes among them, which JSON escapes.
const QStringList kAsciiWords = {
    QStringLiteral("@A"),   QStringLiteral("\"SUM\""),    QStringLiteral("page"),
    QStringLiteral("it's"), QStringLiteral("0.00"),       QStringLiteral("C:\\archive"),
    QStringLiteral("left"), QStringLiteral("yyyy-mm-dd"), QStringLiteral("F12"),
};

constexpr int kRowsPerRun = 10000;

// The rows of run `k`, the same on every call: a report has forty items, one value in ten of
// a nullable column is null, one item in a thousand has a long text.
std::vector<adtg::Row> runOfRows(qint64 k, qint64 count) {
    QRandomGenerator rng(quint32(20160101 + k));
    const auto phrase = [&rng](qsizetype chars, qsizetype limit) {
        return bench::phrase(rng, chars, limit, kAsciiWords);
    };
    using adtg::Value;
    using bench::nullable;
    std::vector<adtg::Row> rows;
    rows.reserve(size_t(count));
    QString reportId;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 r = k * kRowsPerRun + i;
        if (reportId.isEmpty() || r % 40 == 0)
            reportId = QUuid(quint32(r / 40), 7, 11, 1, 2, 3, 4, 5, 6, 7, 8)
                           .toString(QUuid::WithoutBraces);
        const bool longText = r % 997 == 0;
        rows.emplace_back(std::vector<Value>{
            Value(reportId),
            Value(int(r % 2000000000 + 1)),
            nullable(rng, Value(int(r / 40 % 7 + 1))),
            nullable(rng, Value(int(rng.bounded(60)))),
            nullable(rng, Value(int(rng.bounded(12)))),
            nullable(rng, Value(phrase(10 + rng.bounded(40), 255))),
            nullable(rng, Value(phrase(5 + rng.bounded(30), 255))),
            nullable(rng, Value(phrase(2 + rng.bounded(6), 255))),
            nullable(rng, Value(phrase(3 + rng.bounded(15), 255))),
            nullable(rng, Value(longText ? phrase(20000 + rng.bounded(40000), 1 << 30)
                                         : phrase(20 + rng.bounded(130), 1 << 30))),
            nullable(rng, Value(bench::numeric92(qint64(rng.bounded(10000000)) - 1000000))),
        });
    }
    return rows;
}

// Writes `rows` rows to `path`, the runs made and encoded on every core, written in order.
void generate(const QString& path, qint64 rows) {
    adtg::RowWriter writer;
    const adtg::TableGram header = reportDataHeader();
    if (const adtg::Status s = writer.create(header, path); !s)
        die(QStringLiteral("%1: %2").arg(path, s.error().toString()));
    const qint64 runs = (rows + kRowsPerRun - 1) / kRowsPerRun;
    const size_t ahead = std::max(2u, std::thread::hardware_concurrency());
    std::deque<std::future<adtg::RowWriter::Encoded>> pending;
    qint64 next = 0;
    for (qint64 done = 0; done < runs; ++done) {
        while (next < runs && pending.size() < ahead) {
            const qint64 k = next++;
            pending.push_back(std::async(std::launch::async, [&writer, k, rows] {
                const std::vector<adtg::Row> run =
                    runOfRows(k, std::min<qint64>(kRowsPerRun, rows - k * kRowsPerRun));
                adtg::RowWriter::Encoded encoded;
                if (const adtg::Status s = writer.encode(run, k * kRowsPerRun, encoded); !s)
                    die(s.error().toString());
                return encoded;
            }));
        }
        const adtg::RowWriter::Encoded encoded = pending.front().get();
        pending.pop_front();
        if (const adtg::Status s = writer.append(encoded); !s)
            die(QStringLiteral("%1: %2").arg(path, s.error().toString()));
    }
    if (const adtg::Status s = writer.finish(); !s)
        die(QStringLiteral("%1: %2").arg(path, s.error().toString()));
}

// --- the processes -----------------------------------------------------------------------

struct Child {
    double seconds = 0;
    double peakMb = 0;  // ru_maxrss
};

// Runs `args` with its standard output to /dev/null and waits for it; it must exit with 0.
Child run(const QStringList& args) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) die(QStringLiteral("%1 did not start").arg(args.join(' ')));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) die(QStringLiteral("wait4 failed"));
    Child c;
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.peakMb = double(usage.ru_maxrss) * 1024 / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(QStringLiteral("%1 failed (status %2)").arg(args.join(' ')).arg(status));
    return c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pair {
    std::vector<double> ours, theirs, ratios;
    double peakMb = 0;
};

// One round: ours, then theirs, each after `before`.
void round(Pair& p, const std::function<void()>& before, const QStringList& ours,
           const QStringList& theirs) {
    before();
    const Child a = run(ours);
    before();
    const Child b = run(theirs);
    p.ours.push_back(a.seconds);
    p.theirs.push_back(b.seconds);
    p.ratios.push_back(a.seconds / b.seconds);
    p.peakMb = std::max(p.peakMb, a.peakMb);
}

void print(const char* work, const char* reference, qint64 rows, const Pair& p) {
    out() << QStringLiteral("  %1 %2 rows: ours %3 s, %4 %5 s, ratio %6, our peak %7 MB")
                 .arg(QLatin1String(work), -6)
                 .arg(rows, 8)
                 .arg(median(p.ours), 7, 'f', 3)
                 .arg(QLatin1String(reference), -9)
                 .arg(median(p.theirs), 7, 'f', 3)
                 .arg(median(p.ratios), 5, 'f', 2)
                 .arg(p.peakMb, 6, 'f', 1)
          << Qt::endl;
}

qint64 parseRows(QString s, bool* ok) {
    qint64 factor = 1;
    if (s.endsWith(QLatin1Char('k'), Qt::CaseInsensitive)) factor = 1000;
    if (s.endsWith(QLatin1Char('M'), Qt::CaseInsensitive)) factor = 1000000;
    if (factor > 1) s.chop(1);
    const qint64 n = s.toLongLong(ok);
    return n * factor;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale_bench"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "reportpack dump against sha256sum and reportpack resave against cp, as whole "
        "processes, on generated report_data files of each size; then the start-up of dump."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(
        QStringLiteral("rows"), QStringLiteral("Sizes, comma-separated (default 10k,100k,1M,10M)."),
        QStringLiteral("N,..."), QStringLiteral("10k,100k,1M,10M"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"),
                                       QStringLiteral("Rounds of each pair (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption dirOpt(QStringLiteral("dir"),
                                    QStringLiteral("Folder for the files (default: a new one in "
                                                   "the temporary folder, removed at the end)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption toolOpt(
        QStringLiteral("tool"), QStringLiteral("The reportpack to measure (default: beside this)."),
        QStringLiteral("PATH"));
    const QCommandLineOption generateOpt(QStringLiteral("generate"),
                                         QStringLiteral("Internal: write N rows to FILE."),
                                         QStringLiteral("N"));
    parser.addOptions({rowsOpt, repeatOpt, dirOpt, toolOpt, generateOpt});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("For --generate."));
    parser.process(app);

    if (parser.isSet(generateOpt)) {
        bool ok = false;
        const qint64 rows = parser.value(generateOpt).toLongLong(&ok);
        if (!ok || rows < 1 || parser.positionalArguments().size() != 1)
            die(QStringLiteral("--generate N FILE"));
        generate(parser.positionalArguments().at(0), rows);
        return 0;
    }
    const auto generated = [](const QString& path, qint64 rows) {
        run({QCoreApplication::applicationFilePath(), QStringLiteral("--generate"),
             QString::number(rows), path});
    };

    std::vector<qint64> sizes;
    for (const QString& s : parser.value(rowsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = parseRows(s.trimmed(), &ok);
        if (!ok || n <= 0) die(QStringLiteral("--rows: %1 is not a number of rows").arg(s));
        sizes.push_back(n);
    }
    bool ok = false;
    const int repeat = parser.value(repeatOpt).toInt(&ok);
    if (!ok || repeat < 1) die(QStringLiteral("--repeat needs a positive number"));
    const QString tool = parser.isSet(toolOpt) ? parser.value(toolOpt)
                                               : QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/reportpack");
    if (!QFileInfo(tool).isExecutable())
        die(QStringLiteral("%1 is missing; build first").arg(tool));

    QTemporaryDir scratch(parser.isSet(dirOpt)
                              ? parser.value(dirOpt) + QStringLiteral("/scale-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/scale-bench-XXXXXX"));
    if (!scratch.isValid()) die(QStringLiteral("no folder for the files"));
    const QString file = scratch.filePath(QStringLiteral("report_data.RDD"));
    const QString resaved = scratch.filePath(QStringLiteral("resaved.RDD"));
    const QString copied = scratch.filePath(QStringLiteral("copied.RDD"));
    const auto clear = [&] {
        QFile::remove(resaved);
        QFile::remove(copied);
    };
    out() << "reportpack: " << QFileInfo(tool).absoluteFilePath() << "\nfiles in " << scratch.path()
          << ", " << std::thread::hardware_concurrency() << " cores, median of " << repeat
          << " rounds" << Qt::endl;

    double bytesPerRow = 0;
    for (const qint64 rows : sizes) {
        // The file, what resave writes and what cp writes stand side by side.
        if (bytesPerRow > 0) {
            const double need = 3 * bytesPerRow * double(rows) * 1.05 + 256e6;
            const double free = double(QStorageInfo(scratch.path()).bytesAvailable());
            if (need > free) {
                out() << QStringLiteral(
                             "%1 rows: skipped, they need about %2 GB of disk and %3 GB "
                             "are free in %4")
                             .arg(rows)
                             .arg(need / 1e9, 0, 'f', 1)
                             .arg(free / 1e9, 0, 'f', 1)
                             .arg(scratch.path())
                      << Qt::endl;
                continue;
            }
        }
        QFile::remove(file);
        QElapsedTimer made;
        made.start();
        generated(file, rows);
        const qint64 size = QFileInfo(file).size();
        bytesPerRow = double(size) / double(rows);
        out() << QStringLiteral("%1 rows: %2 MB, generated in %3 s")
                     .arg(rows)
                     .arg(double(size) / 1e6, 0, 'f', 1)
                     .arg(double(made.nsecsElapsed()) / 1e9, 0, 'f', 1)
              << Qt::endl;
        run({QStringLiteral("sha256sum"), file});  // the file in the page cache for both

        Pair dump, resave;
        for (int i = 0; i < repeat; ++i) {
            round(dump, [] {}, {tool, QStringLiteral("dump"), file},
                  {QStringLiteral("sha256sum"), file});
            round(resave, clear, {tool, QStringLiteral("resave"), file, resaved},
                  {QStringLiteral("cp"), file, copied});
        }
        clear();
        print("dump", "sha256sum", rows, dump);
        print("resave", "cp", rows, resave);
    }
    QFile::remove(file);

    // Start-up: dump of a file of one row.
    const QString smallFile = scratch.filePath(QStringLiteral("small.RDD"));
    generated(smallFile, 1);
    std::vector<double> starts;
    for (int i = 0; i < 20 * repeat; ++i)
        starts.push_back(run({tool, QStringLiteral("dump"), smallFile}).seconds);
    out() << QStringLiteral("start-up: dump of one row, median of %1 runs: %2 ms")
                 .arg(starts.size())
                 .arg(median(starts) * 1e3, 0, 'f', 1)
          << Qt::endl;
    out() << "goals: dump <= 2 x sha256sum, resave <= 3 x cp, peak <= 128 MB at 10M rows, "
             "start-up < 15 ms"
          << Qt::endl;
    return 0;
}
