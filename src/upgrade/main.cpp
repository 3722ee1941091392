// report-upgrade: the upgrade window is the whole program. It takes no command line.
#include "services/messagebox.h"
#include "services/ui/qtmessagebox.h"
#include "state/modmain.h"
#include "upgrade/frmtest.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The user's data folder, where the login looks for the demo archive, is
    // ~/.local/share/reportpack on Linux (QStandardPaths::AppDataLocation), the folder that
    // `reportpack demo-db` is pointed at in the README.
    QApplication::setApplicationName(QStringLiteral("reportpack"));

    services::QtMessageBox messageBox;
    services::MessageBoxScope scope(messageBox);

    frmTest window;
    if (!window.Load()) return 0;  // the login did not succeed: the window closed itself
    window.show();
    const int code = app.exec();
    // The shared transfer state still refers to the login's connection: let go of it while
    // the database drivers are loaded, not among the static objects after main.
    ModMain::gDbConn.reset();
    return code;
}
