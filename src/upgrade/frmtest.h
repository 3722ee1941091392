// frmTest: the upgrade window, the program's only window. Loading it logs in; its one button
// runs the upgrade on the connection the login yielded.
#pragma once

#include "db/connection.h"
#include "services/loginservice.h"

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

class frmTest : public QWidget {
    Q_OBJECT
public:
    // Makes the login service when the window first needs one; by default the login window.
    using LoginFactory = std::function<std::shared_ptr<services::LoginService>()>;

    explicit frmTest(LoginFactory loginFactory = {}, QWidget* parent = nullptr);
    ~frmTest() override;

    // Loads the window: runs ConnectAtStartup. False when the login did not succeed and the
    // window closed itself; the program then ends.
    bool Load();

    // The program report-upgrade once its application is there: loads the window, which logs
    // in, and shows it until it is closed. Returns the program's exit code.
    enum Exit {
        ExitClosed = 0,          // the window was closed
        ExitLoginCancelled = 1,  // the login was cancelled or did not succeed
        ExitLoginFailed = 3      // the login component failed; its error was reported
    };
    static Exit run(LoginFactory loginFactory = {});

    // The connection the login yielded, set once while the window loads.
    db::ConnectionPtr gConn;

    QPushButton* cmd_udpate;

private:
    void ConnectAtStartup();
    void cmd_udpate_Click();
    services::LoginService& login();

    LoginFactory loginFactory_;
    std::shared_ptr<services::LoginService> mLogin;
    bool loaded_ = false;
    bool loginFailed_ = false;
};
