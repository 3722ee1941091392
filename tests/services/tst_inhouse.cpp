// The in-house components: the error report, the masking of passwords, new ids, the scripted
// login on real databases.
#include "services/errorreporter.h"
#include "services/idgenerator.h"
#include "services/scripted.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kSecret = QStringLiteral("s3cr3t");
}  // namespace

class TestInHouse : public QObject {
    Q_OBJECT

private slots:
    // The sequence an engine error handler makes yields one modal message and one line.
    void reportShowsOneMessage() {
        services::ScriptedMessageBox box;
        services::MessageBoxScope scope(box);
        QStringList lines;
        services::ErrorReporter reporter;
        reporter.setEcho([&](const QString& line) { lines << line; });

        const QString description = QStringLiteral(
                                        "column \"report_type\", row 3: \"abc\" is not a number\n"
                                        "while opening postgresql://archive:%1@127.0.0.1/archive")
                                        .arg(kSecret);
        reporter.ProcName(QStringLiteral("UpdateTable"));
        reporter.ModuleName(QStringLiteral("报表维护"));
        reporter.ErrDescription(description);
        reporter.ErrNumber(13);
        reporter.ErrSource(QStringLiteral("reportpack"));
        reporter.Report();

        QCOMPARE(box.messages().size(), 1);
        const auto& m = box.messages().constFirst();
        QCOMPARE(m.title, QStringLiteral("报表维护"));
        QCOMPARE(m.buttons, services::MsgButtons::OK);
        QCOMPARE(m.icon, services::MsgIcon::Critical);
        for (const char* part : {"UpdateTable", "13", "column \"report_type\", row 3",
                                 "@127.0.0.1/archive", "reportpack"}) {
            QVERIFY2(m.text.contains(QString::fromUtf8(part)), part);
        }
        QVERIFY(!m.text.contains(kSecret));
        QVERIFY(!m.text.contains(QLatin1Char('\n')));

        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0], QStringLiteral("报表维护: ") + m.text);

        const QStringList order = [&] {
            QStringList names;
            for (const auto& c : reporter.calls()) names << c.name;
            return names;
        }();
        QCOMPARE(order, (QStringList{"ProcName", "ModuleName", "ErrDescription", "ErrNumber",
                                     "ErrSource", "Report"}));
        QCOMPARE(reporter.calls()[3].value, QStringLiteral("13"));
        for (const auto& c : reporter.calls()) QVERIFY(!c.value.contains(kSecret));
    }

    void redactSecrets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");  // a part that must stay readable
        QTest::newRow("URI") << "could not connect to postgresql://archive:s3cr3t@db:5432/a"
                             << "postgresql://archive:";
        QTest::newRow("URI, @ in the password") << "postgres://u:s3@cr3t@db/a"
                                                << "@db/a";
        QTest::newRow("ODBC PWD") << "odbc:Driver=PostgreSQL Unicode;UID=u;PWD=s3cr3t;Database=a"
                                  << ";Database=a";
        QTest::newRow("ODBC braced") << "odbc:DSN=x;pwd={s3;cr3t};UID=u"
                                     << ";UID=u";
        QTest::newRow("keyword, quoted") << "host=db password='s3 cr3t' dbname=a"
                                         << "dbname=a";
        QTest::newRow("keyword, blanks, case") << "Password = s3cr3t;"
                                               << "Password";
        QTest::newRow("environment") << "PGPASSWORD=s3cr3t psql"
                                     << " psql";
    }
    void redactSecrets() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        const QString masked = services::redactSecrets(text);
        for (const QString& piece : {QStringLiteral("s3cr3t"), QStringLiteral("cr3t"),
                                     QStringLiteral("s3 "), QStringLiteral("s3;")}) {
            QVERIFY2(!masked.contains(piece), qPrintable(masked));
        }
        QVERIFY2(masked.contains(kept), qPrintable(masked));
    }

    // A driver text that only talks about passwords is no secret.
    void redactSecretsLeavesPlainText() {
        const QString text =
            QStringLiteral("FATAL: password authentication failed for user \"archive\"");
        QCOMPARE(services::redactSecrets(text), text);
    }

    void newIdFormatAndUniqueness() {
        services::IdGenerator gen;
        static const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
        QSet<QString> seen;
        const int n = 100000;
        for (int i = 0; i < n; ++i) {
            QString unused;
            const QString id = gen.NewId(unused);
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            QCOMPARE(id[12], QLatin1Char('4'));  // a random UUID, not one made from time
            seen.insert(id);
        }
        QCOMPARE(seen.size(), n);
    }

    void scriptedLoginSucceeds() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString cs = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("archive.db"));
        services::Connection::open(cs, services::Connection::OpenMode::Create);

        auto login = services::ScriptedLogin::withConnectionString(cs);
        QVERIFY(login.ShowLogin());
        QVERIFY(login.LoginSucceeded());
        const services::ConnectionPtr conn = login.LoginConnection();
        QVERIFY(conn);
        QCOMPARE(conn->connectionString(), cs);
        conn->execute(QStringLiteral("create table t (n integer)"));
        QCOMPARE(login.calls(), (QStringList{"ShowLogin", "LoginSucceeded", "LoginConnection"}));
    }

    void scriptedLoginFails_data() {
        QTest::addColumn<QString>("connectionString");
        QTest::newRow("no such SQLite file") << "sqlite:/nonexistent/folder/archive.db";
        QTest::newRow("refused, with a password")
            << "postgresql://archive:s3cr3t@127.0.0.1:1/archive";
        QTest::newRow("does not parse") << "mysql://archive:s3cr3t@db/archive";
        QTest::newRow("failing") << "";
    }
    void scriptedLoginFails() {
        QFETCH(QString, connectionString);
        auto login = connectionString.isEmpty()
                         ? services::ScriptedLogin::failing()
                         : services::ScriptedLogin::withConnectionString(connectionString);
        QVERIFY(!login.ShowLogin());
        QVERIFY(!login.LoginSucceeded());
        QVERIFY(!login.LoginConnection());
        if (!connectionString.isEmpty()) {
            QVERIFY(login.lastError());
            QVERIFY(!login.lastError()->description().isEmpty());
            QVERIFY2(!login.lastError()->description().contains(kSecret),
                     qPrintable(login.lastError()->description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestInHouse)
#include "tst_inhouse.moc"
