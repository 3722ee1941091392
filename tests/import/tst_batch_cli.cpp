// Batches as their users run them, on every back end: a whole group out into a folder and in
// again, a folder with packages that cannot be imported, and the folders a batch refuses.
#include "importfixture.h"
#include "support/programrun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace importtest;

namespace {

using Run = testsupport::ProgramRun;

// The program runs as a process of its own, so a test sees just its exit code, stdout and stderr.
// REPORTPACK_EXE has to be a string literal set by the build, since QStringLiteral takes nothing
// else.
Run reportpack(const QStringList& args) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args);
}

// The round trip goes through these groups one at a time but compares the whole tables at the end.
// A demo report in a group not listed here would be missing from the target and fail that
// comparison.
const QStringList kGroups = {QStringLiteral("archive_description_jh"),
                             QStringLiteral("archive_description_aj"),
                             QStringLiteral("archive_photo"), QStringLiteral("statistics")};

// Needs a run made with --json. Output that does not parse gives an empty object, whose lookups
// yield empty lists and strings instead of an error, so callers must check for content themselves.
QJsonObject summaryOf(const Run& r) {
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Gives one "name action" text per package, such as "a create". The folder part of the package
// path is dropped, since the temporary folder differs from run to run, and the order of the
// summary is kept, so comparing the lists checks the order too.
QStringList actions(const QJsonObject& summary) {
    QStringList out;
    for (const QJsonValue& p : summary.value(QLatin1String("packages")).toArray())
        out << QFileInfo(p.toObject().value(QLatin1String("package")).toString()).fileName() +
                   QLatin1Char(' ') + p.toObject().value(QLatin1String("action")).toString();
    return out;
}

}  // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row. Four of the
// tests get their rows per back end; refusedFolders and packageNames work on SQLite alone.
class TestBatchCli : public QObject {
    Q_OBJECT

private slots:
    void groupsOutAndIn_data() { testsupport::addBackendRows(); }
    void groupsOutAndIn();
    void badPackagesAreSkipped_data();
    void badPackagesAreSkipped();
    void newNamesAcrossTheBatch_data() { testsupport::addBackendRows(); }
    void newNamesAcrossTheBatch();
    void refusedFolders_data();
    void refusedFolders();
    void packageNames();
    void undoTheBatch_data() { testsupport::addBackendRows(); }
    void undoTheBatch();
};

// Every group out, each into a folder of its own, and into a database without reports: the
// four tables hold the same rows, value for value.
void TestBatchCli::groupsOutAndIn() {
    REPORTPACK_TEST_DATABASE(source, testsupport::Content::Empty);
    // Same back end as the source: the snapshots compare cells as text, and two drivers could
    // write the same value differently.
    testsupport::TestDatabase target(source.backend(), testsupport::Content::Empty);
    QVERIFY2(target.isReady(), qPrintable(target.problem()));
    QStringList before;
    {
        // The block gives up the test's own handles on both databases before the program opens
        // them from another process.
        const db::ConnectionPtr c = source.connect();
        loadArchive(*c, source.dialect());
        before = snapshot(*c);
        const db::ConnectionPtr t = target.connect();
        loadArchive(*t, target.dialect());
        // With the report rows gone but the rest of the demo archive in place, each package is new
        // to the target and has to come in as a create, not a replace.
        for (const QString& table : reportTables())
            t->execute(QStringLiteral("delete from %1").arg(table));
    }
    QTemporaryDir dir;
    // One backup root serves the imports of all groups, so the journal lines counted below must be
    // told apart by batch id.
    QTemporaryDir backups;
    for (const QString& group : kGroups) {
        // The folder must exist beforehand: an export into a missing one is refused, as
        // refusedFolders checks.
        QVERIFY(QDir(dir.path()).mkdir(group));
        const Run out =
            reportpack({QStringLiteral("export"), QStringLiteral("--db"), source.connectionString(),
                        QStringLiteral("--group"), group, QStringLiteral("--to"),
                        dir.filePath(group), QStringLiteral("--json")});
        QVERIFY2(out.exitCode == 0, qPrintable(out.err));
        const QJsonObject summary = summaryOf(out);
        // Without this check an export of nothing would pass, because the later comparisons would
        // match zero with zero.
        QVERIFY(summary.value(QLatin1String("packages")).toArray().size() > 0);
        QVERIFY(QFile::exists(dir.filePath(group + QStringLiteral("/index.json"))));

        // No --yes is passed. With nothing to replace in the target, the batch is expected to go
        // through without it.
        const Run in = reportpack(
            {QStringLiteral("import"), QStringLiteral("--db"), target.connectionString(),
             QStringLiteral("--group"), group, QStringLiteral("--from"), dir.filePath(group),
             QStringLiteral("--backup-dir"), backups.path(), QStringLiteral("--json")});
        QVERIFY2(in.exitCode == 0, qPrintable(in.err));
        const QJsonObject imported = summaryOf(in);
        // As many creates as packages exported means that none was replaced, refused or failed.
        QCOMPARE(imported.value(QLatin1String("counts"))
                     .toObject()
                     .value(QLatin1String("create"))
                     .toInt(),
                 summary.value(QLatin1String("packages")).toArray().size());
        // In index.json's order, which is the export's.
        QStringList exported;
        for (const QJsonValue& p : summary.value(QLatin1String("packages")).toArray())
            exported
                << QFileInfo(p.toObject().value(QLatin1String("package")).toString()).fileName();
        QStringList importedNames;
        for (const QJsonValue& p : imported.value(QLatin1String("packages")).toArray())
            importedNames
                << QFileInfo(p.toObject().value(QLatin1String("package")).toString()).fileName();
        QCOMPARE(importedNames, exported);

        // Every journal line of the batch carries its id.
        const QString batch = imported.value(QLatin1String("batch")).toString();
        // A journal line without a batch field reads as an empty string, so an empty id here would
        // match such lines and make the count below meaningless.
        QVERIFY(!batch.isEmpty());
        int lines = 0;
        // Journals lie one level down, in the subfolders of the backup root. Each subfolder must
        // hold a journal.jsonl, or the open below fails the test.
        for (const QFileInfo& folder :
             QDir(backups.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile journal(QDir(folder.filePath()).filePath(QStringLiteral("journal.jsonl")));
            QVERIFY(journal.open(QIODevice::ReadOnly));
            // One JSON object per line. The newline at the end of the file leaves an empty last
            // piece, which is skipped.
            for (const QByteArray& line : journal.readAll().split('\n'))
                if (!line.isEmpty() && QJsonDocument::fromJson(line)
                                               .object()
                                               .value(QLatin1String("batch"))
                                               .toString() == batch)
                    ++lines;
        }
        QCOMPARE(lines, summary.value(QLatin1String("packages")).toArray().size());
    }
    // Compared after the last group, because until then the target still lacks the reports of the
    // groups to come.
    QCOMPARE(snapshot(*target.connect()), before);
}

void TestBatchCli::badPackagesAreSkipped_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("actions");
    for (const QString& b : testsupport::backendNames()) {
        // b: settings of another report (refused by the checks); c: a settings file cut
        // short (fails); a and d: new reports.
        testsupport::newBackendRow(b, "all run")
            << QStringList() << 3
            << QStringList{QStringLiteral("a create"), QStringLiteral("b refuse"),
                           QStringLiteral("c fail"), QStringLiteral("d create")};
        // A refusal already counts as an error here, so the run ends at b and the summary lists
        // two packages; c and d are not reached. The exit code is then 1, against 3 when the batch
        // goes on past its bad packages.
        testsupport::newBackendRow(b, "stop on error")
            << QStringList{QStringLiteral("--stop-on-error")} << 1
            << QStringList{QStringLiteral("a create"), QStringLiteral("b refuse")};
    }
}

void TestBatchCli::badPackagesAreSkipped() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QStringList, flags);
    QFETCH(int, exitCode);
    // This local hides the helper function of the same name, which is why the call further down is
    // written ::actions.
    QFETCH(QStringList, actions);
    QTemporaryDir dir;
    QStringList before;
    {
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        int n = 0;
        for (const char* name : {"a", "b", "c", "d"}) {
            // All four packages start as copies of one report. The counter gives them ids BATCH-1
            // to BATCH-4 and names to match, so they clash neither with each other nor with the
            // report they came from.
            Package p = Package::of(c, kPhotoReport);
            p.setReportId(QStringLiteral("BATCH-%1").arg(++n));
            Package::set(p.index(), 0, QStringLiteral("report_name"),
                         adtg::Value(QStringLiteral("批量%1").arg(n)));
            // Must come after setReportId, which would overwrite it. The index, format and data of
            // b keep BATCH-2 while its settings rows claim kJhReport, and that mismatch is what
            // gets it refused.
            if (qstrcmp(name, "b") == 0)
                Package::setAll(p.info(), QStringLiteral("report_id"), adtg::Value(kJhReport));
            QVERIFY(p.write(dir.filePath(QLatin1String(name))));
        }
        QFile settings(dir.filePath(QStringLiteral("c.RDB")));
        // ReadWrite keeps the content; WriteOnly alone would empty the file on opening, and half
        // of nothing is no longer a file cut short.
        QVERIFY(settings.open(QIODevice::ReadWrite));
        QVERIFY(settings.resize(settings.size() / 2));
        // The edited packages exist only as files so far, so this snapshot holds the demo rows and
        // no BATCH- id.
        before = snapshot(*c);
    }
    QTemporaryDir backups;
    const Run r = reportpack(
        QStringList{QStringLiteral("import"), QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--group"), kJhGroup, QStringLiteral("--from"), dir.path(),
                    QStringLiteral("--backup-dir"), backups.path(), QStringLiteral("--json")} +
        flags);
    QCOMPARE(r.exitCode, exitCode);
    const QJsonObject summary = summaryOf(r);
    QCOMPARE(::actions(summary), actions);
    // Both are named with their reason in the summary on stderr.
    QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("\n  refuse +b +.*不能导入"))),
             qPrintable(r.err));
    // Only the full run gets as far as c. The stopped run expects two actions and has no failure
    // to look for.
    if (actions.size() > 2)
        QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("\n  fail +c +.*过程："))),
                 qPrintable(r.err));
    for (const QJsonValue& p : summary.value(QLatin1String("packages")).toArray()) {
        const QJsonObject o = p.toObject();
        if (o.value(QLatin1String("action")).toString() != QLatin1String("create"))
            QVERIFY(!o.value(QLatin1String("message")).toString().isEmpty());
    }
    // The database holds exactly the packages that were imported.
    const db::ConnectionPtr c = db.connect();
    // Counts the expected creates: 2 for the full run (a and d), 1 for the stopped one (a).
    const int created = int(actions.filter(QStringLiteral(" create")).size());
    QCOMPARE(column(*c, QStringLiteral("select count(*) from report_index where report_id like "
                                       "'BATCH-%'")),
             QStringList{QString::number(created)});
    // Imported rows carry a BATCH- id in their text, so without them the demo rows must be left as
    // they were. Settings rows of b, had they been written, would stand under the id of kJhReport,
    // survive the filter and break the comparison.
    QStringList now = snapshot(*c);
    now.erase(
        std::remove_if(now.begin(), now.end(),
                       [](const QString& row) { return row.contains(QStringLiteral("BATCH-")); }),
        now.end());
    QCOMPARE(now, before);
}

// Out as new reports: every package a name of its own, 新报表1 taken by a report already.
void TestBatchCli::newNamesAcrossTheBatch() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    {
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        c->execute(
            QStringLiteral("update report_index set report_name = '新报表1' where "
                           "report_id = 'RPT-ZP-0001'"));
    }
    QTemporaryDir dir;
    const Run r = reportpack({QStringLiteral("export"), QStringLiteral("--db"),
                              db.connectionString(), QStringLiteral("--all"),
                              QStringLiteral("--to"), dir.path(), QStringLiteral("--new")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Run without --json, so the results are read from index.json. Its top level is an array of
    // entries, not an object with a "packages" list like the summary.
    QFile index(dir.filePath(QStringLiteral("index.json")));
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(index.readAll()).array();
    QCOMPARE(entries.size(), 6);
    // Sets drop duplicates, so a size of 6 for 6 entries proves that the names differ.
    QSet<QString> names;
    QSet<QString> packages;
    for (const QJsonValue& e : entries) {
        names.insert(e.toObject().value(QLatin1String("report_name")).toString());
        packages.insert(e.toObject().value(QLatin1String("package")).toString());
        // New ids are 32 characters long. RPT-ZP-0001 has 11, so a report that kept its old id
        // would show here.
        QVERIFY(e.toObject().value(QLatin1String("report_id")).toString().size() == 32);
    }
    QCOMPARE(names.size(), 6);
    // With number 1 taken, six free names run from 2 to 7, hence 新报表7 as the last.
    QVERIFY(!names.contains(QStringLiteral("新报表1")));
    QVERIFY(names.contains(QStringLiteral("新报表7")));
    // The package named after the report that was 新报表1, with its "." free name.
    QVERIFY2(packages.contains(QStringLiteral("新报表1")),
             qPrintable(QStringList(packages.values()).join(' ')));
}

void TestBatchCli::refusedFolders_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("index");  // index.json of the folder; "" none
    QTest::addColumn<bool>("withPackage");
    QTest::addColumn<QString>("err");
    QTest::newRow("import: a folder without packages") << "import"
                                                       << "" << false << "holds no package";
    // Here ../pkg does exist: withPackage exports a real package beside the folder. The refusal is
    // therefore about the name leading out of the folder, not about a missing file.
    QTest::newRow("import: index.json names a package outside")
        << "import"
        << R"([{"package": "../pkg"}])" << true << "is not a name in the folder";
    QTest::newRow("plan: index.json names a path")
        << "plan"
        << R"([{"package": "/etc/passwd"}])" << true << "is not a name in the folder";
    QTest::newRow("import: index.json that does not parse") << "import"
                                                            << "{" << true << "does not parse";
    QTest::newRow("export: a folder that is not there") << "export"
                                                        << "" << false << "is no folder";
}

void TestBatchCli::refusedFolders() {
    QFETCH(QString, verb);
    QFETCH(QString, index);
    QFETCH(bool, withPackage);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("in"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("in")));
    const QString archive = dir.filePath(QStringLiteral("archive.db"));
    // The program builds its own SQLite archive, so these rows need no test database.
    QCOMPARE(reportpack({QStringLiteral("demo-db"), archive}).exitCode, 0);
    const QString conn = QStringLiteral("sqlite:") + archive;
    if (withPackage)
        QCOMPARE(reportpack({QStringLiteral("export"), QStringLiteral("--db"), conn,
                             QStringLiteral("--report"), kJhReport, QStringLiteral("--to"),
                             dir.filePath(QStringLiteral("pkg"))})
                     .exitCode,
                 0);
    // The file object ends with this block, which closes it and flushes the text to disk before
    // the program reads it.
    if (!index.isEmpty()) {
        QFile f(QDir(folder).filePath(QStringLiteral("index.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(index.toUtf8());
    }
    // Export is pointed at a folder that was not created. Import and plan share one argument list
    // and differ in the verb alone.
    const QStringList args =
        verb == QLatin1String("export")
            ? QStringList{verb,
                          QStringLiteral("--db"),
                          conn,
                          QStringLiteral("--all"),
                          QStringLiteral("--to"),
                          dir.filePath(QStringLiteral("nowhere"))}
            : QStringList{verb,     QStringLiteral("--db"),   conn,   QStringLiteral("--group"),
                          kJhGroup, QStringLiteral("--from"), folder, QStringLiteral("--yes")};
    const Run r = reportpack(args);
    // Refused folders end in 2, apart from the 1 and 3 that badPackagesAreSkipped expects once a
    // batch has begun.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// Names as a folder can hold them: no dot that would read as an extension, nothing a name
// cannot hold, not longer than a file name may be, and no two alike in any letter case.
void TestBatchCli::packageNames() {
    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    {
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        // Both values go into one arg call, which fills the places in a single pass, so a % inside
        // a name could not be taken for a place marker.
        const auto rename = [&c](const QString& id, const QString& name) {
            c->execute(
                QStringLiteral("update report_index set report_name = %1 where report_id = %2")
                    .arg(db::sqlLiteral(name), db::sqlLiteral(id)));
        };
        rename(kJhReport, QString(100, QChar(0x6863)));  // 100 CJK characters: 300 bytes
        rename(kPhotoReport, QStringLiteral("a/b:c.RDA"));
        rename(kStatReport, QStringLiteral("A_B_C_RDA"));
    }
    QTemporaryDir dir;
    const Run r = reportpack({QStringLiteral("export"), QStringLiteral("--db"),
                              db.connectionString(), QStringLiteral("--all"),
                              QStringLiteral("--to"), dir.path(), QStringLiteral("--json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QStringList names;
    for (const QJsonValue& p : summaryOf(r).value(QLatin1String("packages")).toArray())
        names << QFileInfo(p.toObject().value(QLatin1String("package")).toString()).fileName();
    // The character takes 3 bytes in UTF-8, so the 300-byte name is cut to 66 whole characters,
    // 198 bytes; a 67th would make 201.
    QVERIFY2(names.contains(QString(66, QChar(0x6863))), qPrintable(names.join(' ')));
    QVERIFY2(names.contains(QStringLiteral("A_B_C_RDA")), qPrintable(names.join(' ')));
    // Slash, colon and dot each become an underscore, so a/b:c.RDA turns into a_b_c_RDA. That
    // equals A_B_C_RDA but for letter case, and the two would overwrite each other on a file
    // system that ignores case, so this one gets _2.
    QVERIFY2(names.contains(QStringLiteral("a_b_c_RDA_2")), qPrintable(names.join(' ')));
    // The names in the summary must be those on disk, so the last of the four files is looked up
    // under each.
    for (const QString& name : names)
        QVERIFY(QFile::exists(dir.filePath(name + QStringLiteral(".RDD"))));
}

// A batch of two new reports and a replace, undone as one: the four tables as before.
void TestBatchCli::undoTheBatch() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QTemporaryDir dir;
    QStringList before;
    {
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        for (const char* name : {"a", "b"}) {
            Package p = Package::of(c, kPhotoReport);
            p.setReportId(QStringLiteral("UNDO-%1").arg(QLatin1String(name)));
            Package::set(p.index(), 0, QStringLiteral("report_name"),
                         adtg::Value(QStringLiteral("撤销%1").arg(QLatin1String(name))));
            QVERIFY(p.write(dir.filePath(QLatin1String(name))));
        }
        // Keeps its report id and changes just the remark, so the import finds the report in place
        // and replaces it, unlike a and b with their new ids.
        Package p = Package::of(c, kJhReport);
        Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(QStringLiteral("替换")));
        QVERIFY(p.write(dir.filePath(QStringLiteral("c"))));
        before = snapshot(*c);
    }
    QTemporaryDir backups;
    // Import and undo must be given the same backup folder, since the journal that ties entries to
    // the batch id lies there.
    const QStringList common = {QStringLiteral("--db"), db.connectionString(),
                                QStringLiteral("--backup-dir"), backups.path()};
    const Run in = reportpack(QStringList{QStringLiteral("import"), QStringLiteral("--group"),
                                          kJhGroup, QStringLiteral("--from"), dir.path(),
                                          QStringLiteral("--yes"), QStringLiteral("--json")} +
                              common);
    QVERIFY2(in.exitCode == 0, qPrintable(in.err));
    const QString batch = summaryOf(in).value(QLatin1String("batch")).toString();
    const QStringList imported = snapshot(*db.connect());
    // Makes sure the import changed something; otherwise finding the old state after the undo
    // would prove nothing.
    QVERIFY(imported != before);

    // Without --yes the undo just lists what it would do: one entry for each of the three
    // packages, exit code 1, and the tables still as the import left them.
    const Run planned =
        reportpack(QStringList{QStringLiteral("undo"), QStringLiteral("--batch"), batch} + common);
    QCOMPARE(planned.exitCode, 1);
    QCOMPARE(planned.out.count(QStringLiteral("Undo of entry")), 3);
    QCOMPARE(snapshot(*db.connect()), imported);

    const Run undone = reportpack(QStringList{QStringLiteral("undo"), QStringLiteral("--batch"),
                                              batch, QStringLiteral("--yes")} +
                                  common);
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.err));
    QVERIFY2(undone.err.contains(QStringLiteral("3 undone, 0 refused, 0 failed")),
             qPrintable(undone.err));
    // Equal again means that the rows of a and b are gone and the replaced report has its old
    // remark back.
    QCOMPARE(snapshot(*db.connect()), before);

    // Nothing of it is left to undo.
    const Run again = reportpack(QStringList{QStringLiteral("undo"), QStringLiteral("--batch"),
                                             batch, QStringLiteral("--yes")} +
                                 common);
    // A second undo of the same batch ends in 1 and must leave the restored rows alone.
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(snapshot(*db.connect()), before);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBatchCli)
#include "tst_batch_cli.moc"
