// reportpack import-dialog: opens the import dialog for one report group, as a host program
// would.
#include "cli/session.h"
#include "cli/verbs.h"
#include "dialogs/frmdatain.h"
#include "state/reportdataout.h"

namespace {

// Describes the verb in a DialogVerb constant and hands it with the arguments to the shared runner
// runDialogVerb, so what stands here is the part particular to this verb: its texts, its group
// option and its facade calls.
constexpr char kVerb[] = "import-dialog";
constexpr char kUsage[] =
    "Usage: reportpack import-dialog --db CONN --group GROUP [--backup-dir DIR]\n"
    "\n"
    "Opens the import dialog for the report group GROUP of the database CONN. The dialog's\n"
    "messages and file dialog are the program's own windows.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname,\n"
    "                 mysql://[user@]host[:port]/dbname (mariadb:// too) or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 ~/.pgpass, MYSQL_PWD, ~/.my.cnf or an ODBC data source (DSN), never from\n"
    "                 the arguments: a CONN that holds one is refused)\n"
    "  --group GROUP  the report group to import into: the table name of an archive\n"
    "                 category, or statistics\n"
    "  --backup-dir DIR  the folder of backups and journals (default: the settings'\n"
    "                 backupDir, else backups/ in the program's data folder)\n"
    "  -h, --help     show this help\n";

}  // namespace

namespace cli {

int runImportDialog(const QStringList& args) {
    // The lambdas capture nothing, so the description can be a compile-time constant: the facade
    // and the group's text arrive as parameters when they are called. DataIn takes no argument, so
    // the group has to be on the facade, through ReportGroupid, before it runs.
    static constexpr DialogVerb kDialog{
        kVerb,
        kUsage,
        "group",
        "GROUP",
        [](CReportDataOut& facade, const QString& value) { facade.ReportGroupid(value); },
        [](CReportDataOut& facade) { facade.DataIn(); },
        &frmDataIn::lastClosedAfterTransfer,
        true,
    };
    return runDialogVerb(kDialog, args);
}

}  // namespace cli
