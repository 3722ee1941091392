// MariaDB as the transfer meets it, through its own client library and through ODBC: the
// session's settings (literals read as standard SQL, no value cut to fit, utf8mb4), every value
// as the server holds it, servers that refuse the session or cannot give utf8mb4, and a
// connection that the server drops in the middle of an import.
#include "db/connection.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "support/programrun.h"
#include "support/testdatabase.h"
#include "support/values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

using namespace db;
using adtg::Value;

Q_DECLARE_METATYPE(adtg::Value)

namespace {

using testsupport::describe;

const QString kSecret = QStringLiteral("S3cretMarker");

const QStringList kMariadbBackends = {QStringLiteral("mariadb"), QStringLiteral("odbc-mariadb")};

QString scalar(Connection& c, const QString& sql) {
    QSqlQuery q(c.database());
    if (!q.exec(sql) || !q.next())
        throw SysError(errnum::DatabaseError, sql + QStringLiteral(": ") + q.lastError().text());
    return q.value(0).toString();
}

// ---- a server that speaks MariaDB's protocol and refuses what it is told to ----------------
//
// It takes any login, and answers each statement with an OK, with the error it is given for a
// statement that holds a given text, and the query of the session's settings with the values it
// is given; enough of the protocol for the client library to log in and run statements.
class RefusingServer {
public:
    struct Refusal {
        QByteArray statementPart;  // a statement holding this is refused
        quint16 code;
        QByteArray message;
    };

    RefusingServer(std::vector<Refusal> refusals, QByteArrayList settings)
        : refusals_(std::move(refusals)), settings_(std::move(settings)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RefusingServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    int port() const { return port_; }

private:
    static void put16(QByteArray& out, quint16 v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    }
    static void putText(QByteArray& out, const QByteArray& text) {
        out += char(text.size());  // short texts only
        out += text;
    }

    static bool readAll(int fd, char* into, size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd, into, n, 0);
            if (got <= 0) return false;
            into += got;
            n -= size_t(got);
        }
        return true;
    }
    static bool send(int fd, quint8 sequence, const QByteArray& payload) {
        QByteArray packet;
        const quint32 n = quint32(payload.size());
        packet += char(n & 0xff);
        packet += char((n >> 8) & 0xff);
        packet += char((n >> 16) & 0xff);
        packet += char(sequence);
        packet += payload;
        return ::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) ==
               ssize_t(packet.size());
    }
    static bool receive(int fd, quint8& sequence, QByteArray& payload) {
        char header[4];
        if (!readAll(fd, header, 4)) return false;
        const quint32 n = quint8(header[0]) | quint8(header[1]) << 8 | quint8(header[2]) << 16;
        sequence = quint8(header[3]);
        payload.resize(qsizetype(n));
        return n == 0 || readAll(fd, payload.data(), n);
    }
    static QByteArray ok() { return QByteArray("\x00\x00\x00\x02\x00\x00\x00", 7); }
    static QByteArray eof() { return QByteArray("\xfe\x00\x00\x02\x00", 5); }

    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            session(fd);
            ::close(fd);
        }
    }

    void session(int fd) {
        QByteArray hello;
        hello += char(10);
        hello += QByteArray("5.5.5-10.11.0-MariaDB-refusing") + '\0';
        hello += QByteArray("\x01\x00\x00\x00", 4);  // connection id
        hello += QByteArray("abcdefgh") + '\0';
        put16(hello, 0xA20F);  // long password, found rows, long flag, with db, 4.1, transactions,
                               // secure connection
        hello += char(45);     // utf8mb4_general_ci
        put16(hello, 0x0002);  // autocommit
        put16(hello, 0x000B);  // multi statements, multi results, plugin auth
        hello += char(21);
        hello += QByteArray(10, '\0');
        hello += QByteArray("ijklmnopqrst") + '\0';
        hello += QByteArray("mysql_native_password") + '\0';
        if (!send(fd, 0, hello)) return;
        quint8 sequence = 0;
        QByteArray payload;
        if (!receive(fd, sequence, payload) || !send(fd, quint8(sequence + 1), ok())) return;
        while (receive(fd, sequence, payload)) {
            if (payload.isEmpty() || payload[0] == '\x01') return;  // COM_QUIT
            const QByteArray statement = payload.mid(1);
            quint8 next = quint8(sequence + 1);
            if (payload[0] != '\x03') {  // anything but a statement: prepared ones are refused
                const bool prepare = payload[0] == '\x16';
                if (!send(fd, next, prepare ? error(1295, "not here") : ok())) return;
                continue;
            }
            const Refusal* refusal = nullptr;
            for (const Refusal& r : refusals_)
                if (statement.contains(r.statementPart)) refusal = &r;
            if (refusal) {
                if (!send(fd, next, error(refusal->code, refusal->message))) return;
            } else if (statement.startsWith("SELECT @@SESSION.sql_mode")) {
                QByteArray count;
                count += char(settings_.size());
                if (!send(fd, next++, count)) return;
                for (qsizetype i = 0; i < settings_.size(); ++i) {
                    QByteArray column;
                    putText(column, "def");
                    putText(column, "");
                    putText(column, "");
                    putText(column, "");
                    putText(column, "v" + QByteArray::number(i));
                    putText(column, "");
                    column += char(0x0c);
                    put16(column, 45);
                    column += QByteArray("\xff\x00\x00\x00", 4);
                    column += char(0xfd);  // VAR_STRING
                    put16(column, 0);
                    column += char(0);
                    put16(column, 0);
                    if (!send(fd, next++, column)) return;
                }
                if (!send(fd, next++, eof())) return;
                QByteArray row;
                for (const QByteArray& v : settings_) putText(row, v);
                if (!send(fd, next++, row) || !send(fd, next, eof())) return;
            } else if (!send(fd, next, ok())) {
                return;
            }
        }
    }

    static QByteArray error(quint16 code, const QByteArray& message) {
        QByteArray out;
        out += char(0xff);
        put16(out, code);
        out += QByteArray("#HY000");
        out += message;
        return out;
    }

    std::vector<Refusal> refusals_;
    QByteArrayList settings_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A user that needs a password, on the server of `admin` and allowed into its database, for as
// long as the object lives: a password the messages must not show.
struct PasswordUser {
    explicit PasswordUser(Connection& admin) : admin_(admin) {
        user = QStringLiteral("rp_drop_%1").arg(QCoreApplication::applicationPid());
        // The address the server sees this client at, as the account must name it.
        const QString host =
            scalar(admin, QStringLiteral("select substring_index(user(), '@', -1)"));
        account = QStringLiteral("'%1'@'%2'").arg(user, host);
        admin.execute(QStringLiteral("drop user if exists %1").arg(account));
        admin.execute(QStringLiteral("create user %1 identified by '%2'").arg(account, kSecret));
        admin.execute(QStringLiteral("grant all on %1.* to %2")
                          .arg(scalar(admin, QStringLiteral("select database()")), account));
    }
    ~PasswordUser() {
        try {
            admin_.execute(QStringLiteral("drop user if exists %1").arg(account));
        } catch (const SysError&) {
        }
    }
    PasswordUser(const PasswordUser&) = delete;
    PasswordUser& operator=(const PasswordUser&) = delete;
    QString user;
    QString account;

private:
    Connection& admin_;
};

}  // namespace

class TestMariadb : public QObject {
    Q_OBJECT

private slots:
    // The session reads a backslash in a literal as a character, refuses a value that does not
    // fit its column even where a table cannot roll back, talks utf8mb4, and keeps the server's
    // own modes beside the ones it adds.
    void session_data() {
        testsupport::addBackendColumn();
        for (const QString& b : kMariadbBackends) QTest::newRow(qPrintable(b)) << b;
    }
    void session() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        const ConnectionPtr c = db.connect();
        QCOMPARE(c->dialect(), Connection::Dialect::MariaDB);
        const QStringList modes =
            scalar(*c, QStringLiteral("select @@SESSION.sql_mode")).split(QLatin1Char(','));
        const QStringList serverModes = scalar(*c, QStringLiteral("select @@GLOBAL.sql_mode"))
                                            .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& mode : QStringList{QStringLiteral("NO_BACKSLASH_ESCAPES"),
                                               QStringLiteral("STRICT_ALL_TABLES")} +
                                       serverModes)
            QVERIFY2(modes.contains(mode), qPrintable(modes.join(QLatin1Char(','))));
        for (const char* variable :
             {"character_set_client", "character_set_connection", "character_set_results"})
            QCOMPARE(scalar(*c, QStringLiteral("select @@SESSION.%1").arg(QLatin1String(variable))),
                     QStringLiteral("utf8mb4"));

        // A value that would end its literal early where backslashes escape.
        c->execute(QStringLiteral("create table t (v varchar(5)) engine = MyISAM"));
        const QString tricky = QStringLiteral("a\\'b");
        c->execute(QStringLiteral("insert into t values (%1)").arg(sqlLiteral(tricky)));
        QCOMPARE(scalar(*c, QStringLiteral("select v from t")), tricky);
        c->execute(QStringLiteral("delete from t"));
        // MyISAM cannot undo the first row: without STRICT_ALL_TABLES the second would be cut
        // to "abcde" with a warning.
        QVERIFY_THROWS_EXCEPTION(
            SysError, c->execute(QStringLiteral("insert into t values ('ok'), ('abcdefg')")));
        QCOMPARE(scalar(*c, QStringLiteral("select count(*) from t where v = 'abcde'")),
                 QStringLiteral("0"));
    }

    // Every value reaches the recordset as the server holds it: floats in their four bytes
    // (MariaDB prints six digits of them), timestamps to the microsecond, unsigned integers to
    // the top, bytes with zero bytes, a char(n) padded again, a backslash as a character.
    void valuesAsTheServerHoldsThem_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<Value>("expected");
        const auto stamp = [](int y, int mo, int d, int h, int mi, int s, quint32 ns) {
            return Value(adtg::DbTimestamp{qint16(y), quint16(mo), quint16(d), quint16(h),
                                           quint16(mi), quint16(s), ns});
        };
        for (const QString& b : kMariadbBackends) {
            const auto row = [&b](const char* tag, const char* type, const char* literal,
                                  const Value& expected) {
                testsupport::newBackendRow(b, tag)
                    << QString::fromLatin1(type) << QString::fromUtf8(literal) << expected;
            };
            row("2^24 as a float", "float", "16777216", Value(16777216.0f));
            row("the largest float", "float", "3.4028234e38",
                Value(std::numeric_limits<float>::max()));
            row("0.1 as a float", "float", "0.1", Value(0.1f));
            row("the smallest float", "float", "1e-45",
                Value(std::numeric_limits<float>::denorm_min()));
            row("a double whose shortest text has 17 digits", "double", "0.30000000000000004",
                Value(0.1 + 0.2));
            row("the largest double", "double", "1.7976931348623157e308",
                Value(std::numeric_limits<double>::max()));
            row("the smallest double", "double", "5e-324",
                Value(std::numeric_limits<double>::denorm_min()));
            row("a microsecond before 2000", "datetime(6)", "'1999-12-31 23:59:59.999999'",
                stamp(1999, 12, 31, 23, 59, 59, 999999000));
            row("the last microsecond", "datetime(6)", "'9999-12-31 23:59:59.999999'",
                stamp(9999, 12, 31, 23, 59, 59, 999999000));
            row("the first day", "datetime(6)", "'0001-01-01 00:00:00'",
                stamp(1, 1, 1, 0, 0, 0, 0));
            row("whole seconds", "datetime", "'2016-01-08 10:20:00'",
                stamp(2016, 1, 8, 10, 20, 0, 0));
            row("a time of day", "time(6)", "'23:59:58'", Value(adtg::DbTime{23, 59, 58}));
            row("a leap day", "date", "'2016-02-29'", Value(adtg::DbDate{2016, 2, 29}));
            row("bytes with zero bytes", "longblob", "X'00ff0000'",
                Value(QByteArray("\0\xff\0\0", 4)));
            row("empty bytes", "longblob", "X''", Value(QByteArray("", 0)));
            row("more digits than a double has", "decimal(38,10)",
                "1234567890123456789012345678.0123456789",
                Value(*Value::parseNumeric(u"1234567890123456789012345678.0123456789", 38, 10)));
            row("the least bigint", "bigint", "-9223372036854775808",
                Value(std::numeric_limits<qint64>::min()));
            row("the largest unsigned bigint", "bigint unsigned", "18446744073709551615",
                Value(std::numeric_limits<quint64>::max()));
            row("true", "boolean", "true", Value(true));
            row("false", "boolean", "false", Value(false));
            row("the least tinyint", "tinyint", "-128", Value(qint64(-128)));
            row("a year", "year", "2155", Value(qint64(2155)));
            row("text beyond the BMP", "longtext", "'归档 😀'", Value(QStringLiteral("归档 😀")));
            row("backslashes", "varchar(40)", "'C:\\temp\\new \\'' x'",
                Value(QStringLiteral("C:\\temp\\new \\' x")));
            row("a char(6) padded again", "char(6)", "'ab'", Value(QStringLiteral("ab    ")));
            row("text of a binary collation", "varchar(20) collate utf8mb4_bin", "'档号 A'",
                Value(QStringLiteral("档号 A")));
        }
    }
    void valuesAsTheServerHoldsThem() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        QFETCH(QString, type);
        QFETCH(QString, literal);
        QFETCH(Value, expected);
        const ConnectionPtr conn = db.connect();
        conn->execute(QStringLiteral("create table edge (v %1)").arg(type));
        conn->execute(QStringLiteral("insert into edge values (%1)").arg(literal));
        Recordset rs;
        REPORTPACK_MUST_RUN(rs.open(QStringLiteral("select * from edge"), conn));
        const adtg::TableGram& g = rs.tableGram();
        QCOMPARE(g.rows.size(), size_t(1));
        const Value& v = g.rows[0].value(0);
        QVERIFY2(
            v.kind() == expected.kind() && v == expected,
            qPrintable(QStringLiteral("%1, expected %2").arg(describe(v), describe(expected))));
    }

    // A server that refuses a setting of the session, or cannot give utf8mb4, or says yes and
    // keeps a session of its own, is not worked on: the connection fails with the server's
    // reason, and the password never shows, also where the server repeats it.
    void serverRefusesTheSession_data() {
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArrayList>("settings");
        QTest::addColumn<QStringList>("reason");
        const QByteArrayList asked = {"STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES",
                                      "utf8mb4", "utf8mb4", "utf8mb4"};
        QTest::newRow("refuses the SQL mode")
            << QByteArray("sql_mode")
            << QByteArray("Variable 'sql_mode' can't be set to the value of '") + kSecret.toUtf8() +
                   "'"
            << asked
            << QStringList{QStringLiteral("does not take the SQL mode NO_BACKSLASH_ESCAPES, "
                                          "STRICT_ALL_TABLES"),
                           QStringLiteral("Variable 'sql_mode' can't be set")};
        QTest::newRow("an unknown character set")
            << QByteArray("SET NAMES") << QByteArray("Unknown character set: 'utf8mb4'") << asked
            << QStringList{QStringLiteral("does not take the character set utf8mb4"),
                           QStringLiteral("Unknown character set: 'utf8mb4'")};
        QTest::newRow("says yes and keeps its own mode")
            << QByteArray() << QByteArray()
            << QByteArrayList{"STRICT_TRANS_TABLES", "utf8mb4", "utf8mb4", "utf8mb4"}
            << QStringList{QStringLiteral("did not keep the session settings (sql_mode is "
                                          "\"STRICT_TRANS_TABLES\"")};
        QTest::newRow("says yes and keeps latin1")
            << QByteArray() << QByteArray()
            << QByteArrayList{asked[0], "latin1", "latin1", "utf8mb4"}
            << QStringList{QStringLiteral("connection and results are latin1, latin1, utf8mb4")};
    }
    void serverRefusesTheSession() {
        QFETCH(QByteArray, refused);
        QFETCH(QByteArray, message);
        QFETCH(QByteArrayList, settings);
        QFETCH(QStringList, reason);
        std::vector<RefusingServer::Refusal> refusals;
        if (!refused.isEmpty()) refusals.push_back({refused, 1231, message});
        const RefusingServer server(refusals, settings);
        const QString url =
            QStringLiteral("mysql://root:%1@127.0.0.1:%2/archive").arg(kSecret).arg(server.port());
        try {
            Connection::open(url);
            QFAIL("the session was taken");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::DatabaseError);
            QVERIFY2(e.description().startsWith(
                         QStringLiteral("cannot connect to mysql://root@127.0.0.1:%1/archive: ")
                             .arg(server.port())),
                     qPrintable(e.description()));
            for (const QString& part : reason)
                QVERIFY2(e.description().contains(part), qPrintable(e.description()));
            QVERIFY2(!e.description().contains(kSecret), qPrintable(e.description()));
        }
    }

    // Through ODBC the driver is told its character set in the connection string: one that is
    // not utf8mb4 is refused before anything connects, one the driver does not know too (the
    // driver itself would only say that it ran out of memory).
    void odbcCharsetOtherThanUtf8mb4_data() {
        QTest::addColumn<QString>("charset");
        QTest::newRow("latin1") << QStringLiteral("latin1");
        QTest::newRow("unknown") << QStringLiteral("klingon");
        QTest::newRow("utf8 without mb4") << QStringLiteral("utf8");
    }
    void odbcCharsetOtherThanUtf8mb4() {
        QFETCH(QString, charset);
        const QString server =
            testsupport::configuredConnectionString(QStringLiteral("odbc-mariadb"));
        const QString cs =
            (server.isEmpty() ? QStringLiteral("odbc:Driver=MariaDB Unicode;Server=127.0.0.1;"
                                               "Port=1;Uid=root")
                              : server) +
            QStringLiteral(";CHARSET=%1;PWD=%2").arg(charset, kSecret);
        try {
            Connection::open(cs);
            QFAIL("the connection opened");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::InvalidArgument);
            QVERIFY2(e.description().contains(
                         QStringLiteral("asks MariaDB's ODBC driver for the character set %1; "
                                        "the transfer needs utf8mb4")
                             .arg(charset)),
                     qPrintable(e.description()));
            QVERIFY2(!e.description().contains(kSecret), qPrintable(e.description()));
        }
        // utf8mb4 itself is what the session needs.
        if (!server.isEmpty())
            QCOMPARE(Connection::open(server + QStringLiteral(";CHARSET=utf8mb4"))->dialect(),
                     Connection::Dialect::MariaDB);
    }

    // The server drops the import's connection while the rows of report_data go in: the import
    // fails with the reason (exit 3), without the password it logged in with, and the report it
    // replaces is as it was, since the transaction went with the connection.
    void connectionDropsMidImport_data() {
        testsupport::addBackendColumn();
        for (const QString& b : kMariadbBackends) QTest::newRow(qPrintable(b)) << b;
    }
    void connectionDropsMidImport() {
        REPORTPACK_TEST_DATABASE(source, testsupport::Content::SchemaAndDemo);
        testsupport::TestDatabase target(backend, testsupport::Content::SchemaAndDemo);
        QVERIFY2(target.isReady(), qPrintable(target.problem()));
        const ConnectionPtr src = source.connect();
        const QString id = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
        // The report with many more items, so that the import is still writing them when it is
        // cut off.
        src->execute(QStringLiteral(
                         "insert into report_data (report_id, item_id, page_kind, "
                         "data_description1, font_name, pos_left, modified_at) select '%1', seq + "
                         "1000, 1, concat('项目 ', seq), '宋体', seq / 100, '2016-01-08 "
                         "10:20:00.123456' from seq_1_to_200000")
                         .arg(id));
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("big"));
        const testsupport::ProgramRun exported = testsupport::runProgram(
            QStringLiteral(REPORTPACK_EXE),
            {QStringLiteral("export"), QStringLiteral("--db"), source.connectionString(),
             QStringLiteral("--report"), id, QStringLiteral("--to"), base});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));

        // The import logs in with a password: from MYSQL_PWD, or from the data source.
        const ConnectionPtr admin = target.connect();
        const PasswordUser user(*admin);
        const QString database = scalar(*admin, QStringLiteral("select database()"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString conn = target.connectionString();
        if (backend == QLatin1String("mariadb")) {
            QUrl url(conn);
            url.setUserName(user.user);
            conn = url.toString();
            environment.insert(QStringLiteral("MYSQL_PWD"), kSecret);
        } else {
            // MariaDB's driver reads the password from the user's option file when told to.
            conn.replace(QStringLiteral("Uid=root"),
                         QStringLiteral("Uid=%1;USE_MYCNF=1").arg(user.user));
            QFile options(dir.filePath(QStringLiteral(".my.cnf")));
            QVERIFY(options.open(QIODevice::WriteOnly));
            options.write(QStringLiteral("[client]\npassword=%1\n").arg(kSecret).toUtf8());
            options.close();
            environment.insert(QStringLiteral("HOME"), dir.path());
        }
        const QString itemsOf =
            QStringLiteral("select count(*) from report_data where report_id = '%1'").arg(id);
        const QString itemsBefore = scalar(*admin, itemsOf);
        const QString indexBefore =
            scalar(*admin, QStringLiteral("select concat_ws('|', report_name, report_group_id, "
                                          "modified_at) from report_index where report_id = '%1'")
                               .arg(id));

        QProcess import;
        import.setProcessEnvironment(environment);
        import.start(QStringLiteral(REPORTPACK_EXE),
                     {QStringLiteral("import"), QStringLiteral("--db"), conn,
                      QStringLiteral("--group"), QStringLiteral("archive_description_jh"),
                      QStringLiteral("--from"), base, QStringLiteral("--yes")});
        QVERIFY(import.waitForStarted());

        // Its session, once it is inserting the items.
        QString session;
        QElapsedTimer waited;
        waited.start();
        while (session.isEmpty() && import.state() == QProcess::Running &&
               waited.elapsed() < 60000) {
            QSqlQuery q(admin->database());
            if (q.exec(QStringLiteral("select id from information_schema.processlist where "
                                      "user = '%1' and db = '%2' and info like "
                                      "'insert into%report_data%'")
                           .arg(user.user, database)) &&
                q.next())
                session = q.value(0).toString();
            else
                QThread::msleep(5);
        }
        if (session.isEmpty()) {
            import.waitForFinished(60000);
            QFAIL(qPrintable(QStringLiteral("the import was not seen inserting: ") +
                             QString::fromUtf8(import.readAllStandardError())));
        }
        admin->execute(QStringLiteral("kill connection %1").arg(session));
        QVERIFY(import.waitForFinished(60000));
        const QString err = QString::fromUtf8(import.readAllStandardError());
        QVERIFY2(import.exitCode() == 3, qPrintable(err));
        // The kill lands either while a statement runs or between two of them, and the client
        // words each differently; all of them say the connection is gone.
        const QLatin1String connectionGone[] = {
            QLatin1String("Lost connection to server during query"),
            QLatin1String("Server has gone away"),
            QLatin1String("Connection not open"),
            QLatin1String("Connection was killed"),
        };
        QVERIFY2(err.contains(QLatin1String("table report_data: ")) &&
                     std::any_of(std::begin(connectionGone), std::end(connectionGone),
                                 [&](QLatin1String gone) { return err.contains(gone); }),
                 qPrintable(err));
        QVERIFY2(!err.contains(kSecret), qPrintable(err));

        // The report the import was replacing is as it was.
        QCOMPARE(scalar(*admin, itemsOf), itemsBefore);
        QCOMPARE(
            scalar(*admin, QStringLiteral("select concat_ws('|', report_name, report_group_id, "
                                          "modified_at) from report_index where report_id = '%1'")
                               .arg(id)),
            indexBefore);
    }
};

QTEST_GUILESS_MAIN(TestMariadb)
#include "tst_mariadb.moc"
