// reportpack import: imports a report package into a report group of a database, answering
// the replace question from the command line.
#include "cli/args.h"
#include "cli/packagepath.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "db/lockwait.h"
#include "engine/cdatahandle.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <optional>

namespace {

constexpr char kVerb[] = "import";
constexpr char kUsage[] =
    "Usage: reportpack import --db CONN --group GROUP --from PATH [--yes|--no] [--codepage N]\n"
    "                         [--wait SECONDS]\n"
    "\n"
    "Imports the report package PATH (the four files PATH.RDA, PATH.RDB, PATH.RDC and\n"
    "PATH.RDD; PATH may also name one of them) into the report group GROUP of the database\n"
    "CONN. Messages are printed on standard error as \"TITLE: TEXT\".\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 ~/.pgpass or an ODBC data source (DSN), never from the arguments:\n"
    "                 a CONN that holds one is refused)\n"
    "  --group GROUP  the report group to import into: the table name of an archive\n"
    "                 category, or statistics\n"
    "  --from PATH    the package, with or without a package extension\n"
    "  --yes          replace the report when it is already in the database\n"
    "  --no           keep the report that is already there (the default)\n"
    "  --codepage N   code page of narrow text in the package (default 936)\n"
    "  --wait SECONDS the longest wait for a database another session holds (default 15);\n"
    "                 then the transfer stops, nothing written (exit 3)\n"
    "  -h, --help     show this help\n";

constexpr char kEmptyFrom[] = "%1: --from names no package";

}  // namespace

namespace cli {

int runImport(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption("group", "GROUP", VerbArguments::Need::Required);
    arguments.addValueOption("from", "PATH", VerbArguments::Need::Required);
    arguments.requireNonBlank("from", kEmptyFrom);
    arguments.addAnswerOptions();
    arguments.addCodePageOption();
    arguments.addWaitOption();
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    // A line break inside a message stays a line break.
    session.answerFromCommandLine(arguments.yes(), VerbSession::LineBreaks::LineFeedOnly);

    CReportDataOut facade;
    facade.Connection(session.connection());
    facade.ReportGroupid(arguments.value("group"));
    ModMain::gPackageBase = packageBase(arguments.value("from"));
    CDataHandle& engine = ModMain::gDataHandle();
    engine.setImportCodePage(arguments.codePage());

    session.startCountingReports();
    return session.finish(engine.DataInOperate());
}

}  // namespace cli
