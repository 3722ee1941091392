// The login window: its fields, the connection strings it builds from them, a login on every
// back end, a failed connection, and what it remembers (never the password).
#include "services/ui/loginwindow.h"

#include "services/messagebox.h"
#include "support/testdatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using services::LoginWindow;

namespace {

const QString kPassword = QStringLiteral("Pw'd;@:/口令}");
// A password typed into the ODBC text itself rather than into the password field.
const QString kTextPassword = QStringLiteral("InText9");
// A password typed where the window cannot tell it is one: in a malformed ODBC text or URI.
const QString kMarker = QStringLiteral("S3cretMarker");

QLineEdit* field(LoginWindow& w, const char* name) {
    auto* e = w.findChild<QLineEdit*>(QLatin1String(name));
    if (!e) qFatal("the login window has no field %s", name);
    return e;
}

QComboBox* kindBox(LoginWindow& w) {
    return w.findChild<QComboBox*>(QStringLiteral("cboKind"));
}

void clickLogin(LoginWindow& w) {
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cmdLogin")), Qt::LeftButton);
}

QString problem(LoginWindow& w) {
    const auto* label = w.findChild<QLabel*>(QStringLiteral("lblProblem"));
    return label->isVisible() ? label->text() : QString();
}

// Fills in the fields as a person would for a test database's connection string.
void fillIn(LoginWindow& w, const QString& backend, const QString& connectionString,
            const QString& password) {
    if (backend == QLatin1String("sqlite")) {
        kindBox(w)->setCurrentIndex(int(LoginWindow::Kind::SQLite));
        field(w, "txtFile")->setText(connectionString.mid(int(qstrlen("sqlite:"))));
    } else if (backend == QLatin1String("postgresql") || backend == QLatin1String("mariadb")) {
        const QUrl url(connectionString);
        const bool mariadb = backend == QLatin1String("mariadb");
        kindBox(w)->setCurrentIndex(
            int(mariadb ? LoginWindow::Kind::MariaDB : LoginWindow::Kind::PostgreSQL));
        field(w, "txtHost")->setText(url.host());
        field(w, "txtPort")->setText(QString::number(url.port(mariadb ? 3306 : 5432)));
        field(w, "txtDatabase")->setText(url.path().mid(1));
        field(w, "txtUser")->setText(url.userName());
        field(w, "txtPassword")->setText(password);
    } else {
        kindBox(w)->setCurrentIndex(int(LoginWindow::Kind::ODBC));
        QString odbc = connectionString.mid(int(qstrlen("odbc:")));
        // In braces, with a doubled brace that keeps the braces open past ";".
        if (!password.isEmpty()) odbc += QStringLiteral(";PWD={Wrong}}%1;Tail}").arg(kTextPassword);
        field(w, "txtOdbc")->setText(odbc);
        field(w, "txtOdbcPassword")->setText(password);
    }
}

}  // namespace

class TestLoginWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void offersDemoArchiveWhenNothingRemembered();
    void serverPortFollowsKind();
    void connectionStringFromFields_data();
    void connectionStringFromFields();
    void logsInAndRemembersWithoutPassword_data();
    void logsInAndRemembersWithoutPassword();
    void failedConnectionShowsReasonAndStaysOpen_data();
    void failedConnectionShowsReasonAndStaysOpen();
    void serviceConductsTheLogin();

private:
    QString settingsFile() const;
    QTemporaryDir settingsDir_;
};

void TestLoginWindow::initTestCase() {
    QVERIFY(settingsDir_.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
}

void TestLoginWindow::init() {
    QSettings(LoginWindow::settingsOrganization(), LoginWindow::settingsApplication()).clear();
}

QString TestLoginWindow::settingsFile() const {
    return QSettings(LoginWindow::settingsOrganization(), LoginWindow::settingsApplication())
        .fileName();
}

void TestLoginWindow::offersDemoArchiveWhenNothingRemembered() {
    LoginWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("登录"));
    QCOMPARE(kindBox(w)->count(), 4);
    QCOMPARE(kindBox(w)->itemText(0), QStringLiteral("SQLite 文件"));
    QCOMPARE(kindBox(w)->itemText(1), QStringLiteral("PostgreSQL 服务器"));
    QCOMPARE(kindBox(w)->itemText(2), QStringLiteral("ODBC 数据源"));
    QCOMPARE(kindBox(w)->itemText(3), QStringLiteral("MariaDB/MySQL 服务器"));
    QCOMPARE(kindBox(w)->currentIndex(), int(LoginWindow::Kind::SQLite));
    const QString demo = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                             .filePath(QStringLiteral("archive.db"));
    QCOMPARE(QDir::fromNativeSeparators(field(w, "txtFile")->text()), demo);
    QCOMPARE(field(w, "txtPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(field(w, "txtOdbcPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(w.findChild<QPushButton*>(QStringLiteral("cmdBrowse")));
    QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(),
             QStringLiteral("取消"));
    QVERIFY(w.connection() == nullptr);
}

// What the fields say must reach the data layer unchanged, characters that mean something in
// a URI or an ODBC text included.
void TestLoginWindow::connectionStringFromFields_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("fields");  // name=value pairs
    QTest::addColumn<QString>("expected");

    QTest::newRow("sqlite") << int(LoginWindow::Kind::SQLite)
                            << QStringList{QStringLiteral("txtFile=/srv/档案/archive.db")}
                            << QStringLiteral("sqlite:/srv/档案/archive.db");
    QTest::newRow("postgresql, no password")
        << int(LoginWindow::Kind::PostgreSQL)
        << QStringList{QStringLiteral("txtHost=db.example"), QStringLiteral("txtPort=5433"),
                       QStringLiteral("txtDatabase=archive"), QStringLiteral("txtUser=clerk"),
                       QStringLiteral("txtPassword=")}
        << QStringLiteral("postgresql://clerk@db.example:5433/archive");
    QTest::newRow("odbc with password")
        << int(LoginWindow::Kind::ODBC)
        << QStringList{QStringLiteral("txtOdbc=DSN=archive;UID=clerk"),
                       QStringLiteral("txtOdbcPassword=a;b}c")}
        << QStringLiteral("odbc:DSN=archive;UID=clerk;PWD={a;b}}c}");
    QTest::newRow("mariadb with password")
        << int(LoginWindow::Kind::MariaDB)
        << QStringList{QStringLiteral("txtHost=db.example"), QStringLiteral("txtPort=3307"),
                       QStringLiteral("txtDatabase=archive"), QStringLiteral("txtUser=clerk"),
                       QStringLiteral("txtPassword=p@ss")}
        << QStringLiteral("mysql://clerk:p%40ss@db.example:3307/archive");
}

// Choosing a server's kind brings its usual port along, but keeps one that was typed.
void TestLoginWindow::serverPortFollowsKind() {
    LoginWindow w;
    kindBox(w)->setCurrentIndex(int(LoginWindow::Kind::PostgreSQL));
    QCOMPARE(field(w, "txtPort")->text(), QStringLiteral("5432"));
    kindBox(w)->setCurrentIndex(int(LoginWindow::Kind::MariaDB));
    emit kindBox(w)->activated(int(LoginWindow::Kind::MariaDB));
    QCOMPARE(field(w, "txtPort")->text(), QStringLiteral("3306"));
    QVERIFY(w.connectionString().startsWith(QStringLiteral("mysql://")));
    field(w, "txtPort")->setText(QStringLiteral("6000"));
    kindBox(w)->setCurrentIndex(int(LoginWindow::Kind::PostgreSQL));
    emit kindBox(w)->activated(int(LoginWindow::Kind::PostgreSQL));
    QCOMPARE(field(w, "txtPort")->text(), QStringLiteral("6000"));
}

void TestLoginWindow::connectionStringFromFields() {
    QFETCH(int, kind);
    QFETCH(QStringList, fields);
    QFETCH(QString, expected);
    LoginWindow w;
    kindBox(w)->setCurrentIndex(kind);
    for (const QString& f : fields) {
        const qsizetype eq = f.indexOf(QLatin1Char('='));
        field(w, f.left(eq).toLatin1().constData())->setText(f.mid(eq + 1));
    }
    QCOMPARE(w.connectionString(), expected);
}

void TestLoginWindow::logsInAndRemembersWithoutPassword_data() {
    testsupport::addBackendRows();
}

void TestLoginWindow::logsInAndRemembersWithoutPassword() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
    // The PostgreSQL test server trusts loopback connections, so any password logs in; SQLite
    // has none, and MariaDB checks a password even on loopback (its test account has none).
    const bool withPassword =
        backend == QLatin1String("postgresql") || backend == QLatin1String("odbc");
    {
        LoginWindow w;
        w.show();
        fillIn(w, backend, db.connectionString(), withPassword ? kPassword : QString());
        clickLogin(w);
        QVERIFY2(w.connection(), qPrintable(problem(w)));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(w.connection()->database().isOpen());
        // The upgrade opens further connections from this string alone.
        auto second = db::Connection::open(w.connection()->connectionString());
        QVERIFY(second->database().isOpen());
        const QString kept = w.connection()->connectionString();
        if (withPassword) QVERIFY(kept != db::Connection::redacted(kept));
    }

    QFile file(settingsFile());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(settingsFile()));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.isEmpty());
    for (const QString& form :
         {kPassword, QString::fromUtf8(QUrl::toPercentEncoding(kPassword)), QStringLiteral("PWD"),
          QStringLiteral("口令"), kTextPassword, QStringLiteral("Tail")})
        QVERIFY2(!QString::fromUtf8(stored).contains(form, Qt::CaseInsensitive),
                 stored.constData());

    // The next start offers the same database, and asks for the password again.
    LoginWindow next;
    QCOMPARE(next.connectionString(), db.connectionString());
    QVERIFY(field(next, "txtPassword")->text().isEmpty());
    QVERIFY(field(next, "txtOdbcPassword")->text().isEmpty());
}

void TestLoginWindow::failedConnectionShowsReasonAndStaysOpen_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("reason");  // part of the driver's or data layer's text

    QTest::newRow("sqlite file missing")
        << int(LoginWindow::Kind::SQLite)
        << QStringList{QStringLiteral("txtFile=/nonexistent/archive.db")}
        << QStringLiteral("/nonexistent/archive.db");
    // Nothing listens on port 1 of the loopback address: refused at once.
    QTest::newRow("postgresql refused")
        << int(LoginWindow::Kind::PostgreSQL)
        << QStringList{QStringLiteral("txtHost=127.0.0.1"), QStringLiteral("txtPort=1"),
                       QStringLiteral("txtDatabase=archive"), QStringLiteral("txtUser=clerk"),
                       QStringLiteral("txtPassword=") + kPassword}
        << QStringLiteral("127.0.0.1");
    QTest::newRow("odbc unknown data source")
        << int(LoginWindow::Kind::ODBC)
        << QStringList{QStringLiteral("txtOdbc=DSN=no_such_source_here"),
                       QStringLiteral("txtOdbcPassword=") + kPassword}
        << QStringLiteral("no_such_source_here");
    // Malformed texts, with a password where only the masking can find it.
    QTest::newRow("odbc text, escaped brace in its password")
        << int(LoginWindow::Kind::ODBC)
        << QStringList{QStringLiteral("txtOdbc=Driver=NoSuchDriver;PWD={Wrong}}%1;Tail}")
                           .arg(kMarker)}
        << QStringLiteral("NoSuchDriver;PWD={***}");
    QTest::newRow("odbc text, brace never closed")
        << int(LoginWindow::Kind::ODBC)
        << QStringList{QStringLiteral("txtOdbc=Driver=NoSuchDriver;PWD={%1;UID=clerk").arg(kMarker)}
        << QStringLiteral("NoSuchDriver;PWD={***}");
    QTest::newRow("odbc text, pair without its ;")
        << int(LoginWindow::Kind::ODBC)
        << QStringList{QStringLiteral("txtOdbc=Driver=NoSuchDriver;UID=clerk PWD=%1").arg(kMarker)}
        << QStringLiteral("NoSuchDriver;UID=clerk PWD=***");
    QTest::newRow("postgresql, blank in the host")
        << int(LoginWindow::Kind::PostgreSQL)
        << QStringList{QStringLiteral("txtHost=my host"), QStringLiteral("txtPort=1"),
                       QStringLiteral("txtDatabase=archive"), QStringLiteral("txtUser=clerk"),
                       QStringLiteral("txtPassword=") + kMarker}
        << QStringLiteral("is not of the form");
    QTest::newRow("postgresql, raw @ and blank in the password, refused")
        << int(LoginWindow::Kind::PostgreSQL)
        << QStringList{QStringLiteral("txtHost=127.0.0.1"), QStringLiteral("txtPort=1"),
                       QStringLiteral("txtDatabase=archive"), QStringLiteral("txtUser=clerk"),
                       QStringLiteral("txtPassword=a@b %1").arg(kMarker)}
        << QStringLiteral("127.0.0.1");
}

void TestLoginWindow::failedConnectionShowsReasonAndStaysOpen() {
    QFETCH(int, kind);
    QFETCH(QStringList, fields);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("archive.db"));
    LoginWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    kindBox(w)->setCurrentIndex(kind);
    for (const QString& f : fields) {
        const qsizetype eq = f.indexOf(QLatin1Char('='));
        field(w, f.left(eq).toLatin1().constData())->setText(f.mid(eq + 1));
    }
    clickLogin(w);

    QVERIFY(w.connection() == nullptr);
    QVERIFY(w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Rejected));  // not accepted: still waiting
    const QString shown = problem(w);
    QVERIFY2(shown.contains(reason), qPrintable(shown));
    QVERIFY2(!shown.contains(kPassword), qPrintable(shown));
    for (const QString& piece : {kMarker, QStringLiteral("Marker"), QStringLiteral("Tail")})
        QVERIFY2(!shown.contains(piece), qPrintable(shown));
    QVERIFY(QSettings(LoginWindow::settingsOrganization(), LoginWindow::settingsApplication())
                .allKeys()
                .isEmpty());

    // The person corrects the settings and logs in.
    {
        auto created = db::Connection::open(QStringLiteral("sqlite:") + archive,
                                            db::Connection::OpenMode::Create);
    }
    kindBox(w)->setCurrentIndex(int(LoginWindow::Kind::SQLite));
    field(w, "txtFile")->setText(archive);
    clickLogin(w);
    QVERIFY2(w.connection(), qPrintable(problem(w)));
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

// The service runs the window modally; the scripted person logs in once and cancels once.
void TestLoginWindow::serviceConductsTheLogin() {
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("archive.db"));
    {
        auto created = db::Connection::open(QStringLiteral("sqlite:") + archive,
                                            db::Connection::OpenMode::Create);
    }
    const auto person = [](const std::function<void(LoginWindow&)>& act) {
        QTimer::singleShot(0, [act] {
            auto* w = qobject_cast<LoginWindow*>(QApplication::activeModalWidget());
            QVERIFY(w);
            act(*w);
        });
    };

    services::QtLoginService login;
    person([&](LoginWindow& w) {
        field(w, "txtFile")->setText(archive);
        clickLogin(w);
    });
    QVERIFY(login.ShowLogin());
    QVERIFY(login.LoginSucceeded());
    QVERIFY(login.LoginConnection());
    QCOMPARE(login.LoginConnection()->connectionString(), QStringLiteral("sqlite:") + archive);

    services::QtLoginService cancelled;
    person([](LoginWindow& w) {
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
    });
    QVERIFY(!cancelled.ShowLogin());
    QVERIFY(!cancelled.LoginSucceeded());
    QVERIFY(cancelled.LoginConnection() == nullptr);
}

QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
