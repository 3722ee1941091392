// reportpack export --db CONN --report ID --to PATH [--mode MODE] [--new] [--yes|--no]: what
// the export dialog's OK does, without a window.
#include "cli/args.h"
#include "cli/batchsummary.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "engine/cdatahandle.h"
#include "engine/exportmodes.h"
#include "state/blanks.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr char kUsage[] =
    "Usage: reportpack export --db CONN --report ID --to PATH [--mode MODE] [--new]\n"
    "                         [--yes|--no] [--wait SECONDS] [--quiet]\n"
    "       reportpack export --db CONN (--group GROUP | --all) --to DIR [--mode MODE] [--new]\n"
    "                         [--yes|--no] [--wait SECONDS] [--quiet] [--stop-on-error]\n"
    "                         [--json]\n"
    "\n"
    "Writes the definition of the report ID in the archive database CONN as the report\n"
    "package PATH.RDA, PATH.RDB, PATH.RDC and PATH.RDD (a package extension on PATH is cut\n"
    "off, any other stays part of the name: --to report.txt writes report.txt.RDA ...; a\n"
    "relative PATH is taken from the current folder). The database is not changed.\n"
    "Messages are printed on standard error as \"TITLE: TEXT\".\n"
    "\n"
    "With --group (or --all), every report of the group (of every group) is written into the\n"
    "existing folder DIR, one package each, named after the report (the characters a name\n"
    "cannot hold and \".\" as \"_\", a name met before numbered NAME_2 ...), and DIR gets\n"
    "index.json, listing each package's report_id, report_name, report_group_id,\n"
    "report_type and package; a summary ends the batch.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the archive database: sqlite:PATH,\n"
    "                 postgresql://[user@]host[:port]/dbname,\n"
    "                 mysql://[user@]host[:port]/dbname (mariadb:// too) or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 ~/.pgpass, MYSQL_PWD, ~/.my.cnf or an ODBC data source (DSN), never from\n"
    "                 the arguments: a CONN that holds one is refused)\n"
    "  --report ID    the report to export, as it is given (blanks around it are ignored)\n"
    "  --to PATH      the package to write; with --group or --all, the folder\n"
    "  --group GROUP  every report whose report_group_id is GROUP\n"
    "  --all          every report\n"
    "  --mode MODE    complete   the definition as stored (the default)\n"
    "                 no-source  format without any data source: no data-source settings,\n"
    "                            no items, the report group emptied\n"
    "                 text-only  format with the text items only: no data-source settings,\n"
    "                            the report group emptied\n"
    "                 non-text   format with the items that are not text items\n"
    "  --new          export as a new report: a new id and the name 新报表N (in a batch, a\n"
    "                 name given before in it counts as taken)\n"
    "  --yes          replace package files that are already there, once the new ones\n"
    "                 are all written (until then, and when writing fails, they stay)\n"
    "  --no           keep them and stop (the default)\n"
    "  --wait SECONDS the longest wait for a database another session holds (default 15);\n"
    "                 then the transfer stops, the package not written (exit 3)\n"
    "  --quiet        do not print the line that tells what was written, nor the\n"
    "                 progress (shown on a terminal once the export takes over a second)\n"
    "  --stop-on-error  a batch: stop at the first report that fails or is refused\n"
    "  --json         a batch: the summary as JSON on standard output as well\n"
    "  -h, --help     show this help\n";

constexpr char kVerb[] = "export";
// In the four texts that follow, %1 is the verb. kNoFolder takes the path as %2, kCannotBatch the
// reason. In kBadMode the verb is written out and %1 is the mode that was not recognised.
constexpr char kEmptyTo[] = "%1: --to names no package";
constexpr char kOneOf[] = "%1: give one of --report, --group and --all";
constexpr char kNoFolder[] = "%1: --to %2 is no folder: a batch writes into an existing folder";
constexpr char kCannotBatch[] = "%1: %2";
constexpr char kBadMode[] =
    "export: unknown mode \"%1\" (complete, no-source, text-only, non-text)";

struct ModeName {
    const char* name;
    engine::ExportMode mode;
};
// The spellings --mode accepts, compared exactly and with case, so "Complete" is refused. The same
// names are written out in kUsage and kBadMode, and a new mode has to be added there as well.
constexpr ModeName kModes[] = {
    {"complete", engine::ExportMode::Complete},
    {"no-source", engine::ExportMode::NoSource},
    {"text-only", engine::ExportMode::TextOnly},
    {"non-text", engine::ExportMode::NonText},
};

// The package base the engine gets for PATH: blanks cut at both ends, a relative name taken
// from the current folder, "./" and doubled separators cleaned away, and ".RDA" added when PATH
// ends in none of the package extensions. The checks cut the last extension of the whole path,
// so without it a dotted folder ("/srv/my.reports/pkg") or a dotted name ("report.txt") would
// read as a file of the wrong kind; with it, "report.txt" becomes the package report.txt.RDA...
// A name that is empty or ends in a separator is left for the checks to refuse.
QString packageBase(const QString& given) {
    QString name = state::blankTrimmed(given);
    // Returned before the current folder is put in front; otherwise an empty name would turn into
    // the path of that folder and no longer look empty to the checks.
    if (name.isEmpty()) return name;
    if (QDir::isRelativePath(name)) name = QDir::currentPath() + QLatin1Char('/') + name;
    // Noted before cleanPath, which drops a separator at the end. Without this, "/srv/out/" would
    // become "/srv/out" and then "/srv/out.RDA", a package the user never named.
    const bool folderOnly = name.endsWith(QLatin1Char('/')) || name.endsWith(QDir::separator());
    name = QDir::toNativeSeparators(QDir::cleanPath(name));
    if (folderOnly) {
        // cleanPath keeps the separator of a bare root such as "/", so one is added only where it
        // is gone.
        if (!name.endsWith(QDir::separator())) name += QDir::separator();
        return name;
    }
    // The comparison is made on an upper-case copy, so "pkg.rdb" counts as having an extension and
    // keeps its own spelling. This relies on the extensions in kPackageFiles being in upper case.
    const QString upper = name.toUpper();
    const bool hasExtension =
        std::any_of(std::begin(state::kPackageFiles), std::end(state::kPackageFiles),
                    [&upper](const state::PackageFile& f) { return upper.endsWith(f.extension); });
    if (!hasExtension) name += state::kPackageFiles.front().extension;
    return name;
}

}  // namespace

namespace cli {

// Runs in two stages. Everything that can be judged from the arguments and the file system is
// checked first, so a wrong call ends before a connection is made. Then the session is opened, and
// the verb either hands a batch request to exportBatch or sets up the shared state for one report
// and starts DataOutOperate.
int runExport(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::NonEmpty);
    arguments.addValueOption("report", "ID");
    arguments.addValueOption("group", "GROUP");
    arguments.addFlag("all");
    arguments.addFlag("stop-on-error");
    arguments.addFlag("json");
    arguments.addValueOption("to", "PATH", VerbArguments::Need::Required);
    arguments.addValueOption("mode", "MODE");
    arguments.addFlag("new");
    arguments.addAnswerOptions();
    arguments.addWaitOption();
    arguments.addFlag("quiet");
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;
    // Counts how many of the three choices were given. Exactly one must be: none gives 0, --report
    // with --all gives 2, and both are usage errors. From here on, no --report means that either
    // --group or --all is set.
    const int chosen = int(arguments.isSet("report")) + int(arguments.isSet("group")) +
                       int(arguments.isSet("all"));
    if (chosen != 1)
        return arguments.usageError(QString::fromLatin1(kOneOf).arg(QLatin1String(kVerb)));
    const bool batch = !arguments.isSet("report");
    // A PATH that is empty once its blanks are cut is a missing argument: it stops the verb
    // before it connects, as a missing --to does, rather than as a name the checks refuse.
    if (state::blankTrimmed(arguments.value("to")).isEmpty())
        return arguments.usageError(QString::fromLatin1(kEmptyTo).arg(QLatin1String(kVerb)));

    // Stays Complete when --mode is not given; a name that is not in kModes ends the verb instead
    // of falling back to this.
    engine::ExportMode exportMode = engine::ExportMode::Complete;
    if (arguments.isSet("mode")) {
        const QString name = arguments.value("mode");
        const auto found =
            std::find_if(std::begin(kModes), std::end(kModes),
                         [&name](const ModeName& m) { return name == QLatin1String(m.name); });
        if (found == std::end(kModes))
            return arguments.usageError(QString::fromUtf8(kBadMode).arg(name));
        exportMode = found->mode;
    }

    // Cut with the same blankTrimmed as packageBase uses, so both ways of exporting read the
    // blanks around PATH alike. Only a batch needs this to be a folder already; for a single
    // report it is the name of a package.
    const QFileInfo folder(state::blankTrimmed(arguments.value("to")));
    if (batch && !folder.isDir()) {
        printError(QString::fromLatin1(kNoFolder).arg(QLatin1String(kVerb), folder.filePath()));
        return ExitUsage;
    }

    // Set before the session opens the database, so that the chosen wait is in place before any of
    // the work on it begins.
    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    session.answerFromCommandLine(arguments);
    session.setQuiet(arguments.isSet("quiet"));
    session.startCountingReports();

    // The connection is handed over before the two ways part, because neither the batch request
    // nor the call of DataOutOperate below carries one.
    CReportDataOut facade;
    facade.Connection(session.connection());
    if (batch) {
        // The request holds all the choices of the batch, so the report id and gPackageBase are
        // not set on this path. Just one of group and allGroups was chosen on the command line, as
        // the count above made sure.
        engine::BatchExportRequest request;
        // Made absolute, so that the target no longer depends on the current folder.
        request.folder = folder.absoluteFilePath();
        request.group = arguments.value("group");
        request.allGroups = arguments.isSet("all");
        request.mode = exportMode;
        request.asNewReports = arguments.isSet("new");
        request.stopOnError = arguments.isSet("stop-on-error");
        session.startProgress();
        // Lives outside the try block and so outlasts exportBatch, which calls back into it
        // through progress() and done().
        BatchReporter reporter(kVerb, session);
        try {
            const engine::BatchSummary summary =
                engine::exportBatch(request, reporter.progress(), reporter.done());
            return finishBatch(kVerb, session, summary, arguments.isSet("json"));
        } catch (const db::SysError& e) {
            // An error that ends the batch as a whole skips finishBatch, so there is no summary.
            // The session is closed before the message is printed, and the exit code is
            // ExitRunError, not the ExitUsage of a missing folder, because the arguments were
            // fine.
            session.close();
            printError(
                QString::fromLatin1(kCannotBatch).arg(QLatin1String(kVerb), e.description()));
            return ExitRunError;
        }
    }
    // DataOutOperate takes no arguments: the report id, the mode with the choice of a new report,
    // and the package base all have to be in place before it is called.
    facade.ReportId(arguments.value("report"));
    engine::prepareExport(exportMode, arguments.isSet("new"));
    ModMain::gPackageBase = packageBase(arguments.value("to"));

    session.startProgress();
    // finishExport turns the outcome of DataOutOperate into the exit code of the verb.
    return session.finishExport(ModMain::gDataHandle().DataOutOperate());
}

}  // namespace cli
