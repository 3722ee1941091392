// reportpack export --db CONN --report ID --to PATH [--mode MODE] [--new] [--yes|--no]: what
// the export dialog's OK does, without a window.
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "engine/cdatahandle.h"
#include "engine/exportmodes.h"
#include "services/connection.h"
#include "services/error.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <QCommandLineParser>
#include <QDir>

#include <algorithm>
#include <iterator>

namespace {

constexpr char kUsage[] =
    "Usage: reportpack export --db CONN --report ID --to PATH [--mode MODE] [--new]\n"
    "                         [--yes|--no]\n"
    "\n"
    "Writes the definition of the report ID in the archive database CONN as the report\n"
    "package PATH.RDA, PATH.RDB, PATH.RDC and PATH.RDD (a package extension on PATH is cut\n"
    "off; a relative PATH is taken from the current folder). The database is not changed.\n"
    "Messages are printed on standard error as \"TITLE: TEXT\".\n"
    "\n"
    "Options:\n"
    "  --db CONN      the archive database: sqlite:PATH, postgresql://[user@]host[:port]/db\n"
    "                 or odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 .pgpass or the ODBC data source, never from the arguments)\n"
    "  --report ID    the report to export, as it is given (blanks around it are ignored)\n"
    "  --to PATH      the package to write\n"
    "  --mode MODE    complete   the definition as stored (the default)\n"
    "                 no-source  format without any data source: no data-source settings,\n"
    "                            no items, the report group emptied\n"
    "                 text-only  format with the text items only: no data-source settings,\n"
    "                            the report group emptied\n"
    "                 non-text   format with the items that are not text items\n"
    "  --new          export as a new report: a new id and the name 新报表N\n"
    "  --yes          replace package files that are already there\n"
    "  --no           keep them and stop (the default)\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 written; 1 refused (the name, the folder or the answer stopped it);\n"
    "2 bad arguments or a database that does not open; 3 an error was reported.\n";

constexpr char kVerb[] = "export";
constexpr char kMissingOption[] = "export: --%1 is required";
constexpr char kBadMode[] =
    "export: unknown mode \"%1\" (complete, no-source, text-only, non-text)";
constexpr char kBothAnswers[] = "export: --yes and --no exclude each other";
constexpr char kUnexpected[] = "export: unexpected argument \"%1\"";
constexpr char kCannotOpen[] = "export: %1";  // the connection's error text, without password

struct ModeName {
    const char* name;
    engine::ExportMode mode;
};
constexpr ModeName kModes[] = {
    {"complete", engine::ExportMode::Complete},
    {"no-source", engine::ExportMode::NoSource},
    {"text-only", engine::ExportMode::TextOnly},
    {"non-text", engine::ExportMode::NonText},
};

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

// The name as the dialog would hand it over: blanks cut at both ends, and a relative name
// taken from the current folder. Nothing else is changed (no cleaning, no separators turned),
// so the checks see the name as it was typed. An empty name stays empty.
QString packageBase(const QString& given) {
    qsizetype begin = 0;
    qsizetype end = given.size();
    while (begin < end && given.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && given.at(end - 1) == QLatin1Char(' ')) --end;
    const QString name = given.mid(begin, end - begin);
    if (name.isEmpty() || !QDir::isRelativePath(name)) return name;
    QString folder = QDir::toNativeSeparators(QDir::currentPath());
    if (!folder.endsWith(QDir::separator())) folder += QDir::separator();  // a drive or "/"
    return folder + name;
}

}  // namespace

namespace cli {

int runExport(const QStringList& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("CONN"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("ID"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption mode(QStringLiteral("mode"), QString(), QStringLiteral("MODE"));
    const QCommandLineOption asNew(QStringLiteral("new"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption no(QStringLiteral("no"));
    parser.addOptions({help, db, report, to, mode, asNew, yes, no});
    if (!parser.parse(args))
        return usageError(QLatin1String(kVerb) + QLatin1String(": ") + parser.errorText());
    if (parser.isSet(help)) {
        printOut(QString::fromUtf8(kUsage));
        return ExitDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QString::fromLatin1(kUnexpected).arg(parser.positionalArguments().at(0)));
    if (!parser.isSet(db) || parser.value(db).isEmpty())
        return usageError(QString::fromLatin1(kMissingOption).arg(db.names().first()));
    if (!parser.isSet(report))
        return usageError(QString::fromLatin1(kMissingOption).arg(report.names().first()));
    if (!parser.isSet(to))
        return usageError(QString::fromLatin1(kMissingOption).arg(to.names().first()));
    if (parser.isSet(yes) && parser.isSet(no)) return usageError(QString::fromLatin1(kBothAnswers));

    engine::ExportMode exportMode = engine::ExportMode::Complete;
    if (parser.isSet(mode)) {
        const QString name = parser.value(mode);
        const auto found =
            std::find_if(std::begin(kModes), std::end(kModes),
                         [&name](const ModeName& m) { return name == QLatin1String(m.name); });
        if (found == std::end(kModes)) return usageError(QString::fromUtf8(kBadMode).arg(name));
        exportMode = found->mode;
    }

    services::ConnectionPtr connection;
    try {
        connection = services::Connection::open(parser.value(db));
    } catch (const services::SysError& e) {
        printError(QString::fromLatin1(kCannotOpen).arg(e.description()));
        return ExitUsage;
    }

    // Every message, the overwrite question and error reports included, is printed once by
    // the box; the reporter's own line would repeat the report.
    services::ScriptedMessageBox box(
        parser.isSet(yes) ? services::MsgAnswer::Yes : services::MsgAnswer::No,
        services::stderrSink());
    const services::MessageBoxScope scope(box);
    services::ErrorReporter& reporter = ModMain::gErrReporter();
    reporter.setEcho({});
    const qsizetype reportsBefore = reportsMade(reporter);

    CReportDataOut facade;
    facade.Connection(connection);
    facade.ReportId(parser.value(report));
    engine::prepareExport(exportMode, parser.isSet(asNew));
    ModMain::gPackageBase = packageBase(parser.value(to));

    const bool written = ModMain::gDataHandle().DataOutOperate();
    // The shared connection goes before Qt SQL's own objects do at the end of the process.
    ModMain::gDbConn.reset();

    if (reportsMade(reporter) > reportsBefore) return ExitRunError;
    return written ? ExitDone : ExitRefused;
}

}  // namespace cli
