// reportpack import as its users run it, on the demo archive of every back end: it imports,
// refuses, renames and replaces, prints every message as "TITLE: TEXT" on stderr and answers
// with its exit code.
#include "importfixture.h"
#include "support/programrun.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace importtest;

namespace {

using Run = testsupport::ProgramRun;

Run reportpack(const QStringList& args, const QString& workingDirectory = QString()) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args, workingDirectory);
}

const QString kImport = QStringLiteral("import");

QString shellQuoted(QString word) {
    return QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

}  // namespace

class TestImportCli : public QObject {
    Q_OBJECT

private slots:
    void transfer_data();
    void transfer();
    void usage_data();
    void usage();
    void literalsOnEveryServerSetting_data() { testsupport::addBackendRows(); }
    void literalsOnEveryServerSetting();
    void progressOnATerminal_data();
    void progressOnATerminal();
};

void TestImportCli::transfer_data() {
    testsupport::addBackendColumn();
    // new, clash, existing, foreign, badtype; formatonly: new without group and settings;
    // noformat: new without its .RDC file
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("from");  // relative to the package folder
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("exitCode");
    // stderr exactly, {dir} standing for the package's folder and {rows} for the rows of its
    // four files; "*" ahead: the start of its one line
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("check");  // a query and the one value it gives afterwards
    QTest::addColumn<QString>("value");
    const QString jh = kJhGroup;
    const QString question =
        QStringLiteral("提示信息: 名为“归档文件目录”的报表已经存在，是否更新该报表的定义数据？\n");
    const QString remark =
        QStringLiteral("select remark from report_index where report_id = '%1'").arg(kJhReport);
    const QString newName =
        QStringLiteral("select report_name from report_index where report_id = 'CLI-NEW-1'");
    const QString newGroup =
        QStringLiteral("select report_group_id from report_index where report_id = 'CLI-NEW-1'");
    const QString newSettings = QStringLiteral(
        "select count(*) from report_info where report_id = 'CLI-NEW-1' and info_value in "
        "('archive_nosuch.*', 'archive_nosuch')");
    // The package's own group wins over --group.
    const QString imported = QStringLiteral(
        "reportpack: import: imported report “命令行导入” (CLI-NEW-1) into archive_photo from "
        "{dir}/pkg: {rows} rows\n");
    const QString answeredNo =
        QStringLiteral("reportpack: import: answered No; --yes answers Yes\n");
    const QString noCategory = QStringLiteral(
        "reportpack: import: warning: --group \"archive_nosuch\" names no archive category "
        "(class_entity_relation has no e_table_name \"archive_nosuch\"); importing all the "
        "same\n");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "imports")
            << "new" << jh << "pkg" << QStringList() << 0 << imported << newName << "命令行导入";
        testsupport::newBackendRow(b, "imports from a relative name with .rda")
            << "new" << jh << " pkg.rda " << QStringList() << 0 << imported << newName
            << "命令行导入";
        testsupport::newBackendRow(b, "imports with --quiet")
            << "new" << jh << "pkg" << QStringList{QStringLiteral("--quiet")} << 0 << "" << newName
            << "命令行导入";
        testsupport::newBackendRow(b, "fills in an empty group with --group")
            << "formatonly" << jh << "pkg" << QStringList() << 0
            << "reportpack: import: imported report “命令行导入” (CLI-NEW-1) into "
               "archive_description_jh from {dir}/pkg: {rows} rows\n"
            << newGroup << jh;
        testsupport::newBackendRow(b, "warns of a group that is no category, imports into it")
            << "formatonly"
            << "archive_nosuch"
            << "pkg" << QStringList() << 0
            << noCategory +
                   "reportpack: import: imported report “命令行导入” (CLI-NEW-1) into "
                   "archive_nosuch from {dir}/pkg: {rows} rows\n"
            << newSettings << "2";
        testsupport::newBackendRow(b, "warns of a group that is no category, keeps the package's")
            << "new"
            << "archive_nosuch"
            << "pkg" << QStringList() << 0 << noCategory + imported << newGroup << "archive_photo";
        testsupport::newBackendRow(b, "a group in another letter case is no category")
            << "new"
            << "ARCHIVE_DESCRIPTION_JH"
            << "pkg" << QStringList{QStringLiteral("--quiet")} << 0
            << "reportpack: import: warning: --group \"ARCHIVE_DESCRIPTION_JH\" names no archive "
               "category (class_entity_relation has no e_table_name \"ARCHIVE_DESCRIPTION_JH\"); "
               "importing all the same\n"
            << newName << "命令行导入";
        testsupport::newBackendRow(b, "names the missing file")
            << "noformat" << jh << "pkg" << QStringList() << 1
            << "提示信息: 报表数据定义文件不存在。\nreportpack: import: looked for {dir}/pkg.RDC\n"
            << newName << "";
        testsupport::newBackendRow(b, "refuses a data report for statistics")
            << "new"
            << "statistics"
            << "pkg" << QStringList() << 1
            << "提示信息: 名为“命令行导入”的报表为数据报表，请在目录维护中进行导入！\n"
            << newName << "";
        testsupport::newBackendRow(b, "renames")
            << "clash" << jh << "pkg" << QStringList() << 0
            << "提示信息: 报表名为“ 归档文件目录 ”重名，\n导入报表的报表名将改为“ "
               "归档文件目录_新导入 ”！\n"
               "reportpack: import: imported report “归档文件目录_新导入” (CLI-NEW-1) into "
               "archive_photo from {dir}/pkg: {rows} rows\n"
            << newName << "归档文件目录_新导入";
        testsupport::newBackendRow(b, "replaces with --yes")
            << "existing" << jh << "pkg.RDA" << QStringList{QStringLiteral("--yes")} << 0
            << question +
                   "reportpack: import: imported report “归档文件目录” "
                   "(4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B) into archive_description_jh from "
                   "{dir}/pkg: {rows} rows\n"
            << remark << "命令行替换";
        testsupport::newBackendRow(b, "keeps with --no")
            << "existing" << jh << "pkg" << QStringList{QStringLiteral("--no")} << 1 << question
            << remark << "按件整理的归档文件目录，A4 横向";
        testsupport::newBackendRow(b, "keeps without an answer, and says so")
            << "existing" << jh << "pkg" << QStringList() << 1 << question + answeredNo << remark
            << "按件整理的归档文件目录，A4 横向";
        testsupport::newBackendRow(b, "refuses settings of another report")
            << "foreign" << jh << "pkg" << QStringList{QStringLiteral("--yes")} << 1
            << "*提示信息: 报表数据定义文件“" << newName << "";
        testsupport::newBackendRow(b, "reports an error once")
            << "badtype" << jh << "pkg" << QStringList() << 3 << "*报表维护: " << newName << "";
    }
}

void TestImportCli::transfer() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, package);
    QFETCH(QString, group);
    QFETCH(QString, from);
    QFETCH(QStringList, flags);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QString, check);
    QFETCH(QString, value);
    QTemporaryDir dir;
    {
        const db::ConnectionPtr c = db.connect();
        loadArchive(*c, db.dialect());
        Package p = Package::of(c, package == QLatin1String("existing") ? kJhReport : kPhotoReport);
        if (package == QLatin1String("existing")) {
            Package::set(p.index(), 0, QStringLiteral("remark"),
                         adtg::Value(QStringLiteral("命令行替换")));
        } else {
            p.setReportId(QStringLiteral("CLI-NEW-1"));
            Package::set(
                p.index(), 0, QStringLiteral("report_name"),
                adtg::Value(package == QLatin1String("clash") ? kJhName
                                                              : QStringLiteral("命令行导入")));
            if (package == QLatin1String("foreign"))
                Package::setAll(p.info(), QStringLiteral("report_id"), adtg::Value(kPhotoReport));
            if (package == QLatin1String("badtype")) {
                Package::retypeAsText(p.index(), QStringLiteral("report_type"));
                Package::set(p.index(), 0, QStringLiteral("report_type"),
                             adtg::Value(QStringLiteral("abc")));
            }
            if (package == QLatin1String("formatonly")) p.makeFormatOnly();
        }
        QString why;
        if (!p.write(dir.filePath(QStringLiteral("pkg")), &why)) QFAIL(qPrintable(why));
        if (package == QLatin1String("noformat"))
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("pkg.RDC"))));
        QStringList rows;
        for (const adtg::TableGram& g : p.grams) rows << QString::number(g.rows.size());
        err.replace(QLatin1String("{rows}"), rows.join(QLatin1String(", ")));
        err.replace(QLatin1String("{dir}"), QFileInfo(dir.path()).canonicalFilePath());
    }

    const Run r =
        reportpack(QStringList{kImport, QStringLiteral("--db"), db.connectionString(),
                               QStringLiteral("--group"), group, QStringLiteral("--from"), from} +
                       flags,
                   dir.path());
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, QString());
    if (err.startsWith(QLatin1Char('*'))) {
        QVERIFY2(r.err.startsWith(err.mid(1)), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    } else {
        QCOMPARE(r.err, err);
    }
    const db::ConnectionPtr c = db.connect();
    QCOMPARE(column(*c, check), value.isEmpty() ? QStringList() : QStringList{value});
}

void TestImportCli::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");     // a text stderr holds
    QTest::addColumn<QString>("secret");  // a text stderr must not hold
    const QString db = QStringLiteral("sqlite:") + QDir::tempPath() + QStringLiteral("/none.db");
    const QStringList group = {QStringLiteral("--group"), kJhGroup};
    const QStringList from = {QStringLiteral("--from"), QStringLiteral("pkg")};
    QTest::newRow("no --db") << group + from << "--db is required"
                             << "";
    QTest::newRow("no --group") << QStringList{QStringLiteral("--db"), db} + from
                                << "--group is required"
                                << "";
    QTest::newRow("no --from") << QStringList{QStringLiteral("--db"), db} + group
                               << "--from is required"
                               << "";
    QTest::newRow("--yes and --no")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--yes"),
                       QStringLiteral("--no")} +
               group + from
        << "exclude each other"
        << "";
    QTest::newRow("blank --from") << QStringList{QStringLiteral("--db"), db} + group +
                                         QStringList{QStringLiteral("--from"), QStringLiteral("  ")}
                                  << "--from names no package"
                                  << "";
    QTest::newRow("a positional argument")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("extra")} + group + from
        << "unexpected argument"
        << "";
    QTest::newRow("bad code page")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--codepage"),
                       QStringLiteral("x")} +
               group + from
        << "is not a code page number"
        << "";
    for (const char* wait : {"x", "-1", "1.5", "2147484"})
        QTest::newRow(qPrintable(QStringLiteral("--wait %1").arg(QLatin1String(wait))))
            << QStringList{QStringLiteral("--db"), db, QStringLiteral("--wait"),
                           QString::fromLatin1(wait)} +
                   group + from
            << "--wait takes whole seconds from 0 to 2147483"
            << "";
    QTest::newRow("a database that does not open")
        << QStringList{QStringLiteral("--db"), QStringLiteral("sqlite:") + QDir::tempPath() +
                                                   QStringLiteral("/no/such.db")} +
               group + from
        << "reportpack: import: "
        << "";
    QTest::newRow("a server that refuses, password kept out")
        << QStringList{QStringLiteral("--db"),
                       QStringLiteral("postgresql://archive:S3cretPw@127.0.0.1:1/archive")} +
               group + from
        << "reportpack: import: "
        << "S3cretPw";
}

void TestImportCli::usage() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QFETCH(QString, secret);
    const Run r = reportpack(QStringList{kImport} + args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    if (!secret.isEmpty()) QVERIFY2(!r.err.contains(secret), qPrintable(r.err));
}

// A report whose id, name and remark are made to end their literals early, exported and imported
// again with --yes (so every statement of both runs carries them), on a server that by default
// reads a backslash in a literal as an escape: the values come back exactly, nothing else is
// touched, and an export of such an id that does not exist changes nothing either.
void TestImportCli::literalsOnEveryServerSetting() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    db::ConnectionPtr c = db.connect();
    if (db.dialect() == QLatin1String("postgresql")) {
        c->execute(QStringLiteral(
            "DO $x$ BEGIN EXECUTE format('ALTER DATABASE %I SET standard_conforming_strings = "
            "off', current_database()); END $x$"));
        if (db.backend() == QLatin1String("postgresql")) {
            // The setting new sessions get unless they say otherwise.
            const QUrl url(db.connectionString());
            QSqlDatabase raw =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw-settings"));
            raw.setHostName(url.host());
            raw.setPort(url.port());
            raw.setUserName(url.userName());
            raw.setDatabaseName(url.path().mid(1));
            QVERIFY2(raw.open(), qPrintable(raw.lastError().text()));
            QSqlQuery q(raw);
            QVERIFY(q.exec(QStringLiteral("show standard_conforming_strings")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("off"));
            q = QSqlQuery();
            raw.close();
            raw = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("raw-settings"));
        }
        c = db.connect();
    }
    const QString id = QStringLiteral("ID\\'; delete from report_data; --");
    const QString name = QStringLiteral("\\'; delete from report_data; --");
    const QString remark = QStringLiteral("a\\b \\' $$ ; -- \x01\t'' end");
    for (const QString& table : reportTables())
        c->execute(QStringLiteral("update %1 set report_id = %2 where report_id = %3")
                       .arg(table, db::sqlLiteral(id), db::sqlLiteral(kJhReport)));
    c->execute(QStringLiteral("update report_index set report_name = %1, remark = %2 where "
                              "report_id = %3")
                   .arg(db::sqlLiteral(name), db::sqlLiteral(remark), db::sqlLiteral(id)));
    const QStringList before = snapshot(*c);

    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("evil"));
    Run r = reportpack({QStringLiteral("export"), QStringLiteral("--db"), db.connectionString(),
                        QStringLiteral("--report"), id, QStringLiteral("--to"), base});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = reportpack({kImport, QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--group"), kJhGroup, QStringLiteral("--from"), base,
                    QStringLiteral("--yes")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(name), qPrintable(r.err));  // the replace question names it
    r = reportpack({QStringLiteral("export"), QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--report"), QStringLiteral("\\'; delete from report_data; --"),
                    QStringLiteral("--to"), dir.filePath(QStringLiteral("none"))});
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(r.err));

    c = db.connect();
    QCOMPARE(snapshot(*c), before);
    QSqlQuery q(c->database());
    QVERIFY(q.exec(QStringLiteral("select report_id, report_name, remark from report_index")));
    bool found = false;
    while (q.next())
        if (q.value(0).toString() == id) {
            found = true;
            QCOMPARE(q.value(1).toString(), name);
            QCOMPARE(q.value(2).toString(), remark);
        }
    QVERIFY(found);
}

void TestImportCli::progressOnATerminal_data() {
    QTest::addColumn<bool>("quiet");
    QTest::newRow("shown") << false;
    QTest::newRow("--quiet") << true;
}

// On a terminal, an import that has taken more than a second shows its rows on one line that
// each report rewrites in place, and takes that line away before it prints the next one; with
// --quiet it shows nothing. The import is made to take that long by another session that holds
// the database for some seconds after the import has started waiting for it.
void TestImportCli::progressOnATerminal() {
    QFETCH(bool, quiet);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) QSKIP("no script(1) to run the import on a terminal");
    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("pkg"));
    const db::ConnectionPtr c = db.connect();
    loadArchive(*c, db.dialect());
    Package p = Package::of(c, kPhotoReport);
    p.setReportId(QStringLiteral("CLI-NEW-1"));
    Package::set(p.index(), 0, QStringLiteral("report_name"),
                 adtg::Value(QStringLiteral("命令行导入")));
    QString why;
    if (!p.write(base, &why)) QFAIL(qPrintable(why));

    QStringList command{QStringLiteral(REPORTPACK_EXE), kImport,
                        QStringLiteral("--db"),         db.connectionString(),
                        QStringLiteral("--group"),      kJhGroup,
                        QStringLiteral("--from"),       base,
                        QStringLiteral("--wait"),       QStringLiteral("60")};
    if (quiet) command << QStringLiteral("--quiet");
    for (QString& word : command) word = shellQuoted(word);

    const db::ConnectionPtr holder = db.connect();
    holder->execute(QStringLiteral("BEGIN IMMEDIATE"));
    QProcess terminal;
    terminal.start(script, {QStringLiteral("-qec"), command.join(QLatin1Char(' ')),
                            QStringLiteral("/dev/null")});
    QVERIFY(terminal.waitForStarted());
    terminal.closeWriteChannel();
    QTest::qWait(3000);
    holder->execute(QStringLiteral("ROLLBACK"));
    QVERIFY(terminal.waitForFinished(60000));
    QCOMPARE(terminal.exitCode(), 0);
    // The terminal ends each line with CR LF.
    const QString shown = QString::fromUtf8(terminal.readAllStandardOutput())
                              .replace(QLatin1String("\r\n"), QLatin1String("\n"));

    QStringList counts;
    for (const adtg::TableGram& g : p.grams) counts << QString::number(g.rows.size());
    const QString imported =
        QStringLiteral(
            "reportpack: import: imported report “命令行导入” (CLI-NEW-1) into "
            "archive_photo from %1: %2 rows\n")
            .arg(QFileInfo(base).absoluteFilePath(), counts.join(QLatin1String(", ")));
    if (quiet) {
        QCOMPARE(shown, QString());
        return;
    }
    const QRegularExpression progress(
        QStringLiteral("\r(reportpack: import: [0-9]+ rows read, [0-9]+ written) *"));
    QVERIFY2(shown.contains(progress), qPrintable(shown));
    // The last line shown is blanked out, and the next line begins where it began.
    QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("written *\r +\rreportpack: "
                                                              "import: imported"))),
             qPrintable(shown));
    QString rest = shown;
    rest.remove(progress).remove(QRegularExpression(QStringLiteral("\r +\r")));
    QCOMPARE(rest, imported);
}

QTEST_GUILESS_MAIN(TestImportCli)
#include "tst_import_cli.moc"
