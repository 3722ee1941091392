// ModMain's start values and shared instances, the façade's properties over it, and the windows
// behind its DataOut and DataIn. The program links the state library alone: nothing here may
// need the engine or the dialogs.
#include "db/sqladapter.h"
#include "services/errorreporter.h"
#include "services/idgenerator.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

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

    // DataOut opens the export window and DataIn the import window that were registered, each
    // once and the other not at all, on any instance; a new registration replaces them.
    void dataWindowsAreTheRegisteredOnes() {
        QStringList opened;
        const state::DataWindows before =
            state::registerDataWindows({[&] { opened << QStringLiteral("out 1"); },
                                        [&] { opened << QStringLiteral("in 1"); }});
        CReportDataOut().DataOut();
        CReportDataOut().DataIn();
        QCOMPARE(opened, QStringList({QStringLiteral("out 1"), QStringLiteral("in 1")}));

        const state::DataWindows first =
            state::registerDataWindows({[&] { opened << QStringLiteral("out 2"); },
                                        [&] { opened << QStringLiteral("in 2"); }});
        opened.clear();
        CReportDataOut facade;
        facade.DataIn();
        facade.DataOut();
        first.dataOut();
        QCOMPARE(opened, QStringList({QStringLiteral("in 2"), QStringLiteral("out 2"),
                                      QStringLiteral("out 1")}));
        state::registerDataWindows(before);
    }

    // Without registered windows nothing opens, and the caller learns why instead of seeing a
    // dialog that seemed to be cancelled.
    void withoutWindowsDataOutAndDataInThrow() {
        const state::DataWindows before = state::registerDataWindows({});
        for (const bool exportWindow : {true, false}) {
            try {
                exportWindow ? CReportDataOut().DataOut() : CReportDataOut().DataIn();
                QFAIL("no exception");
            } catch (const std::logic_error& e) {
                const QString what = QString::fromUtf8(e.what());
                QVERIFY2(what.contains(exportWindow ? QStringLiteral("DataOut")
                                                    : QStringLiteral("DataIn")),
                         qPrintable(what));
                QVERIFY2(what.contains(QStringLiteral("registerWindows")), qPrintable(what));
            }
        }
        state::registerDataWindows(before);
    }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
