// reportpack import-dialog: opens the import dialog for one report group, as a host program
// would.
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "dialogs/frmdatain.h"
#include "services/connection.h"
#include "services/error.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/ui/qtmessagebox.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

constexpr char kVerb[] = "import-dialog";
constexpr char kUsage[] =
    "Usage: reportpack import-dialog --db CONN --group GROUP\n"
    "\n"
    "Opens the import dialog for the report group GROUP of the database CONN. The dialog's\n"
    "messages and file dialog are the program's own windows.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 .pgpass or an ODBC data source)\n"
    "  --group GROUP  the report group to import into: the table name of an archive\n"
    "                 category, or statistics\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 the dialog closed after an import, 1 it was cancelled, 2 bad arguments or\n"
    "no connection, 3 an error was reported during the import.\n";

constexpr char kParseError[] = "%1: %2";
constexpr char kNoPositional[] = "%1: unexpected argument \"%2\"";
constexpr char kMissingOption[] = "%1: --%2 is required";
constexpr char kConnectionError[] = "%1: %2";

QString verb() {
    return QString::fromLatin1(kVerb);
}

int usageError(const QString& message) {
    cli::printError(message);
    cli::printErr(QString::fromUtf8(kUsage));
    return cli::ExitUsage;
}

qsizetype reportCount() {
    qsizetype n = 0;
    for (const services::ErrorReporter::Call& call : ModMain::gErrReporter().calls())
        if (call.name == QLatin1String("Report")) ++n;
    return n;
}

}  // namespace

namespace cli {

int runImportDialog(const QStringList& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("CONN"));
    const QCommandLineOption group(QStringLiteral("group"), QString(), QStringLiteral("GROUP"));
    parser.addOptions({help, db, group});

    if (!parser.parse(args))
        return usageError(QString::fromLatin1(kParseError).arg(verb(), parser.errorText()));
    if (parser.isSet(help)) {
        printOut(QString::fromUtf8(kUsage));
        return ExitDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QString::fromLatin1(kNoPositional).arg(verb(), parser.positionalArguments().first()));
    for (const QCommandLineOption* required : {&db, &group})
        if (!parser.isSet(*required))
            return usageError(
                QString::fromLatin1(kMissingOption).arg(verb(), required->names().first()));

    services::ConnectionPtr connection;
    try {
        connection = services::Connection::open(parser.value(db));
    } catch (const services::SysError& e) {
        printError(QString::fromLatin1(kConnectionError).arg(verb(), e.description()));
        return ExitUsage;
    }

    // A person answers here: the messages are the Qt message boxes, the open dialog is the Qt
    // file dialog (the dialog's own default). An error report shows its box and prints its
    // line on stderr once.
    services::QtMessageBox box;
    const services::MessageBoxScope scope(box);

    CReportDataOut facade;
    facade.Connection(connection);
    facade.ReportGroupid(parser.value(group));

    const qsizetype reportsBefore = reportCount();
    facade.DataIn();
    const bool errorReported = reportCount() > reportsBefore;

    // The connection closes before the program ends, not with the process's statics.
    ModMain::gDbConn.reset();
    connection.reset();
    if (errorReported) return ExitRunError;
    return frmDataIn::lastClosedAfterTransfer() ? ExitDone : ExitRefused;
}

}  // namespace cli
