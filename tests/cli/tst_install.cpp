// reportpack as `cmake --install` lays it out: the program runs dump and resave itself and finds
// the module of its other verbs, and the module of the verbs that open windows, beside its
// install, also when it is started through a symbolic link from another folder; a program copied
// away from its install still dumps, and for any other verb says in one line that the verbs do
// not load; an install that lacks the windows module runs every other verb and says the same of
// that module for a window verb. No program, built or installed, takes a library from the folder
// it is started in.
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
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
          const QString& folder = QString()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, args);
    const bool finished = p.waitForFinished(-1);
    Run r;
    if (finished && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The libraries the loader finds for `program`, started in `folder`, as "NAME => PATH" lines
// (the loader's own listing, without the addresses, which change from run to run).
QStringList librariesOf(const QString& program, const QString& folder, int* exitCode) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    const Run r = start(program, {}, environment, folder);
    *exitCode = r.exitCode;
    QStringList found;
    for (const QByteArray& line : r.out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() >= 3 && parts[1] == "=>")
            found << QString::fromLocal8Bit(parts[0] + " => " + parts[2]);
    }
    return found;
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

        // The program and the verbs module as the install has them, the windows module left out.
        const QString modules = QStringLiteral("/" INSTALL_LIBDIR "/reportpack/");
        const QString partial = tmp_.filePath(QStringLiteral("partial"));
        QVERIFY(QDir().mkpath(partial + QStringLiteral("/" INSTALL_BINDIR)));
        QVERIFY(QDir().mkpath(partial + modules));
        partial_ = partial + QStringLiteral("/" INSTALL_BINDIR "/reportpack");
        QVERIFY(QFile::copy(installed_, partial_));
        QVERIFY(QFile::copy(prefix + modules + QStringLiteral("libreportpack-verbs.so"),
                            partial + modules + QStringLiteral("libreportpack-verbs.so")));
        QVERIFY(QFile::exists(prefix + modules + QStringLiteral("libreportpack-windows.so")));
    }

    // The installed program, the one started through a link, a lone copy and the install
    // without the windows module, against the one in the build tree. `unloaded` is the module
    // that the program says does not load, empty when it runs as the one in the build tree.
    void runs_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("unloaded");
        const QString file =
            QStringLiteral(REPORTPACK_TEST_DATA "/ado/generated__types_basic.adtg");
        const QStringList dump{QStringLiteral("dump"), file};
        const QStringList version{QStringLiteral("--version")};
        const QStringList helpImport{QStringLiteral("help"), QStringLiteral("import")};
        const QStringList helpView{QStringLiteral("help"), QStringLiteral("view")};
        const QStringList viewHelp{QStringLiteral("view"), QStringLiteral("--help")};
        const QStringList exportDialog{QStringLiteral("export-dialog")};
        const QStringList unknown{QStringLiteral("no-such-verb")};
        const QByteArray none;
        const QByteArray verbs("libreportpack-verbs.so");
        const QByteArray windows("libreportpack-windows.so");
        QTest::newRow("installed, dump") << "installed" << dump << none;
        QTest::newRow("installed, --version") << "installed" << version << none;
        QTest::newRow("installed, help import") << "installed" << helpImport << none;
        QTest::newRow("installed, help view") << "installed" << helpView << none;
        QTest::newRow("installed, view --help") << "installed" << viewHelp << none;
        QTest::newRow("installed, export-dialog") << "installed" << exportDialog << none;
        QTest::newRow("installed, unknown verb") << "installed" << unknown << none;
        QTest::newRow("linked, dump") << "linked" << dump << none;
        QTest::newRow("linked, help import") << "linked" << helpImport << none;
        QTest::newRow("linked, view --help") << "linked" << viewHelp << none;
        QTest::newRow("copied, dump") << "copied" << dump << none;
        QTest::newRow("copied, help import") << "copied" << helpImport << verbs;
        QTest::newRow("copied, view --help") << "copied" << viewHelp << verbs;
        QTest::newRow("copied, unknown verb") << "copied" << unknown << verbs;
        QTest::newRow("no windows module, help import") << "partial" << helpImport << none;
        QTest::newRow("no windows module, --version") << "partial" << version << none;
        QTest::newRow("no windows module, help view") << "partial" << helpView << windows;
        QTest::newRow("no windows module, view --help") << "partial" << viewHelp << windows;
        QTest::newRow("no windows module, export-dialog") << "partial" << exportDialog << windows;
    }
    void runs() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, unloaded);
        const QString path = program == QLatin1String("installed") ? installed_
                             : program == QLatin1String("linked")  ? linked_
                             : program == QLatin1String("copied")  ? copied_
                                                                   : partial_;
        const Run r = start(path, args);
        if (unloaded.isEmpty()) {
            const Run built = start(QStringLiteral(REPORTPACK_EXE), args);
            QCOMPARE(r.err, built.err);
            QCOMPARE(r.out, built.out);
            QCOMPARE(r.exitCode, built.exitCode);
            return;
        }
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("reportpack: cannot load the verbs: " + unloaded + ": ") &&
                     r.err.count('\n') == 1 && r.err.endsWith('\n'),
                 r.err.constData());
    }

    // Files named as a program's libraries lie in the folder it is started in: it loads each
    // library from where it does when started elsewhere. (A runpath with an empty entry sends
    // the loader to the current folder first.)
    void noLibraryFromTheCurrentFolder_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("reportpack, built") << QStringLiteral(REPORTPACK_EXE);
        QTest::newRow("reportpack, installed") << QString();
#ifdef UPGRADE_EXE
        QTest::newRow("report-upgrade, built") << QStringLiteral(UPGRADE_EXE);
#endif
    }
    void noLibraryFromTheCurrentFolder() {
        QFETCH(QString, program);
        if (program.isEmpty()) program = installed_;
        int exitCode = -1;
        const QStringList elsewhere = librariesOf(program, tmp_.path(), &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(!elsewhere.isEmpty());
        QTemporaryDir planted;
        QVERIFY(planted.isValid());
        for (const QString& line : elsewhere) {
            QFile f(planted.filePath(line.section(QLatin1Char(' '), 0, 0)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a library\n");
        }
        const QStringList there = librariesOf(program, planted.path(), &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(there, elsewhere);
    }

private:
    QTemporaryDir tmp_;
    QString installed_;
    QString linked_;
    QString copied_;
    QString partial_;
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
