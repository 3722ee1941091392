// reportpack plan as its users run it, on the demo archive of every back end: what it says
// (as JSON with the keys the README lists, and as text), the exit code of the import it plans,
// and that the database is exactly as before.
#include "importfixture.h"
#include "support/programrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace importtest;

namespace {

using Run = testsupport::ProgramRun;

// Starts the built program as a separate process, so the tests judge it only by its exit code,
// stdout, stderr and what it leaves behind. REPORTPACK_EXE has to be a string literal set by the
// build, because QStringLiteral takes nothing else.
Run reportpack(const QStringList& args, const QString& workingDirectory = QString()) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args, workingDirectory);
}

// The keys every package's object has, as the README lists them.
const QStringList kPackageKeys = {
    QStringLiteral("package"),      QStringLiteral("action"),         QStringLiteral("message"),
    QStringLiteral("report_id"),    QStringLiteral("report_name"),    QStringLiteral("renamed_to"),
    QStringLiteral("group_filled"), QStringLiteral("settings_added"), QStringLiteral("messages"),
    QStringLiteral("tables"),       QStringLiteral("warnings")};

// Writes the package `kind` as DIR/NAME: "existing" the jh report with a new remark, an extra
// item and one item less; "new" the photo report under a new id and name; "badtype" that with a
// report_type the database cannot take.
void writePackage(const db::ConnectionPtr& c, const QString& kind, const QString& base) {
    // Any kind other than "existing" starts from the photo report, so a misspelt kind yields the
    // "new" package instead of an error.
    Package p = Package::of(c, kind == QLatin1String("existing") ? kJhReport : kPhotoReport);
    if (kind == QLatin1String("existing")) {
        Package::set(p.index(), 0, QStringLiteral("remark"), adtg::Value(QStringLiteral("新备注")));
        // The copy is taken before the erase and appended after it, so the row count stays the
        // same: one item is gone and one is added. That is where the {1, 1, 0} expected for
        // report_data in plan_data() comes from. The report must have at least one item, since
        // back() and begin() are used unchecked.
        adtg::Row extra = p.data().rows.back();
        p.data().rows.erase(p.data().rows.begin());
        p.data().rows.push_back(extra);
        // Until this line the appended row carries the same item_id as the row it was copied from.
        // The new id has to be one the report does not use, or the plan would not count exactly
        // one insert.
        Package::set(p.data(), p.data().rows.size() - 1, QStringLiteral("item_id"),
                     adtg::Value(qint32(9001)));
    } else {
        // "new" and "badtype" share this id. plan() compares against it, and folderInNameOrder()
        // relies on two packages carrying it to turn the second one into a replace.
        p.setReportId(QStringLiteral("PLAN-NEW-1"));
        Package::set(p.index(), 0, QStringLiteral("report_name"),
                     adtg::Value(QStringLiteral("计划导入")));
        // The column is made text first, so that "abc" can stand in it. The rest of the package is
        // the same as for "new", which leaves report_type as the only reason for the failure.
        if (kind == QLatin1String("badtype")) {
            Package::retypeAsText(p.index(), QStringLiteral("report_type"));
            Package::set(p.index(), 0, QStringLiteral("report_type"),
                         adtg::Value(QStringLiteral("abc")));
        }
    }
    QString why;
    // QFAIL returns from the function it stands in, so this helper must return void. By default a
    // failed write marks the test as failed but does not stop the caller, which goes on without
    // the package.
    if (!p.write(base, &why)) QFAIL(qPrintable(why));
}

}  // namespace

// Qt Test runs the private slots in the order declared and calls a slot ending in _data first to
// supply the rows of the slot it is named after. Each database test builds its own database, so
// none depends on what another left.
class TestPlanCli : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void folderInNameOrder_data() { testsupport::addBackendRows(); }
    void folderInNameOrder();
    void usage_data();
    void usage();
    void warnsOfABackupFolderItCannotWrite();
};

// Each row names a package kind for writePackage(), the flags to add, and the expected outcome.
// The exit code is expected three times over: from the plan as JSON, from the plan as text and
// from the import itself.
void TestPlanCli::plan_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");  // what it begins with
    // report_index and report_data: insert, delete, changed
    QTest::addColumn<QList<int>>("indexCounts");
    // An insert count of -1 stands for any number, because how many items a new report brings
    // depends on the photo report. plan() masks the actual count before it compares.
    QTest::addColumn<QList<int>>("dataCounts");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "a new report")
            << "new" << QStringList() << 0 << "create"
            << "" << QList<int>{1, 0, 0} << QList<int>{-1, 0, 0};
        // The new remark changes the one report_index row, hence {0, 0, 1}. The swapped item is
        // one insert and one delete in report_data, not a change, because its item_id differs.
        testsupport::newBackendRow(b, "a replace answered Yes")
            << "existing" << QStringList{QStringLiteral("--yes")} << 0 << "replace"
            << "" << QList<int>{0, 0, 1} << QList<int>{1, 1, 0};
        // The package is the same as in the row above, but without --yes the replace is refused,
        // so all counts must be zero although the contents differ.
        testsupport::newBackendRow(b, "a replace with no answer")
            << "existing" << QStringList() << 1 << "refuse"
            << "answered No" << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
        // The zero counts only fill the columns here: plan() skips the table checks when the
        // action is "fail".
        testsupport::newBackendRow(b, "an error")
            << "badtype" << QStringList() << 3 << "fail"
            << "过程：IsReportExist" << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
    }
}

// The order of the steps matters: snapshot, both plan runs, comparison with the snapshot, and only
// then the import, which may change the database.
void TestPlanCli::plan() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, kind);
    QFETCH(QStringList, flags);
    QFETCH(int, exitCode);
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(QList<int>, indexCounts);
    QFETCH(QList<int>, dataCounts);
    QTemporaryDir dir;
    QStringList before;
    {
        // The inner scope drops this connection before the program starts, while the snapshot
        // outlives it.
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        writePackage(c, kind, dir.filePath(QStringLiteral("pkg")));
        before = snapshot(*c);
    }
    // The verb must stay first, because the import at the end reuses this list through mid(1). For
    // the same reason --json is added only to the run that needs it.
    const QStringList args = QStringList{QStringLiteral("plan"),
                                         QStringLiteral("--db"),
                                         db.connectionString(),
                                         QStringLiteral("--group"),
                                         kJhGroup,
                                         QStringLiteral("--from"),
                                         dir.filePath(QStringLiteral("pkg"))} +
                             flags;

    const Run json = reportpack(args + QStringList{QStringLiteral("--json")});
    QCOMPARE(json.exitCode, exitCode);
    // This holds for the refused and failed rows too: with --json the reason is expected in the
    // "message" value, not on stderr.
    QCOMPARE(json.err, QString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    QVERIFY2(doc.isArray(), qPrintable(error.errorString() + QLatin1Char('\n') + json.out));
    QCOMPARE(doc.array().size(), 1);
    const QJsonObject p = doc.array().at(0).toObject();
    for (const QString& key : kPackageKeys) QVERIFY2(p.contains(key), qPrintable(key));
    QCOMPARE(p.value(QLatin1String("action")).toString(), action);
    QCOMPARE(p.value(QLatin1String("package")).toString(), dir.filePath(QStringLiteral("pkg")));
    // An empty expected message demands a JSON null. isNull() is false both for an empty string
    // and for a missing key, so neither would pass.
    if (message.isEmpty())
        QVERIFY(p.value(QLatin1String("message")).isNull());
    else
        QVERIFY2(p.value(QLatin1String("message")).toString().startsWith(message),
                 qPrintable(p.value(QLatin1String("message")).toString()));
    if (action != QLatin1String("fail"))
        QCOMPARE(p.value(QLatin1String("report_id")).toString(),
                 kind == QLatin1String("existing") ? kJhReport : QStringLiteral("PLAN-NEW-1"));

    const QJsonObject tables = p.value(QLatin1String("tables")).toObject();
    if (action != QLatin1String("fail")) {
        // A refused plan must list the four tables as well, with all six keys in each. A table
        // missing under its name turns into an empty object here and fails on its first key.
        QCOMPARE(tables.keys().size(), 4);
        for (const QString& table : reportTables())
            for (const char* count : {"insert", "delete", "changed", "unchanged", "rows", "key"})
                QVERIFY2(tables.value(table).toObject().contains(QLatin1String(count)),
                         qPrintable(table + QLatin1Char(' ') + QLatin1String(count)));
        // Gives the counts in the order of the plan_data() columns. toInt() returns 0 for a
        // missing key, so the key check above is what tells an absent count from a real zero.
        const auto counts = [&tables](const char* table) {
            const QJsonObject t = tables.value(QLatin1String(table)).toObject();
            return QList<int>{t.value(QLatin1String("insert")).toInt(),
                              t.value(QLatin1String("delete")).toInt(),
                              t.value(QLatin1String("changed")).toInt()};
        };
        QCOMPARE(counts("report_index"), indexCounts);
        // With 12 items inserted, for example, {12, 0, 0} becomes {-1, 0, 0} and matches the row,
        // while deletes and changes are still compared exactly.
        QList<int> data = counts("report_data");
        if (dataCounts.first() < 0) data.first() = -1;  // a new report: all of its items
        QCOMPARE(data, dataCounts);
    }
    if (kind == QLatin1String("existing") && action == QLatin1String("replace")) {
        // The changed cell, old and new, as the database gives them back.
        const QJsonArray rows = tables.value(QLatin1String("report_index"))
                                    .toObject()
                                    .value(QLatin1String("rows"))
                                    .toArray();
        QCOMPARE(rows.size(), 1);
        // Each toObject() gives an empty object when its step is missing, so a wrong structure
        // ends as a failed comparison below, not as a crash.
        const QJsonObject remark = rows.at(0)
                                       .toObject()
                                       .value(QLatin1String("changes"))
                                       .toObject()
                                       .value(QLatin1String("remark"))
                                       .toObject();
        // The old text is the remark held by the demo archive, so it has to be changed here, and
        // in the text check below, whenever the archive's remark changes.
        QCOMPARE(remark.value(QLatin1String("old")).toString(),
                 QStringLiteral("按件整理的归档文件目录，A4 横向"));
        QCOMPARE(remark.value(QLatin1String("new")).toString(), QStringLiteral("新备注"));
        QCOMPARE(tables.value(QLatin1String("report_index")).toObject().value(QLatin1String("key")),
                 QJsonArray{QStringLiteral("report_id")});
    }

    // The text says the same, and the import that follows does what was planned.
    const Run text = reportpack(args);
    QCOMPARE(text.exitCode, exitCode);
    // The action must follow its label directly after the padding, so each accepted padding width
    // needs its own pattern; a shorter one does not match inside a longer one.
    QVERIFY2(text.out.contains(QStringLiteral("action          ") + action) ||
                 text.out.contains(QStringLiteral("action       ") + action) ||
                 text.out.contains(QStringLiteral("action  ") + action),
             qPrintable(text.out));
    if (kind == QLatin1String("existing") && action == QLatin1String("replace"))
        QVERIFY2(
            text.out.contains(QStringLiteral("remark: 按件整理的归档文件目录，A4 横向 → 新备注")),
            qPrintable(text.out));

    const db::ConnectionPtr c = db.connect();
    QCOMPARE(snapshot(*c), before);
    // The same arguments with only the verb exchanged. A refused plan must therefore be followed
    // by an import that exits with 1, and a failed plan by one that exits with 3.
    const Run import = reportpack(QStringList{QStringLiteral("import")} + args.mid(1));
    QCOMPARE(import.exitCode, exitCode);
}

void TestPlanCli::folderInNameOrder() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QTemporaryDir dir;
    QStringList before;
    {
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        // Written b first: the folder's order is the names'.
        writePackage(c, QStringLiteral("existing"), dir.filePath(QStringLiteral("b")));
        writePackage(c, QStringLiteral("new"), dir.filePath(QStringLiteral("a")));
        before = snapshot(*c);
    }
    // The same new package once more, given after the folder: planned as if the folder's had
    // been imported, so it would replace what the first one created.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
    // This package lies in a subfolder of the folder passed as the first --from. The three entries
    // expected below thus also show that the folder is not searched recursively; otherwise "again"
    // would appear twice.
    writePackage(db.connect(), QStringLiteral("new"), dir.filePath(QStringLiteral("other/again")));

    // --yes is needed for the two replaces, which would otherwise be planned as refusals and
    // change the exit code.
    const Run r =
        reportpack({QStringLiteral("plan"), QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--group"), kJhGroup, QStringLiteral("--from"), dir.path(),
                    QStringLiteral("--from"), dir.filePath(QStringLiteral("other/again")),
                    QStringLiteral("--yes"), QStringLiteral("--json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonArray plans = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QStringList seen;
    // Joins the last part of the package path and the action, so ".../other/again" with "replace"
    // becomes "again replace". The list keeps the order of the output.
    for (const QJsonValue& p : plans)
        seen << QFileInfo(p.toObject().value(QLatin1String("package")).toString()).fileName() +
                    QLatin1Char(' ') + p.toObject().value(QLatin1String("action")).toString();
    // The extra parentheses keep the commas inside the braces from being read as separate QCOMPARE
    // arguments.
    QCOMPARE(seen, (QStringList{QStringLiteral("a create"), QStringLiteral("b replace"),
                                QStringLiteral("again replace")}));
    QCOMPARE(snapshot(*db.connect()), before);
}

void TestPlanCli::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");  // a text stderr holds
    const QString db = QStringLiteral("sqlite:") + QDir::tempPath() + QStringLiteral("/none.db");
    const QStringList group = {QStringLiteral("--group"), kJhGroup};
    QTest::newRow("no --from") << QStringList{QStringLiteral("--db"), db} + group
                               << "--from is required";
    // The package x is not created by the test either, so the expected text shows that the blank
    // value is what gets reported.
    QTest::newRow("a blank --from among others")
        << QStringList{QStringLiteral("--db"),   db,
                       QStringLiteral("--from"), QStringLiteral("x"),
                       QStringLiteral("--from"), QStringLiteral(" ")} +
               group
        << "--from names no package";
    // usage() creates this folder, so the name must be the same in both places, and nothing may be
    // put into it.
    QTest::newRow("a folder without packages")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--from"),
                       QDir::tempPath() + QStringLiteral("/reportpack-plan-empty")} +
               group
        << "holds no package";
}

void TestPlanCli::usage() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QDir(QDir::tempPath()).mkpath(QStringLiteral("reportpack-plan-empty"));
    const Run r = reportpack(QStringList{QStringLiteral("plan")} + args);
    // Exit code 2 marks a usage error, apart from the 1 of a refusal and the 3 of a failure in
    // plan_data().
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// The import would fail for want of its journal and backup: the plan says so, and says where a
// replace's backup goes.
void TestPlanCli::warnsOfABackupFolderItCannotWrite() {
    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    QTemporaryDir dir;
    loadArchive(*db.connect(), db.dialect());
    writePackage(db.connect(), QStringLiteral("existing"), dir.filePath(QStringLiteral("pkg")));
    // A plain file stands where a parent folder would be needed, so "blocker/backups" cannot be
    // created whatever rights the user running the test has.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The list ends with --backup-dir on purpose: planned() appends the value, so nothing may be
    // added after it.
    const QStringList args = {QStringLiteral("plan"),
                              QStringLiteral("--db"),
                              db.connectionString(),
                              QStringLiteral("--group"),
                              kJhGroup,
                              QStringLiteral("--from"),
                              dir.filePath(QStringLiteral("pkg")),
                              QStringLiteral("--yes"),
                              QStringLiteral("--json"),
                              QStringLiteral("--backup-dir")};
    const auto planned = [&](const QString& backupDir) {
        const Run r = reportpack(args + QStringList{backupDir});
        // Output that is not JSON ends as an empty object here. The warning count of the first
        // plan and the backup path of the second would then fail.
        return QJsonDocument::fromJson(r.out.toUtf8()).array().at(0).toObject();
    };
    const QJsonObject blocked = planned(dir.filePath(QStringLiteral("blocker/backups")));
    QCOMPARE(blocked.value(QLatin1String("warnings")).toArray().size(), 1);
    QVERIFY(blocked.value(QLatin1String("warnings"))
                .toArray()
                .at(0)
                .toString()
                .contains(QStringLiteral("cannot be written")));
    // This folder does not exist yet but can be created, which must not count as a reason to warn.
    const QJsonObject fine = planned(dir.filePath(QStringLiteral("backups")));
    QCOMPARE(fine.value(QLatin1String("warnings")).toArray().size(), 0);
    QVERIFY2(fine.value(QLatin1String("backup"))
                 .toString()
                 .startsWith(dir.filePath(QStringLiteral("backups/"))),
             qPrintable(fine.value(QLatin1String("backup")).toString()));
    // Neither plan wrote anything there.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("backups"))));
}

QTEST_GUILESS_MAIN(TestPlanCli)
#include "tst_plan_cli.moc"
