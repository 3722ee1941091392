// Every text the command line shows, in one place.
#pragma once

namespace cli::text {

inline constexpr char kProgram[] = "reportpack";

inline constexpr char kMainUsage[] =
    "Usage: reportpack VERB [ARGUMENTS]\n"
    "\n"
    "Verbs:\n";
inline constexpr char kMainUsageFooter[] =
    "\n"
    "Run \"reportpack VERB --help\" for the arguments of a verb.\n";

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

// Messages on stderr; each is printed after "reportpack: ".
inline constexpr char kUnknownVerb[] = "unknown verb \"%1\"";
inline constexpr char kNoVerb[] = "no verb given";
inline constexpr char kWrongArguments[] = "%1: wrong number of arguments";
inline constexpr char kUnexpectedArgument[] = "%1: unexpected argument \"%2\"";
inline constexpr char kMissingOption[] = "%1: --%2 is required";
inline constexpr char kAnswersExclude[] = "%1: --yes and --no exclude each other";
inline constexpr char kCannotOpenDatabase[] = "%1: %2";  // the connection's error text
inline constexpr char kPasswordInArguments[] =
    "%1: --db holds a password, which every user of this machine can read in the process "
    "list; give it through PGPASSWORD or ~/.pgpass (PostgreSQL), or through an ODBC data "
    "source (DSN), instead";
inline constexpr char kBadCodePageNumber[] = "%1: \"%2\" is not a code page number";
inline constexpr char kCodePageUnavailable[] = "%1: code page %2 is not available on this system";
inline constexpr char kBadWait[] = "%1: --wait takes whole seconds from 0 to %3, not \"%2\"";
inline constexpr char kFileError[] = "%1: %2";  // file, the codec's error text

}  // namespace cli::text
