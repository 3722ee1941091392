// The upgrade window frmTest: its load with a scripted login, its geometry at a fixed DPI, and
// the button on the demo archive.
#include "upgrade/frmtest.h"

#include "services/errorreporter.h"
#include "services/programfolder.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "support/testdatabase.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// The window converts twips at the screen's logical DPI; the test runs at this one (set in
// main, before the application starts) so the conversion is not the identity at 96 DPI.
constexpr int kFixedDpi = 144;

const QString kTitle = QStringLiteral("提示");
const QString kSucceeded = QStringLiteral(" 升级报表成功！");
const QString kAlreadyUpgraded = QStringLiteral(
    " 已升级报表[归档文件目录2016]，不需要继续升级，如有任何疑问，请与技术支持人员联系！");

// A login component that misbehaves: fails while it logs in, or claims success without a
// connection.
class BrokenLogin : public services::LoginService {
public:
    explicit BrokenLogin(bool throws) : throws_(throws) {}
    bool ShowLogin() override {
        if (throws_)
            throw db::SysError(db::errnum::DatabaseError, QStringLiteral("login component failed"));
        return true;
    }
    bool LoginSucceeded() override { return true; }
    db::ConnectionPtr LoginConnection() override { return nullptr; }

private:
    bool throws_;
};

// Counts the close events a window receives.
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(QWidget* w) { w->installEventFilter(this); }
    int closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) ++closes;
        return false;
    }
};

frmTest::LoginFactory scripted(std::shared_ptr<services::ScriptedLogin> login) {
    return [login] { return login; };
}

qint64 count(const testsupport::TestDatabase& db, const QString& sql) {
    auto c = db.connect();
    QSqlQuery q(c->database());
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

}  // namespace

class TestFrmTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failedLoginClosesWindow_data();
    void failedLoginClosesWindow();
    void failingLoginComponentIsReported_data();
    void failingLoginComponentIsReported();
    void connectionTakenWhateverShowLoginAnswers_data();
    void connectionTakenWhateverShowLoginAnswers();
    void captionSizeAndButtonAtFixedDpi();
    void clickUpgradesDemoArchiveOnce_data();
    void clickUpgradesDemoArchiveOnce();

private:
    std::unique_ptr<services::ScriptedMessageBox> box_;
    std::unique_ptr<services::MessageBoxScope> scope_;
};

void TestFrmTest::init() {
    box_ = std::make_unique<services::ScriptedMessageBox>();
    scope_ = std::make_unique<services::MessageBoxScope>(*box_);
    ModMain::gErrReporter().setEcho({});
    ModMain::gErrReporter().clearCalls();
}

void TestFrmTest::cleanup() {
    ModMain::gDbConn.reset();
    scope_.reset();
    box_.reset();
}

void TestFrmTest::failedLoginClosesWindow_data() {
    QTest::addColumn<QString>("connectionString");  // empty: the login is simply refused
    QTest::newRow("refused") << QString();
    QTest::newRow("database does not open") << QStringLiteral("sqlite:/nonexistent/archive.db");
}

void TestFrmTest::failedLoginClosesWindow() {
    QFETCH(QString, connectionString);
    auto login = std::make_shared<services::ScriptedLogin>(
        connectionString.isEmpty()
            ? services::ScriptedLogin::failing()
            : services::ScriptedLogin::withConnectionString(connectionString));
    frmTest w(scripted(login));
    CloseWatcher watcher(&w);
    QVERIFY(!w.Load());
    QCOMPARE(watcher.closes, 1);
    QVERIFY(!w.isVisible());
    QVERIFY(w.gConn == nullptr);
    QCOMPARE(login->calls(), (QStringList{"ShowLogin", "LoginSucceeded"}));
    // No query ran, so nothing reached the shared state, and the window said nothing.
    QVERIFY(ModMain::gDbConn == nullptr);
    QVERIFY(box_->messages().isEmpty());
    QVERIFY(ModMain::gErrReporter().calls().isEmpty());
}

void TestFrmTest::failingLoginComponentIsReported_data() {
    QTest::addColumn<bool>("throws");
    QTest::newRow("fails while logging in") << true;
    QTest::newRow("succeeds without a connection") << false;
}

void TestFrmTest::failingLoginComponentIsReported() {
    QFETCH(bool, throws);
    frmTest w([throws] { return std::make_shared<BrokenLogin>(throws); });
    CloseWatcher watcher(&w);
    QVERIFY(!w.Load());
    QCOMPARE(watcher.closes, 1);
    QVERIFY(w.gConn == nullptr);
    const auto& calls = ModMain::gErrReporter().calls();
    QCOMPARE(calls.size(), 6);
    QCOMPARE(calls.first().name, QStringLiteral("ProcName"));
    QCOMPARE(calls.first().value, QStringLiteral("ConnectAtStartup"));
    QCOMPARE(calls.last().name, QStringLiteral("Report"));
    QCOMPARE(box_->messages().size(), 1);  // the report itself, nothing of the window's
}

void TestFrmTest::connectionTakenWhateverShowLoginAnswers_data() {
    testsupport::addBackendColumn();
    QTest::addColumn<bool>("showLoginAnswer");
    for (const QString& backend : testsupport::backendNames()) {
        testsupport::newBackendRow(backend, "ShowLogin false") << false;
        testsupport::newBackendRow(backend, "ShowLogin true") << true;
    }
}

void TestFrmTest::connectionTakenWhateverShowLoginAnswers() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
    QFETCH(bool, showLoginAnswer);
    const db::ConnectionPtr connection = db.connect();
    auto login = std::make_shared<services::ScriptedLogin>(
        services::ScriptedLogin::withConnection(connection));
    login->setShowLoginResult(showLoginAnswer);
    frmTest w(scripted(login));
    CloseWatcher watcher(&w);
    QVERIFY(w.Load());
    QCOMPARE(watcher.closes, 0);
    QCOMPARE(w.gConn.get(), connection.get());  // the same object, not a copy
    QCOMPARE(login->calls(), (QStringList{"ShowLogin", "LoginSucceeded", "LoginConnection"}));
    QVERIFY(box_->messages().isEmpty());
}

void TestFrmTest::captionSizeAndButtonAtFixedDpi() {
    frmTest w(
        scripted(std::make_shared<services::ScriptedLogin>(services::ScriptedLogin::failing())));
    QCOMPARE(w.logicalDpiX(), kFixedDpi);
    QCOMPARE(w.logicalDpiY(), kFixedDpi);
    const auto px = [](int twips) { return qRound(twips * double(kFixedDpi) / 1440.0); };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.windowTitle(), QStringLiteral("报表升级 "));
    QCOMPARE(w.size(), QSize(px(4590), px(2295)));  // client area: 459 x 230
    QCOMPARE(w.cmd_udpate->objectName(), QStringLiteral("cmd_udpate"));
    QCOMPARE(w.cmd_udpate->text(), QStringLiteral("升级简化文书2016归档文件目录"));
    QCOMPARE(w.cmd_udpate->geometry(), QRect(px(720), px(720), px(3135), px(735)));
    QVERIFY(w.cmd_udpate->isVisible());

    QCOMPARE(w.font().families().value(0), QStringLiteral("宋体"));
    QCOMPARE(w.font().families().mid(1), (QStringList{"SimSun", "Noto Serif CJK SC"}));
    QCOMPARE(w.font().pointSize(), 9);
    QCOMPARE(w.cmd_udpate->font().pointSize(), 9);

    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(w.minimumSize() != w.maximumSize());  // resizable
}

void TestFrmTest::clickUpgradesDemoArchiveOnce_data() {
    testsupport::addBackendRows();
}

// The real window on the demo archive with the package the build put into the programs'
// folder: the first click imports it, the second finds it there.
void TestFrmTest::clickUpgradesDemoArchiveOnce() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    services::ProgramFolder::setOverride(QStringLiteral(REPORTPACK_PROGRAM_DIR));
    const QString reportRows = QStringLiteral(
        "select count(*) from report_index where report_group_id='archive_description_jh' and "
        "report_name='归档文件目录2016'");
    QCOMPARE(count(db, reportRows), 0);

    auto login = std::make_shared<services::ScriptedLogin>(
        services::ScriptedLogin::withConnectionString(db.connectionString()));
    frmTest w(scripted(login));
    QVERIFY(w.Load());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTest::mouseClick(w.cmd_udpate, Qt::LeftButton);
    QCOMPARE(box_->messages().size(), 1);
    const auto& done = box_->messages().first();
    QCOMPARE(done.text, kSucceeded);
    QCOMPARE(done.title, kTitle);
    QCOMPARE(done.icon, services::MsgIcon::None);
    QCOMPARE(done.buttons, services::MsgButtons::OK);
    QVERIFY(ModMain::gErrReporter().calls().isEmpty());
    QCOMPARE(count(db, reportRows), 1);
    QVERIFY(w.isVisible());

    box_->clear();
    QTest::mouseClick(w.cmd_udpate, Qt::LeftButton);
    QCOMPARE(box_->messages().size(), 1);
    QCOMPARE(box_->messages().first().text, kAlreadyUpgraded);
    QCOMPARE(box_->messages().first().title, kTitle);
    QCOMPARE(count(db, reportRows), 1);
    services::ProgramFolder::setOverride(QString());
}

int main(int argc, char* argv[]) {
    // Unscaled, so that the widgets see the screen's DPI itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", QByteArray::number(kFixedDpi));
    QApplication app(argc, argv);
    TestFrmTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmtest.moc"
