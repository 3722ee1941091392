// reportpack as `cmake --install` lays it out: the program runs dump and resave itself and finds
// the module of its other verbs beside its install, also when it is started through a symbolic
// link from another folder; a program copied away from its install still dumps, and for any
// other verb says in one line that the verbs do not load.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run start(const QString& program, const QStringList& args,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    const bool finished = p.waitForFinished(-1);
    Run r;
    if (finished && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        const QString prefix = tmp_.filePath(QStringLiteral("prefix"));
        // Only where --prefix says: a DESTDIR of the caller's would move the install.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DESTDIR"));
        const Run install = start(QStringLiteral(CMAKE_COMMAND),
                                  {QStringLiteral("--install"), QStringLiteral(CLI_BUILD_DIR),
                                   QStringLiteral("--prefix"), prefix},
                                  environment);
        QVERIFY2(install.exitCode == 0, install.out + install.err);
        installed_ = prefix + QStringLiteral("/" INSTALL_BINDIR "/reportpack");
        QVERIFY(QFile::exists(installed_));

        QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("links"))));
        linked_ = tmp_.filePath(QStringLiteral("links/reportpack"));
        QVERIFY(QFile::link(installed_, linked_));
        QVERIFY(QDir().mkpath(tmp_.filePath(QStringLiteral("copy/bin"))));
        copied_ = tmp_.filePath(QStringLiteral("copy/bin/reportpack"));
        QVERIFY(QFile::copy(installed_, copied_));
    }

    // The installed program, the one started through a link and a lone copy, against the one
    // in the build tree.
    void runs_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("verbsLoad");
        const QString file =
            QStringLiteral(REPORTPACK_TEST_DATA "/ado/generated__types_basic.adtg");
        const QStringList dump{QStringLiteral("dump"), file};
        const QStringList version{QStringLiteral("--version")};
        const QStringList helpImport{QStringLiteral("help"), QStringLiteral("import")};
        const QStringList unknown{QStringLiteral("no-such-verb")};
        QTest::newRow("installed, dump") << "installed" << dump << true;
        QTest::newRow("installed, --version") << "installed" << version << true;
        QTest::newRow("installed, help import") << "installed" << helpImport << true;
        QTest::newRow("installed, unknown verb") << "installed" << unknown << true;
        QTest::newRow("linked, dump") << "linked" << dump << true;
        QTest::newRow("linked, help import") << "linked" << helpImport << true;
        QTest::newRow("copied, dump") << "copied" << dump << true;
        QTest::newRow("copied, help import") << "copied" << helpImport << false;
        QTest::newRow("copied, unknown verb") << "copied" << unknown << false;
    }
    void runs() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(bool, verbsLoad);
        const QString path = program == QLatin1String("installed") ? installed_
                             : program == QLatin1String("linked")  ? linked_
                                                                   : copied_;
        const Run r = start(path, args);
        if (verbsLoad) {
            const Run built = start(QStringLiteral(REPORTPACK_EXE), args);
            QCOMPARE(r.err, built.err);
            QCOMPARE(r.out, built.out);
            QCOMPARE(r.exitCode, built.exitCode);
            return;
        }
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("reportpack: cannot load the verbs: ") &&
                     r.err.contains("libreportpack-verbs.so") && r.err.count('\n') == 1 &&
                     r.err.endsWith('\n'),
                 r.err.constData());
    }

private:
    QTemporaryDir tmp_;
    QString installed_;
    QString linked_;
    QString copied_;
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
