// The tests' homes (tests/CMakeLists.txt): a test runs with HOME and the XDG folders in a home
// of its own in the build folder, so that what Qt keeps for a person never reaches the home of
// the person who runs the tests. The file dialog is what wrote there before: it adds every folder
// it was in to its history in QtProject.conf when it closes.
#include "services/ui/qtfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace {

// The home of the user who runs the tests, as the system knows it, whatever HOME says.
QString ownHome() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? QString::fromLocal8Bit(user->pw_dir) : QString();
}

QString testHome() {
    return QDir(QStringLiteral(REPORTPACK_TEST_HOMES)).filePath(QStringLiteral("tst_testhome"));
}

QByteArray contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestTestHome : public QObject {
    Q_OBJECT

private slots:
    void foldersAreTheTestsOwn_data();
    void foldersAreTheTestsOwn();
    void fileDialogHistoryStaysInTestHome();
};

void TestTestHome::foldersAreTheTestsOwn_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");  // below the test's home
    QTest::newRow("home") << QDir::homePath() << "";
    QTest::newRow("config") << QStandardPaths::writableLocation(
                                   QStandardPaths::GenericConfigLocation)
                            << ".config";
    QTest::newRow("data") << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          << ".local/share";
    QTest::newRow("cache") << QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                           << ".cache";
    QTest::newRow("runtime") << QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                             << "runtime";
    // What a program that a test starts sees.
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s \"$HOME\"")});
    QVERIFY(shell.waitForFinished());
    QTest::newRow("a child's home") << QString::fromLocal8Bit(shell.readAllStandardOutput()) << "";
}

void TestTestHome::foldersAreTheTestsOwn() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(QDir::cleanPath(folder), QDir::cleanPath(QDir(testHome()).filePath(expected)));
    QVERIFY(!ownHome().isEmpty());
    QVERIFY2(!QDir::cleanPath(folder).startsWith(QDir::cleanPath(ownHome()) + QLatin1Char('/')),
             qPrintable(folder));
}

// The real file dialog, in a folder of the test's: its history goes into the test's home, and
// the user's own QtProject.conf, whatever other programs write into it meanwhile, never names
// that folder.
void TestTestHome::fileDialogHistoryStaysInTestHome() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString package = folder.filePath(QStringLiteral("package.RDA"));
    {
        QFile f(package);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    services::QtFileDialog dialog;
    dialog.Filter = QStringLiteral("报表定义文件(*.RDA)|*.RDA");
    dialog.FilterIndex = 1;
    dialog.FileName = package;
    bool shown = false;
    QTimer::singleShot(0, qApp, [&shown] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        shown = true;
        static_cast<QDialog*>(d)->accept();  // the Open button
    });
    dialog.ShowOpen();
    QVERIFY(shown);
    QCOMPARE(dialog.FileName, QDir::toNativeSeparators(package));

    const QString kept = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    QCOMPARE(kept, QDir(testHome()).filePath(QStringLiteral(".config/QtProject.conf")));
    QVERIFY2(contents(kept).contains(folder.path().toUtf8()), contents(kept).constData());
    const QString own = QDir(ownHome()).filePath(QStringLiteral(".config/QtProject.conf"));
    QVERIFY2(!contents(own).contains(folder.path().toUtf8()), qPrintable(own));
}

QTEST_MAIN(TestTestHome)
#include "tst_testhome.moc"
