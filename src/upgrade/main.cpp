// report-upgrade: the upgrade window is the whole program. It takes no command line.
//
// Exit codes: 0 the window was closed, 1 the login was cancelled, 2 there is no display to open
// the window on, 3 the login component failed (its error was reported).
#include "services/messagebox.h"
#include "services/ui/qtmessagebox.h"
#include "services/ui/windowsystem.h"
#include "state/modmain.h"
#include "upgrade/frmtest.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    const std::unique_ptr<QApplication> app = services::startWindowSystem(argc, argv);
    if (!app) {
        std::fputs(
            "report-upgrade: no display to open the upgrade window on; run it inside a virtual X "
            "server (xvfb-run -a report-upgrade), or upgrade without a window: reportpack "
            "upgrade --db CONN\n",
            stderr);
        return 2;
    }
    // The user's data folder, where the login looks for the demo archive, is
    // ~/.local/share/reportpack on Linux (QStandardPaths::AppDataLocation), the folder that
    // `reportpack demo-db` is pointed at in the README.
    QApplication::setApplicationName(QStringLiteral("reportpack"));

    services::QtMessageBox messageBox;
    services::MessageBoxScope scope(messageBox);

    const int code = frmTest::run();
    // The shared transfer state still refers to the login's connection: let go of it while
    // the database drivers are loaded, not among the static objects after main.
    ModMain::gDbConn.reset();
    return code;
}
