// reportpack --db as its users give it: a password in the arguments is refused before anything
// connects, on every verb that takes --db; a string that does not parse, or is of a kind the
// program does not know, never shows its password; a string without one still connects, on
// MariaDB with the password of the option file or MYSQL_PWD.
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QString kMarker = QStringLiteral("S3cretMarker");
const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");  // in the demo data

using Run = testsupport::ProgramRun;

Run reportpack(const QStringList& args, const QString& runtimeFolder) {
    // The dialog verbs start the window system before they read their arguments: offscreen,
    // with a runtime folder of their own so that it has nothing to say on stderr.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return testsupport::runProgram(QStringLiteral(REPORTPACK_EXE), args, QString(), environment);
}

// The arguments of a verb that takes --db, with `conn` as its CONN and whatever else the verb
// requires. Nothing is written: the runs here end before any transfer.
QStringList verbArguments(const QString& verb, const QString& conn, const QString& folder) {
    QStringList args{verb, QStringLiteral("--db"), conn};
    if (verb == QLatin1String("export"))
        args << QStringLiteral("--report") << kReport << QStringLiteral("--to")
             << QDir(folder).filePath(QStringLiteral("never"));
    else if (verb == QLatin1String("export-dialog"))
        args << QStringLiteral("--report") << kReport;
    else if (verb == QLatin1String("import"))
        args << QStringLiteral("--group") << QStringLiteral("archive_description_jh")
             << QStringLiteral("--from") << QDir(folder).filePath(QStringLiteral("never"));
    else if (verb == QLatin1String("import-dialog"))
        args << QStringLiteral("--group") << QStringLiteral("archive_description_jh");
    return args;
}

// The test server's address when there is one, so that a refused string would otherwise have
// connected (it trusts loopback connections, whatever the password); else a port where nothing
// listens.
QString serverAddress() {
    const QUrl url(testsupport::configuredConnectionString(QStringLiteral("postgresql")));
    if (url.host().isEmpty()) return QStringLiteral("127.0.0.1:1");
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(5432));
}

// The same for the MariaDB test server.
QString mariadbAddress() {
    const QUrl url(testsupport::configuredConnectionString(QStringLiteral("mariadb")));
    if (url.host().isEmpty()) return QStringLiteral("127.0.0.1:1");
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(3306));
}

QString odbcServer() {
    const QString configured = testsupport::configuredConnectionString(QStringLiteral("odbc"));
    return configured.isEmpty() ? QStringLiteral(
                                      "odbc:Driver=PostgreSQL Unicode;Server=127.0.0.1;"
                                      "Port=1;Database=reportpack_test;Uid=postgres")
                                : configured;
}

void verifyNoMarker(const Run& r) {
    QVERIFY2(!r.out.contains(kMarker), qPrintable(r.out));
    QVERIFY2(!r.err.contains(kMarker), qPrintable(r.err));
    // Nor a piece of it, as a mask that stopped short would leave.
    QVERIFY2(!r.err.contains(QLatin1String("Marker")), qPrintable(r.err));
}

}  // namespace

class TestCliConnection : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(QFile::exists(QStringLiteral(REPORTPACK_EXE)));
    }

    void refusesPasswordInArguments_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("conn");
        const QString server = serverAddress();
        const QString mariadb = mariadbAddress();
        const QString odbc = odbcServer();
        const struct {
            const char* name;
            QString conn;
        } strings[] = {
            {"user-info",
             QStringLiteral("postgresql://postgres:%1@%2/reportpack_test").arg(kMarker, server)},
            {"user-info, POSTGRES:// in capitals",
             QStringLiteral("POSTGRES://postgres:%1@%2/reportpack_test").arg(kMarker, server)},
            {"query parameter",
             QStringLiteral("postgresql://postgres@%2/reportpack_test?password=%1")
                 .arg(kMarker, server)},
            {"mysql:// user-info",
             QStringLiteral("mysql://root:%1@%2/reportpack_test").arg(kMarker, mariadb)},
            {"user-info, MARIADB:// in capitals",
             QStringLiteral("MARIADB://root:%1@%2/reportpack_test").arg(kMarker, mariadb)},
            {"mysql:// query parameter",
             QStringLiteral("mysql://root@%2/reportpack_test?password=%1").arg(kMarker, mariadb)},
            {"ODBC PWD", odbc + QStringLiteral(";PWD=") + kMarker},
            {"ODBC Password in braces with an escaped brace",
             odbc + QStringLiteral(";Password={Wrong}}%1;Tail}").arg(kMarker)},
        };
        for (const char* verb : {"export", "import", "upgrade", "export-dialog", "import-dialog"})
            for (const auto& s : strings)
                QTest::addRow("%s: %s", verb, s.name) << QString::fromLatin1(verb) << s.conn;
    }
    // Refused with the usage exit code before a connection is tried, with one line that says
    // where a password belongs and does not repeat the string.
    void refusesPasswordInArguments() {
        QFETCH(QString, verb);
        QFETCH(QString, conn);
        const Run r = reportpack(verbArguments(verb, conn, tmp_.path()), tmp_.path());
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        verifyNoMarker(r);
        QVERIFY2(
            r.err.startsWith(QStringLiteral("reportpack: %1: --db holds a password").arg(verb)),
            qPrintable(r.err));
        for (const char* hint : {"PGPASSWORD", "~/.pgpass", "MYSQL_PWD", "~/.my.cnf", "DSN"})
            QVERIFY2(r.err.contains(QLatin1String(hint)), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY(!r.err.contains(QLatin1String("Tail")));
    }

    // Strings that are malformed or of no kind the program knows, each holding the marker
    // where a person may have put a password: whichever check stops them, nothing of the
    // marker is printed.
    void malformedStringsShowNoPassword_data() {
        QTest::addColumn<QStringList>("args");
        const auto row = [this](const char* tag, const QString& conn) {
            QTest::newRow(tag) << verbArguments(QStringLiteral("export"), conn, tmp_.path());
        };
        const QString m = kMarker;
        row("port out of range", QStringLiteral("postgresql://u:%1@127.0.0.1:99999/db").arg(m));
        row("port not a number", QStringLiteral("postgresql://u:%1@127.0.0.1:abc/db").arg(m));
        row("blank in the host", QStringLiteral("postgresql://u:%1@my host/db").arg(m));
        row("blank in the password", QStringLiteral("postgresql://u:pre %1@127.0.0.1/db").arg(m));
        row("raw @ in the password", QStringLiteral("postgresql://u:pre@%1@127.0.0.1/db").arg(m));
        row("POSTGRESQL:// in capitals", QStringLiteral("POSTGRESQL://U:%1@127.0.0.1:1/DB").arg(m));
        row("unknown scheme", QStringLiteral("oracle://u:%1@db/archive").arg(m));
        row("mysql:// without a database", QStringLiteral("mysql://u:%1@127.0.0.1:1").arg(m));
        row("mysql:// with a parameter it does not know",
            QStringLiteral("mysql://u@127.0.0.1:1/db?pwd=%1").arg(m));
        row("mysql:// refused", QStringLiteral("mysql://u@127.0.0.1:1/db?password=%1").arg(m));
        row("one slash after the scheme", QStringLiteral("postgresql:/u:%1@db/archive").arg(m));
        row("no scheme", QStringLiteral("u:%1@db/archive").arg(m));
        row("the password alone", m);
        row("conninfo instead of a URI", QStringLiteral("host=db password=%1 dbname=a").arg(m));
        row("ODBC, brace never closed", QStringLiteral("odbc:DSN=x;PWD={%1;UID=u").arg(m));
        row("ODBC, lower-case key with blanks", QStringLiteral("odbc:DSN=x; pwd = %1 ;").arg(m));
        row("ODBC, password with blanks", QStringLiteral("odbc:DSN=x;PWD=pre %1").arg(m));
        row("percent-encoded query parameter",
            QStringLiteral("postgresql://127.0.0.1:1/db?pass%77ord=%1").arg(m));
        // A connection string that lost its --db and stands where no argument belongs.
        QTest::newRow("connection string as a stray argument")
            << (verbArguments(QStringLiteral("export"), QStringLiteral("sqlite:/nonexistent.db"),
                              tmp_.path())
                << QStringLiteral("postgresql://u:%1@127.0.0.1/db").arg(m));
    }
    void malformedStringsShowNoPassword() {
        QFETCH(QStringList, args);
        const Run r = reportpack(args, tmp_.path());
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.startsWith(QLatin1String("reportpack: export")), qPrintable(r.err));
        verifyNoMarker(r);
    }

    // A string without a password connects on every back end; so does one whose password is
    // empty, which hides nothing.
    void connectsWithoutPassword_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<bool>("emptyPassword");
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "no password") << false;
            if (backend != QLatin1String("sqlite"))
                testsupport::newBackendRow(backend, "empty password") << true;
        }
    }
    void connectsWithoutPassword() {
        QFETCH(bool, emptyPassword);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        QString conn = db.connectionString();
        if (emptyPassword) {
            if (backend == QLatin1String("postgresql") || backend == QLatin1String("mariadb")) {
                const qsizetype at = conn.indexOf(QLatin1Char('@'));
                QVERIFY2(at > 0, qPrintable(conn));
                conn.insert(at, QLatin1Char(':'));
            } else {
                conn += QStringLiteral(";PWD=");
            }
        }
        const QString base = tmp_.filePath(QStringLiteral("%1-%2").arg(backend).arg(emptyPassword));
        const Run r =
            reportpack({QStringLiteral("export"), QStringLiteral("--db"), conn,
                        QStringLiteral("--report"), kReport, QStringLiteral("--to"), base},
                       tmp_.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(QFile::exists(base + QStringLiteral(".RDA")));
        QVERIFY(QFile::exists(base + QStringLiteral(".RDD")));
    }

    // On MariaDB the password comes from ~/.my.cnf ([client] or [client-mariadb], quoted or
    // not) or MYSQL_PWD, as for the server's own client; without either the server refuses, and
    // its words never show a password.
    void mariadbPasswordFromOptionFileOrEnvironment_data() {
        QTest::addColumn<QString>("optionFile");
        QTest::addColumn<bool>("inEnvironment");
        QTest::addColumn<bool>("connects");
        QTest::newRow("MYSQL_PWD") << QString() << true << true;
        QTest::newRow("option file, [client]")
            << QStringLiteral("[mysqld]\npassword = wrong\n[client]\npassword = %1\n") << false
            << true;
        QTest::newRow("option file, [client-mariadb], quoted")
            << QStringLiteral("# mine\n[client-mariadb]\npassword=\"%1\"\n") << false << true;
        QTest::newRow("option file before MYSQL_PWD")
            << QStringLiteral("[client]\npassword=%1\n") << true << true;
        QTest::newRow("neither") << QString() << false << false;
        QTest::newRow("an option file of another program")
            << QStringLiteral("[mysqldump]\npassword=%1\n") << false << false;
    }
    void mariadbPasswordFromOptionFileOrEnvironment() {
        QFETCH(QString, optionFile);
        QFETCH(bool, inEnvironment);
        QFETCH(bool, connects);
        const QString backend = QStringLiteral("mariadb");
        testsupport::TestDatabase db(backend, testsupport::Content::SchemaAndDemo);
        if (db.skipped()) QSKIP(qPrintable(db.problem()));
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        QUrl url(db.connectionString());
        const QString user =
            QStringLiteral("rp_%1").arg(QString::number(QCoreApplication::applicationPid()));
        const QString account = QStringLiteral("'%1'@'%2'").arg(user, url.host());
        auto admin = db.connect();
        admin->execute(QStringLiteral("drop user if exists %1").arg(account));
        admin->execute(QStringLiteral("create user %1 identified by '%2'").arg(account, kMarker));
        admin->execute(QStringLiteral("grant all on %1.* to %2").arg(url.path().mid(1), account));
        url.setUserName(user);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (!optionFile.isEmpty()) {
            QFile f(QDir(home.path()).filePath(QStringLiteral(".my.cnf")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The environment's password is a wrong one when the file's must win.
            f.write(optionFile.arg(kMarker).toUtf8());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.remove(QStringLiteral("MYSQL_PWD"));
        if (inEnvironment)
            environment.insert(QStringLiteral("MYSQL_PWD"),
                               optionFile.isEmpty() ? kMarker : QStringLiteral("wrong"));
        const QString base = home.filePath(QStringLiteral("out"));
        const Run r = testsupport::runProgram(
            QStringLiteral(REPORTPACK_EXE),
            {QStringLiteral("export"), QStringLiteral("--db"), url.toString(),
             QStringLiteral("--report"), kReport, QStringLiteral("--to"), base},
            QString(), environment);
        admin->execute(QStringLiteral("drop user %1").arg(account));
        verifyNoMarker(r);
        if (connects) {
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QVERIFY(QFile::exists(base + QStringLiteral(".RDD")));
        } else {
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(QLatin1String("Access denied")), qPrintable(r.err));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliConnection)
#include "tst_cli_connection.moc"
