// The in-house components: the error report, the masking of passwords in connection strings
// that parse or not and in the texts that quote them, ODBC attributes, new ids, the scripted
// login on real databases.
#include "db/connection.h"
#include "db/connectionstring.h"
#include "db/error.h"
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

    // A description that ends in a masked password keeps the rest of the report readable.
    void reportMasksEachValueOnItsOwn() {
        services::ScriptedMessageBox box;
        services::MessageBoxScope scope(box);
        services::ErrorReporter reporter;
        reporter.setEcho({});
        reporter.ProcName(QStringLiteral("UpdateTable"));
        reporter.ModuleName(QStringLiteral("报表维护"));
        reporter.ErrDescription(QStringLiteral("cannot connect to odbc:DSN=x;PWD=%1").arg(kSecret));
        reporter.ErrNumber(5);
        reporter.ErrSource(QStringLiteral("reportpack"));
        reporter.Report();
        QCOMPARE(box.messages().size(), 1);
        QCOMPARE(box.messages().constFirst().text,
                 QStringLiteral("过程：UpdateTable；错误号：5；描述：cannot connect to "
                                "odbc:DSN=x;PWD=***；来源：reportpack"));
    }

    void redactSecrets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");  // a part that must stay readable
        QTest::newRow("URI") << "could not connect to postgresql://archive:s3cr3t@db:5432/a"
                             << "postgresql://archive@db:5432/a";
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
        // Outside a query a value runs to the next ";": an ODBC password may hold blanks.
        QTest::newRow("environment") << "PGPASSWORD=s3cr3t psql"
                                     << "PGPASSWORD=";
        QTest::newRow("ODBC, blank in the password") << "odbc:DSN=x;PWD=s3 cr3t;UID=u"
                                                     << ";UID=u";
        QTest::newRow("a message, then the form it should have had")
            << "the connection string \"postgresql://u:s3cr3t@h:abc/db\" is not of the form "
               "postgresql://[user@]host[:port]/dbname"
            << "\" is not of the form postgresql://[user@]host[:port]/dbname";
        QTest::newRow("several lines")
            << "cannot connect to odbc:DSN=x;PWD=s3cr3t\nFATAL: the server said no"
            << "\nFATAL: the server said no";
    }
    void redactSecrets() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        const QString masked = db::redactSecrets(text);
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
        QCOMPARE(db::redactSecrets(text), text);
    }

    // Strings as they are shown, whether they parse or not. Masking what is masked changes
    // nothing, so a message that quotes a masked string can be masked again on its way out.
    void redactedConnectionStrings_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<bool>("carriesPassword");
        const auto row = [](const char* tag, const char* in, const char* out) {
            QTest::newRow(tag) << QString::fromUtf8(in) << QString::fromUtf8(out)
                               << (qstrcmp(in, out) != 0);
        };
        row("port out of range", "postgresql://u:s3cr3t@127.0.0.1:99999/db",
            "postgresql://u@127.0.0.1:99999/db");
        row("port not a number", "postgresql://u:s3cr3t@127.0.0.1:abc/db",
            "postgresql://u@127.0.0.1:abc/db");
        row("blank in the host", "postgresql://u:s3cr3t@my host/db", "postgresql://u@my host/db");
        row("blank in the password", "postgresql://u:s3 cr3t@db/a", "postgresql://u@db/a");
        row("raw @ in the password", "postgresql://u:s3@cr3t@db/a", "postgresql://u@db/a");
        row("scheme in capitals", "POSTGRESQL://U:s3cr3t@DB/A", "POSTGRESQL://U@DB/A");
        row("unknown scheme", "oracle://u:s3cr3t@db/a", "oracle://u@db/a");
        row("password without user", "postgresql://:s3cr3t@db/a", "postgresql://@db/a");
        row("query parameter", "postgresql://db/a?sslmode=require&password=s3cr3t&x=1",
            "postgresql://db/a?sslmode=require&password=***&x=1");
        row("query parameter, percent-encoded name", "postgresql://db/a?pass%57ORD=s3cr3t",
            "postgresql://db/a?pass%57ORD=***");
        row("ODBC, escaped brace", "odbc:DSN=x;PWD={Wrong}}s3cr3t;Tail};UID=u",
            "odbc:DSN=x;PWD={***};UID=u");
        row("ODBC, brace never closed", "odbc:DSN=x;PWD={s3cr3t;UID=u", "odbc:DSN=x;PWD={***}");
        row("ODBC, lower case and blanks", "odbc:dsn=x; pwd = s3cr3t ;uid=u",
            "odbc:dsn=x; pwd = ***;uid=u");
        row("ODBC, Password after a braced driver",
            "odbc:Driver={PostgreSQL Unicode};Server=h;Password=s3cr3t",
            "odbc:Driver={PostgreSQL Unicode};Server=h;Password=***");
        row("ODBC, quoted", "odbc:DSN=x;PWD=\"s3;cr3t\"", "odbc:DSN=x;PWD=\"***\"");
        row("conninfo, quoted with an escape", "host=db password='s3 \\'cr3t' dbname=a",
            "host=db password='***' dbname=a");
        // An empty password hides nothing.
        row("no password", "postgresql://archive@db:5432/a", "postgresql://archive@db:5432/a");
        row("empty user-info password", "postgresql://u:@db/a", "postgresql://u:@db/a");
        row("empty PWD", "odbc:DSN=x;PWD=;UID=u", "odbc:DSN=x;PWD=;UID=u");
        row("empty braced PWD", "odbc:DSN=x;PWD={}", "odbc:DSN=x;PWD={}");
        row("braced driver, no password", "odbc:Driver={A;B}};C};Server=h",
            "odbc:Driver={A;B}};C};Server=h");
        row("sqlite", "sqlite:/srv/archive.db", "sqlite:/srv/archive.db");
    }
    void redactedConnectionStrings() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(bool, carriesPassword);
        QCOMPARE(db::redactSecrets(in), out);
        QCOMPARE(db::Connection::redacted(in), out);
        QCOMPARE(db::redactSecrets(out), out);
        QCOMPARE(db::carriesPassword(in), carriesPassword);
    }

    // A value in braces runs to the first "}" that is not doubled, wherever ODBC strings are
    // read: what the masking hides, what a login keeps, what a driver's text is cleaned of.
    void odbcAttributes_data() {
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("withoutSecrets");
        QTest::newRow("escaped brace") << "DSN=x;PWD={Wrong}}S3cret;Tail};UID=u"
                                       << QStringList{"Wrong}S3cret;Tail"} << "DSN=x;UID=u";
        QTest::newRow("braced driver, two passwords")
            << "Driver={A;B}};C};PWD=p;Pwd=q" << QStringList{"p", "q"} << "Driver={A;B}};C}";
        QTest::newRow("brace never closed")
            << "DSN=x;PWD={open;UID=u" << QStringList{"open;UID=u"} << "DSN=x";
        QTest::newRow("empty password")
            << "DSN=x;Password=;UID=u" << QStringList() << "DSN=x;UID=u";
        QTest::newRow("key inside braces")
            << "Driver={PWD=nokey};Server=h" << QStringList() << "Driver={PWD=nokey};Server=h";
        QTest::newRow("blanks kept")
            << " DSN=a; PWD=x; UID=b;" << QStringList{"x"} << "DSN=a; UID=b";
    }
    void odbcAttributes() {
        QFETCH(QString, odbc);
        QFETCH(QStringList, secrets);
        QFETCH(QString, withoutSecrets);
        QCOMPARE(db::odbcSecrets(odbc), secrets);
        QCOMPARE(db::odbcWithoutSecrets(odbc), withoutSecrets);
    }

    // Strings that do not open, each with a password: the error names what went wrong and
    // never the password, also when the string does not parse or is of no kind we know.
    void openShowsNoPassword_data() {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("shown");  // a part of the description
        const auto row = [](const char* tag, const char* cs, int number, const char* shown) {
            QTest::newRow(tag) << QString::fromUtf8(cs) << number << QString::fromUtf8(shown);
        };
        using db::errnum::DatabaseError;
        using db::errnum::InvalidArgument;
        row("port out of range", "postgresql://u:s3cr3t@127.0.0.1:99999/db", InvalidArgument,
            "\"postgresql://u@127.0.0.1:99999/db\"");
        row("port not a number", "postgresql://u:s3cr3t@127.0.0.1:abc/db", InvalidArgument,
            "\"postgresql://u@127.0.0.1:abc/db\"");
        row("blank in the host", "postgresql://u:s3cr3t@my host/db", InvalidArgument,
            "\"postgresql://u@my host/db\"");
        row("raw @ in the password", "postgresql://u:s3@cr3t@127.0.0.1:1/db", InvalidArgument,
            "\"postgresql://u@127.0.0.1:1/db\"");
        row("scheme in capitals, no database", "POSTGRESQL://u:s3cr3t@127.0.0.1:1", InvalidArgument,
            "POSTGRESQL://u@127.0.0.1:1");
        row("unknown scheme", "oracle://u:s3cr3t@db/a", InvalidArgument, "\"oracle:...\"");
        row("one slash", "postgresql:/u:s3cr3t@db/a", InvalidArgument, "\"postgresql:...\"");
        row("no scheme", "s3cr3t", InvalidArgument, "does not begin with sqlite:");
        row("refused, query parameter", "postgresql://u@127.0.0.1:1/db?password=s3cr3t",
            DatabaseError, "cannot connect to postgresql://u@127.0.0.1:1/db?password=***: ");
        row("ODBC, escaped brace", "odbc:Driver=NoSuchDriver;PWD={Wrong}}s3cr3t;Tail}",
            DatabaseError, "odbc:Driver=NoSuchDriver;PWD={***}: ");
        row("ODBC, brace never closed", "odbc:Driver=NoSuchDriver;PWD={s3cr3t;UID=u", DatabaseError,
            "odbc:Driver=NoSuchDriver;PWD={***}: ");
    }
    void openShowsNoPassword() {
        QFETCH(QString, connectionString);
        QFETCH(int, number);
        QFETCH(QString, shown);
        try {
            db::Connection::open(connectionString);
            QFAIL("the connection opened");
        } catch (const db::SysError& e) {
            QCOMPARE(e.number(), number);
            QVERIFY2(e.description().contains(shown), qPrintable(e.description()));
            for (const char* piece : {"s3cr3t", "cr3t", "Tail"})
                QVERIFY2(!e.description().contains(QLatin1String(piece)),
                         qPrintable(e.description()));
        }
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
        db::Connection::open(cs, db::Connection::OpenMode::Create);

        auto login = services::ScriptedLogin::withConnectionString(cs);
        QVERIFY(login.ShowLogin());
        QVERIFY(login.LoginSucceeded());
        const db::ConnectionPtr conn = login.LoginConnection();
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
        QTest::newRow("does not parse") << "oracle://archive:s3cr3t@db/archive";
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
