// The window verbs' module: the verbs module (allverbs.cpp) hands it the command line of a verb
// that opens windows, and only then has the program load it.
#include "cli/windowverbs.h"

#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"
#include "dialogs/reportdataout_dialogs.h"
#include "services/ui/windowsystem.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace {

struct WindowVerb {
    const char* name;
    int (*run)(const QStringList& args);
};

// The verbs that allverbs.cpp lists without a function of their own.
constexpr WindowVerb kWindowVerbs[] = {
    {"export-dialog", cli::runExportDialog},
    {"import-dialog", cli::runImportDialog},
    {"view", cli::runView},
};

}  // namespace

int reportpack_windows_main(int argc, char* argv[]) {
    // The dialog verbs open the export and the import dialog through the façade.
    dialogs::registerWindows();
    // First to run, the module starts the window system. Without a display a window verb still
    // reads its arguments (--help) and then says that it has no display. The application of
    // the verbs module, there for `help VERB`, stays as it is: the verb only prints its help.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = services::startWindowSystem(argc, argv);
        if (!app) app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QString::fromLatin1(cli::text::kProgram));
    }
    const QStringList args = cli::exactArguments(argc, argv);
    const QString name = args.value(1);
    for (const WindowVerb& verb : kWindowVerbs)
        if (name == QLatin1String(verb.name)) return verb.run(args.mid(1));
    // Not one of them: the verbs module sends only these.
    cli::printError(QString::fromLatin1(cli::text::kUnknownVerb).arg(name));
    return cli::ExitUsage;
}
