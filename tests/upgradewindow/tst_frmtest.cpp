// The upgrade window frmTest: its load with a scripted login, its geometry at a fixed DPI, the
// button on the demo archive, the message boxes in Qt's Chinese, and the program report-upgrade:
// its exit code after the login, and without a display.
#include "support/whenshown.h"
#include "upgrade/frmtest.h"

#include "services/errorreporter.h"
#include "services/programfolder.h"
#include "services/scripted.h"
#include "services/ui/loginwindow.h"
#include "services/ui/qtmessagebox.h"
#include "services/ui/windowsystem.h"
#include "state/modmain.h"
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QTranslator>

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

using testsupport::whenShown;

void closeWhenShown() {
    QTimer::singleShot(0, qApp, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<frmTest*>(w) && w->isVisible()) {
                w->close();
                return;
            }
        }
        closeWhenShown();
    });
}

// What a message box shows and which of its buttons the person presses.
struct SeenBox {
    QString text;
    QStringList buttons;  // the texts of its buttons, in the box's order
};

void answerBox(QMessageBox::StandardButton press, SeenBox& seen, std::function<void()> then = {}) {
    whenShown<QMessageBox>([press, &seen, then](QMessageBox* box) {
        seen.text = box->text();
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        box->button(press)->click();
        if (then) then();
    });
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
    void messageBoxesSpeakQtsChinese();

    void programExitCode_data();
    void programExitCode();
    void programWithoutDisplay_data();
    void programWithoutDisplay();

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

// The question and the outcome of an upgrade in real message boxes: their standard buttons
// carry the texts of Qt's own Chinese translation, read here from the file itself.
void TestFrmTest::messageBoxesSpeakQtsChinese() {
    QTranslator qt;
    QVERIFY2(
        qt.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)),
        "qtbase_zh_CN.qm is missing: tools/install-deps.sh installs qt6-translations-l10n");
    const QString yes = qt.translate("QPlatformTheme", "&Yes");
    const QString no = qt.translate("QPlatformTheme", "&No");
    const QString ok = qt.translate("QPlatformTheme", "OK");
    for (const QString& text : {yes, no, ok}) QVERIFY(!text.isEmpty());
    QVERIFY2(yes != QLatin1String("&Yes"), qPrintable(yes));

    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::SchemaAndDemo);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));
    services::ProgramFolder::setOverride(QStringLiteral(REPORTPACK_PROGRAM_DIR));
    auto login = std::make_shared<services::ScriptedLogin>(
        services::ScriptedLogin::withConnectionString(db.connectionString()));
    frmTest w(scripted(login));
    QVERIFY(w.Load());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.cmd_udpate, Qt::LeftButton);  // scripted: the package goes in
    QCOMPARE(box_->messages().size(), 1);
    {
        auto c = db.connect();
        QSqlQuery q(c->database());
        QVERIFY(
            q.exec(QStringLiteral("update report_index set report_name='归档文件目录2015' "
                                  "where report_name='归档文件目录2016'")));
    }

    // Under another name the report is there already: the import asks, and No fails it.
    services::QtMessageBox qtBox;
    services::MessageBoxScope person(qtBox);
    SeenBox question, failed;
    answerBox(QMessageBox::No, question, [&failed] { answerBox(QMessageBox::Ok, failed); });
    QTest::mouseClick(w.cmd_udpate, Qt::LeftButton);
    QVERIFY2(question.text.contains(QStringLiteral("归档文件目录2016")), qPrintable(question.text));
    QCOMPARE(question.buttons.size(), 2);
    QCOMPARE(QSet<QString>(question.buttons.begin(), question.buttons.end()),
             (QSet<QString>{yes, no}));
    QCOMPARE(failed.buttons, QStringList{ok});
    services::ProgramFolder::setOverride(QString());
}

// report-upgrade's exit code (frmTest::run): 0 once its window is closed, 1 when the person
// cancels the login window, 3 when the login component fails.
void TestFrmTest::programExitCode_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("login cancelled") << "cancel" << 1;
    QTest::newRow("login refused") << "refused" << 1;
    QTest::newRow("login component fails") << "fails" << 3;
    QTest::newRow("logged in, window closed") << "logs in" << 0;
}

void TestFrmTest::programExitCode() {
    QFETCH(QString, login);
    QFETCH(int, exitCode);
    testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Schema);
    QVERIFY2(db.isReady(), qPrintable(db.problem()));

    frmTest::LoginFactory factory;  // the login window
    if (login == QLatin1String("cancel")) {
        whenShown<services::LoginWindow>([](services::LoginWindow* w) {
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdCancel")),
                              Qt::LeftButton);
        });
    } else if (login == QLatin1String("refused")) {
        factory =
            scripted(std::make_shared<services::ScriptedLogin>(services::ScriptedLogin::failing()));
    } else if (login == QLatin1String("fails")) {
        factory = [] { return std::make_shared<BrokenLogin>(true); };
    } else {
        factory = scripted(std::make_shared<services::ScriptedLogin>(
            services::ScriptedLogin::withConnectionString(db.connectionString())));
        // The person closes the upgrade window once it is there.
        closeWhenShown();
    }
    QCOMPARE(int(frmTest::run(factory)), exitCode);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
}

// The real program on a machine without a display: exit code 2 and one line that says what
// helps, never Qt's abort.
void TestFrmTest::programWithoutDisplay_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("no display variables") << QStringList{};
    QTest::newRow("a display without a server") << QStringList{"DISPLAY=:9999"};
    QTest::newRow("X11 chosen, no display") << QStringList{"QT_QPA_PLATFORM=xcb"};
    QTest::newRow("a platform Qt does not have") << QStringList{"QT_QPA_PLATFORM=nosuchplatform"};
}

void TestFrmTest::programWithoutDisplay() {
    QFETCH(QStringList, environment);
    QProcess p;
    p.setProcessEnvironment(testsupport::withoutDisplay(environment));
    p.start(QStringLiteral(REPORTPACK_UPGRADE_EXE));
    QVERIFY(p.waitForFinished());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(err,
             QStringLiteral("report-upgrade: no display to open the upgrade window on; run it "
                            "inside a virtual X server (xvfb-run -a report-upgrade), or upgrade "
                            "without a window: reportpack upgrade --db CONN\n"));
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

int main(int argc, char* argv[]) {
    // Unscaled, so that the widgets see the screen's DPI itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", QByteArray::number(kFixedDpi));
    QApplication app(argc, argv);
    // As report-upgrade does: Qt's own texts in Chinese.
    services::installQtTranslation(app);
    TestFrmTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmtest.moc"
