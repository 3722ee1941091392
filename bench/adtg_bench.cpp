// Throughput and peak memory of the ADTG codec on a large report_data package file, measured
// against sha256sum reading the same file. The memory phases run in child processes of this
// program so that each peak belongs to one phase alone.
#include "adtg/codec.h"
#include "benchdata.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The function-local static is built on first use and shared by the parent and the child phases.
// It buffers, so lines that must appear before long work or a child's output end in Qt::endl,
// which flushes.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// In a child phase the exit code 2 is what runChild sees as failure, so the parent then dies as
// well. std::exit ends the process, so callers can use the checked value straight after the test.
[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "adtg_bench: %s\n", qPrintable(text));
    std::exit(2);
}

// --- the table ---------------------------------------------------------------------------

using bench::reportDataColumns;

const QStringList kAsciiWords = {
    QStringLiteral("@A"),         QStringLiteral("archive"), QStringLiteral("SUM"),
    QStringLiteral("page"),       QStringLiteral("title"),   QStringLiteral("0.00"),
    QStringLiteral("yyyy-mm-dd"), QStringLiteral("left"),    QStringLiteral("F12"),
};

// Binds the ASCII word list for this benchmark. Words are appended whole, so the text can run a
// little past chars before the cut to limit.
QString phrase(QRandomGenerator& rng, qsizetype chars, qsizetype limit) {
    return bench::phrase(rng, chars, limit, kAsciiWords);
}

using bench::nullable;
using bench::numeric92;

// Builds the table in memory from a fixed seed, so the same program gives the same content for the
// same row count. The values of a row must stay in the order of reportDataColumns, eleven of each,
// and the first two are not passed through nullable because report_id and data_id are declared not
// nullable.
adtg::TableGram makeReportData(int rowCount) {
    adtg::TableGram g;
    g.context = adtg::TableGram::defaultContext(30);
    g.columns = reportDataColumns();

    adtg::BaseTable t;
    // providerColumn sets baseTable to 1 in each column, so this ordinal has to be 1 for the
    // columns to point at this table.
    t.ordinal = 1;
    t.originalName = QStringLiteral("\"archive\".\"public\".\"report_data\"");
    t.updateName = QStringLiteral("report_data");
    // Taken from the columns, which therefore have to be filled in before the base table.
    t.columnCount = quint16(g.columns.size());
    // 1 is the baseColumnOrdinal that reportDataColumns gives report_id, the column it flags as
    // key.
    t.keyColumns = {1};
    g.tables.push_back(t);

    QRandomGenerator rng(20160101);
    QString reportId;
    // The cast needs a rowCount that is not negative; main rejects such a value before calling.
    // Zero gives a table with columns and no rows.
    g.rows.reserve(size_t(rowCount));
    for (int r = 0; r < rowCount; ++r) {
        // Row 0 meets the condition, so reportId is set before its first use. Rows 0 to 39 share
        // one id and row 40 draws the next.
        if (r % 40 == 0) {  // a report has a few dozen items
            reportId = QUuid(rng.generate(), quint16(rng.generate()), quint16(rng.generate()), 1, 2,
                             3, 4, 5, 6, 7, 8)
                           .toString(QUuid::WithoutBraces);
        }
        // Rows 0, 997, 1994 and so on get a data_text of 20000 characters or more, which makes 201
        // long texts in the default 200000 rows, less those that nullable turns into null. The
        // other rows ask for 20 to 149 characters.
        const bool longText = r % 997 == 0;
        // The braces fix the order of evaluation from left to right, so the random draws follow
        // the column order. Row 285 gets data_id 286 and page 285 / 40 % 7 + 1 = 1. The width is
        // drawn in hundredths from -1000000 to 8999999, that is -10000.00 to 89999.99, which fits
        // precision 9 and scale 2.
        g.rows.emplace_back(std::vector<adtg::Value>{
            adtg::Value(QString(reportId.constData(), reportId.size())),  // a copy of its own
            adtg::Value(r + 1),
            nullable(rng, adtg::Value(int(r / 40 % 7 + 1))),
            nullable(rng, adtg::Value(int(rng.bounded(60)))),
            nullable(rng, adtg::Value(int(rng.bounded(12)))),
            nullable(rng, adtg::Value(phrase(rng, 10 + rng.bounded(40), 255))),
            nullable(rng, adtg::Value(phrase(rng, 5 + rng.bounded(30), 255))),
            nullable(rng, adtg::Value(phrase(rng, 2 + rng.bounded(6), 255))),
            nullable(rng, adtg::Value(phrase(rng, 3 + rng.bounded(15), 255))),
            nullable(rng, adtg::Value(longText ? phrase(rng, 20000 + rng.bounded(40000), 1 << 30)
                                               : phrase(rng, 20 + rng.bounded(130), 1 << 30))),
            nullable(rng, adtg::Value(numeric92(qint64(rng.bounded(10000000)) - 1000000))),
        });
    }
    return g;
}

// --- measuring ---------------------------------------------------------------------------

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); nullopt where there is none.
std::optional<qint64> procStatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // The colon belongs to the prefix so that a field whose name merely begins the same way does
    // not match.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            // A line such as "VmHWM:   123456 kB" is cut after the colon and trimmed to "123456
            // kB", and the part before the space is the number. A line that does not parse is
            // passed over, and the callers turn the final nullopt into -1.
            const qint64 kb = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok) return kb;
        }
    }
    return std::nullopt;
}

// Lets the allocator give freed memory back, so that a later high-water mark does not carry it.
void trimHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Resets VmHWM to the current RSS; false where the kernel does not offer that.
bool resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

using bench::bestSeconds;

// Megabytes here are decimal, 1000000 bytes, while /proc counts in KiB, so those values are
// multiplied by 1024 before they come here.
double mb(qint64 bytes) {
    return double(bytes) / 1e6;
}

// --- the child phases --------------------------------------------------------------------

// `--phase decode FILE`: reads the file the way the tool does and reports the peak.
// `--phase encode FILE OUT`: reads it, then reports the peak of writing it to OUT alone.
int runPhase(const QString& phase, const QStringList& args) {
    if (args.isEmpty()) die(QStringLiteral("--phase needs FILE"));
    const QString file = args[0];
    // Read before the file is touched, so it shows what the process costs by itself. runChild
    // parses what this function prints, so each line has to stay a key, one space and a number.
    const qint64 startKb = procStatusKb("VmHWM").value_or(-1);

    auto gram = adtg::readFile(file);
    if (!gram) die(QStringLiteral("%1: %2").arg(file, gram.error().toString()));

    if (phase == QLatin1String("decode")) {
        // The peak is read before anything is printed. gram is still alive here, so the VmRSS
        // reported as held includes the decoded table.
        const qint64 peakKb = procStatusKb("VmHWM").value_or(-1);
        out() << "start_kb " << startKb << "\nheld_kb " << procStatusKb("VmRSS").value_or(-1)
              << "\npeak_kb " << peakKb << "\nrows " << gram.value().rows.size() << Qt::endl;
        return 0;
    }
    if (phase == QLatin1String("encode")) {
        if (args.size() < 2) die(QStringLiteral("--phase encode needs FILE OUT"));
        // The order matters: freed decode memory goes back first, then the peak is reset to what
        // remains, then that remainder is read as held_kb. Without the trim, leftovers of the
        // decode would count in the encode peak. The table itself stays in that peak, since
        // writeFile needs it.
        trimHeap();
        const bool reset = resetPeak();
        const qint64 heldKb = procStatusKb("VmRSS").value_or(-1);
        const auto written = adtg::writeFile(gram.value(), args[1]);
        if (!written) die(QStringLiteral("%1: %2").arg(args[1], written.error().toString()));
        out() << "start_kb " << startKb << "\nheld_kb " << heldKb << "\npeak_kb "
              << procStatusKb("VmHWM").value_or(-1) << "\nreset " << (reset ? 1 : 0) << Qt::endl;
        return 0;
    }
    // die does not return, so this path needs no return value.
    die(QStringLiteral("unknown phase %1").arg(phase));
}

// -1 marks a figure the system did not supply. reset starts as true because the decode phase
// prints no such line, and its report must not carry the note about a failed reset.
struct PhaseMemory {
    qint64 startKb = -1;
    qint64 heldKb = -1;
    qint64 peakKb = -1;
    bool reset = true;
};

// Starts this same program again with --phase, waits without a time limit and collects the figures
// from its standard output. The parent's own peak would be useless here, as it has already held
// the file, the table and the encoded bytes.
PhaseMemory runChild(const QStringList& args) {
    QProcess p;
    // The child's error text goes straight to our stderr, which keeps stdout free for the figures
    // and lets the message below stay short.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("child phase %1 failed").arg(args.join(' ')));
    PhaseMemory m;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.split(' ');
        // Skips the empty piece after the last newline. A key that is not matched below, such as
        // rows, is ignored.
        if (kv.size() != 2) continue;
        const qint64 v = kv[1].toLongLong();
        if (kv[0] == "start_kb") m.startKb = v;
        if (kv[0] == "held_kb") m.heldKb = v;
        if (kv[0] == "peak_kb") m.peakKb = v;
        if (kv[0] == "reset") m.reset = v != 0;
    }
    return m;
}

void printMemory(const char* label, const PhaseMemory& m, qint64 fileBytes, const char* heldWhat) {
    if (m.peakKb < 0) {
        out() << label << " peak RSS: not available on this system\n";
        return;
    }
    // For example, a peak of 250000 KiB is 256000000 bytes, shown as 256.0 MB, and for a file of
    // 100000000 bytes that is 2.56 x file size.
    const qint64 peak = m.peakKb * 1024;
    out() << QStringLiteral("%1 peak RSS %2 MB = %3 x file size  (process start %4 MB, %5 %6 MB)")
                 .arg(QLatin1String(label))
                 .arg(mb(peak), 0, 'f', 1)
                 .arg(double(peak) / double(fileBytes), 0, 'f', 2)
                 .arg(mb(m.startKb * 1024), 0, 'f', 1)
                 .arg(QLatin1String(heldWhat))
                 .arg(mb(m.heldKb * 1024), 0, 'f', 1)
          << "\n";
    if (!m.reset)
        out() << "  (the kernel could not reset the peak before encoding: this peak includes the "
                 "decode)\n";
}

}  // namespace

// Takes or generates a file, times decode, encode and sha256sum in this process, then runs the two
// memory phases as children on the same path. A different re-encoding or a missed goal is printed
// but does not change the exit code.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("adtg_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decode and encode throughput of the ADTG codec against sha256sum, and the peak memory "
        "of each, on a generated report_data package file (or on FILE)."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"),
                                     QStringLiteral("Rows to generate (default 200000)."),
                                     QStringLiteral("N"), QStringLiteral("200000"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"),
                                       QStringLiteral("Repetitions; the best counts (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption fileOpt(QStringLiteral("file"),
                                     QStringLiteral("Measure this ADTG file instead."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption keepOpt(QStringLiteral("keep"),
                                     QStringLiteral("Write the generated file here and keep it."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption phaseOpt(QStringLiteral("phase"),
                                      QStringLiteral("Internal: run one memory phase."),
                                      QStringLiteral("decode|encode"));
    parser.addOptions({rowsOpt, repeatOpt, fileOpt, keepOpt, phaseOpt});
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("Phase arguments."));
    parser.process(app);

    // A child leaves here, before any temporary folder or generated file is made, so its peak
    // holds nothing but its own phase.
    if (parser.isSet(phaseOpt))
        return runPhase(parser.value(phaseOpt), parser.positionalArguments());

    bool ok = false;
    const int rows = parser.value(rowsOpt).toInt(&ok);
    if (!ok || rows < 0) die(QStringLiteral("--rows needs a number"));
    // At least one round is needed: with none, bestSeconds would return infinity and decoded would
    // still be empty when it is checked below.
    const int repeat = parser.value(repeatOpt).toInt(&ok);
    if (!ok || repeat < 1) die(QStringLiteral("--repeat needs a positive number"));

    // Lives until main returns and then removes its contents, so a file named with --keep has to
    // lie elsewhere to survive.
    QTemporaryDir tmp;
    if (!tmp.isValid()) die(QStringLiteral("no temporary folder"));

    QString file = parser.value(fileOpt);
    // With --file the generation is skipped, and --rows and --keep have no effect.
    if (file.isEmpty()) {
        file = parser.isSet(keepOpt) ? parser.value(keepOpt)
                                     : tmp.filePath(QStringLiteral("report_data.RDD"));
        out() << "generating report_data: " << rows << " rows, " << reportDataColumns().size()
              << " columns" << Qt::endl;
        const auto written = adtg::writeFile(makeReportData(rows), file);
        if (!written) die(QStringLiteral("%1: %2").arg(file, written.error().toString()));
        // The generated table was a temporary of the writeFile statement, so it is already freed
        // and can be given back.
        trimHeap();
    }

    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) die(QStringLiteral("%1: %2").arg(file, f.errorString()));
    const QByteArray bytes = f.readAll();
    f.close();
    const qint64 size = bytes.size();
    out() << "file: " << QFileInfo(file).absoluteFilePath() << ", "
          << QString::number(mb(size), 'f', 1) << " MB (" << size << " bytes)" << Qt::endl;

    // Throughput: the codec on bytes in memory, sha256sum on the (cached) file.
    std::optional<adtg::Result<adtg::TableGram>> decoded;
    // The untimed step destroys the previous result; otherwise freeing a whole table would count
    // in the time of the next decode. The check below looks at the result of the last round.
    const double decodeSec = bestSeconds(
        repeat, [&] { decoded.reset(); }, [&] { decoded.emplace(adtg::read(bytes)); });
    if (!decoded->ok()) die(QStringLiteral("decode: %1").arg(decoded->error().toString()));
    // A reference into decoded, valid until decoded.reset() below. That is why rowCount and
    // identical are worked out before the reset.
    const adtg::TableGram& gram = decoded->value();

    std::optional<adtg::Result<QByteArray>> encoded;
    const double encodeSec = bestSeconds(
        repeat, [&] { encoded.reset(); }, [&] { encoded.emplace(adtg::write(gram)); });
    if (!encoded->ok()) die(QStringLiteral("encode: %1").arg(encoded->error().toString()));
    const bool identical = encoded->value() == bytes;
    const size_t rowCount = gram.rows.size();
    encoded.reset();
    decoded.reset();
    trimHeap();

    bool shaFailed = false;
    // The time covers starting the process as well as hashing, which weighs more on small files. A
    // failure sets a flag that is checked after the rounds.
    const double shaSec = bestSeconds(
        repeat, [] {},
        [&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(QStringLiteral("sha256sum"), {file});
            if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit ||
                p.exitCode() != 0)
                shaFailed = true;
        });
    if (shaFailed) die(QStringLiteral("sha256sum %1 did not run").arg(file));

    // Each rate divides the size of the input file, also for encode, so the ratios below compare
    // times directly: 120 MB in 0.4 s is 300 MB/s, and against 0.6 s for sha256sum the ratio is
    // 1.50.
    const double decodeRate = mb(size) / decodeSec;
    const double encodeRate = mb(size) / encodeSec;
    const double shaRate = mb(size) / shaSec;
    out() << "rows: " << rowCount << "\n"
          << "re-encoding the decoded file gives "
          << (identical ? "the same bytes" : "DIFFERENT bytes") << "\n";
    const auto rate = [&](const char* label, double mbs, double sec) {
        out() << QStringLiteral("%1 %2 MB/s  (best of %3: %4 s)")
                     .arg(QLatin1String(label), -10)
                     .arg(mbs, 8, 'f', 1)
                     .arg(repeat)
                     .arg(sec, 0, 'f', 3)
              << "\n";
    };
    rate("decode", decodeRate, decodeSec);
    rate("encode", encodeRate, encodeSec);
    rate("sha256sum", shaRate, shaSec);
    out() << QStringLiteral("decode / sha256sum  %1\nencode / sha256sum  %2")
                 .arg(decodeRate / shaRate, 0, 'f', 2)
                 .arg(encodeRate / shaRate, 0, 'f', 2)
          << Qt::endl;

    // Peak memory, one child process per phase.
    const PhaseMemory dec = runChild({QStringLiteral("--phase"), QStringLiteral("decode"), file});
    const QString encodeOut = tmp.filePath(QStringLiteral("encoded.RDD"));
    const PhaseMemory enc =
        runChild({QStringLiteral("--phase"), QStringLiteral("encode"), file, encodeOut});
    // The output was needed for its cost in memory alone; its content is not looked at.
    QFile::remove(encodeOut);
    printMemory("decode", dec, size, "TableGram held");
    printMemory("encode", enc, size, "before encoding");
    out() << "goal: decode and encode / sha256sum >= 1, each peak < 3 x file size" << Qt::endl;
    return 0;
}
