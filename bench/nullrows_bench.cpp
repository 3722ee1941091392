// Peak memory of decoding package files whose rows cost the file next to nothing: rows of
// nulls and rows of empty values, against the bound of 4 x the file size + 64 MB. Each file is
// decoded in a child process of this program, once as `reportpack resave` does (read, then
// write again) and once as the import does (Recordset::openFile, then the rows handed to the
// recordset of the target), and the child's peak RSS (VmHWM) is printed.
#include "adtg/codec.h"
#include "db/recordset.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Shared by the parent's report and the child's figures. In a child, the parent reads this stream
// through a pipe, so no other text should be added to it lightly.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Ends the process without unwinding, so destructors of locals further up do not run. In a child
// the code 2 is what makes runChild report the phase as failed.
[[noreturn]] void die(const QString& text) {
    std::fprintf(stderr, "nullrows_bench: %s\n", qPrintable(text));
    std::exit(2);
}

// Decimal megabytes, used alike for the --mb option, the bound and the printed sizes, so that the
// figures can be compared directly.
constexpr qint64 kMB = 1000 * 1000;
constexpr qint64 kSlack = 64 * kMB;

// --- the files ---------------------------------------------------------------------------

adtg::Column nullable(const QString& name, quint16 type, quint32 size) {
    adtg::Column c;
    c.name = name;
    c.type = type;
    c.size = size;
    // The flags allow nulls in each column. FixedLength is added only for types that fixedWidth
    // gives a width for, and precision and scale only for the two decimal types.
    c.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull | adtg::colflag::WriteUnknown;
    if (adtg::fixedWidth(type) != 0) c.flags |= adtg::colflag::FixedLength;
    if (type == adtg::dbtype::Numeric || type == adtg::dbtype::Decimal) {
        c.precision = 9;
        c.scale = 2;
    }
    return c;
}

// Eighteen nullable columns of the kinds a package holds.
std::vector<adtg::Column> mixedColumns() {
    using namespace adtg::dbtype;
    // Each pair is a type and its declared size. The first entry also serves as the only column of
    // the one-column shape, so moving it changes that shape too.
    const std::vector<std::pair<quint16, quint32>> types = {
        {WStr, 50},        {WStr, 255}, {WStr, 1073741823u},
        {Str, 50},         {I4, 4},     {I2, 2},
        {I8, 8},           {UI1, 1},    {R8, 8},
        {R4, 4},           {CY, 8},     {Numeric, 19},
        {Decimal, 16},     {Bool, 2},   {Date, 8},
        {DbTimestamp, 16}, {Guid, 16},  {Bytes, 100},
    };
    std::vector<adtg::Column> cols;
    // The name uses the count before the push, so the columns are called c1 to c18.
    for (const auto& [type, size] : types)
        cols.push_back(nullable(QStringLiteral("c%1").arg(cols.size() + 1), type, size));
    return cols;
}

// Eighteen nullable text and binary columns.
std::vector<adtg::Column> emptyColumns() {
    using namespace adtg::dbtype;
    std::vector<adtg::Column> cols;
    // Columns 1 to 12 are WStr, 13 to 15 Str and 16 to 18 Bytes. Each third column gets the very
    // large size, so all three types occur with both sizes.
    for (int i = 0; i < 18; ++i) {
        const quint16 type = i < 12 ? WStr : i < 15 ? Str : Bytes;
        const quint32 size = i % 3 == 2 ? 1073741823u : 255;
        cols.push_back(nullable(QStringLiteral("c%1").arg(i + 1), type, size));
    }
    return cols;
}

// The row function is given the list the columns function returned, so that the row has a cell for
// each column. One row is enough, as writeShape repeats it.
struct Shape {
    const char* name;
    std::function<std::vector<adtg::Column>()> columns;
    std::function<adtg::Row(const std::vector<adtg::Column>&)> row;
};

// Gives a value that is present but has no length, which is not the same as null: a QByteArray
// built from "" is empty but not null, unlike a default one. Types other than Str and Bytes get a
// text, so this suits only the columns of emptyColumns.
adtg::Value emptyOf(const adtg::Column& c) {
    if (c.type == adtg::dbtype::Str) return adtg::Value(adtg::AnsiText{QByteArray("", 0)});
    if (c.type == adtg::dbtype::Bytes) return adtg::Value(QByteArray("", 0));
    return adtg::Value(QStringLiteral(""));
}

// Built on the first call and kept, so the reference and the names in it stay valid to the end of
// the program.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"all null, 18 columns", mixedColumns,
         [](const std::vector<adtg::Column>& c) { return adtg::Row(c.size()); }},
        {"empty texts and bytes, 18 columns", emptyColumns,
         [](const std::vector<adtg::Column>& cols) {
             std::vector<adtg::Value> values;
             for (const adtg::Column& c : cols) values.push_back(emptyOf(c));
             return adtg::Row(std::move(values));
         }},
        {"all null, 1 column", [] { return std::vector<adtg::Column>{mixedColumns()[0]}; },
         [](const std::vector<adtg::Column>& c) { return adtg::Row(c.size()); }},
        {"new rows forced to null, 18 columns", mixedColumns,
         [](const std::vector<adtg::Column>& c) {
             // The cells are null as in the first shape, but each is marked as changed, so the
             // nulls are recorded as set and not just as left alone.
             adtg::Row r(c.size());
             r.setStatus(adtg::RowStatus::New);
             adtg::ColumnMask forced;
             forced.assign(c.size(), true);
             r.setChanged(std::move(forced));
             return r;
         }},
        {"deleted rows of nulls, 18 columns", mixedColumns,
         [](const std::vector<adtg::Column>& c) {
             adtg::Row r(c.size());
             r.setStatus(adtg::RowStatus::Deleted);
             return r;
         }},
    };
    return all;
}

// Encodes into memory only to learn the size; the bytes are thrown away.
qint64 encodedSize(const adtg::TableGram& g) {
    const auto w = adtg::write(g);
    if (!w) die(QStringLiteral("encode: %1").arg(w.error().toString()));
    return w.value().size();
}

// A file of about `bytes` bytes of the shape's rows; gives its row count.
size_t writeShape(const Shape& s, qint64 bytes, const QString& path) {
    // Works out the row count from measured sizes instead of the format's rules. If the file
    // without rows takes 1 000 bytes and a row 3, then 25 000 000 bytes give 24 999 000 / 3 = 8
    // 333 000 rows.
    adtg::TableGram g;
    g.columns = s.columns();
    const adtg::Row one = s.row(g.columns);
    const qint64 empty = encodedSize(g);
    constexpr size_t kProbe = 1000;
    // A thousand rows are encoded, not one, so that costs which do not come with every row are
    // spread thin in the average.
    g.rows.assign(kProbe, one);
    const qint64 perRow = (encodedSize(g) - empty) / qint64(kProbe);
    // A size smaller than the empty file still gives one row.
    const size_t rows = size_t(std::max<qint64>(1, (bytes - empty) / perRow));
    g.rows.assign(rows, one);
    QFile::remove(path);
    const auto written = adtg::writeFile(g, path);
    if (!written) die(QStringLiteral("%1: %2").arg(path, written.error().toString()));
    return rows;
}

// The same columns without rows: the recordset the rows are handed to.
void writeEmptyLike(const QString& file, const QString& path) {
    // Runs in the parent, so the memory for reading the whole file here does not show in the
    // child's peak.
    auto g = adtg::readFile(file);
    if (!g) die(QStringLiteral("%1: %2").arg(file, g.error().toString()));
    adtg::TableGram empty = g.value();
    empty.rows.clear();
    QFile::remove(path);
    const auto written = adtg::writeFile(empty, path);
    if (!written) die(QStringLiteral("%1: %2").arg(path, written.error().toString()));
}

// --- the child phases --------------------------------------------------------------------

std::optional<qint64> procStatusKb(const char* field) {
    // Finds a line such as "VmHWM:   12345 kB" and returns 12345. The colon is part of the prefix,
    // so a longer field name starting alike does not match. Gives no value where /proc does not
    // exist.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 kb = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok) return kb;
        }
    }
    return std::nullopt;
}

// `--phase resave FILE OUT`: read and write again, as `reportpack resave` does.
// `--phase import FILE EMPTY`: open FILE as a recordset and hand its rows to a recordset opened
// on EMPTY, as the import hands the rows of a package file to the target table's recordset.
int runPhase(const QString& phase, const QStringList& args) {
    // Runs in the child and measures one phase only. VmHWM is a high-water mark that does not fall
    // when memory is freed, so a second phase in the same process would inherit the first one's
    // peak.
    if (args.size() < 2) die(QStringLiteral("--phase needs FILE and a second file"));
    // Taken before the file is opened; it shows how much of the peak is the bare program.
    const qint64 startKb = procStatusKb("VmHWM").value_or(-1);
    size_t rows = 0;
    if (phase == QLatin1String("resave")) {
        // The decoded rows stay alive while they are written again, so the peak covers both at
        // once.
        const auto gram = adtg::readFile(args[0]);
        if (!gram) die(QStringLiteral("%1: %2").arg(args[0], gram.error().toString()));
        rows = gram.value().rows.size();
        QFile::remove(args[1]);
        const auto written = adtg::writeFile(gram.value(), args[1]);
        if (!written) die(QStringLiteral("%1: %2").arg(args[1], written.error().toString()));
    } else if (phase == QLatin1String("import")) {
        try {
            // Both recordsets live to the end of the block, so whatever the source still holds
            // after giving up its rows counts in the peak as well.
            db::Recordset source;
            source.openFile(args[0]);
            db::Recordset target;
            target.openFile(args[1]);
            target.addNewRows(source.takeRows());
            rows = target.tableGram().rows.size();
        } catch (const std::exception& e) {
            die(QString::fromUtf8(e.what()));
        }
    } else {
        die(QStringLiteral("unknown phase %1").arg(phase));
    }
    // One name and one number per line, divided by a single blank: runChild picks the values out
    // by these names. A figure that cannot be read goes out as -1.
    out() << "start_kb " << startKb << "\npeak_kb " << procStatusKb("VmHWM").value_or(-1)
          << "\nrows " << rows << Qt::endl;
    return 0;
}

// The value -1 means that the child gave no figure; measure tests for it.
struct Peak {
    qint64 startKb = -1;
    qint64 peakKb = -1;
};

Peak runChild(const QStringList& args) {
    QProcess p;
    // The child's error text goes straight to the parent's standard error, which leaves only the
    // figures on standard output.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same program again; the --phase argument makes its main go to runPhase.
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("child phase %1 failed").arg(args.join(' ')));
    Peak m;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.split(' ');
        // Skips the empty piece after the last line end. The rows line passes this test but is not
        // used.
        if (kv.size() != 2) continue;
        if (kv[0] == "start_kb") m.startKb = kv[1].toLongLong();
        if (kv[0] == "peak_kb") m.peakKb = kv[1].toLongLong();
    }
    return m;
}

QString measure(const char* label, const QStringList& args, qint64 size) {
    const Peak m = runChild(args);
    // Without this test the -1 would be turned into a negative size and count as within the bound.
    if (m.peakKb < 0) return QStringLiteral("%1: peak RSS not available").arg(QLatin1String(label));
    // The kernel counts in units of 1024 bytes, while the file size is in bytes and the output in
    // units of 1 000 000.
    const qint64 peak = m.peakKb * 1024;
    // A file of 25 MB may take 4 x 25 + 64 = 164 MB. Going over only prints OVER; the exit code
    // stays 0.
    const qint64 bound = 4 * size + kSlack;
    return QStringLiteral("%1 peak %2 MB = %3 x file, %4 the bound (start %5 MB)")
        .arg(QLatin1String(label), -6)
        .arg(double(peak) / kMB, 7, 'f', 1)
        .arg(double(peak) / double(size), 6, 'f', 2)
        .arg(peak <= bound ? QStringLiteral("within") : QStringLiteral("OVER"))
        .arg(double(m.startKb * 1024) / kMB, 0, 'f', 1);
}

void report(const QString& name, const QString& file, const QString& dir, size_t rows) {
    // A row count of 0 means it is not known, as for a file given with --file, and leaves it out
    // of the line.
    const qint64 size = QFileInfo(file).size();
    out() << name << ": " << QString::number(double(size) / kMB, 'f', 1) << " MB, "
          << (rows > 0 ? QString::number(rows) + QStringLiteral(" rows, ") : QString())
          << "bound 4 x file + 64 MB = " << QString::number(double(4 * size + kSlack) / kMB, 'f', 1)
          << " MB" << Qt::endl;
    const QString resaved = dir + QStringLiteral("/resaved.RDD");
    const QString empty = dir + QStringLiteral("/empty.RDD");
    out() << "  "
          << measure("resave", {QStringLiteral("--phase"), QStringLiteral("resave"), file, resaved},
                     size)
          << Qt::endl;
    // Removed before the next phase, so that the folder does not hold the file's copy longer than
    // needed.
    QFile::remove(resaved);
    // Must come before the import phase, which opens this file as its target.
    writeEmptyLike(file, empty);
    out() << "  "
          << measure("import", {QStringLiteral("--phase"), QStringLiteral("import"), file, empty},
                     size)
          << Qt::endl;
    QFile::remove(empty);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nullrows_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Peak memory of decoding package files of null and empty rows (or FILE), against 4 x "
        "the file size + 64 MB."));
    parser.addHelpOption();
    const QCommandLineOption mbOpt(QStringLiteral("mb"),
                                   QStringLiteral("Size of each generated file (default 25)."),
                                   QStringLiteral("MB"), QStringLiteral("25"));
    const QCommandLineOption fileOpt(QStringLiteral("file"),
                                     QStringLiteral("Measure this ADTG file instead."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption keepOpt(
        QStringLiteral("keep"), QStringLiteral("Write the generated files into DIR and keep them."),
        QStringLiteral("DIR"));
    const QCommandLineOption phaseOpt(QStringLiteral("phase"),
                                      QStringLiteral("Internal: run one memory phase."),
                                      QStringLiteral("resave|import"));
    parser.addOptions({mbOpt, fileOpt, keepOpt, phaseOpt});
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("Phase arguments."));
    parser.process(app);

    // Comes before the temporary folder is made and the other options are checked: a child has all
    // it needs in its positional arguments.
    if (parser.isSet(phaseOpt))
        return runPhase(parser.value(phaseOpt), parser.positionalArguments());

    QTemporaryDir tmp;
    if (!tmp.isValid()) die(QStringLiteral("no temporary folder"));
    if (parser.isSet(fileOpt)) {
        // The given file is only read. The files derived from it go to the temporary folder.
        report(QFileInfo(parser.value(fileOpt)).fileName(), parser.value(fileOpt), tmp.path(), 0);
        return 0;
    }
    bool ok = false;
    // Fractions are accepted, so 0.5 gives files of about 500 000 bytes.
    const double mbs = parser.value(mbOpt).toDouble(&ok);
    if (!ok || mbs <= 0) die(QStringLiteral("--mb needs a positive number"));
    // Only the generated files go to the --keep folder; the resaved and empty ones still go to the
    // temporary one. Generated files are not removed between shapes, so the default of 25 MB needs
    // about 125 MB of disk for the five.
    const QString dir = parser.isSet(keepOpt) ? parser.value(keepOpt) : tmp.path();
    int k = 0;
    for (const Shape& s : shapes()) {
        // The number is raised before use, so the files are shape1.RDD to shape5.RDD in the order
        // of shapes(). Reordering that list changes which file holds which shape.
        const QString file = dir + QStringLiteral("/shape%1.RDD").arg(++k);
        const size_t rows = writeShape(s, qint64(mbs * double(kMB)), file);
        report(QString::fromLatin1(s.name), file, tmp.path(), rows);
    }
    return 0;
}
