// reportpack view: a window that shows a report package and, with a database, what importing
// it would do, as the plan finds it; its button imports the package for real.
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/packagepath.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "engine/cdatahandle.h"
#include "engine/importplan.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "viewer/packagecontents.h"
#include "viewer/packagewindow.h"

#include <QApplication>
#include <QEventLoop>

#include <memory>
#include <optional>

namespace {

// Shows a package in a window and keeps the verb running until that window is closed. The package
// is read before a database is touched, so a wrong path ends early. Without --db the window gets
// the contents alone; with it, the connection, group and code page are put in place first, and the
// window gets a first plan together with a function to plan again. The exit code afterwards
// depends on whether an import started from the window reported an error.
constexpr char kVerb[] = "view";
constexpr char kUsage[] =
    "Usage: reportpack view PATH [--db CONN --group GROUP] [--yes|--no] [--codepage N]\n"
    "                            [--wait SECONDS] [--backup-dir DIR]\n"
    "\n"
    "Opens a window that shows the report package PATH (the four files PATH.RDA, PATH.RDB,\n"
    "PATH.RDC and PATH.RDD; PATH may also name one of them): its report (id, name, type,\n"
    "group) and a tab for each file with its rows, each column with its type (WSTR 50,\n"
    "NUMERIC 8,2 ...), a null shown as a grey NULL apart from empty text. A file that is\n"
    "missing or does not decode is named in its tab.\n"
    "\n"
    "With --db and --group the window also shows the plan of importing the package into\n"
    "GROUP, as `reportpack plan` finds it (the import itself, run in a transaction that is\n"
    "always rolled back, its questions answered as --yes or --no say): the action, the rows\n"
    "each table will hold and the rows the import deletes, marked insert (green), delete\n"
    "(red), changed (amber, the old value of a changed cell in its tooltip) or unchanged,\n"
    "and the messages the import would show, with their answers, and warnings. For a plan\n"
    "that creates or replaces the report, the button 导入… imports the package for real\n"
    "after asking, its messages in message boxes, and then plans again. Nothing else the\n"
    "window does changes the database.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database, as for import (no password in CONN); with --group\n"
    "  --group GROUP  the report group to plan the import into, as for import; with --db\n"
    "  --yes          plan replacing a report that is already in the database\n"
    "  --no           plan keeping it (the default)\n"
    "  --codepage N   code page of narrow text in the package (default 936)\n"
    "  --wait SECONDS the longest wait for a database another session holds (default 15),\n"
    "                 for the plan and for an import from the window\n"
    "  --backup-dir DIR  the folder of backups and journals an import from the window keeps\n"
    "                 (default: the settings' backupDir, else backups/ in the program's\n"
    "                 data folder)\n"
    "  -h, --help     show this help\n"
    "\n"
    "The exit code is 0 once the window is closed, 3 when an import from its button\n"
    "reported an error.\n";

constexpr char kBlankPath[] = "%1: PATH names no package";
constexpr char kDbWithGroup[] = "%1: --db and --group go together: give both or neither";
// %1 the verb.
constexpr char kNoDisplay[] =
    "%1: no display to open the window on; run it inside a virtual X server (xvfb-run -a "
    "reportpack %1 ...), or use the verbs that need no display: show, plan";
// %1 the verb, %2 the package base.
constexpr char kNoPackageFile[] = "%1: no package file at %2 (.RDA, .RDB, .RDC, .RDD)";
constexpr char kNoFileRead[] = "%1: no file of the package at %2 can be read";
// %2 the file, %3 why it was not read.
constexpr char kFileNotRead[] = "%1: %2: %3";
// Stands in for the problem text of a file that is not there, as against one that is there but
// could not be read.
constexpr char kNoSuchFile[] = "no such file";
constexpr char kCannotPlan[] = "%1: cannot plan: %2";

}  // namespace

namespace cli {

int runView(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage, 1);
    arguments.addValueOption("db", "CONN");
    arguments.addValueOption("group", "GROUP");
    arguments.addAnswerOptions();
    arguments.addCodePageOption();
    arguments.addWaitOption();
    arguments.addBackupDirOption();
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    const QString path = arguments.positional().at(0);
    if (path.trimmed().isEmpty())
        return arguments.usageError(QString::fromLatin1(kBlankPath).arg(QLatin1String(kVerb)));
    const bool withDatabase = arguments.isSet("db");
    // Differs when just one of the two was given: --db alone compares true with false and ends in
    // the usage error. Both or neither passes.
    if (withDatabase != arguments.isSet("group"))
        return arguments.usageError(QString::fromLatin1(kDbWithGroup).arg(QLatin1String(kVerb)));
    // The windows module made a QApplication only if a window system started.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The marker %1 stands twice in kNoDisplay; one arg call fills both places with the verb.
        printError(QString::fromLatin1(kNoDisplay).arg(QLatin1String(kVerb)));
        return ExitUsage;
    }

    const QString base = packageBase(path);
    viewer::PackageContents package = viewer::PackageContents::read(base, arguments.codePage());
    if (!package.anyFileThere()) {
        printError(QString::fromLatin1(kNoPackageFile).arg(QLatin1String(kVerb), base));
        return ExitUsage;
    }
    // One readable file is enough to open the window, where the others are named in their tabs.
    // Only when none could be read does the verb stop, giving the reason for each file.
    if (!package.anyFileRead()) {
        printError(QString::fromLatin1(kNoFileRead).arg(QLatin1String(kVerb), base));
        for (const viewer::PackageFile& file : package.files)
            printError(QString::fromLatin1(kFileNotRead)
                           .arg(QLatin1String(kVerb), file.fileName,
                                file.there ? file.problem : QString::fromLatin1(kNoSuchFile)));
        return ExitUsage;
    }

    // Declared before the window, so that on any way out the window is destroyed first and the
    // session after it.
    VerbSession session(kVerb);
    std::unique_ptr<viewer::PackageWindow> window;
    if (!withDatabase) {
        window = std::make_unique<viewer::PackageWindow>(std::move(package));
    } else {
        db::setLockWaitSeconds(arguments.waitSeconds());
        if (const std::optional<int> exitCode = session.open(arguments.value("db")))
            return *exitCode;
        // The import from the window asks a person.
        session.answerInWindows();
        // ImportPlanner is given only an answer and a path. The connection, the group and the code
        // page therefore have to be set here, before the first plan is made.
        CReportDataOut facade;
        facade.Connection(session.connection());
        facade.ReportGroupid(arguments.value("group"));
        ModMain::gDataHandle().setImportCodePage(arguments.codePage());

        // This answer serves the plan alone: --yes plans a replacement, while --no or neither
        // plans keeping the report. An import from the button puts its questions to the person at
        // the window.
        const services::MsgAnswer answer =
            arguments.yes() ? services::MsgAnswer::Yes : services::MsgAnswer::No;
        // Captures copies, since the window may call this long after the block and its local
        // answer are gone. One base goes in, so front() is the plan for this package.
        const auto plan = [base, answer] {
            return engine::ImportPlanner(answer).plan({base}).front();
        };
        try {
            // The first plan is made before the window's constructor runs. If planning throws, no
            // window exists and the verb ends with the error; later plans are made through the
            // function passed last.
            window = std::make_unique<viewer::PackageWindow>(std::move(package), plan(), plan);
        } catch (const db::SysError& e) {
            session.close();
            printError(QString::fromLatin1(kCannotPlan).arg(QLatin1String(kVerb), e.description()));
            return ExitRunError;
        }
    }

    // A loop of its own holds the verb here until the window reports that it was closed. The
    // signal is connected before show(), so a close cannot slip by unheard and leave the loop
    // running.
    QEventLoop untilClosed;
    QObject::connect(window.get(), &viewer::PackageWindow::closed, &untilClosed, &QEventLoop::quit);
    window->show();
    untilClosed.exec();
    // Has to be read while the window still exists, as the next step destroys it.
    const bool failed = window->importReportedError();
    // The window goes before the session closes, because its planning function works on the
    // session's connection.
    window.reset();
    session.close();
    return failed ? ExitRunError : ExitDone;
}

}  // namespace cli
