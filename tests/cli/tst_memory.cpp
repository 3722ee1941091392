// The whole programs, as users run them, take about the memory on a large package that they take
// on a small one: reading a file (dump, resave, show), and moving a report between a package and
// a database (import, with the backup of what it replaces, and export). The large package's
// report_data holds 120000 rows of 2 kB each, which would take some 240 MB held whole.
#include "adtg/codec.h"
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QString kJhReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kJhGroup = QStringLiteral("archive_description_jh");

constexpr int kLargeRows = 120000;
// What a large package may add to a program's peak over a small one: the runs on their way,
// never the rows of a table.
constexpr qint64 kMostGrowthKb = 64 * 1024;

testsupport::ProgramRun reportpack(const QStringList& args) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args);
}

std::optional<qint64> peakKb(const QStringList& args) {
    return testsupport::programPeakKb(QStringLiteral(REPORTPACK_EXE), args);
}

size_t columnOf(const adtg::TableGram& gram, const char* name) {
    for (size_t i = 0; i < gram.columns.size(); ++i)
        if (gram.columns[i].name == QLatin1String(name)) return i;
    qFatal("no column %s", name);
}

// Whether the large peak stays within the bound of the small one; says both when it does not.
bool staysSmall(const std::optional<qint64>& small, const std::optional<qint64>& large,
                QString* why) {
    if (!small || !large) {
        *why = QStringLiteral("a run did not succeed");
        return false;
    }
    *why = QStringLiteral("%1 kB on the large package, %2 kB on the small one")
               .arg(*large)
               .arg(*small);
    return *large < *small + kMostGrowthKb;
}

}  // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void files_data();
    void files();
    void transfers_data();
    void transfers();

private:
    QTemporaryDir tmp_;
    QString small_;  // the demo's report as exported
    QString large_;  // the same, its items many and large
};

void TestMemory::initTestCase() {
    QVERIFY(tmp_.isValid());
    testsupport::TestDatabase demo(QStringLiteral("sqlite"), testsupport::Content::SchemaAndDemo);
    QVERIFY2(demo.isReady(), qPrintable(demo.problem()));
    small_ = tmp_.filePath(QStringLiteral("small/pkg"));
    large_ = tmp_.filePath(QStringLiteral("large/pkg"));
    QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("small"))));
    QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("large"))));
    const testsupport::ProgramRun exported =
        reportpack({QStringLiteral("export"), QStringLiteral("--db"), demo.connectionString(),
                    QStringLiteral("--report"), kJhReport, QStringLiteral("--to"), small_});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));

    for (const char* ext : {".RDA", ".RDB", ".RDC"})
        QVERIFY(QFile::copy(small_ + QLatin1String(ext), large_ + QLatin1String(ext)));
    adtg::Result<adtg::TableGram> read = adtg::readFile(small_ + QStringLiteral(".RDD"));
    QVERIFY2(read, qPrintable(read ? QString() : read.error().toString()));
    const adtg::TableGram items = std::move(read).value();
    const size_t itemId = columnOf(items, "item_id");
    const size_t picture = columnOf(items, "picture");
    adtg::RowWriter writer;
    QVERIFY(writer.create(items, large_ + QStringLiteral(".RDD")));
    std::vector<adtg::Row> run(1000, items.rows.front());
    for (int first = 0; first < kLargeRows; first += int(run.size())) {
        for (size_t i = 0; i < run.size(); ++i) {
            const qint64 id = first + qint64(i) + 1;
            run[i].set(itemId, adtg::Value(id));
            run[i].set(picture, adtg::Value(QByteArray(2048, char('a' + id % 26))));
        }
        QVERIFY(writer.append(run));
    }
    QVERIFY(writer.finish());
}

void TestMemory::files_data() {
    QTest::addColumn<QStringList>("args");  // %1 the package base, %2 a new file
    QTest::newRow("dump") << QStringList{QStringLiteral("dump"), QStringLiteral("%1.RDD")};
    QTest::newRow("resave") << QStringList{QStringLiteral("resave"), QStringLiteral("%1.RDD"),
                                           QStringLiteral("%2")};
    QTest::newRow("show") << QStringList{QStringLiteral("show"), QStringLiteral("%1")};
    QTest::newRow("show --json") << QStringList{QStringLiteral("show"), QStringLiteral("%1"),
                                                QStringLiteral("--json")};
}

void TestMemory::files() {
    QFETCH(QStringList, args);
    int runs = 0;
    const auto on = [&](const QString& base) {
        const QString out = tmp_.filePath(QStringLiteral("out-%1.RDD").arg(++runs));
        QStringList filled;
        for (const QString& a : args)
            filled
                << QString(a).replace(QLatin1String("%1"), base).replace(QLatin1String("%2"), out);
        return peakKb(filled);
    };
    const std::optional<qint64> small = on(small_);
    const std::optional<qint64> large = on(large_);
    QString why;
    QVERIFY2(staysSmall(small, large, &why), qPrintable(why));
}

void TestMemory::transfers_data() {
    testsupport::addBackendRows();
}

// Each import replaces the report, so that the import of the large package keeps a backup of
// what it replaces, and the second one a backup of the large report; each export follows the
// import before it.
void TestMemory::transfers() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    if (backend == QLatin1String("odbc"))
        QSKIP("psqlODBC takes a statement a row: each large import would take half a minute");
    if (backend == QLatin1String("odbc-mariadb"))
        QSKIP("MariaDB's ODBC driver of Debian 12 reads a whole result before its first row");
    const QString backups = tmp_.filePath(QStringLiteral("backups-") + backend);
    const auto import = [&](const QString& base) {
        return peakKb({QStringLiteral("import"), QStringLiteral("--db"), db.connectionString(),
                       QStringLiteral("--group"), kJhGroup, QStringLiteral("--from"), base,
                       QStringLiteral("--yes"), QStringLiteral("--quiet"),
                       QStringLiteral("--backup-dir"), backups});
    };
    int exports = 0;
    const auto exportReport = [&] {
        const QString to =
            tmp_.filePath(QStringLiteral("export-%1-%2/pkg").arg(backend).arg(++exports));
        QDir().mkpath(QFileInfo(to).path());
        return peakKb({QStringLiteral("export"), QStringLiteral("--db"), db.connectionString(),
                       QStringLiteral("--report"), kJhReport, QStringLiteral("--to"), to});
    };

    QString why;
    const std::optional<qint64> smallImport = import(small_);
    const std::optional<qint64> smallExport = exportReport();
    const std::optional<qint64> largeImport = import(large_);
    QVERIFY2(staysSmall(smallImport, largeImport, &why),
             qPrintable(QStringLiteral("import: ") + why));
    const std::optional<qint64> largeExport = exportReport();
    QVERIFY2(staysSmall(smallExport, largeExport, &why),
             qPrintable(QStringLiteral("export: ") + why));
    const std::optional<qint64> largeAgain = import(large_);
    QVERIFY2(staysSmall(smallImport, largeAgain, &why),
             qPrintable(QStringLiteral("import over the large report: ") + why));

    // The rows went in and came out whole.
    const testsupport::ProgramRun listed =
        reportpack({QStringLiteral("list"), QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--json")});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.out.contains(QStringLiteral("\"report_data\":%1").arg(kLargeRows)),
             qPrintable(listed.out.left(400)));
    const testsupport::ProgramRun shown = reportpack(
        {QStringLiteral("show"), tmp_.filePath(QStringLiteral("export-%1-2/pkg").arg(backend))});
    QVERIFY2(shown.out.contains(QStringLiteral("report_data  %1 rows\n").arg(kLargeRows)),
             qPrintable(shown.out));
}

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"
