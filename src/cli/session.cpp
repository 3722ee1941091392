#include "cli/session.h"

#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "db/connectionstring.h"
#include "db/error.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "services/ui/qtmessagebox.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <algorithm>

namespace cli {

namespace {

qsizetype reportsMade() {
    const auto& calls = ModMain::gErrReporter().calls();
    return std::count_if(calls.begin(), calls.end(), [](const services::ErrorReporter::Call& c) {
        return c.name == QLatin1String("Report");
    });
}

}  // namespace

VerbSession::VerbSession(const char* verb) : verb_(QString::fromLatin1(verb)) {}

VerbSession::~VerbSession() {
    close();
}

std::optional<int> VerbSession::open(const QString& connectionString) {
    // Every user of the machine reads a program's arguments in the process list, so a password
    // there is refused before anything is parsed or connected, and not echoed.
    if (db::carriesPassword(connectionString)) {
        printError(QString::fromLatin1(text::kPasswordInArguments).arg(verb_));
        return ExitUsage;
    }
    try {
        connection_ = db::Connection::open(connectionString);
    } catch (const db::SysError& e) {
        printError(QString::fromLatin1(text::kCannotOpenDatabase).arg(verb_, e.description()));
        return ExitUsage;
    }
    return std::nullopt;
}

void VerbSession::answerFromCommandLine(bool yes, LineBreaks lineBreaks) {
    services::LineSink echo = services::stderrSink();
    if (lineBreaks == LineBreaks::LineFeedOnly)
        echo = [toStderr = std::move(echo)](const QString& line) {
            toStderr(QString(line).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        };
    scope_.reset();
    box_ = std::make_unique<services::ScriptedMessageBox>(
        yes ? services::MsgAnswer::Yes : services::MsgAnswer::No, std::move(echo));
    scope_.emplace(*box_);
    ModMain::gErrReporter().setEcho({});
}

void VerbSession::answerInWindows() {
    scope_.reset();
    box_ = std::make_unique<services::QtMessageBox>();
    scope_.emplace(*box_);
}

void VerbSession::startCountingReports() {
    reportsBefore_ = reportsMade();
}

bool VerbSession::errorReported() const {
    return reportsMade() > reportsBefore_;
}

void VerbSession::close() {
    ModMain::gDbConn.reset();
    connection_.reset();
}

int VerbSession::finish(bool done) {
    const bool reported = errorReported();
    close();
    if (reported) return ExitRunError;
    return done ? ExitDone : ExitRefused;
}

int runDialogVerb(const DialogVerb& dialog, const QStringList& args) {
    VerbArguments arguments(dialog.verb, dialog.usage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption(dialog.option, dialog.valueName, VerbArguments::Need::Required);
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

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
