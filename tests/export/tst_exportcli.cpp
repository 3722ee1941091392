// reportpack export as its users run it, on the demo archive: the package of each mode, the
// name as typed, the overwrite question answered by the flags, the refusals (an unknown
// report among them), an error reported during the run, and the usage errors; exit codes and
// stderr lines as printed.
#include "db/recordset.h"
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using db::Recordset;

namespace {

const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QStringList kExtensions = {QStringLiteral(".RDA"), QStringLiteral(".RDB"),
                                 QStringLiteral(".RDC"), QStringLiteral(".RDD")};

using Run = testsupport::ProgramRun;

Run reportpack(const QStringList& args, const QString& workingDir = QString()) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE),
                                   QStringList{QStringLiteral("export")} + args, workingDir);
}

struct FileRows {
    qint64 count = -1;
    QString firstText(const char* column) const { return first.value(QLatin1String(column)); }
    QHash<QString, QString> first;  // text values of the first row
};

// Every entry of a folder, hidden ones included: its name, and a file's bytes as a hash.
QStringList folderState(const QString& folder) {
    QStringList state;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        QString line = entry.fileName();
        if (entry.isDir()) {
            line += QLatin1String(" (folder)");
        } else {
            QFile f(entry.filePath());
            line += f.open(QIODevice::ReadOnly)
                        ? QLatin1Char(' ') +
                              QString::fromLatin1(
                                  QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                      .toHex())
                        : QStringLiteral(" (unreadable)");
        }
        state << line;
    }
    return state;
}

// The line an export that was done ends with, for the package at `base`.
QString wroteLine(const QString& base, const QString& name, const QString& id,
                  const QList<qint64>& rows) {
    QStringList counts;
    for (const qint64 n : rows) counts << QString::number(n);
    return QStringLiteral(
               "reportpack: export: wrote report “%1” (%2) to %3.RDA, .RDB, .RDC, "
               ".RDD: %4 rows\n")
        .arg(name, id, base, counts.join(QLatin1String(", ")));
}

FileRows readBack(const QString& fileName) {
    Recordset rs;
    rs.openFile(fileName);
    FileRows r;
    r.count = rs.recordCount();
    if (r.count > 0) {
        rs.moveFirst();
        for (int i = 0; i < rs.fieldCount(); ++i)
            if (const QString* s = rs.field(i).value().get<QString>())
                r.first.insert(rs.field(i).name(), *s);
    }
    return r;
}

}  // namespace

class TestExportCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    int packages_ = 0;
    std::unique_ptr<testsupport::TestDatabase> demo_;  // SQLite, for the cases of one back end

    QString newBase() { return tmp_.filePath(QStringLiteral("pkg%1").arg(++packages_)); }
    QString demo() const { return demo_->connectionString(); }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(QFile::exists(QStringLiteral(REPORTPACK_EXE)));
        demo_ = std::make_unique<testsupport::TestDatabase>(QStringLiteral("sqlite"),
                                                            testsupport::Content::SchemaAndDemo);
        QVERIFY2(demo_->isReady(), qPrintable(demo_->problem()));
    }
    void cleanupTestCase() { demo_.reset(); }

    void modes_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("asNew");
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("groupEmptied");
        const struct {
            const char* mode;
            int settings, items;
            bool groupEmptied;
        } cases[] = {{"complete", 6, 10, false},
                     {"no-source", 2, 0, true},
                     {"text-only", 2, 5, true},
                     {"non-text", 6, 4, false}};
        for (const QString& backend : testsupport::backendNames()) {
            for (const auto& c : cases) {
                for (bool asNew : {false, true}) {
                    const QByteArray tag = QByteArray(c.mode) + (asNew ? " --new" : "");
                    testsupport::newBackendRow(backend, tag.constData())
                        << QString::fromLatin1(c.mode) << asNew << c.settings << c.items
                        << c.groupEmptied;
                }
            }
        }
    }
    void modes() {
        QFETCH(QString, mode);
        QFETCH(bool, asNew);
        QFETCH(int, settings);
        QFETCH(int, items);
        QFETCH(bool, groupEmptied);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const QString base = newBase();
        QStringList args = {QStringLiteral("--db"),     db.connectionString(),
                            QStringLiteral("--report"), kReport,
                            QStringLiteral("--to"),     base,
                            QStringLiteral("--mode"),   mode};
        if (asNew) args << QStringLiteral("--new");
        const Run run = reportpack(args);
        QCOMPARE(run.exitCode, 0);

        const FileRows index = readBack(base + kExtensions[0]);
        QCOMPARE(run.err, wroteLine(base, index.firstText("report_name"),
                                    index.firstText("report_id"), {1, settings, 2, items}));
        QCOMPARE(index.count, 1);
        QCOMPARE(readBack(base + kExtensions[1]).count, settings);
        QCOMPARE(readBack(base + kExtensions[2]).count, 2);
        QCOMPARE(readBack(base + kExtensions[3]).count, items);
        QCOMPARE(index.firstText("report_group_id"),
                 groupEmptied ? QString() : QStringLiteral("archive_description_jh"));
        if (asNew) {
            QCOMPARE(index.firstText("report_name"), QStringLiteral("新报表1"));
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                        .match(index.firstText("report_id"))
                        .hasMatch());
            QVERIFY(index.firstText("report_id") != kReport);
            QCOMPARE(readBack(base + kExtensions[2]).firstText("report_id"),
                     index.firstText("report_id"));
        } else {
            QCOMPARE(index.firstText("report_name"), QStringLiteral("归档文件目录"));
            QCOMPARE(index.firstText("report_id"), kReport);
        }
    }

    // The name as typed: blanks around it, relative to the current folder, "./" and doubled
    // separators, a package extension in lower case, dots in a folder or in the name itself.
    void nameAsTyped_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("written");  // the package base, relative to the folder
        const auto row = [](const char* tag, const char* to, const char* written) {
            QTest::newRow(tag) << QString::fromLatin1(to) << QString::fromLatin1(written);
        };
        row("blanks and a lower-case extension", "  rel/out.rdc ", "rel/out");
        row("./", "./pkg", "pkg");
        row("./ inside and doubled separators", "rel/.//deep//pkg", "rel/deep/pkg");
        row("a dotted folder", "my.reports/pkg", "my.reports/pkg");
        row("a dotted folder, absolute", "@/my.reports/pkg", "my.reports/pkg");
        row("a name with another extension", "rel/report.txt", "rel/report.txt");
        row("a name that ends in a dot", "rel/v1.", "rel/v1.");
    }
    void nameAsTyped() {
        QFETCH(QString, to);
        QFETCH(QString, written);
        QTemporaryDir folder;
        for (const char* sub : {"rel/deep", "my.reports"})
            QVERIFY(QDir(folder.path()).mkpath(QString::fromLatin1(sub)));
        to.replace(QLatin1Char('@'), folder.path());
        const Run run = reportpack({QStringLiteral("--db"), demo(), QStringLiteral("--report"),
                                    QStringLiteral(" ") + kReport, QStringLiteral("--to"), to},
                                   folder.path());
        // A relative name is taken from the current folder, as the system names it.
        const QString where = to.startsWith(folder.path())
                                  ? folder.path()
                                  : QFileInfo(folder.path()).canonicalFilePath();
        QCOMPARE(run.err, wroteLine(where + QLatin1Char('/') + written,
                                    QStringLiteral("归档文件目录"), kReport, {1, 6, 2, 10}));
        QCOMPARE(run.exitCode, 0);
        for (const QString& ext : kExtensions)
            QVERIFY2(QFile::exists(folder.filePath(written + ext)), qPrintable(written + ext));
    }

    // An argument is taken as given, a leading U+FEFF included: it is part of the id.
    void idWithAByteOrderMark() {
        testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::SchemaAndDemo);
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        const QString id = QChar(0xFEFF) + QStringLiteral("BOM-ID");
        for (const char* table : {"report_index", "report_info", "report_format", "report_data"})
            db.connect()->execute(QStringLiteral("update %1 set report_id = '%2' where report_id "
                                                 "= '%3'")
                                      .arg(QLatin1String(table), id, kReport));
        const QString base = newBase();
        const Run run = reportpack({QStringLiteral("--db"), db.connectionString(),
                                    QStringLiteral("--report"), id, QStringLiteral("--to"), base});
        QCOMPARE(run.exitCode, 0);
        const FileRows index = readBack(base + kExtensions[0]);
        QCOMPARE(index.count, 1);
        QCOMPARE(index.firstText("report_id"), id);
    }

    // An existing package: no flag and --no keep it byte for byte (exit 1); --yes replaces
    // it, read-only files included, and leaves nothing else in the folder.
    void overwrite() {
        QTemporaryDir folder;
        const QString base = folder.filePath(QStringLiteral("pkg"));
        const QStringList args = {QStringLiteral("--db"),     demo(),
                                  QStringLiteral("--report"), kReport,
                                  QStringLiteral("--to"),     base};
        QCOMPARE(reportpack(args).exitCode, 0);
        const QString question = QStringLiteral("提示信息: 文件已经存在，是否覆盖原文件？\n");
        const QStringList old = folderState(folder.path());
        QCOMPARE(old.size(), 4);

        // Answered No because no flag answered it: said so after the question.
        Run run = reportpack(args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, question + "reportpack: export: answered No; --yes answers Yes\n");
        run = reportpack(args + QStringList{QStringLiteral("--no")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, question);
        QCOMPARE(folderState(folder.path()), old);

        QFile::remove(base + QLatin1String(".RDD"));
        QVERIFY(QFile::setPermissions(base + QLatin1String(".RDB"), QFile::ReadOwner));
        run = reportpack(args + QStringList{QStringLiteral("--yes"), QStringLiteral("--new")});
        QCOMPARE(run.exitCode, 0);
        const FileRows index = readBack(base + QLatin1String(".RDA"));
        QCOMPARE(index.firstText("report_name"), QStringLiteral("新报表1"));
        QCOMPARE(run.err, question + wroteLine(base, QStringLiteral("新报表1"),
                                               index.firstText("report_id"), {1, 6, 2, 10}));
        const FileRows info = readBack(base + QLatin1String(".RDB"));
        QCOMPARE(info.count, 6);
        QCOMPARE(info.firstText("report_id"),
                 readBack(base + QLatin1String(".RDA")).firstText("report_id"));
        QCOMPARE(readBack(base + QLatin1String(".RDD")).count, 10);
        const QStringList replaced = folderState(folder.path());
        QCOMPARE(replaced.size(), 4);
        for (qsizetype i = 0; i < 4; ++i) QVERIFY2(replaced[i] != old[i], qPrintable(old[i]));
    }

    // --quiet: nothing on stderr for an export that was done; a question answered by default
    // is still said.
    void quiet() {
        QTemporaryDir folder;
        const QString base = folder.filePath(QStringLiteral("pkg"));
        const QStringList args = {
            QStringLiteral("--db"), demo(), QStringLiteral("--report"), kReport,
            QStringLiteral("--to"), base,   QStringLiteral("--quiet")};
        Run run = reportpack(args);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readBack(base + QLatin1String(".RDD")).count, 10);
        run = reportpack(args);
        QCOMPARE(run.err, QStringLiteral("提示信息: 文件已经存在，是否覆盖原文件？\n"
                                         "reportpack: export: answered No; --yes answers Yes\n"));
        QCOMPARE(run.exitCode, 1);
    }

    // A report the database does not have, compared as the export selects it: refused with
    // its id as it was given (exit 1), before any question, and the folder as it was,
    // whether a package was there or not.
    void unknownReport_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("oldPackage");
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "nothing there")
                << QStringLiteral("NO-SUCH-REPORT") << false;
            testsupport::newBackendRow(backend, "an old package there, --yes")
                << QStringLiteral("NO-SUCH-REPORT") << true;
            testsupport::newBackendRow(backend, "blanks and a quote")
                << QStringLiteral(" it's gone  ") << true;
            testsupport::newBackendRow(backend, "the id in lower case")
                << kReport.toLower() << false;
        }
    }
    void unknownReport() {
        QFETCH(QString, report);
        QFETCH(bool, oldPackage);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        QTemporaryDir folder;
        const QString base = folder.filePath(QStringLiteral("pkg"));
        if (oldPackage) {
            const Run old =
                reportpack({QStringLiteral("--db"), db.connectionString(),
                            QStringLiteral("--report"), kReport, QStringLiteral("--to"), base});
            QCOMPARE(old.exitCode, 0);
        }
        const QStringList before = folderState(folder.path());

        QStringList args = {QStringLiteral("--db"),     db.connectionString(),
                            QStringLiteral("--report"), report,
                            QStringLiteral("--to"),     base};
        if (oldPackage) args << QStringLiteral("--yes");
        const Run run = reportpack(args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("提示信息: 报表“%1”不存在。\n").arg(report));
        QCOMPARE(folderState(folder.path()), before);
    }

    // Refusals by the checks: the message on stderr, exit 1, nothing written.
    void refused_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("forbidden character")
            << QStringLiteral("@/out?")
            << QStringLiteral("提示信息: 文件名不可含有/\\:*?\" '<>|等字符。\n");
        QTest::newRow("folder only")
            << QStringLiteral("@/") << QStringLiteral("提示信息: 请输入文件名！\n");
        QTest::newRow("missing folder")
            << QStringLiteral("@/missing/out")
            << QStringLiteral("提示信息: 导出文件的路径不存在，请重新指定路径！\n");
    }
    void refused() {
        QFETCH(QString, to);
        QFETCH(QString, message);
        to.replace(QLatin1Char('@'), tmp_.filePath(QStringLiteral("refused")));
        QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("refused"))));
        const Run run = reportpack({QStringLiteral("--db"), demo(), QStringLiteral("--report"),
                                    kReport, QStringLiteral("--to"), to});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, message);
        QVERIFY(QDir(tmp_.filePath(QStringLiteral("refused"))).isEmpty());
    }

    // An error while writing: reported once, as one line; exit 3; no file of the package is
    // written, not even those before the failing one.
    void errorReported() {
        testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::SchemaAndDemo);
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        db.connect()->execute(QStringLiteral("drop table report_data"));
        QTemporaryDir folder;
        const QString base = folder.filePath(QStringLiteral("pkg"));
        const Run run =
            reportpack({QStringLiteral("--db"), db.connectionString(), QStringLiteral("--report"),
                        kReport, QStringLiteral("--to"), base});
        QCOMPARE(run.exitCode, 3);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("报表维护: ")), qPrintable(run.err));
        QVERIFY2(lines[0].contains(QLatin1String("GetDataOut")), qPrintable(run.err));
        QCOMPARE(folderState(folder.path()), QStringList());
    }

    void usageError_data() {
        QTest::addColumn<QStringList>("args");
        const QString db = QStringLiteral("--db");
        const QString report = QStringLiteral("--report");
        const QString to = QStringLiteral("--to");
        const QString x = QStringLiteral("x");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no --db") << QStringList{report, x, to, x};
        QTest::newRow("no --report") << QStringList{db, QStringLiteral("@"), to, x};
        QTest::newRow("no --to") << QStringList{db, QStringLiteral("@"), report, x};
        QTest::newRow("unknown mode") << QStringList{db,
                                                     QStringLiteral("@"),
                                                     report,
                                                     x,
                                                     to,
                                                     x,
                                                     QStringLiteral("--mode"),
                                                     QStringLiteral("format")};
        QTest::newRow("--yes and --no") << QStringList{db,
                                                       QStringLiteral("@"),
                                                       report,
                                                       x,
                                                       to,
                                                       x,
                                                       QStringLiteral("--yes"),
                                                       QStringLiteral("--no")};
        QTest::newRow("extra argument")
            << QStringList{db, QStringLiteral("@"), report, x, to, x, x};
        QTest::newRow("unknown option")
            << QStringList{db, QStringLiteral("@"), report, x, to, x, QStringLiteral("--force")};
        // A --to that names nothing is a missing argument, not a name for the checks.
        QTest::newRow("empty --to")
            << QStringList{db, QStringLiteral("@"), report, x, to, QString()};
        QTest::newRow("blanks only in --to")
            << QStringList{db, QStringLiteral("@"), report, x, to, QStringLiteral("   ")};
        QTest::newRow("database missing") << QStringList{
            db, QStringLiteral("sqlite:/nonexistent-folder/archive.db"), report, x, to, x};
    }
    void usageError() {
        QFETCH(QStringList, args);
        args.replaceInStrings(QRegularExpression(QStringLiteral("^@$")), demo());
        const QString base = newBase();
        args.replaceInStrings(QRegularExpression(QStringLiteral("^x$")), base);
        const Run run = reportpack(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.startsWith(QLatin1String("reportpack: export")));
        QVERIFY(!QFile::exists(base + QLatin1String(".RDA")));
    }

    // A connection that does not open says why, without the password.
    void noPasswordInOutput() {
        const Run run =
            reportpack({QStringLiteral("--db"),
                        QStringLiteral("postgresql://archive:Zq7secretPw@127.0.0.1:1/x"),
                        QStringLiteral("--report"), kReport, QStringLiteral("--to"), newBase()});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.isEmpty());
        QVERIFY2(!run.err.contains(QLatin1String("Zq7secretPw")), qPrintable(run.err));
    }

    void help() {
        const Run run = reportpack({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(QLatin1String("Usage: reportpack export --db CONN")));
    }
};

QTEST_GUILESS_MAIN(TestExportCli)
#include "tst_exportcli.moc"
