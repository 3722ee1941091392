// reportpack export --yes over a package that is there, when the new one cannot be written: a
// folder where one of its files should be, a folder its user may not write in, a file system
// that fills up. The old package stays byte for byte and nothing else is left in its folder;
// the error says why in the system's own words, and the export exits 3.
//
// Each case is one shell script that makes the old package, takes the folder's state, runs
// the export and takes the state again: a file system mounted for the case lives in a mount
// namespace of its own and is gone once the script ends.
#include "db/sqltext.h"
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace {

const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kQuestion = QStringLiteral("提示信息: 文件已经存在，是否覆盖原文件？");

// Arguments: the program, the connection string, the folder, the report. SETUP, DISTURB and
// RUNNER are the case's own. The state lists every entry with its kind, mode and size, then
// every file's hash.
const char kScript[] = R"(
exe=$1 db=$2 dir=$3 report=$4
state() {
    cd "$dir" || return
    find . -mindepth 1 -printf '%y %m %s %p\n' | LC_ALL=C sort
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2
}
SETUP || exit 90
"$exe" export --db "$db" --report "$report" --to "$dir/OUT" --quiet || exit 91
DISTURB || exit 92
echo "=== before"
(state)
RUNNER "$exe" export --db "$db" --report "$report" --to "$dir/OUT" --new --yes
echo "=== exit $?"
echo "=== after"
(state)
chmod u+w "$dir"
)";

const QFileDevice::Permissions kWorldReadable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

bool isRoot() {
    return ::geteuid() == 0;
}

}  // namespace

class TestExportReplace : public QObject {
    Q_OBJECT

private:
    // Readable by every user: the program, the SQLite databases and the cases' folders live
    // here, since one case runs the export as another user.
    QTemporaryDir shared_;
    QString exe_;
    int cases_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(shared_.isValid());
        QVERIFY(QFile::setPermissions(shared_.path(), kWorldReadable));
        exe_ = testsupport::programCopy(QStringLiteral(REPORTPACK_EXE),
                                        QStringLiteral(REPORTPACK_MODULES), shared_.path());
        QVERIFY(!exe_.isEmpty());
        QVERIFY(QFile::setPermissions(exe_, kWorldReadable));
        QVERIFY(QFile::setPermissions(QFileInfo(exe_).path(), kWorldReadable));
    }

    void failedWrite_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("disturb");
        QTest::addColumn<QString>("runner");
        QTest::addColumn<bool>("inNamespace");  // the script runs in a mount namespace
        QTest::addColumn<int>("error");         // the system's error, told in its own words
        // As root a mode stops nobody, so the export runs as a user without rights there.
        const QString otherUser = isRoot() ? QStringLiteral("runuser -u nobody --") : QString();
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "a folder in place of OUT.RDC")
                << QStringLiteral("true")
                << QStringLiteral(R"(rm "$dir/OUT.RDC" && mkdir "$dir/OUT.RDC")") << QString()
                << false << EISDIR;
            testsupport::newBackendRow(backend, "a read-only folder")
                << QStringLiteral("true") << QStringLiteral(R"(chmod 555 "$dir")") << otherUser
                << false << EACCES;
            // The old package takes about 136 of the 200 KiB, the new one would need as much.
            testsupport::newBackendRow(backend, "a full file system")
                << QStringLiteral(R"(mount -t tmpfs -o size=200k tmpfs "$dir")")
                << QStringLiteral("true") << QString() << true << ENOSPC;
        }
    }
    void failedWrite() {
        QFETCH(QString, setup);
        QFETCH(QString, disturb);
        QFETCH(QString, runner);
        QFETCH(bool, inNamespace);
        QFETCH(int, error);
        const QString reason =
            QString::fromLocal8Bit(std::generic_category().message(error).c_str());
        if (inNamespace && !isRoot())
            QSKIP("mounting a file system for the case needs root (CI runs as root)");
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        // A long title makes the package large enough to fill most of the small file system.
        db.connect()->execute(
            QStringLiteral("update report_info set info_value = %1 where "
                           "report_id = %2 and info_type = 'PAGE_TITLE'")
                .arg(db::sqlLiteral(QString(60000, QLatin1Char('x'))), db::sqlLiteral(kReport)));

        const int n = ++cases_;
        QString connection = db.connectionString();
        if (db.backend() == QLatin1String("sqlite")) {
            const QString copy = shared_.filePath(QStringLiteral("archive%1.db").arg(n));
            QVERIFY(QFile::copy(connection.mid(int(qstrlen("sqlite:"))), copy));
            QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup |
                                                    QFileDevice::ReadOther));
            connection = QStringLiteral("sqlite:") + copy;
        }
        const QString dir = shared_.filePath(QStringLiteral("case%1").arg(n));
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(QFile::setPermissions(dir, kWorldReadable));

        const QString script = QString::fromUtf8(kScript)
                                   .replace(QLatin1String("SETUP"), setup)
                                   .replace(QLatin1String("DISTURB"), disturb)
                                   .replace(QLatin1String("RUNNER"), runner);
        QStringList args = {
            QStringLiteral("-c"), script, QStringLiteral("sh"), exe_, connection, dir, kReport};
        QProcess p;
        if (inNamespace)
            p.start(QStringLiteral("unshare"),
                    QStringList{QStringLiteral("-m"), QStringLiteral("sh")} + args);
        else
            p.start(QStringLiteral("sh"), args);
        QVERIFY(p.waitForFinished(-1));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(
            p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            qPrintable(
                QStringLiteral("the case's script stopped (%1): %2").arg(p.exitCode()).arg(err)));

        static const QRegularExpression sections(
            QStringLiteral("^=== before\\n(.*)=== exit (\\d+)\\n=== after\\n(.*)$"),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = sections.match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        const QString before = m.captured(1);
        QVERIFY2(before.contains(QLatin1String("OUT.RDA")), qPrintable(before));
        QCOMPARE(m.captured(2).toInt(), 3);
        QCOMPARE(m.captured(3), before);

        // The question, then one error report that names the package's file, not a
        // temporary one.
        const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], kQuestion);
        QVERIFY2(lines[1].startsWith(QStringLiteral("报表维护: ")), qPrintable(err));
        QVERIFY2(lines[1].contains(QLatin1String("GetDataOut")), qPrintable(err));
        QVERIFY2(lines[1].contains(reason), qPrintable(err));
        QVERIFY2(
            QRegularExpression(QStringLiteral("/OUT\\.RD[ABCD]\\b")).match(lines[1]).hasMatch(),
            qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestExportReplace)
#include "tst_exportreplace.moc"
