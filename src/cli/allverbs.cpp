// reportpack VERB ...: dispatches to one function per verb. The entry of the module the
// program loads for every command line but dump and resave (main.cpp).
#include "cli/allverbs.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"
#include "dialogs/reportdataout_dialogs.h"
#include "services/ui/windowsystem.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

struct Verb {
    const char* name;
    const char* summary;
    int (*run)(const QStringList& args);
    bool window = false;  // it opens a window, so the window system starts first
};

constexpr Verb kVerbs[] = {
    {"dump", cli::text::kDumpSummary, cli::runDump},
    {"resave", cli::text::kResaveSummary, cli::runResave},
    {"import", cli::text::kImportSummary, cli::runImport},
    {"export", cli::text::kExportSummary, cli::runExport},
    {"upgrade", cli::text::kUpgradeSummary, cli::runUpgrade},
    {"demo-db", cli::text::kDemoDbSummary, cli::runDemoDb},
    {"export-dialog", cli::text::kExportDialogSummary, cli::runExportDialog, true},
    {"import-dialog", cli::text::kImportDialogSummary, cli::runImportDialog, true},
    {"list", cli::text::kListSummary, cli::runList},
    {"show", cli::text::kShowSummary, cli::runShow},
    {"plan", cli::text::kPlanSummary, cli::runPlan},
    {"view", cli::text::kViewSummary, cli::runView, true},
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

int unknownVerb(const QString& name) {
    cli::printError(QString::fromLatin1(cli::text::kUnknownVerb).arg(name));
    cli::printErr(mainUsage());
    return cli::ExitUsage;
}

// reportpack help [VERB]: the program's usage, or what VERB --help prints.
int runHelp(const QStringList& args) {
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
    return verb->run({args.at(1), QStringLiteral("--help")});
}

}  // namespace

int reportpack_verbs_main(int argc, char* argv[]) {
    // The dialog verbs open the export and the import dialog through the façade.
    dialogs::registerWindows();
    // The window verbs open windows; every other verb runs without a display. Without one a
    // window verb still reads its arguments (--help) and then says that it has no display.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1) {
        const Verb* verb = findVerb(QString::fromLocal8Bit(argv[1]));
        if (verb && verb->window) app = services::startWindowSystem(argc, argv);
    }
    if (!app) app = std::make_unique<QCoreApplication>(argc, argv);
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
    if (name == QLatin1String("help")) return runHelp(args.mid(1));
    const Verb* verb = findVerb(name);
    if (!verb) return unknownVerb(name);
    return verb->run(args.mid(1));
}
