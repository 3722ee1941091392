// reportpack demo-db and reportpack upgrade as a script runs them: the real program with the
// package generated beside it, exit codes and the lines on stderr.
#include "db/connection.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPackageName = QStringLiteral("归档文件目录2016");

using Run = testsupport::ProgramRun;

Run reportpack(const QStringList& args) {
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args);
}

QString packageReportId() {
    db::Recordset rs;
    rs.openFile(QFileInfo(QStringLiteral(REPORTPACK_EXE))
                    .dir()
                    .filePath(kPackageName + QLatin1String(".RDA")));
    return *rs.field(QStringLiteral("report_id")).value().get<QString>();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kSucceeded = QStringLiteral("提示:  升级报表成功！\n");
const QString kAlreadyUpgraded = QStringLiteral(
    "提示:  已升级报表[归档文件目录2016]，不需要继续升级，如有任何疑问，请与技术支持人员联系！\n");
const QString kFailed = QStringLiteral("提示:  升级报表失败，请与技术支持人员联系！\n");
const QString kQuestion =
    QStringLiteral("提示信息: 名为“归档文件目录2016”的报表已经存在，是否更新该报表的定义数据？\n");
const QString kAnsweredNo = QStringLiteral("reportpack: upgrade: answered No; --yes answers Yes\n");

// The line an upgrade that was done ends with: the package beside the program, its rows as
// its files hold them.
QString importedLine() {
    const QString base =
        QFileInfo(QStringLiteral(REPORTPACK_EXE)).canonicalPath() + QLatin1Char('/') + kPackageName;
    QStringList counts;
    for (const char* extension : {".RDA", ".RDB", ".RDC", ".RDD"}) {
        db::Recordset rs;
        rs.openFile(base + QLatin1String(extension));
        counts << QString::number(rs.recordCount());
    }
    return QStringLiteral(
               "reportpack: upgrade: imported report “%1” (%2) into "
               "archive_description_jh from %3: %4 rows\n")
        .arg(kPackageName, packageReportId(), base, counts.join(QLatin1String(", ")));
}

}  // namespace

class TestUpgradeCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;

    // A new demo archive made by the program itself.
    QString demoArchive(const char* name) {
        const QString path = tmp_.filePath(QLatin1String(name));
        const Run r = reportpack({QStringLiteral("demo-db"), path});
        if (r.exitCode != 0) qWarning().noquote() << r.err;
        return r.exitCode == 0 ? path : QString();
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void demoDbThenUpgradeTwice() {
        const QString path = demoArchive("demo.db");
        QVERIFY(!path.isEmpty());
        const QString db = QStringLiteral("sqlite:") + path;

        Run r = reportpack({QStringLiteral("upgrade"), QStringLiteral("--db"), db});
        QCOMPARE(r.err, kSucceeded + importedLine());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString());

        r = reportpack({QStringLiteral("upgrade"), QStringLiteral("--db"), db});
        QCOMPARE(r.err, kAlreadyUpgraded);
        QCOMPARE(r.exitCode, 1);
    }

    // --quiet: the messages only.
    void quiet() {
        const QString path = demoArchive("quiet.db");
        QVERIFY(!path.isEmpty());
        const Run r = reportpack({QStringLiteral("upgrade"), QStringLiteral("--db"),
                                  QStringLiteral("sqlite:") + path, QStringLiteral("--quiet")});
        QCOMPARE(r.err, kSucceeded);
        QCOMPARE(r.exitCode, 0);
    }

    // A program without its package beside it: the message, then where each file was looked
    // for, then the failure.
    void packageMissing() {
        const QString path = demoArchive("no package.db");
        QVERIFY(!path.isEmpty());
        const QString program = testsupport::programCopy(
            QStringLiteral(REPORTPACK_EXE), QStringLiteral(REPORTPACK_MODULES),
            tmp_.filePath(QStringLiteral("program without package")));
        QVERIFY(!program.isEmpty());
        const QString folder = QFileInfo(program).path();
        QProcess p;
        p.start(program, {QStringLiteral("upgrade"), QStringLiteral("--db"),
                          QStringLiteral("sqlite:") + path});
        QVERIFY(p.waitForFinished(-1));
        QString expected = QStringLiteral("提示信息: 报表数据定义文件不存在。\n");
        for (const char* extension : {".RDA", ".RDB", ".RDC", ".RDD"})
            expected += QStringLiteral("reportpack: upgrade: looked for %1/%2%3\n")
                            .arg(QFileInfo(folder).canonicalFilePath(), kPackageName,
                                 QLatin1String(extension));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), expected + kFailed);
        QCOMPARE(p.exitCode(), 1);
    }

    void demoDbRefuses_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("existing file") << "existing.db";
        QTest::newRow("existing folder") << ".";
        QTest::newRow("no such folder") << "no/such/folder/demo.db";
    }
    void demoDbRefuses() {
        QFETCH(QString, path);
        const QString existing = tmp_.filePath(QStringLiteral("existing.db"));
        if (!QFile::exists(existing)) {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an archive");
        }
        const Run r = reportpack({QStringLiteral("demo-db"), tmp_.filePath(path)});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(QLatin1String("reportpack: demo-db: ")), qPrintable(r.err));
        QCOMPARE(readAll(existing), QByteArray("not an archive"));
        QVERIFY(!QFile::exists(tmp_.filePath(QStringLiteral("no/such/folder/demo.db"))));
    }

    void upgradeUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no --db") << QStringList{};
        QTest::newRow("--yes and --no") << QStringList{"--db", "sqlite:x.db", "--yes", "--no"};
        QTest::newRow("unknown option") << QStringList{"--db", "sqlite:x.db", "--group", "g"};
        QTest::newRow("positional") << QStringList{"--db", "sqlite:x.db", "extra"};
        QTest::newRow("no such file") << QStringList{"--db", "sqlite:/no/such/folder/a.db"};
        QTest::newRow("no such server")
            << QStringList{"--db", "postgresql://archive:s3cr3t-pw@127.0.0.1:1/archive"};
    }
    void upgradeUsage() {
        QFETCH(QStringList, args);
        const Run r = reportpack(QStringList{QStringLiteral("upgrade")} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(QLatin1String("reportpack: upgrade: ")), qPrintable(r.err));
        QVERIFY(!r.err.contains(QLatin1String("s3cr3t-pw")));
    }

    // The package's id is already in the archive (under another name): the question is
    // answered by the flag, No without one.
    void replaceQuestion_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("after");  // what follows the question
        QTest::newRow("no flag") << "" << 1 << kAnsweredNo + kFailed;
        QTest::newRow("--no") << "--no" << 1 << kFailed;
        QTest::newRow("--yes") << "--yes" << 0 << kSucceeded + importedLine();
    }
    void replaceQuestion() {
        QFETCH(QString, flag);
        QFETCH(int, exitCode);
        QFETCH(QString, after);
        const QString path = demoArchive(qPrintable(QStringLiteral("replace %1.db").arg(flag)));
        QVERIFY(!path.isEmpty());
        const QString db = QStringLiteral("sqlite:") + path;
        db::Connection::open(db)->execute(
            QStringLiteral("insert into report_index (report_id, report_group_id, report_name, "
                           "report_type) values (%1, '', '旧目录', 1)")
                .arg(db::sqlLiteral(packageReportId())));

        QStringList args{QStringLiteral("upgrade"), QStringLiteral("--db"), db};
        if (!flag.isEmpty()) args << flag;
        const Run r = reportpack(args);
        QCOMPARE(r.err, kQuestion + after);
        QCOMPARE(r.exitCode, exitCode);
    }

    // An error during the run: exit 3, its report printed once, then the failure message.
    void errorReported() {
        const QString path = demoArchive("broken.db");
        QVERIFY(!path.isEmpty());
        const QString db = QStringLiteral("sqlite:") + path;
        db::Connection::open(db)->execute(QStringLiteral("drop table report_data"));

        const Run r = reportpack({QStringLiteral("upgrade"), QStringLiteral("--db"), db});
        QCOMPARE(r.exitCode, 3);
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("报表维护: ")), qPrintable(r.err));
        QCOMPARE(lines.at(1) + QLatin1Char('\n'), kFailed);
        // Nothing of the package stays in the archive.
        const auto conn = db::Connection::open(db);
        QSqlQuery q(conn->database());
        QVERIFY(q.exec(QStringLiteral("select count(*) from report_index where report_id = ") +
                       db::sqlLiteral(packageReportId())));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUpgradeCli)
#include "tst_upgrade_cli.moc"
