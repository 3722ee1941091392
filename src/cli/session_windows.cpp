// The parts of VerbSession and the dialog verbs that open windows: linked into the windows
// module alone (windowverbs.h), so that the verbs module needs no window system.
#include "cli/session.h"

#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "services/ui/qtmessagebox.h"
#include "state/reportdataout.h"

#include <QApplication>

namespace cli {

void VerbSession::answerInWindows() {
    scope_.reset();
    box_ = std::make_unique<services::QtMessageBox>();
    scope_.emplace(*box_);
}

int runDialogVerb(const DialogVerb& dialog, const QStringList& args) {
    VerbArguments arguments(dialog.verb, dialog.usage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption(dialog.option, dialog.valueName, VerbArguments::Need::Required);
    if (dialog.backupDir) arguments.addBackupDirOption();
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;
    // The windows module made a QApplication only if a window system started.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        printError(QString::fromLatin1(text::kNoDisplay).arg(QLatin1String(dialog.verb)));
        return ExitUsage;
    }

    VerbSession session(dialog.verb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    // The file dialog is the Qt one too: the dialog's own default.
    session.answerInWindows();

    CReportDataOut facade;
    facade.Connection(session.connection());
    dialog.choose(facade, arguments.value(dialog.option));
    session.startCountingReports();
    dialog.show(facade);
    return session.finish(dialog.closedAfterTransfer());
}

}  // namespace cli
