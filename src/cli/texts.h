// Every text the command line shows, in one place.
#pragma once

namespace cli::text {

inline constexpr char kProgram[] = "reportpack";

inline constexpr char kMainUsage[] =
    "Usage: reportpack VERB [ARGUMENTS]\n"
    "       reportpack help [VERB]\n"
    "       reportpack --version\n"
    "\n"
    "Verbs:\n";
inline constexpr char kMainUsageFooter[] =
    "\n"
    "Run \"reportpack VERB --help\" or \"reportpack help VERB\" for the arguments of a verb.\n";
// %1 the project's version.
inline constexpr char kVersion[] = "reportpack %1\n";

// The end of every verb's help: one table of exit codes for all verbs, so that a script reads
// each verb's outcome the same way (cli::ExitCode). The README's table says the same.
inline constexpr char kExitStatus[] =
    "\n"
    "Exit status, the same for every verb:\n"
    "  0  done (a dialog: it closed after a transfer)\n"
    "  1  refused: a check of the transfer or an answer stopped it (a missing package file,\n"
    "     an unknown report, a package the checks refuse, a name or folder the export\n"
    "     refuses, an upgrade already done or without its category, the answer No, a dialog\n"
    "     cancelled; in a batch or a plan: one refused and none failed)\n"
    "  2  stopped before anything ran: bad arguments, a connection that does not open, a file\n"
    "     that dump or resave cannot read, a package of which show finds no file, an OUT or\n"
    "     PATH that is already there, no display for a window, a batch's folder that is not\n"
    "     there or holds no package\n"
    "  3  an error was reported while it ran (a package file that the import cannot decode,\n"
    "     an OUT that resave cannot write; in a batch or a plan: one failed); 3 wins over 1\n";

inline constexpr char kDumpSummary[] = "print the columns and rows of a package file as JSON";
inline constexpr char kDumpUsage[] =
    "Usage: reportpack dump FILE [--codepage N]\n"
    "\n"
    "Prints the columns and rows of one package file (an ADTG recordset) as one line of\n"
    "JSON on standard output.\n"
    "\n"
    "Options:\n"
    "  --codepage N  code page of narrow text in the file (default 936)\n"
    "  -h, --help    show this help\n";

inline constexpr char kResaveSummary[] = "read a package file and write it again as a new file";
inline constexpr char kResaveUsage[] =
    "Usage: reportpack resave IN OUT [--codepage N]\n"
    "\n"
    "Reads the package file IN and writes its columns and rows to the new file OUT.\n"
    "An existing OUT is refused.\n"
    "\n"
    "Options:\n"
    "  --codepage N  code page of narrow text in the file (default 936)\n"
    "  -h, --help    show this help\n";

inline constexpr char kImportSummary[] = "import a report package into a report group";
inline constexpr char kExportSummary[] = "export a report as a report package";
inline constexpr char kUpgradeSummary[] =
    "import the shipped package into the simplified-document category, without a window";
inline constexpr char kDemoDbSummary[] = "create the SQLite demo archive";
inline constexpr char kExportDialogSummary[] = "open the export dialog for a report";
inline constexpr char kImportDialogSummary[] = "open the import dialog for a report group";
inline constexpr char kListSummary[] =
    "list the archive categories and the reports of a database, with their rows";
inline constexpr char kShowSummary[] =
    "show a report package: its report, files, columns and what an import would refuse";
inline constexpr char kPlanSummary[] =
    "show what importing packages would do, without changing the database";
inline constexpr char kViewSummary[] =
    "open a window that shows a package and, with a database, its import plan";
inline constexpr char kHistorySummary[] =
    "list the journal of a database: the imports and undos done on it, newest first";
inline constexpr char kUndoSummary[] =
    "undo an import (or an undo) of the journal, putting back the rows it removed";

// Messages on stderr; each is printed after "reportpack: ".
inline constexpr char kUnknownVerb[] = "unknown verb \"%1\"";
inline constexpr char kNoVerb[] = "no verb given";
// The module of the verbs other than dump and resave does not load; %1 the loader's reason.
inline constexpr char kVerbsUnavailable[] = "cannot load the verbs: %1";
inline constexpr char kWrongArguments[] = "%1: wrong number of arguments";
inline constexpr char kUnexpectedArgument[] = "%1: unexpected argument \"%2\"";
inline constexpr char kMissingOption[] = "%1: --%2 is required";
inline constexpr char kAnswersExclude[] = "%1: --yes and --no exclude each other";
inline constexpr char kCannotOpenDatabase[] = "%1: %2";  // the connection's error text
inline constexpr char kPasswordInArguments[] =
    "%1: --db holds a password, which every user of this machine can read in the process "
    "list; give it through PGPASSWORD or ~/.pgpass (PostgreSQL), MYSQL_PWD or ~/.my.cnf "
    "(MariaDB, MySQL), or through an ODBC data source (DSN), instead";
inline constexpr char kBadCodePageNumber[] = "%1: \"%2\" is not a code page number";
inline constexpr char kCodePageUnavailable[] = "%1: code page %2 is not available on this system";
inline constexpr char kBadWait[] = "%1: --wait takes whole seconds from 0 to %3, not \"%2\"";
inline constexpr char kFileError[] = "%1: %2";  // file, the codec's error text
// A dialog verb without a display (no DISPLAY or WAYLAND_DISPLAY, or a platform that does not
// start); %1 the verb.
inline constexpr char kNoDisplay[] =
    "%1: no display to open the dialog on; run it inside a virtual X server (xvfb-run -a "
    "reportpack %1 ...), or use the verbs that need no display: export, import, upgrade";

// What a transfer tells besides its messages (UTF-8). The outcome of one that was done, unless
// --quiet: %1 the verb, %2 the report's name, %3 its id, %4 the report group it went into,
// %5 the package base, %6 the rows of the four files in file order.
inline constexpr char kImported[] = "%1: imported report “%2” (%3) into %4 from %5: %6 rows";
inline constexpr char kNoGroup[] = "no report group";  // %4 of kImported for an empty group
// %4 the four file names: the base with the first extension, then the others.
inline constexpr char kWritten[] = "%1: wrote report “%2” (%3) to %4: %5 rows";
// While a transfer runs, on a terminal: %1 "reportpack: VERB", %2 rows read, %3 rows written.
inline constexpr char kProgress[] = "%1: %2 rows read, %3 written";
// After a question that neither --yes nor --no answered.
inline constexpr char kAnsweredNo[] = "%1: answered No; --yes answers Yes";
// After the message that a package file is missing, one line for each: %2 its full name.
inline constexpr char kLookedFor[] = "%1: looked for %2";
// Before an import whose --group is no category: %2 the group as given.
// A batch whose folder holds no package: %1 the verb, %2 the folder.
inline constexpr char kEmptyFolder[] = "%1: the folder %2 holds no package";
inline constexpr char kBlankBackupDir[] = "%1: --backup-dir names no folder";
inline constexpr char kUnknownGroup[] =
    "%1: warning: --group \"%2\" names no archive category (class_entity_relation has no "
    "e_table_name \"%2\"); importing all the same";

}  // namespace cli::text
