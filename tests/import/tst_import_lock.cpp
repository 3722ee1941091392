// Transfers beside another session that holds the database: each waits the time it is given,
// then fails saying the database was busy, with nothing written; two imports of one report
// run one after the other, the second seeing what the first stored.
#include "db/lockwait.h"
#include "importfixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace importtest;

namespace {

const QString kId = QStringLiteral("LOCK-NEW-1");
// The start of the line an import ends with when it stored the report.
const QString kImported = QStringLiteral("reportpack: import: imported report “并发导入”");
const QString kQuestion =
    QStringLiteral("提示信息: 名为“并发导入”的报表已经存在，是否更新该报表的定义数据？\n");

std::unique_ptr<QProcess> startReportpack(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(REPORTPACK_EXE), args);
    p->waitForStarted(-1);
    return p;
}

struct Run {
    int exitCode = -1;
    QString err;
};

Run finish(QProcess& p) {
    Run r;
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A package of a report the archive does not have: the photo report under another id and name.
Package newReport(const db::ConnectionPtr& c) {
    Package p = Package::of(c, kPhotoReport);
    p.setReportId(kId);
    Package::set(p.index(), 0, QStringLiteral("report_name"),
                 adtg::Value(QStringLiteral("并发导入")));
    return p;
}

// Another session holding the database the way a busy installation would: on SQLite a write
// (or exclusive) lock, on PostgreSQL a table lock; on MariaDB a table lock of the session,
// which even a select waits for.
void hold(db::Connection& holder, const QString& how) {
    if (holder.backend() == db::Connection::Backend::SQLite) {
        holder.execute(how == QLatin1String("exclusive") ? QStringLiteral("BEGIN EXCLUSIVE")
                                                         : QStringLiteral("BEGIN IMMEDIATE"));
        return;
    }
    if (holder.dialect() == db::Connection::Dialect::MariaDB) {
        holder.execute(how == QLatin1String("exclusive")
                           ? QStringLiteral("LOCK TABLES report_data WRITE")
                           : QStringLiteral("LOCK TABLES report_index WRITE"));
        return;
    }
    holder.beginTransaction();
    holder.execute(how == QLatin1String("exclusive")
                       ? QStringLiteral("LOCK TABLE report_data IN ACCESS EXCLUSIVE MODE")
                       : QStringLiteral("LOCK TABLE report_index IN SHARE ROW EXCLUSIVE MODE"));
}

void release(db::Connection& holder) {
    if (holder.backend() == db::Connection::Backend::SQLite)
        holder.execute(QStringLiteral("ROLLBACK"));
    else if (holder.dialect() == db::Connection::Dialect::MariaDB)
        holder.execute(QStringLiteral("UNLOCK TABLES"));
    else
        holder.rollback();
}

}  // namespace

class TestImportLock : public QObject {
    Q_OBJECT

private slots:
    void busy_data();
    void busy();
    void sameReportTwice_data() { testsupport::addBackendRows(); }
    void sameReportTwice();
};

void TestImportLock::busy_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("lock");      // write or exclusive
    QTest::addColumn<int>("releaseAfter");  // ms; 0 never during the run
    QTest::addColumn<int>("exitCode");
    for (const QString& b : testsupport::backendNames()) {
        testsupport::newBackendRow(b, "import behind a write lock") << "import"
                                                                    << "write" << 0 << 3;
        testsupport::newBackendRow(b, "import waits its turn") << "import"
                                                               << "write" << 1500 << 0;
        testsupport::newBackendRow(b, "export behind an exclusive lock") << "export"
                                                                         << "exclusive" << 0 << 3;
    }
}

void TestImportLock::busy() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QFETCH(QString, verb);
    QFETCH(QString, lock);
    QFETCH(int, releaseAfter);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("pkg"));
    const db::ConnectionPtr c = db.connect();
    loadArchive(*c, db.dialect());
    Package p = newReport(c);
    QString why;
    if (verb == QLatin1String("import") && !p.write(base, &why)) QFAIL(qPrintable(why));
    const QStringList before = snapshot(*c);

    const db::ConnectionPtr holder = db.connect();
    hold(*holder, lock);
    const QString wait = releaseAfter ? QStringLiteral("20") : QStringLiteral("1");
    const QStringList args = verb == QLatin1String("import")
                                 ? QStringList{verb,
                                               QStringLiteral("--db"),
                                               db.connectionString(),
                                               QStringLiteral("--group"),
                                               kJhGroup,
                                               QStringLiteral("--from"),
                                               base,
                                               QStringLiteral("--wait"),
                                               wait}
                                 : QStringList{verb,
                                               QStringLiteral("--db"),
                                               db.connectionString(),
                                               QStringLiteral("--report"),
                                               kJhReport,
                                               QStringLiteral("--to"),
                                               base,
                                               QStringLiteral("--wait"),
                                               wait};
    const std::unique_ptr<QProcess> run = startReportpack(args);
    if (releaseAfter) {
        QTest::qWait(releaseAfter);
        release(*holder);
    }
    const Run r = finish(*run);
    if (!releaseAfter) release(*holder);

    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(r.err.startsWith(kImported), qPrintable(r.err));
        QCOMPARE(count(*c, QStringLiteral("report_index"), kId), 1);
        QCOMPARE(count(*c, QStringLiteral("report_data"), kId), int(p.data().rows.size()));
        return;
    }
    QVERIFY2(r.err.contains(QStringLiteral("the database was busy")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("whole wait of 1 s")), qPrintable(r.err));
    // One error report (the ODBC driver manager may warn on its own lines before it).
    QCOMPARE(r.err.count(QStringLiteral("报表维护: ")), 1);
    QCOMPARE(snapshot(*c), before);
    if (verb == QLatin1String("export"))
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
}

// Two imports of a new report at once: one stores it, the other waits, then finds it and asks
// whether to replace it (answered No), instead of a rename and a duplicate key.
void TestImportLock::sameReportTwice() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("pkg"));
    const db::ConnectionPtr c = db.connect();
    loadArchive(*c, db.dialect());
    Package p = newReport(c);
    QString why;
    if (!p.write(base, &why)) QFAIL(qPrintable(why));

    // Both start while the report is held, so that neither can be done before the other
    // begins; then they race for it.
    const db::ConnectionPtr holder = db.connect();
    holder->beginTransaction();
    db::lockReport(*holder, kId);
    const QStringList args{QStringLiteral("import"),
                           QStringLiteral("--db"),
                           db.connectionString(),
                           QStringLiteral("--group"),
                           kJhGroup,
                           QStringLiteral("--from"),
                           base,
                           QStringLiteral("--no"),
                           QStringLiteral("--wait"),
                           QStringLiteral("60")};
    const std::unique_ptr<QProcess> first = startReportpack(args);
    const std::unique_ptr<QProcess> second = startReportpack(args);
    QTest::qWait(1000);
    holder->rollback();
    std::vector<Run> runs{finish(*first), finish(*second)};
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.exitCode < b.exitCode; });

    QCOMPARE(runs[0].exitCode, 0);
    QVERIFY2(runs[0].err.startsWith(kImported), qPrintable(runs[0].err));
    QCOMPARE(runs[1].exitCode, 1);
    QCOMPARE(runs[1].err, kQuestion);
    QCOMPARE(count(*c, QStringLiteral("report_index"), kId), 1);
    QCOMPARE(column(*c, QStringLiteral("select report_name from report_index where report_id = "
                                       "'LOCK-NEW-1'")),
             QStringList{QStringLiteral("并发导入")});
    QCOMPARE(count(*c, QStringLiteral("report_data"), kId), int(p.data().rows.size()));
}

QTEST_GUILESS_MAIN(TestImportLock)
#include "tst_import_lock.moc"
