// reportpack export-dialog: opens the export dialog for one report, as a host program would.
#include "cli/session.h"
#include "cli/verbs.h"
#include "dialogs/frmdataout.h"
#include "state/reportdataout.h"

namespace {

constexpr char kVerb[] = "export-dialog";
constexpr char kUsage[] =
    "Usage: reportpack export-dialog --db CONN --report ID\n"
    "\n"
    "Opens the export dialog for the report ID of the database CONN. The dialog's messages\n"
    "and file dialog are the program's own windows.\n"
    "\n"
    "Options:\n"
    "  --db CONN    the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname,\n"
    "               mysql://[user@]host[:port]/dbname (mariadb:// too) or\n"
    "               odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD, ~/.pgpass,\n"
    "               MYSQL_PWD, ~/.my.cnf or an ODBC data source (DSN), never from the\n"
    "               arguments: a CONN that holds one is refused)\n"
    "  --report ID  the report to export\n"
    "  -h, --help   show this help\n";

}  // namespace

namespace cli {

// Holds no logic of its own: it describes the dialog in a table and leaves parsing, connecting and
// opening to runDialogVerb.
int runExportDialog(const QStringList& args) {
    // The option's name and placeholder are followed by the step that gives its value to the
    // facade and the step that opens the dialog. The lambdas capture nothing, which lets the table
    // be a compile-time constant. lastClosedAfterTransfer is passed by address and not called
    // while the table is built.
    static constexpr DialogVerb kDialog{
        kVerb,
        kUsage,
        "report",
        "ID",
        [](CReportDataOut& facade, const QString& value) { facade.ReportId(value); },
        [](CReportDataOut& facade) { facade.DataOut(); },
        &frmDataOut::lastClosedAfterTransfer,
    };
    return runDialogVerb(kDialog, args);
}

}  // namespace cli
