// reportpack upgrade --db CONN [--yes|--no]: the upgrade button's run without a window, on the
// package beside this program. For sites that upgrade many installations by script.
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "services/connection.h"
#include "services/error.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "upgrade/upgraderun.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

constexpr char kUsage[] =
    "Usage: reportpack upgrade --db CONN [--yes|--no]\n"
    "\n"
    "Imports the report package \"归档文件目录2016\" that lies beside this program into the\n"
    "simplified-document category (archive_description_jh) of the archive database CONN,\n"
    "unless the category is missing or already holds the report. Messages are printed on\n"
    "standard error as \"TITLE: TEXT\".\n"
    "\n"
    "Options:\n"
    "  --db CONN   the archive database: sqlite:PATH, postgresql://[user@]host[:port]/db or\n"
    "              odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD, .pgpass\n"
    "              or the ODBC data source, never from the arguments)\n"
    "  --yes       replace a definition of the package's report that is already there\n"
    "  --no        keep it and stop (the default)\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 upgraded; 1 not upgraded (category missing, already upgraded, refused);\n"
    "2 bad arguments or a database that does not open; 3 an error was reported.\n";

constexpr char kVerb[] = "upgrade";
constexpr char kNoDatabase[] = "upgrade: --db CONN is required";
constexpr char kBothAnswers[] = "upgrade: --yes and --no exclude each other";
constexpr char kUnexpected[] = "upgrade: unexpected argument \"%1\"";
constexpr char kCannotOpen[] = "upgrade: %1";  // the connection's error text, without password

int usageError(const QString& message) {
    cli::printError(message);
    cli::printErr(QString::fromUtf8(kUsage));
    return cli::ExitUsage;
}

qsizetype reportsMade(const services::ErrorReporter& reporter) {
    const auto& calls = reporter.calls();
    return std::count_if(calls.begin(), calls.end(), [](const services::ErrorReporter::Call& c) {
        return c.name == QLatin1String("Report");
    });
}

}  // namespace

namespace cli {

int runUpgrade(const QStringList& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("CONN"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption no(QStringLiteral("no"));
    parser.addOptions({help, db, yes, no});
    if (!parser.parse(args))
        return usageError(QLatin1String(kVerb) + QLatin1String(": ") + parser.errorText());
    if (parser.isSet(help)) {
        printOut(QString::fromUtf8(kUsage));
        return ExitDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QString::fromLatin1(kUnexpected).arg(parser.positionalArguments().at(0)));
    if (!parser.isSet(db) || parser.value(db).isEmpty())
        return usageError(QString::fromLatin1(kNoDatabase));
    if (parser.isSet(yes) && parser.isSet(no)) return usageError(QString::fromLatin1(kBothAnswers));

    services::ConnectionPtr gConn;
    try {
        gConn = services::Connection::open(parser.value(db));
    } catch (const services::SysError& e) {
        printError(QString::fromLatin1(kCannotOpen).arg(e.description()));
        return ExitUsage;
    }

    // Every message, the replace question and error reports included, is printed once by
    // the box; the reporter's own line would repeat the report.
    services::ScriptedMessageBox box(
        parser.isSet(yes) ? services::MsgAnswer::Yes : services::MsgAnswer::No,
        services::stderrSink());
    const services::MessageBoxScope scope(box);
    services::ErrorReporter& reporter = ModMain::gErrReporter();
    reporter.setEcho({});
    const qsizetype reportsBefore = reportsMade(reporter);

    const upgrade::Outcome outcome = upgrade::runUpgrade(gConn);
    // The run leaves the connection in ModMain; a connection still held when the process ends
    // would be closed after Qt SQL's own globals are gone.
    ModMain::gDbConn.reset();

    if (reportsMade(reporter) > reportsBefore) return ExitRunError;
    return outcome == upgrade::Outcome::Succeeded ? ExitDone : ExitRefused;
}

}  // namespace cli
