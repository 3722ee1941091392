// ModMain's start values and shared instances, and the façade's properties over it.
#include "db/sqladapter.h"
#include "services/errorreporter.h"
#include "services/idgenerator.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QTemporaryDir>
#include <QTest>

class TestState : public QObject {
    Q_OBJECT

private slots:
    // Runs first, before anything in this process has touched the state.
    void startValues() {
        QVERIFY(!ModMain::gDbConn);
        for (const QString* text :
             {&ModMain::gReportId, &ModMain::gReportGroupId, &ModMain::gNewReportId,
              &ModMain::gInfoFilter, &ModMain::gDataFilter, &ModMain::gPackageBase}) {
            QVERIFY(text->isEmpty());
        }
        QCOMPARE(ModMain::gFormatOnly, false);

        CReportDataOut facade;
        QCOMPARE(facade.ReportId(), QString());
        QCOMPARE(facade.ReportGroupid(), QString());
    }

    void sharedInstancesAreCreatedOnce() {
        QCOMPARE(&ModMain::gSqlAdapter(), &ModMain::gSqlAdapter());
        QCOMPARE(&ModMain::gIdGenerator(), &ModMain::gIdGenerator());
        QCOMPARE(&ModMain::gErrReporter(), &ModMain::gErrReporter());
    }

    void propertiesAreShared_data() {
        QTest::addColumn<QString>("reportId");
        QTest::addColumn<QString>("group");
        QTest::newRow("plain") << "8F3A0C2B9D1E4F5A8B7C6D5E4F3A2B1C"
                               << "archive_description_jh";
        QTest::newRow("blanks kept") << "  R-01 "
                                     << " archive_description_jh\t";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("quote and CJK") << "O'Neil"
                                       << "统计 statistics";
    }
    void propertiesAreShared() {
        QFETCH(QString, reportId);
        QFETCH(QString, group);
        CReportDataOut writer;
        writer.ReportId(reportId);
        writer.ReportGroupid(group);

        const CReportDataOut reader;
        QCOMPARE(reader.ReportId(), reportId);
        QCOMPARE(reader.ReportGroupid(), group);
        QCOMPARE(ModMain::gReportId, reportId);
        QCOMPARE(ModMain::gReportGroupId, group);
    }

    // The façade hands on the caller's object: no copy, no new connection, nothing closed.
    void connectionIsTheCallersObject() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString cs = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("a.db"));
        db::ConnectionPtr conn = db::Connection::open(cs, db::Connection::OpenMode::Create);
        const long before = conn.use_count();

        CReportDataOut().Connection(conn);
        QCOMPARE(ModMain::gDbConn.get(), conn.get());
        QCOMPARE(conn.use_count(), before + 1);
        QVERIFY(conn->database().isOpen());

        CReportDataOut().Connection(nullptr);
        QVERIFY(!ModMain::gDbConn);
        QCOMPARE(conn.use_count(), before);
    }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
