// reportpack VERB ...: dispatches to one function per verb. The entry of the module the
// program loads for every command line but dump and resave (main.cpp). The verbs that open
// windows run in libreportpack-windows.so (windowverbs.cpp), which this module has the program
// load only for them: the module itself links no window system, so that the verbs that need
// none start without the loader mapping Qt Widgets, Qt Gui and what they pull in.
#include "cli/allverbs.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"
#include "cli/windowverbs.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

struct Verb {
    const char* name;
    const char* summary;
    // Null for a verb that opens windows: the windows module runs it.
    int (*run)(const QStringList& args);
};

constexpr Verb kVerbs[] = {
    {"dump", cli::text::kDumpSummary, cli::runDump},
    {"resave", cli::text::kResaveSummary, cli::runResave},
    {"import", cli::text::kImportSummary, cli::runImport},
    {"export", cli::text::kExportSummary, cli::runExport},
    {"upgrade", cli::text::kUpgradeSummary, cli::runUpgrade},
    {"demo-db", cli::text::kDemoDbSummary, cli::runDemoDb},
    {"export-dialog", cli::text::kExportDialogSummary, nullptr},
    {"import-dialog", cli::text::kImportDialogSummary, nullptr},
    {"list", cli::text::kListSummary, cli::runList},
    {"show", cli::text::kShowSummary, cli::runShow},
    {"plan", cli::text::kPlanSummary, cli::runPlan},
    {"view", cli::text::kViewSummary, nullptr},
    {"history", cli::text::kHistorySummary, cli::runHistory},
    {"undo", cli::text::kUndoSummary, cli::runUndo},
};

QString mainUsage() {
    qsizetype width = 0;
    for (const Verb& verb : kVerbs) width = std::max(width, qsizetype(qstrlen(verb.name)));
    QString usage = QString::fromUtf8(cli::text::kMainUsage);
    for (const Verb& verb : kVerbs)
        usage += QStringLiteral("  %1  %2\n")
                     .arg(QString::fromLatin1(verb.name).leftJustified(width),
                          QString::fromUtf8(verb.summary));
    return usage + QString::fromUtf8(cli::text::kMainUsageFooter);
}

const Verb* findVerb(const QString& name) {
    const auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs), [&name](const Verb& v) {
        return name == QLatin1String(v.name);
    });
    return verb == std::end(kVerbs) ? nullptr : verb;
}

// Hands the command line `argv` of a window verb to the windows module, loaded only now.
int runInWindows(ReportpackLoadEntry* load, int argc, char* argv[]) {
    auto* entry = reinterpret_cast<ReportpackWindowsMain*>(
        load(REPORTPACK_WINDOWS_MODULE, REPORTPACK_WINDOWS_ENTRY));
    return entry ? entry(argc, argv) : cli::ExitUsage;
}

int unknownVerb(const QString& name) {
    cli::printError(QString::fromLatin1(cli::text::kUnknownVerb).arg(name));
    cli::printErr(mainUsage());
    return cli::ExitUsage;
}

// reportpack help [VERB]: the program's usage, or what VERB --help prints. `program` is
// argv[0].
int runHelp(const QStringList& args, char* program, ReportpackLoadEntry* load) {
    if (args.size() == 1) {
        cli::printOut(mainUsage());
        return cli::ExitDone;
    }
    if (args.size() > 2) {
        cli::printError(QString::fromLatin1(cli::text::kWrongArguments).arg(args.first()));
        cli::printErr(mainUsage());
        return cli::ExitUsage;
    }
    const Verb* verb = findVerb(args.at(1));
    if (!verb) return unknownVerb(args.at(1));
    if (verb->run) return verb->run({args.at(1), QStringLiteral("--help")});
    // The windows module prints it on this application object, without a window system.
    QByteArray name(verb->name);
    QByteArray help("--help");
    char* forwarded[] = {program, name.data(), help.data(), nullptr};
    return runInWindows(load, 3, forwarded);
}

}  // namespace

int reportpack_verbs_main(int argc, char* argv[], ReportpackLoadEntry* load) {
    // A window verb goes to the windows module before any application object exists: there
    // the window system starts first. Every other verb runs without a display.
    if (argc > 1) {
        const Verb* verb = findVerb(QString::fromLocal8Bit(argv[1]));
        if (verb && !verb->run) return runInWindows(load, argc, argv);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(cli::text::kProgram));
    const QStringList args = cli::exactArguments(argc, argv);

    if (args.size() < 2) {
        cli::printError(QString::fromLatin1(cli::text::kNoVerb));
        cli::printErr(mainUsage());
        return cli::ExitUsage;
    }
    const QString& name = args.at(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        cli::printOut(mainUsage());
        return cli::ExitDone;
    }
    if (name == QLatin1String("--version")) {
        cli::printOut(
            QString::fromLatin1(cli::text::kVersion).arg(QLatin1String(REPORTPACK_VERSION)));
        return cli::ExitDone;
    }
    if (name == QLatin1String("help")) return runHelp(args.mid(1), argv[0], load);
    const Verb* verb = findVerb(name);
    if (!verb) return unknownVerb(name);
    return verb->run(args.mid(1));
}
