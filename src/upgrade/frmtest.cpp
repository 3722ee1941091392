#include "upgrade/frmtest.h"

#include "db/error.h"
#include "engine/onerror.h"
#include "services/ui/loginwindow.h"
#include "services/ui/windowmetrics.h"
#include "upgrade/upgraderun.h"

#include <QApplication>
#include <QPushButton>

namespace {

// The window's texts and geometry (twips: 1/1440 inch).
const QString kCaption = QStringLiteral("报表升级 ");
const QString kUpdateCaption = QStringLiteral("升级简化文书2016归档文件目录");
constexpr int kClientWidth = 4590;
constexpr int kClientHeight = 2295;
constexpr int kFontPoints = 9;
constexpr services::TwipsRect kCmdUpdate{720, 720, 3135, 735};

// Our own error texts for what a login component may do wrong.
const QString kNoConnection = QStringLiteral("the login succeeded but yielded no connection");
const QString kConnectAtStartup = QStringLiteral("ConnectAtStartup");

}  // namespace

frmTest::frmTest(LoginFactory loginFactory, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      loginFactory_(std::move(loginFactory)) {
    setWindowTitle(kCaption);
    setFont(services::windowFont(kFontPoints));

    const services::TwipsScale twips(*this);
    resize(twips.size(kClientWidth, kClientHeight));

    cmd_udpate = new QPushButton(kUpdateCaption, this);
    cmd_udpate->setObjectName(QStringLiteral("cmd_udpate"));
    twips.place(cmd_udpate, kCmdUpdate);
    connect(cmd_udpate, &QPushButton::clicked, this, &frmTest::cmd_udpate_Click);
}

frmTest::~frmTest() = default;

bool frmTest::Load() {
    ConnectAtStartup();
    return loaded_;
}

services::LoginService& frmTest::login() {
    if (!mLogin) {
        mLogin = loginFactory_ ? loginFactory_() : std::make_shared<services::QtLoginService>();
    }
    return *mLogin;
}

void frmTest::ConnectAtStartup() {
    // A login component that fails is reported like any other error; without a connection
    // the window has nothing to work on and closes, as after a failed login.
    try {
        login().ShowLogin();  // its answer tells nothing that LoginSucceeded does not
        if (login().LoginSucceeded()) {
            gConn = login().LoginConnection();
            if (!gConn) throw db::SysError(db::errnum::InvalidArgument, kNoConnection);
            loaded_ = true;
            return;
        }
    } catch (...) {
        loginFailed_ = true;
        engine::reportError(kConnectAtStartup, std::current_exception());
    }
    close();
}

frmTest::Exit frmTest::run(LoginFactory loginFactory) {
    frmTest window(std::move(loginFactory));
    // A login that does not succeed ends the program without its window: a script that starts
    // it reads from the exit code that nothing was upgraded.
    if (!window.Load()) return window.loginFailed_ ? ExitLoginFailed : ExitLoginCancelled;
    window.show();
    QApplication::exec();
    return ExitClosed;
}

void frmTest::cmd_udpate_Click() {
    // The run shows its messages and reports its own errors; the window stays open for
    // another click whatever the outcome.
    upgrade::runUpgrade(gConn);
}
