// reportpack upgrade --db CONN [--yes|--no]: the upgrade button's run without a window, on the
// package beside this program. For sites that upgrade many installations by script.
#include "cli/args.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "db/lockwait.h"
#include "upgrade/upgraderun.h"

#include <optional>

namespace {

// Runs the upgrade from the command line, with a VerbSession in the place of the window. The
// arguments are parsed first, then the lock wait is set, the database opened and the session told
// how to answer and what to print; only then does upgrade::runUpgrade start. Its outcome is
// narrowed to succeeded or not, and finishImport makes the exit code from that.
constexpr char kUsage[] =
    "Usage: reportpack upgrade --db CONN [--yes|--no] [--wait SECONDS] [--backup-dir DIR]\n"
    "                          [--quiet]\n"
    "\n"
    "Imports the report package \"归档文件目录2016\" that lies beside this program into the\n"
    "simplified-document category (archive_description_jh) of the archive database CONN,\n"
    "unless the category is missing or already holds the report. Messages are printed on\n"
    "standard error as \"TITLE: TEXT\".\n"
    "\n"
    "Options:\n"
    "  --db CONN   the archive database: sqlite:PATH, postgresql://[user@]host[:port]/dbname,\n"
    "              mysql://[user@]host[:port]/dbname (mariadb:// too) or\n"
    "              odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD, ~/.pgpass,\n"
    "              MYSQL_PWD, ~/.my.cnf or an ODBC data source (DSN), never from the\n"
    "              arguments: a CONN that holds one is refused)\n"
    "  --yes       replace a definition of the package's report that is already there\n"
    "  --no        keep it and stop (the default)\n"
    "  --wait SECONDS\n"
    "              the longest wait for a database another session holds (default 15);\n"
    "              then the upgrade stops, nothing written (exit 3)\n"
    "  --backup-dir DIR\n"
    "              the folder of backups and journals (default: the settings' backupDir,\n"
    "              else backups/ in the program's data folder)\n"
    "  --quiet     do not print the line that tells what was imported, nor the progress\n"
    "              (shown on a terminal once the upgrade takes over a second)\n"
    "  -h, --help  show this help\n";

constexpr char kVerb[] = "upgrade";
// Handed to addValueOption as the message for a --db that is not given as needed; %1 is the verb.
constexpr char kNoDatabase[] = "%1: --db CONN is required";

}  // namespace

namespace cli {

int runUpgrade(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::NonEmpty, kNoDatabase);
    arguments.addAnswerOptions();
    arguments.addWaitOption();
    arguments.addBackupDirOption();
    arguments.addFlag("quiet");
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    // Set before the session opens the database, so the limit the user chose is already in force
    // for the first access.
    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    // No person is there to ask, so the answers must be settled before the run: --yes replaces a
    // report that is already there, anything else keeps it.
    session.answerFromCommandLine(arguments);
    session.setQuiet(arguments.isSet("quiet"));
    session.startCountingReports();
    // Comes after setQuiet, because --quiet holds back the progress as well as the closing line.
    session.startProgress();

    // The run leaves the connection in ModMain; finishing drops it.
    return session.finishImport(upgrade::runUpgrade(session.connection()) ==
                                upgrade::Outcome::Succeeded);
}

}  // namespace cli
