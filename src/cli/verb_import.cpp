// reportpack import: imports a report package into a report group of a database, answering
// the replace question from the command line.
#include "adtg/codepage.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "engine/cdatahandle.h"
#include "services/connection.h"
#include "services/error.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

constexpr char kVerb[] = "import";
constexpr char kUsage[] =
    "Usage: reportpack import --db CONN --group GROUP --from PATH [--yes|--no] [--codepage N]\n"
    "\n"
    "Imports the report package PATH (the four files PATH.RDA, PATH.RDB, PATH.RDC and\n"
    "PATH.RDD; PATH may also name one of them) into the report group GROUP of the database\n"
    "CONN. Messages are printed on standard error as \"TITLE: TEXT\".\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database: sqlite:PATH, postgresql://[user@]host[:port]/dbname or\n"
    "                 odbc:ODBC-CONNECTION-STRING (a password comes from PGPASSWORD,\n"
    "                 .pgpass or an ODBC data source)\n"
    "  --group GROUP  the report group to import into: the table name of an archive\n"
    "                 category, or statistics\n"
    "  --from PATH    the package, with or without a package extension\n"
    "  --yes          replace the report when it is already in the database\n"
    "  --no           keep the report that is already there (the default)\n"
    "  --codepage N   code page of narrow text in the package (default 936)\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 imported, 1 refused, 2 bad arguments or no connection, 3 an error was\n"
    "reported during the import.\n";

constexpr char kParseError[] = "%1: %2";
constexpr char kNoPositional[] = "%1: unexpected argument \"%2\"";
constexpr char kMissingOption[] = "%1: --%2 is required";
constexpr char kYesAndNo[] = "%1: --yes and --no exclude each other";
constexpr char kEmptyFrom[] = "%1: --from names no package";
constexpr char kBadCodePage[] = "%1: \"%2\" is not a code page number";
constexpr char kCodePageUnavailable[] = "%1: code page %2 is not available on this system";
constexpr char kConnectionError[] = "%1: %2";

constexpr int kDefaultCodePage = 936;

QString verb() {
    return QString::fromLatin1(kVerb);
}

int usageError(const QString& message) {
    cli::printError(message);
    cli::printErr(QString::fromUtf8(kUsage));
    return cli::ExitUsage;
}

// The package base: trimmed, absolute, without a package extension in any letter case.
QString packageBase(const QString& from) {
    const QString path = QFileInfo(from.trimmed()).absoluteFilePath();
    for (const state::PackageFile& file : state::kPackageFiles)
        if (path.endsWith(file.extension, Qt::CaseInsensitive))
            return path.left(path.size() - file.extension.size());
    return path;
}

qsizetype reportCount() {
    qsizetype n = 0;
    for (const services::ErrorReporter::Call& call : ModMain::gErrReporter().calls())
        if (call.name == QLatin1String("Report")) ++n;
    return n;
}

}  // namespace

namespace cli {

int runImport(const QStringList& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("CONN"));
    const QCommandLineOption group(QStringLiteral("group"), QString(), QStringLiteral("GROUP"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption no(QStringLiteral("no"));
    const QCommandLineOption codePage(QStringLiteral("codepage"), QString(), QStringLiteral("N"));
    parser.addOptions({help, db, group, from, yes, no, codePage});

    if (!parser.parse(args))
        return usageError(QString::fromLatin1(kParseError).arg(verb(), parser.errorText()));
    if (parser.isSet(help)) {
        printOut(QString::fromUtf8(kUsage));
        return ExitDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QString::fromLatin1(kNoPositional).arg(verb(), parser.positionalArguments().first()));
    for (const QCommandLineOption* required : {&db, &group, &from})
        if (!parser.isSet(*required))
            return usageError(
                QString::fromLatin1(kMissingOption).arg(verb(), required->names().first()));
    if (parser.isSet(yes) && parser.isSet(no))
        return usageError(QString::fromLatin1(kYesAndNo).arg(verb()));
    if (parser.value(from).trimmed().isEmpty())
        return usageError(QString::fromLatin1(kEmptyFrom).arg(verb()));
    int pageNumber = kDefaultCodePage;
    if (parser.isSet(codePage)) {
        bool ok = false;
        pageNumber = parser.value(codePage).toInt(&ok);
        if (!ok || pageNumber <= 0) {
            printError(QString::fromLatin1(kBadCodePage).arg(verb(), parser.value(codePage)));
            return ExitUsage;
        }
    }
    if (!adtg::codePageAvailable(pageNumber)) {
        printError(QString::fromLatin1(kCodePageUnavailable).arg(verb()).arg(pageNumber));
        return ExitUsage;
    }

    services::ConnectionPtr connection;
    try {
        connection = services::Connection::open(parser.value(db));
    } catch (const services::SysError& e) {
        printError(QString::fromLatin1(kConnectionError).arg(verb(), e.description()));
        return ExitUsage;
    }

    // Every message goes to stderr once: the box prints it, the error report only shows its
    // box. A line break inside a message stays a line break.
    const services::LineSink toStderr = services::stderrSink();
    services::ScriptedMessageBox box(
        parser.isSet(yes) ? services::MsgAnswer::Yes : services::MsgAnswer::No,
        [toStderr](const QString& line) {
            toStderr(QString(line).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        });
    const services::MessageBoxScope scope(box);
    ModMain::gErrReporter().setEcho({});

    CReportDataOut facade;
    facade.Connection(connection);
    facade.ReportGroupid(parser.value(group));
    ModMain::gPackageBase = packageBase(parser.value(from));
    CDataHandle& engine = ModMain::gDataHandle();
    engine.setImportCodePage(pageNumber);

    const qsizetype reportsBefore = reportCount();
    const bool imported = engine.DataInOperate();
    const bool errorReported = reportCount() > reportsBefore;

    // The connection closes before the program ends, not with the process's statics.
    ModMain::gDbConn.reset();
    connection.reset();
    if (errorReported) return ExitRunError;
    return imported ? ExitDone : ExitRefused;
}

}  // namespace cli
