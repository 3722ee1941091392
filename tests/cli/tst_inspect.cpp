// Looking before moving, as users of reportpack do: `list` shows what a database holds on every
// back end, `show` what a package holds and what would make an import refuse it (on a package
// exported from the demo archive and on damaged copies of it), and `dump` names each column's
// type beside its code.
#include "adtg/codec.h"
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Run = testsupport::ProgramRun;

Run reportpack(const QStringList& args) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args);
}

QJsonObject jsonOf(const Run& r) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) qWarning("not JSON: %s", qPrintable(r.out));
    return doc.object();
}

const QString kJhReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kJhGroup = QStringLiteral("archive_description_jh");
const char* const kExtensions[] = {".RDA", ".RDB", ".RDC", ".RDD"};

// The demo archive as list --json prints it, on every back end.
const QString kCategories =
    QStringLiteral(R"("categories":[{"table":"archive_accounting","name":"会计档案"},)"
                   R"({"table":"archive_description_aj","name":"文书档案（按卷）"},)"
                   R"({"table":"archive_description_jh","name":"文书档案（简化整理·按件）"},)"
                   R"({"table":"archive_document","name":"文书档案"},)"
                   R"({"table":"archive_photo","name":"照片档案"}])");
QString report(const char* id, const char* name, int type, const char* group, int info, int format,
               int data) {
    return QStringLiteral(R"({"report_id":"%1","report_name":"%2","report_type":%3,)"
                          R"("report_group_id":"%4","rows":{"report_index":1,"report_info":%5,)"
                          R"("report_format":%6,"report_data":%7}})")
        .arg(QString::fromUtf8(id), QString::fromUtf8(name))
        .arg(type)
        .arg(QString::fromUtf8(group))
        .arg(info)
        .arg(format)
        .arg(data);
}
const QString kAjReport = report("RPT-AJ-0001", "案卷目录", 1, "archive_description_aj", 5, 1, 6);
const QString kSpineReport = report("A03E5C71D2B84F6A9E1C0B7D3F5A2468", "归档文件盒脊背", 1,
                                    "archive_description_jh", 6, 1, 6);
const QString kListReport = report("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B", "归档文件目录", 1,
                                   "archive_description_jh", 6, 2, 10);
const QString kPhotoReport = report("RPT-ZP-0001", "照片档案目录", 1, "archive_photo", 3, 1, 4);
const QString kYearReport =
    report("7D2E9B4C6A1F4C3E8B5D0A9F1E2C3B4D", "年度归档数量统计", 2, "statistics", 6, 1, 6);
const QString kHoldingsReport = report("RPT-ST-0002", "档案门类馆藏统计", 2, "statistics", 4, 1, 4);

QString listing(const QStringList& reports) {
    return QLatin1Char('{') + kCategories + QStringLiteral(",\"reports\":[") +
           reports.join(QLatin1Char(',')) + QStringLiteral("]}\n");
}

// Another session holding the database as a busy installation does: on SQLite an exclusive
// lock, on PostgreSQL and MariaDB a table lock that a select waits for.
void hold(db::Connection& holder) {
    if (holder.backend() == db::Connection::Backend::SQLite) {
        holder.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        return;
    }
    if (holder.dialect() == db::Connection::Dialect::MariaDB) {
        holder.execute(QStringLiteral("LOCK TABLES report_index WRITE"));
        return;
    }
    holder.beginTransaction();
    holder.execute(QStringLiteral("LOCK TABLE report_index IN ACCESS EXCLUSIVE MODE"));
}

// Reads a package file, lets `edit` change it and writes it again; false with the reason in
// `why` when the codec refuses.
bool rewrite(const QString& file, const std::function<void(adtg::TableGram&)>& edit, QString* why) {
    adtg::Result<adtg::TableGram> read = adtg::readFile(file);
    if (!read) {
        *why = file + QStringLiteral(": ") + read.error().toString();
        return false;
    }
    adtg::TableGram gram = std::move(read).value();
    edit(gram);
    QFile::remove(file);
    const adtg::Status written = adtg::writeFile(gram, file);
    if (!written) *why = file + QStringLiteral(": ") + written.error().toString();
    return bool(written);
}

size_t columnOf(const adtg::TableGram& gram, const char* name) {
    for (size_t i = 0; i < gram.columns.size(); ++i)
        if (gram.columns[i].name == QLatin1String(name)) return i;
    qFatal("no column %s", name);
}

}  // namespace

class TestInspect : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    std::unique_ptr<testsupport::TestDatabase> demo_;  // SQLite, for the packages of show
    QString goodBase_;                                 // the list report, exported from it

private slots:
    void initTestCase();

    void list_data();
    void list();
    void listText_data() { testsupport::addBackendRows(); }
    void listText();
    void listOddValues_data() { testsupport::addBackendRows(); }
    void listOddValues();
    void listStops_data() { testsupport::addBackendRows(); }
    void listStops();
    void listUsage_data();
    void listUsage();

    void show_data();
    void show();
    void showNoPackage_data();
    void showNoPackage();

    void typeNames_data() { testsupport::addBackendRows(); }
    void typeNames();
};

void TestInspect::initTestCase() {
    QVERIFY(tmp_.isValid());
    QVERIFY(QFile::exists(QStringLiteral(REPORTPACK_EXE)));
    demo_ = std::make_unique<testsupport::TestDatabase>(QStringLiteral("sqlite"),
                                                        testsupport::Content::SchemaAndDemo);
    QVERIFY2(demo_->isReady(), qPrintable(demo_->problem()));
    goodBase_ = tmp_.filePath(QStringLiteral("good/pkg"));
    QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("good"))));
    const Run r =
        reportpack({QStringLiteral("export"), QStringLiteral("--db"), demo_->connectionString(),
                    QStringLiteral("--report"), kJhReport, QStringLiteral("--to"), goodBase_});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
}

void TestInspect::list_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");
    for (const QString& b : testsupport::backendNames()) {
        // By group, then name, then id: 盒 comes before 目, 年 before 档.
        testsupport::newBackendRow(b, "every report")
            << QStringList()
            << listing({kAjReport, kSpineReport, kListReport, kPhotoReport, kYearReport,
                        kHoldingsReport});
        testsupport::newBackendRow(b, "one group")
            << QStringList{QStringLiteral("--group"), kJhGroup}
            << listing({kSpineReport, kListReport});
        testsupport::newBackendRow(b, "statistics")
            << QStringList{QStringLiteral("--group"), QStringLiteral("statistics")}
            << listing({kYearReport, kHoldingsReport});
        testsupport::newBackendRow(b, "a group taken as given, not trimmed")
            << QStringList{QStringLiteral("--group"), QStringLiteral(" statistics")} << listing({});
        testsupport::newBackendRow(b, "an unknown group")
            << QStringList{QStringLiteral("--group"), QStringLiteral("archive_none")}
            << listing({});
    }
}

void TestInspect::list() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    const Run r = reportpack(QStringList{QStringLiteral("list"), QStringLiteral("--db"),
                                         db.connectionString(), QStringLiteral("--json")} +
                             options);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
}

// The tables line up on a terminal, where each CJK character takes two columns.
void TestInspect::listText() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    const Run r =
        reportpack({QStringLiteral("list"), QStringLiteral("--db"), db.connectionString()});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(
        r.out,
        QStringLiteral(
            "Categories\n"
            "  TABLE                   NAME\n"
            "  archive_accounting      会计档案\n"
            "  archive_description_aj  文书档案（按卷）\n"
            "  archive_description_jh  文书档案（简化整理·按件）\n"
            "  archive_document        文书档案\n"
            "  archive_photo           照片档案\n"
            "\n"
            "Reports\n"
            "  ID                                NAME              TYPE  GROUP             "
            "      INDEX  INFO  FORMAT  DATA\n"
            "  RPT-AJ-0001                       案卷目录             1  archive_description_aj"
            "      1     5       1     6\n"
            "  A03E5C71D2B84F6A9E1C0B7D3F5A2468  归档文件盒脊背       1  archive_description_jh"
            "      1     6       1     6\n"
            "  4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B  归档文件目录         1  archive_description_jh"
            "      1     6       2    10\n"
            "  RPT-ZP-0001                       照片档案目录         1  archive_photo         "
            "      1     3       1     4\n"
            "  7D2E9B4C6A1F4C3E8B5D0A9F1E2C3B4D  年度归档数量统计     2  statistics            "
            "      1     6       1     6\n"
            "  RPT-ST-0002                       档案门类馆藏统计     2  statistics            "
            "      1     4       1     4\n"));

    const Run none =
        reportpack({QStringLiteral("list"), QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--group"), QStringLiteral("archive_none")});
    QCOMPARE(none.exitCode, 0);
    QVERIFY2(none.out.endsWith(QStringLiteral("\n\nReports\n  (none)\n")), qPrintable(none.out));
}

// Values a report may hold that the demo archive has not: no group, a quote in the group (which
// must stay inside its literal) and a tab in the name (which must not break the line).
void TestInspect::listOddValues() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    {
        const db::ConnectionPtr c = db.connect();
        c->execute(QStringLiteral(
            "insert into report_index (report_id, report_name, report_type, report_group_id) "
            "values ('ODD-NO-GROUP', '无组报表', 3, null), "
            "('ODD-QUOTE', '引号''名\t称', 1, 'a''b')"));
        c->execute(
            QStringLiteral("insert into report_info (report_id, info_type, info_order, "
                           "info_value) values ('ODD-QUOTE', 'PAGE_TITLE', 1, 'x')"));
    }
    const QStringList list = {QStringLiteral("list"), QStringLiteral("--db"),
                              db.connectionString()};
    const QString quoted =
        QStringLiteral(R"({"report_id":"ODD-QUOTE","report_name":"引号'名\t称","report_type":1,)"
                       R"("report_group_id":"a'b","rows":{"report_index":1,"report_info":1,)"
                       R"("report_format":0,"report_data":0}})");

    Run r = reportpack(list + QStringList{QStringLiteral("--json"), QStringLiteral("--group"),
                                          QStringLiteral("a'b")});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, listing({quoted}));

    // A report without a group comes first, its group null.
    r = reportpack(list + QStringList{QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray reports = jsonOf(r).value(QStringLiteral("reports")).toArray();
    QCOMPARE(reports.size(), 8);
    const QJsonObject first = reports.first().toObject();
    QCOMPARE(first.value(QStringLiteral("report_id")).toString(), QStringLiteral("ODD-NO-GROUP"));
    QVERIFY(first.value(QStringLiteral("report_group_id")).isNull());
    QCOMPARE(first.value(QStringLiteral("report_type")).toInt(-1), 3);

    r = reportpack(list + QStringList{QStringLiteral("--group"), QStringLiteral("a'b")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.endsWith(QStringLiteral(
                 "Reports\n"
                 "  ID         NAME         TYPE  GROUP  INDEX  INFO  FORMAT  DATA\n"
                 "  ODD-QUOTE  引号'名\\t称     1  a'b        1     1       0     0\n")),
             qPrintable(r.out));
}

// A read that cannot be done ends the listing with the database's reason and exit 3, nothing
// on standard output: archive tables that are not there, a lock held past --wait.
void TestInspect::listStops() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    const QStringList list = {QStringLiteral("list"), QStringLiteral("--db"), db.connectionString(),
                              QStringLiteral("--wait"), QStringLiteral("1")};
    {
        const db::ConnectionPtr holder = db.connect();
        hold(*holder);
        const Run r = reportpack(list);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(QStringLiteral("reportpack: list: the database was busy: another "
                                               "session held a lock for the whole wait of 1 s")),
                 qPrintable(r.err));
        // Said once (the ODBC driver may warn on its own lines before it).
        QCOMPARE(r.err.count(QStringLiteral("reportpack: ")), 1);
    }

    const db::ConnectionPtr c = db.connect();
    c->execute(QStringLiteral("drop table class_entity_relation"));
    const Run r = reportpack(list);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith(QStringLiteral("reportpack: list: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("class_entity_relation")), qPrintable(r.err));
    QCOMPARE(r.err.count(QStringLiteral("reportpack: ")), 1);
}

void TestInspect::listUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");  // the start of stderr
    const QString missing = QStringLiteral("sqlite:") + tmp_.filePath(QStringLiteral("no/such.db"));
    const QString db = QStringLiteral("--db");
    QTest::newRow("no --db") << QStringList() << "reportpack: list: --db is required";
    QTest::newRow("a positional argument") << QStringList{db, missing, QStringLiteral("extra")}
                                           << "reportpack: list: unexpected argument \"extra\"";
    QTest::newRow("--wait not a number")
        << QStringList{db, missing, QStringLiteral("--wait"), QStringLiteral("soon")}
        << "reportpack: list: --wait takes whole seconds";
    QTest::newRow("a password in --db")
        << QStringList{db, QStringLiteral("postgresql://u:secret@127.0.0.1:1/db")}
        << "reportpack: list: --db holds a password";
    QTest::newRow("a database that does not open")
        << QStringList{db, missing} << "reportpack: list: ";
}

void TestInspect::listUsage() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Run r = reportpack(QStringList{QStringLiteral("list")} + args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
    QVERIFY(!r.err.contains(QLatin1String("secret")));
}

void TestInspect::show_data() {
    QTest::addColumn<QString>("damage");
    // %1 the package base; a problem starting with "*" is matched by its start.
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QList<int>>("rows");  // per file, -1 for a file that is not read
    QTest::addColumn<bool>("importSays");  // the import refuses with the first problem

    const QString twoReports =
        QStringLiteral("报表数据定义文件“%1.RDA”应只有一个报表，实有2个，不能导入。");
    const QString undecodable = QStringLiteral("*Recordset cannot be created from %1.RDB: ");
    QTest::newRow("a whole package") << "" << QStringList() << QList<int>{1, 6, 2, 10} << false;
    QTest::newRow("no .RDD") << "no .RDD" << QStringList{QStringLiteral("%1.RDD: no such file")}
                             << QList<int>{1, 6, 2, -1} << false;
    QTest::newRow("an .RDB that does not decode")
        << "undecodable .RDB" << QStringList{undecodable} << QList<int>{1, -1, 2, 10} << false;
    QTest::newRow("an .RDD cut short in its rows")
        << "cut .RDD" << QStringList{QStringLiteral("*Recordset cannot be created from %1.RDD: ")}
        << QList<int>{1, 6, 2, -1} << false;
    QTest::newRow("an .RDA of two reports")
        << "two reports" << QStringList{twoReports} << QList<int>{2, 6, 2, 10} << true;
    QTest::newRow("an empty report id")
        << "empty id"
        << QStringList{QStringLiteral("报表数据定义文件“%1.RDA”第1行的报表编号为空，不能导入。")}
        << QList<int>{1, 6, 2, 10} << true;
    QTest::newRow("an item of another report")
        << "foreign item"
        << QStringList{QStringLiteral(
                           "报表数据定义文件“%1.RDD”第10行属于报表“OTHER-1”，不属于报表“%2”，"
                           "不能导入。")
                           .arg(QStringLiteral("%1"), kJhReport)}
        << QList<int>{1, 6, 2, 10} << true;
    // In the order the import meets them: missing files, the check, the files it cannot decode.
    QTest::newRow("every kind at once")
        << "two reports, undecodable .RDB, no .RDD"
        << QStringList{QStringLiteral("%1.RDD: no such file"), twoReports, undecodable}
        << QList<int>{2, -1, 2, -1} << false;
}

// Text and --json say the same, the problems with the import's own words.
void TestInspect::show() {
    QFETCH(QString, damage);
    QFETCH(QStringList, problems);
    QFETCH(QList<int>, rows);
    QFETCH(bool, importSays);
    const QString folder = tmp_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString base = QDir(folder).filePath(QStringLiteral("pkg"));
    for (const char* ext : kExtensions) {
        QFile::remove(base + QLatin1String(ext));
        QVERIFY(QFile::copy(goodBase_ + QLatin1String(ext), base + QLatin1String(ext)));
    }
    QString why;
    if (damage.contains(QLatin1String("two reports")) &&
        !rewrite(
            base + QStringLiteral(".RDA"),
            [](adtg::TableGram& g) {
                g.rows.push_back(g.rows.front());
                g.rows.back().set(columnOf(g, "report_id"), adtg::Value(QStringLiteral("OTHER-1")));
            },
            &why))
        QFAIL(qPrintable(why));
    if (damage == QLatin1String("empty id") && !rewrite(
                                                   base + QStringLiteral(".RDA"),
                                                   [](adtg::TableGram& g) {
                                                       g.rows.front().set(columnOf(g, "report_id"),
                                                                          adtg::Value(QString()));
                                                   },
                                                   &why))
        QFAIL(qPrintable(why));
    if (damage == QLatin1String("foreign item") &&
        !rewrite(
            base + QStringLiteral(".RDD"),
            [](adtg::TableGram& g) {
                g.rows.back().set(columnOf(g, "report_id"), adtg::Value(QStringLiteral("OTHER-1")));
            },
            &why))
        QFAIL(qPrintable(why));
    if (damage.contains(QLatin1String("undecodable .RDB"))) {
        QFile f(base + QStringLiteral(".RDB"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<xml>not a tablegram</xml>");
    }
    if (damage == QLatin1String("cut .RDD")) {
        // The columns still read; the last row and the end of the file are gone.
        QFile f(base + QStringLiteral(".RDD"));
        QVERIFY(f.resize(f.size() - 40));
    }
    if (damage.contains(QLatin1String("no .RDD")))
        QVERIFY(QFile::remove(base + QStringLiteral(".RDD")));

    // PATH may name one of the files, in any letter case.
    const Run js = reportpack(
        {QStringLiteral("show"), base + QStringLiteral(".rdc"), QStringLiteral("--json")});
    QCOMPARE(js.err, QString());
    QCOMPARE(js.exitCode, 0);
    const QJsonObject o = jsonOf(js);
    QCOMPARE(o.keys().size(), 6);
    const QString id = damage == QLatin1String("empty id") ? QString() : kJhReport;
    QCOMPARE(o.value(QStringLiteral("report_id")).toString(), id);
    QCOMPARE(o.value(QStringLiteral("report_name")).toString(), QStringLiteral("归档文件目录"));
    QCOMPARE(o.value(QStringLiteral("report_type")).toInteger(-1), 1);
    QCOMPARE(o.value(QStringLiteral("report_group_id")).toString(), kJhGroup);
    const QJsonObject files = o.value(QStringLiteral("files")).toObject();
    QCOMPARE(files.keys(), (QStringList{".RDA", ".RDB", ".RDC", ".RDD"}));
    for (int step = 0; step < 4; ++step) {
        const QJsonValue file = files.value(QLatin1String(kExtensions[step]));
        if (rows[step] < 0) {
            QVERIFY2(file.isNull(), kExtensions[step]);
            continue;
        }
        QCOMPARE(file.toObject().value(QStringLiteral("rows")).toInt(-1), rows[step]);
        QVERIFY(!file.toObject().value(QStringLiteral("columns")).toArray().isEmpty());
    }
    QStringList shown;
    for (const QJsonValue& p : o.value(QStringLiteral("problems")).toArray()) shown << p.toString();
    QCOMPARE(shown.size(), problems.size());
    for (qsizetype i = 0; i < problems.size(); ++i) {
        const QString expected = problems[i].arg(base);
        if (expected.startsWith(QLatin1Char('*')))
            QVERIFY2(shown[i].startsWith(expected.mid(1)), qPrintable(shown[i]));
        else
            QCOMPARE(shown[i], expected);
    }

    const Run text = reportpack({QStringLiteral("show"), base});
    QCOMPARE(text.err, QString());
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.startsWith(QStringLiteral("Package %1\n"
                                                "  report_id        %2\n"
                                                "  report_name      归档文件目录\n"
                                                "  report_type      1\n"
                                                "  report_group_id  archive_description_jh\n"
                                                "\n")
                                     .arg(base, id)
                                     .replace(QStringLiteral("report_id        \n"),
                                              QStringLiteral("report_id\n"))),
             qPrintable(text.out));
    const char* const tables[] = {"report_index", "report_info", "report_format", "report_data"};
    for (int step = 0; step < 4; ++step) {
        const QString head =
            QStringLiteral("\n%1  %2  ")
                .arg(QLatin1String(kExtensions[step]), QLatin1String(tables[step]));
        const QString count = rows[step] < 0    ? QStringLiteral("not read\n")
                              : rows[step] == 1 ? QStringLiteral("1 row\n")
                                                : QStringLiteral("%1 rows\n").arg(rows[step]);
        QVERIFY2(text.out.contains(head + count), qPrintable(head + count));
    }
    if (problems.isEmpty()) {
        QVERIFY2(text.out.endsWith(QStringLiteral("\n\nNo problems\n")), qPrintable(text.out));
    } else {
        QString block = QStringLiteral("\n\nProblems\n");
        for (const QString& p : shown) block += QStringLiteral("  ") + p + QLatin1Char('\n');
        QVERIFY2(text.out.endsWith(block), qPrintable(text.out));
    }

    // The import of the same package refuses it with the same message, nothing written.
    if (importSays) {
        const Run import =
            reportpack({QStringLiteral("import"), QStringLiteral("--db"), demo_->connectionString(),
                        QStringLiteral("--group"), kJhGroup, QStringLiteral("--from"), base,
                        QStringLiteral("--yes")});
        QCOMPARE(import.exitCode, 1);
        QCOMPARE(import.err, QStringLiteral("提示信息: ") + shown.first() + QLatin1Char('\n'));
    }
}

void TestInspect::showNoPackage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");  // the start of stderr; %1 the temporary folder
    QTest::newRow("no file of the package")
        << QStringList{tmp_.filePath(QStringLiteral("none"))}
        << "reportpack: show: no package file at %1/none (.RDA, .RDB, .RDC, .RDD)\n";
    QTest::newRow("a folder") << QStringList{tmp_.path()}
                              << "reportpack: show: no package file at %1 (.RDA";
    QTest::newRow("a blank PATH") << QStringList{QStringLiteral("  ")}
                                  << "reportpack: show: PATH names no package";
    QTest::newRow("no PATH") << QStringList() << "reportpack: show: wrong number of arguments";
    QTest::newRow("two PATHs") << QStringList{goodBase_, goodBase_}
                               << "reportpack: show: wrong number of arguments";
    QTest::newRow("a code page that is not there")
        << QStringList{goodBase_, QStringLiteral("--codepage"), QStringLiteral("12345")}
        << "reportpack: show: code page 12345";
}

void TestInspect::showNoPackage() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Run r = reportpack(QStringList{QStringLiteral("show")} + args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith(QString(err).replace(QStringLiteral("%1"), tmp_.path())),
             qPrintable(r.err));
}

// The columns of a package exported from each back end: show lists them in the table's order
// with the names dump gives beside the type codes, which say what the database declared.
void TestInspect::typeNames() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("pkg"));
    const Run exported =
        reportpack({QStringLiteral("export"), QStringLiteral("--db"), db.connectionString(),
                    QStringLiteral("--report"), kJhReport, QStringLiteral("--to"), base});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));

    const Run shown = reportpack({QStringLiteral("show"), base, QStringLiteral("--json")});
    QCOMPARE(shown.exitCode, 0);
    const QJsonObject files = jsonOf(shown).value(QStringLiteral("files")).toObject();
    QStringList dataTypes;
    for (const char* ext : kExtensions) {
        const Run dumped = reportpack({QStringLiteral("dump"), base + QLatin1String(ext)});
        QCOMPARE(dumped.exitCode, 0);
        const QJsonArray dumpColumns = jsonOf(dumped).value(QStringLiteral("columns")).toArray();
        const QJsonArray showColumns =
            files.value(QLatin1String(ext)).toObject().value(QStringLiteral("columns")).toArray();
        QCOMPARE(showColumns.size(), dumpColumns.size());
        for (qsizetype i = 0; i < dumpColumns.size(); ++i) {
            const QJsonObject d = dumpColumns[i].toObject();
            const QJsonObject s = showColumns[i].toObject();
            QCOMPARE(s.value(QStringLiteral("name")), d.value(QStringLiteral("name")));
            QCOMPARE(s.value(QStringLiteral("type")), d.value(QStringLiteral("typeName")));
            // Every field dump gave before stays.
            for (const char* key : {"type", "size", "precision", "scale", "flags", "nullable"})
                QVERIFY2(d.contains(QLatin1String(key)), key);
            if (QLatin1String(ext) == QLatin1String(".RDD"))
                dataTypes << s.value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                                 s.value(QStringLiteral("type")).toString();
        }
    }
    // SQLite describes a column by what it stores (any INT type is I8, REAL is R8), the server
    // by the type declared; through ODBC a varchar longer than the driver's 255 characters
    // arrives as long text.
    const bool sqlite = db.dialect() == QLatin1String("sqlite");
    const bool odbc = db.backend() == QLatin1String("odbc");
    QCOMPARE(dataTypes, (QStringList{
                            "report_id WSTR 50",
                            sqlite ? "item_id I8" : "item_id I4",
                            "item_serial I8",
                            sqlite ? "page_kind I8" : "page_kind I2",
                            odbc ? "data_description1 WSTR" : "data_description1 WSTR 500",
                            "data_description2 WSTR 200",
                            "bound_field WSTR 64",
                            "pos_left NUMERIC 8,2",
                            "pos_top NUMERIC 8,2",
                            "item_width NUMERIC 8,2",
                            "item_height NUMERIC 8,2",
                            "font_name WSTR 40",
                            sqlite ? "font_size R8" : "font_size R4",
                            "font_bold BOOL",
                            "text_align WSTR 1",
                            "border_width R8",
                            "picture BYTES",
                            "modified_at DBTIMESTAMP",
                        }));
}

QTEST_GUILESS_MAIN(TestInspect)
#include "tst_inspect.moc"
