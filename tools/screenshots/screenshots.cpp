// reportpack-screenshots FOLDER [BROWSE]: takes the README's pictures of the windows
// (docs/screenshots) from the real windows on a new demo archive, each in the state the README
// describes, and writes them into FOLDER. The import's file dialog opens in BROWSE, by default
// a temporary folder; either way it holds a copy of the package beside the program. Run it through
// tools/screenshots.sh, which gives it a virtual X server with a window manager, so that each
// picture shows the window with its frame; on a platform without one (offscreen) the pictures show
// the windows' insides.
#include "db/connection.h"
#include "db/error.h"
#include "dialogs/frmdatain.h"
#include "dialogs/frmdataout.h"
#include "dialogs/reportdataout_dialogs.h"
#include "services/scripted.h"
#include "services/ui/loginwindow.h"
#include "services/ui/qtmessagebox.h"
#include "services/ui/windowsystem.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "upgrade/demo/demoarchive.h"
#include "upgrade/frmtest.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kDemoReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kDemoGroup = QStringLiteral("archive_description_jh");
const QString kPackage = QStringLiteral("归档文件目录2016");
const QStringList kExtensions{".RDA", ".RDB", ".RDC", ".RDD"};

QDir output;
bool failed = false;

void fail(const QString& what) {
    std::fprintf(stderr, "reportpack-screenshots: %s\n", qPrintable(what));
    failed = true;
}

// The events of `ms` milliseconds: the window system maps the window, the window manager
// frames it, and the window paints.
void settle(int ms = 600) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window as the screen shows it, with the window manager's frame, where the screen can be
// read back (X11); else what the window itself paints.
void save(QWidget* window, const QString& name) {
    // Where the window manager first puts a window, Qt does not always learn in time; a window
    // moved by the program is where Qt says.
    settle();
    window->move(40, 40);
    settle();
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect frame = window->frameGeometry();
        shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    } else {
        shot = window->grab();
    }
    const QString file = output.filePath(name);
    if (shot.isNull() || !shot.save(file, "PNG"))
        return fail(QStringLiteral("cannot write ") + file);
    std::printf("%s: %dx%d\n", qPrintable(file), shot.width(), shot.height());
}

// Runs `act` on the modal window of type T once it is up, as a person would.
template <typename T>
void whenShown(std::function<void(T*)> act) {
    QTimer::singleShot(50, qApp, [act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(w);
        } else {
            whenShown<T>(act);
        }
    });
}

// Takes the next message box and presses one of its buttons; `then` waits for what follows.
void answerBox(const QString& name, QMessageBox::StandardButton press,
               std::function<void()> then = {}) {
    whenShown<QMessageBox>([name, press, then](QMessageBox* box) {
        save(box, name);
        box->button(press)->click();
        if (then) then();
    });
}

void run(db::Connection& archive) {
    const auto exec = [&archive](const QString& sql) {
        QSqlQuery q(archive.database());
        if (!q.exec(sql)) fail(sql + QStringLiteral(": ") + q.lastError().text());
    };

    // The login window as it first opens, nothing remembered; then refused by a server.
    {
        services::LoginWindow login;
        login.show();
        save(&login, QStringLiteral("login.png"));
        login.findChild<QComboBox*>(QStringLiteral("cboKind"))
            ->setCurrentIndex(int(services::LoginWindow::Kind::PostgreSQL));
        login.findChild<QLineEdit*>(QStringLiteral("txtUser"))->setText(QStringLiteral("clerk"));
        login.findChild<QLineEdit*>(QStringLiteral("txtPassword"))
            ->setText(QStringLiteral("secret"));
        login.findChild<QPushButton*>(QStringLiteral("cmdLogin"))->click();
        save(&login, QStringLiteral("login-failed.png"));
    }

    // The upgrade window, logged in on the demo archive, and the outcomes of its button.
    auto loggedIn = std::make_shared<services::ScriptedLogin>(
        services::ScriptedLogin::withConnectionString(archive.connectionString()));
    frmTest window([loggedIn] { return loggedIn; });
    if (!window.Load()) return fail(QStringLiteral("the upgrade window did not log in"));
    window.show();
    save(&window, QStringLiteral("upgrade-window.png"));

    answerBox(QStringLiteral("message-succeeded.png"), QMessageBox::Ok);
    window.cmd_udpate->click();
    answerBox(QStringLiteral("message-already-upgraded.png"), QMessageBox::Ok);
    window.cmd_udpate->click();

    // The package's report under another name: the import asks, No fails the upgrade.
    exec(
        QStringLiteral("update report_index set report_name='归档文件目录2015' where "
                       "report_name='归档文件目录2016'"));
    answerBox(QStringLiteral("message-replace.png"), QMessageBox::No,
              [] { answerBox(QStringLiteral("message-failed.png"), QMessageBox::Ok); });
    window.cmd_udpate->click();

    exec(QStringLiteral("delete from class_entity_relation where e_table_name='") + kDemoGroup +
         QStringLiteral("'"));
    answerBox(QStringLiteral("message-category-missing.png"), QMessageBox::Ok);
    window.cmd_udpate->click();
    window.close();
}

// The export and the import dialog as a host program opens them, and the import's file dialog
// in a folder with a package.
void runDialogs(const db::ConnectionPtr& archive, const QString& packages) {
    CReportDataOut facade;
    facade.Connection(archive);
    facade.ReportId(kDemoReport);
    facade.ReportGroupid(kDemoGroup);

    whenShown<frmDataOut>([](frmDataOut* d) {
        save(d, QStringLiteral("export-dialog.png"));
        d->reject();
    });
    facade.DataOut();

    QDir::setCurrent(packages);  // where the file dialog opens
    whenShown<frmDataIn>([](frmDataIn* d) {
        save(d, QStringLiteral("import-dialog.png"));
        whenShown<QFileDialog>([](QFileDialog* f) {
            save(f, QStringLiteral("file-dialog.png"));
            f->reject();
        });
        d->cmdFileView->click();
        d->reject();
    });
    facade.DataIn();
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::unique_ptr<QApplication> app = services::startWindowSystem(argc, argv);
    if (!app) {
        std::fputs("reportpack-screenshots: no display; run it through tools/screenshots.sh\n",
                   stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("reportpack"));
    if (argc != 2 && argc != 3) {
        std::fputs("Usage: reportpack-screenshots FOLDER [BROWSE]\n", stderr);
        return 2;
    }
    output.setPath(QString::fromLocal8Bit(argv[1]));
    if (!output.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot make ") + output.path());
        return 1;
    }
    dialogs::registerWindows();
    services::QtMessageBox messageBox;
    services::MessageBoxScope scope(messageBox);

    QTemporaryDir work;
    const QString archivePath = work.filePath(QStringLiteral("archive.db"));
    try {
        upgrade::createDemoArchive(archivePath);
        // The packages the file dialog shows: the one shipped beside the program.
        const QString packages = argc == 3 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath()
                                           : work.filePath(QStringLiteral("报表"));
        QDir().mkpath(packages);
        for (const QString& ext : kExtensions)
            QFile::copy(QDir(QApplication::applicationDirPath()).filePath(kPackage + ext),
                        QDir(packages).filePath(kPackage + ext));

        db::ConnectionPtr archive = db::Connection::open(QStringLiteral("sqlite:") + archivePath);
        runDialogs(archive, packages);
        run(*archive);
        ModMain::gDbConn.reset();
    } catch (const db::SysError& e) {
        fail(e.description());
    }
    return failed ? 1 : 0;
}
