// The upgrade run on real archives: the shipped package, scripted answers, every outcome.
#include "db/recordset.h"
#include "db/sqltext.h"
#include "services/errorreporter.h"
#include "services/programfolder.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"
#include "support/testdatabase.h"
#include "upgrade/upgrade_texts.h"
#include "upgrade/upgraderun.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using services::MsgAnswer;
using upgrade::Outcome;

Q_DECLARE_METATYPE(upgrade::Outcome)

namespace {

const QString kUpgradeTitle = QString::fromUtf8(upgrade::text::kMessageTitle);
const QString kEngineTitle = QStringLiteral("提示信息");
const QString kReportTitle = QStringLiteral("报表维护");  // an error report's box
const QString kFilesMissing = QStringLiteral("报表数据定义文件不存在。");
const QString kCategory = QStringLiteral("archive_description_jh");
const QStringList kReportTables{QStringLiteral("report_index"), QStringLiteral("report_info"),
                                QStringLiteral("report_format"), QStringLiteral("report_data")};

QString message(const char* text) {
    return kUpgradeTitle + QLatin1Char('|') + QString::fromUtf8(text);
}

QString packageFile(const char* extension) {
    return QDir(QStringLiteral(REPORTPACK_PACKAGE_DIR))
        .filePath(state::kUpgradePackageName + QLatin1String(extension));
}

// The id and row counts of the generated package, read from its files.
struct Package {
    QString reportId;
    QList<qint64> rows;  // per file, in import order
};

Package readPackage() {
    Package p;
    for (const state::PackageFile& file : state::kPackageFiles) {
        db::Recordset rs;
        rs.openFile(QDir(QStringLiteral(REPORTPACK_PACKAGE_DIR))
                        .filePath(state::kUpgradePackageName + QString(file.extension)));
        p.rows << rs.recordCount();
        if (file.table == QLatin1String("report_index"))
            p.reportId = *rs.field(QStringLiteral("report_id")).value().get<QString>();
    }
    return p;
}

qint64 count(const db::ConnectionPtr& c, const QString& sql) {
    QSqlQuery q(c->database());
    if (!q.exec(sql) || !q.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0).toLongLong();
}

QString text(const db::ConnectionPtr& c, const QString& sql) {
    QSqlQuery q(c->database());
    if (!q.exec(sql)) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

// Row counts of the four report tables: the whole report side of the archive, compared before
// and after a run that must not change it.
QList<qint64> tableCounts(const db::ConnectionPtr& c) {
    QList<qint64> counts;
    for (const QString& table : kReportTables)
        counts << count(c, QStringLiteral("select count(*) from ") + table);
    return counts;
}

QList<qint64> rowsOf(const db::ConnectionPtr& c, const QString& reportId) {
    QList<qint64> counts;
    for (const QString& table : kReportTables)
        counts << count(c, QStringLiteral("select count(*) from %1 where report_id = %2")
                               .arg(table, db::sqlLiteral(reportId)));
    return counts;
}

qsizetype reportsMade() {
    qsizetype n = 0;
    for (const auto& call : ModMain::gErrReporter().calls())
        if (call.name == QLatin1String("Report")) ++n;
    return n;
}

// One run's surroundings: a program folder holding the package (or some of it), a scripted
// box, a quiet error reporter, and a package base left behind by an earlier transfer.
class Stage {
public:
    explicit Stage(const QStringList& extensions = {".RDA", ".RDB", ".RDC", ".RDD"}) {
        QVERIFY(folder_.isValid());
        for (const QString& ext : extensions)
            QVERIFY(QFile::copy(packageFile(qPrintable(ext)),
                                folder_.filePath(state::kUpgradePackageName + ext)));
        services::ProgramFolder::setOverride(folder_.path());
        ModMain::gErrReporter().setEcho({});
        ModMain::gErrReporter().clearCalls();
        ModMain::gPackageBase = folder_.filePath(QStringLiteral("elsewhere/other package"));
    }
    ~Stage() {
        services::ProgramFolder::setOverride(QString());
        ModMain::gDbConn.reset();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    services::ScriptedMessageBox box;

    // "TITLE|TEXT" of every message so far.
    QStringList shown() const {
        QStringList out;
        for (const auto& m : box.messages()) out << m.title + QLatin1Char('|') + m.text;
        return out;
    }

private:
    QTemporaryDir folder_;
    services::MessageBoxScope scope_{box};
};

}  // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

private:
    Package package_;

private slots:
    void initTestCase() {
        for (const char* ext : {".RDA", ".RDB", ".RDC", ".RDD"})
            QVERIFY2(QFile::exists(packageFile(ext)), qPrintable(packageFile(ext)));
        package_ = readPackage();
        QVERIFY(!package_.reportId.isEmpty());
    }

    // The package as the upgrade relies on it: one data report without a group, named as the
    // upgrade looks for it, with settings, layout rows and items of both kinds.
    void shippedPackage() {
        db::Recordset index;
        index.openFile(packageFile(".RDA"));
        QCOMPARE(index.recordCount(), 1);
        QCOMPARE(*index.field(QStringLiteral("report_name")).value().get<QString>(),
                 state::kUpgradePackageName);
        QCOMPARE(*index.field(QStringLiteral("report_group_id")).value().get<QString>(), QString());
        QCOMPARE(*index.field(QStringLiteral("report_type")).value().get<qint64>(), 1);

        db::Recordset info;
        info.openFile(packageFile(".RDB"));
        QStringList kinds;
        for (info.moveFirst(); !info.eof(); info.moveNext())
            kinds << *info.field(QStringLiteral("info_type")).value().get<QString>();
        QVERIFY(kinds.contains(QStringLiteral("SQL_WHERE")));
        QVERIFY(kinds.contains(QStringLiteral("SQL_ORDER")));
        // The import adds the data source when it fills in the group; two would clash.
        QVERIFY(!kinds.contains(QStringLiteral("SQL_SELECT")));
        QVERIFY(!kinds.contains(QStringLiteral("TABLES_NAME")));

        db::Recordset items;
        items.openFile(packageFile(".RDD"));
        int textItems = 0, boundItems = 0;
        for (items.moveFirst(); !items.eof(); items.moveNext()) {
            const QString* content =
                items.field(QStringLiteral("data_description1")).value().get<QString>();
            if (content && content->contains(QLatin1String("@A"))) ++textItems;
            if (!items.field(QStringLiteral("bound_field")).value().isNull()) ++boundItems;
        }
        QVERIFY(textItems > 0);
        QVERIFY(boundItems > 0);
        QVERIFY(package_.rows.at(2) > 0);
    }

    void categoryMissing_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("change");
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "not registered")
                << "delete from class_entity_relation where e_table_name = "
                   "'archive_description_jh'";
            // The category is matched exactly, letter case included.
            testsupport::newBackendRow(b, "other letter case")
                << "update class_entity_relation set e_table_name = 'Archive_Description_JH' "
                   "where e_table_name = 'archive_description_jh'";
        }
    }
    void categoryMissing() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        QFETCH(QString, change);
        const auto gConn = db.connect();
        gConn->execute(change);
        const QList<qint64> before = tableCounts(gConn);
        Stage stage;

        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::CategoryMissing);
        QCOMPARE(stage.shown(), QStringList{message(upgrade::text::kCategoryMissing)});
        QCOMPARE(stage.box.messages().at(0).icon, services::MsgIcon::None);
        QCOMPARE(stage.box.messages().at(0).buttons, services::MsgButtons::OK);
        QCOMPARE(tableCounts(gConn), before);
    }

    // The report is in the category: nothing else happens, the package is not even looked
    // for (the program folder holds none here).
    void reportAlreadyThere_data() { testsupport::addBackendRows(); }
    void reportAlreadyThere() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const auto gConn = db.connect();
        gConn->execute(QStringLiteral(
            "insert into report_index (report_id, report_group_id, report_name, report_type) "
            "values ('UPGRADED-BY-HAND', 'archive_description_jh', '归档文件目录2016', 1)"));
        const QList<qint64> before = tableCounts(gConn);
        Stage stage{QStringList()};

        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::AlreadyUpgraded);
        QCOMPARE(stage.shown(), QStringList{message(upgrade::text::kAlreadyUpgraded)});
        QCOMPARE(tableCounts(gConn), before);
    }

    void upgradeThenRunAgain_data() { testsupport::addBackendRows(); }
    void upgradeThenRunAgain() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const auto gConn = db.connect();
        Stage stage;

        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::Succeeded);
        QCOMPARE(stage.shown(), QStringList{message(upgrade::text::kSucceeded)});
        QCOMPARE(reportsMade(), 0);
        // The facade's settings stay after the run.
        QCOMPARE(ModMain::gDbConn.get(), gConn.get());
        QCOMPARE(ModMain::gReportId, QString());
        QCOMPARE(ModMain::gReportGroupId, kCategory);

        // The fixed package was read, not the base an earlier transfer left: all its rows
        // are in, the report in the category, with the two data-source settings added.
        QList<qint64> expected = package_.rows;
        expected[1] += 2;
        QCOMPARE(rowsOf(gConn, package_.reportId), expected);
        QCOMPARE(text(gConn, QStringLiteral("select report_group_id from report_index where "
                                            "report_id = %1")
                                 .arg(db::sqlLiteral(package_.reportId))),
                 kCategory);
        QCOMPARE(count(gConn, QStringLiteral("select count(*) from report_info where report_id "
                                             "= %1 and info_type in ('SQL_SELECT', "
                                             "'TABLES_NAME')")
                                  .arg(db::sqlLiteral(package_.reportId))),
                 2);

        const QList<qint64> after = tableCounts(gConn);
        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::AlreadyUpgraded);
        QCOMPARE(stage.shown(), (QStringList{message(upgrade::text::kSucceeded),
                                             message(upgrade::text::kAlreadyUpgraded)}));
        QCOMPARE(tableCounts(gConn), after);
    }

    // The package's report id is in the archive under another name and group, so the
    // upgrade-done query finds nothing and the import asks whether to replace it.
    void packageReportIdTaken_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<Outcome>("outcome");
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "keep it") << MsgAnswer::No << Outcome::Failed;
            testsupport::newBackendRow(b, "replace it") << MsgAnswer::Yes << Outcome::Succeeded;
        }
    }
    void packageReportIdTaken() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        QFETCH(MsgAnswer, answer);
        QFETCH(Outcome, outcome);
        const auto gConn = db.connect();
        const QString id = db::sqlLiteral(package_.reportId);
        gConn->execute(QStringLiteral("insert into report_index (report_id, report_group_id, "
                                      "report_name, report_type) values (%1, "
                                      "'archive_description_aj', '归档文件目录（旧版）', 1)")
                           .arg(id));
        gConn->execute(QStringLiteral("insert into report_data (report_id, item_id, "
                                      "data_description1) values (%1, 99, '@A旧版标题')")
                           .arg(id));
        const QList<qint64> before = tableCounts(gConn);
        Stage stage;
        stage.box.queueAnswer(answer);

        QCOMPARE(upgrade::runUpgrade(gConn), outcome);
        const QString question =
            kEngineTitle +
            QStringLiteral("|名为“归档文件目录2016”的报表已经存在，是否更新该报表的定义数据？");
        const char* result =
            outcome == Outcome::Succeeded ? upgrade::text::kSucceeded : upgrade::text::kFailed;
        QCOMPARE(stage.shown(), (QStringList{question, message(result)}));
        QCOMPARE(stage.box.messages().at(0).buttons, services::MsgButtons::YesNo);
        QCOMPARE(reportsMade(), 0);

        const QString name = text(
            gConn,
            QStringLiteral("select report_name from report_index where report_id = %1").arg(id));
        if (answer == MsgAnswer::No) {
            QCOMPARE(tableCounts(gConn), before);
            QCOMPARE(name, QStringLiteral("归档文件目录（旧版）"));
        } else {
            QList<qint64> expected = package_.rows;
            expected[1] += 2;
            QCOMPARE(rowsOf(gConn, package_.reportId), expected);  // the old item is gone
            QCOMPARE(name, state::kUpgradePackageName);
        }
    }

    void packageMissing_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QStringList>("present");
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "no files") << QStringList();
            testsupport::newBackendRow(b, "no RDD") << QStringList{".RDA", ".RDB", ".RDC"};
        }
    }
    void packageMissing() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        QFETCH(QStringList, present);
        const auto gConn = db.connect();
        const QList<qint64> before = tableCounts(gConn);
        Stage stage(present);

        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::Failed);
        QCOMPARE(stage.shown(), (QStringList{kEngineTitle + QLatin1Char('|') + kFilesMissing,
                                             message(upgrade::text::kFailed)}));
        QCOMPARE(tableCounts(gConn), before);
    }

    // Layout rows of the package's id left behind by an earlier attempt make the report_format
    // import fail on its key, after report_index and report_info went in: all of it is undone.
    void failingTableImport_data() { testsupport::addBackendRows(); }
    void failingTableImport() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const auto gConn = db.connect();
        gConn->execute(QStringLiteral("insert into report_format (report_id, page_kind) "
                                      "values (%1, 1)")
                           .arg(db::sqlLiteral(package_.reportId)));
        const QList<qint64> before = tableCounts(gConn);
        Stage stage;

        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::Failed);
        QCOMPARE(reportsMade(), 1);
        const QStringList shown = stage.shown();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.at(0).startsWith(kReportTitle + QLatin1Char('|')), qPrintable(shown.at(0)));
        QCOMPARE(shown.at(1), message(upgrade::text::kFailed));
        QCOMPARE(tableCounts(gConn), before);
        QCOMPARE(rowsOf(gConn, package_.reportId), (QList<qint64>{0, 0, 1, 0}));
    }

    // A query of the run itself that fails is reported under the button's handler, and no
    // result message follows.
    void failingQuery_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("change");
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "category query") << "drop table class_entity_relation";
            testsupport::newBackendRow(b, "upgrade-done query") << "drop table report_index";
        }
    }
    void failingQuery() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        QFETCH(QString, change);
        const auto gConn = db.connect();
        gConn->execute(change);
        Stage stage;

        QCOMPARE(upgrade::runUpgrade(gConn), Outcome::Failed);
        QCOMPARE(reportsMade(), 1);
        const auto& calls = ModMain::gErrReporter().calls();
        QCOMPARE(calls.at(0).name, QStringLiteral("ProcName"));
        QCOMPARE(calls.at(0).value, QStringLiteral("cmd_udpate_Click"));
        QCOMPARE(stage.box.messages().size(), 1);
        QCOMPARE(stage.box.messages().at(0).title, kReportTitle);
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
