// reportpack import: imports a report package into a report group of a database, answering
// the replace question from the command line.
#include "cli/args.h"
#include "cli/batchsummary.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/packagepath.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "engine/cdatahandle.h"
#include "engine/import_texts.h"
#include "engine/importplan.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QFileInfo>

#include <optional>

namespace {

constexpr char kVerb[] = "import";
constexpr char kUsage[] =
    "Usage: reportpack import --db CONN --group GROUP --from PATH [--yes|--no] [--codepage N]\n"
    "                         [--wait SECONDS] [--backup-dir DIR] [--quiet]\n"
    "                         [--stop-on-error] [--json]\n"
    "\n"
    "Imports the report package PATH (the four files PATH.RDA, PATH.RDB, PATH.RDC and\n"
    "PATH.RDD; PATH may also name one of them) into the report group GROUP of the database\n"
    "CONN. Messages are printed on standard error as \"TITLE: TEXT\".\n"
    "\n"
    "PATH may be a folder: then every package in it is imported (in the order of its\n"
    "index.json when it has one, else in name order), each in a transaction of its own, the\n"
    "questions answered by --yes or --no for all; one that fails or is refused is reported\n"
    "and the next one runs, and a summary ends the batch.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname,\n"
    "                 mysql://[user@]host[:port]/dbname (mariadb:// too) or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 ~/.pgpass, MYSQL_PWD, ~/.my.cnf or an ODBC data source (DSN), never from\n"
    "                 the arguments: a CONN that holds one is refused)\n"
    "  --group GROUP  the report group to import into: the table name of an archive\n"
    "                 category, or statistics (any other name is warned about, and used).\n"
    "                 A package whose report_group_id is set keeps that group; GROUP only\n"
    "                 fills in an empty one: a data report (report_type 1) gets GROUP and\n"
    "                 the settings SQL_SELECT GROUP.* and TABLES_NAME GROUP, a statistics\n"
    "                 report (report_type 2) gets statistics, any other stays without one.\n"
    "                 GROUP is also what the checks go by: a data report is refused for\n"
    "                 statistics, a statistics report for any other GROUP, and a report\n"
    "                 named like one in GROUP is imported as NAME_新导入\n"
    "  --from PATH    the package, with or without a package extension, or a folder of them\n"
    "  --yes          replace the report when it is already in the database\n"
    "  --no           keep the report that is already there (the default)\n"
    "  --codepage N   code page of narrow text in the package (default 936)\n"
    "  --wait SECONDS the longest wait for a database another session holds (default 15);\n"
    "                 then the transfer stops, nothing written (exit 3)\n"
    "  --backup-dir DIR  the folder of backups and journals: a replace first writes the\n"
    "                 definition it deletes there, and every import is a line of the\n"
    "                 database's journal (default: the settings' backupDir, else backups/\n"
    "                 in the program's data folder)\n"
    "  --quiet        do not print the line that tells what was imported, nor the\n"
    "                 progress (shown on a terminal once the import takes over a second)\n"
    "  --stop-on-error  a folder: stop at the first package that fails or is refused\n"
    "  --json         a folder: the summary as JSON on standard output as well\n"
    "  -h, --help     show this help\n";

// %1 is the verb. requireNonBlank is given this text for a --from that holds nothing but blanks.
constexpr char kEmptyFrom[] = "%1: --from names no package";

}  // namespace

namespace cli {

// The arguments and the folder are checked first, then the session is opened, the group looked up
// and the shared engine state filled in. Only after that do the two ways part: a list of packages
// goes to importBatch, a single one to DataInOperate.
int runImport(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption("group", "GROUP", VerbArguments::Need::Required);
    arguments.addValueOption("from", "PATH", VerbArguments::Need::Required);
    arguments.requireNonBlank("from", kEmptyFrom);
    arguments.addAnswerOptions();
    arguments.addCodePageOption();
    arguments.addWaitOption();
    arguments.addBackupDirOption();
    arguments.addFlag("quiet");
    arguments.addFlag("stop-on-error");
    arguments.addFlag("json");
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    // A folder is a batch; its packages are known before anything connects.
    const QFileInfo from(arguments.value("from").trimmed());
    // Also tells the two ways apart further down: empty means a single package. That works only
    // because a folder without packages has already ended the verb, and would otherwise be taken
    // for a package itself.
    QStringList batch;
    if (from.isDir()) {
        // Listing the folder can fail with a SysError. No database is open at this point, so the
        // failure is reported like a wrong argument, with ExitUsage.
        try {
            // The order of this list is kept as it is handed on to importBatch below.
            batch = engine::batchPackages(from.absoluteFilePath());
        } catch (const db::SysError& e) {
            printError(QStringLiteral("%1: %2").arg(QLatin1String(kVerb), e.description()));
            return ExitUsage;
        }
        if (batch.isEmpty()) {
            printError(QString::fromLatin1(text::kEmptyFolder)
                           .arg(QLatin1String(kVerb), from.absoluteFilePath()));
            return ExitUsage;
        }
    }

    // Set before the session opens the database, so that the wait from the command line is in
    // place before the group lookup and the import.
    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    // A line break inside a message stays a line break.
    session.answerFromCommandLine(arguments, VerbSession::LineBreaks::LineFeedOnly);
    session.setQuiet(arguments.isSet("quiet"));

    // A group that is no category is taken as given, as the import dialog takes it: said,
    // not refused.
    const QString group = arguments.value("group");
    // The statistics group is compared first, so that name passes without a query on the database.
    // Any other name is looked up among the archive categories, and one that is not found leads to
    // a message, after which the import goes on with the name as given.
    if (group != engine::importtext::kStatisticsGroup &&
        !engine::isArchiveCategory(session.connection(), group))
        printError(QString::fromLatin1(text::kUnknownGroup).arg(QLatin1String(kVerb), group));

    // The facade takes the connection and the group for both ways of importing: neither
    // importBatch nor DataInOperate is passed them in its call.
    CReportDataOut facade;
    facade.Connection(session.connection());
    facade.ReportGroupid(arguments.value("group"));
    // Unlike the connection and the group, the package base matters to the single import, where
    // DataInOperate takes no argument that names the package; importBatch is given its packages as
    // a list.
    ModMain::gPackageBase = packageBase(arguments.value("from"));
    // A reference to the shared handle, not a copy, so the code page set on it is the one in force
    // when DataInOperate runs. The variable has the same name as the namespace, but engine:: below
    // still means the namespace, because a name before :: is never looked up as a variable.
    CDataHandle& engine = ModMain::gDataHandle();
    engine.setImportCodePage(arguments.codePage());

    // Counting and progress start before the branch, so they cover a batch as well as a single
    // package.
    session.startCountingReports();
    session.startProgress();
    if (!batch.isEmpty()) {
        // Must outlast importBatch, which reports each step through its progress() and done().
        // finishBatch then turns the summary into the exit code and, with --json, also prints it
        // as JSON.
        BatchReporter reporter(kVerb, session);
        const engine::BatchSummary summary = engine::importBatch(
            batch, arguments.isSet("stop-on-error"), reporter.progress(), reporter.done());
        return finishBatch(kVerb, session, summary, arguments.isSet("json"));
    }
    // The single import ends here: finishImport turns the outcome of DataInOperate into the exit
    // code.
    return session.finishImport(engine.DataInOperate());
}

}  // namespace cli
