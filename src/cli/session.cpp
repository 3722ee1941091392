#include "cli/session.h"

#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "db/connectionstring.h"
#include "db/error.h"
#include "engine/cdatahandle.h"
#include "engine/import_texts.h"
#include "services/errorreporter.h"
#include "services/filesystem.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"

#include <QStringList>

#include <algorithm>

namespace cli {

namespace {

// The scripted answers of the command line, with what a person reading stderr needs to know
// besides each message: that a question was answered No only because no flag answered it, and
// where the files were looked for that a package lacks.
class CommandLineBox : public services::MessageBoxService {
public:
    CommandLineBox(const QString& verb, services::MsgAnswer answer, bool answerGiven,
                   services::LineSink echo)
        : verb_(verb), answerGiven_(answerGiven), scripted_(answer, std::move(echo)) {}

    services::MsgAnswer show(const QString& text, const QString& title, services::MsgIcon icon,
                             services::MsgButtons buttons) override {
        const services::MsgAnswer answer = scripted_.show(text, title, icon, buttons);
        if (buttons == services::MsgButtons::YesNo && !answerGiven_)
            printError(QString::fromLatin1(text::kAnsweredNo).arg(verb_));
        // The import has made the package base whole (the upgrade's is beside the program)
        // before it says that a file is missing.
        if (text == engine::importtext::kFilesMissing) {
            const services::FileSystem fs;
            for (const state::PackageFile& file : state::kPackageFiles) {
                const QString name = ModMain::gPackageBase + file.extension;
                if (!fs.FileExists(name))
                    printError(QString::fromLatin1(text::kLookedFor).arg(verb_, name));
            }
        }
        return answer;
    }

private:
    QString verb_;
    bool answerGiven_;
    services::ScriptedMessageBox scripted_;
};

// The rows of the four files as the outcome lines give them: "1, 12, 2, 300000".
QString rowCounts(const CDataHandle::Transferred& transferred) {
    QStringList counts;
    for (const qint64 rows : transferred.rows) counts << QString::number(rows);
    return counts.join(QLatin1String(", "));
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

void VerbSession::answerFromCommandLine(const VerbArguments& arguments, LineBreaks lineBreaks) {
    // Through printErr, which takes the progress line away first.
    const bool lineFeedOnly = lineBreaks == LineBreaks::LineFeedOnly;
    services::LineSink echo = [lineFeedOnly](const QString& line) {
        QString text = line;
        if (lineFeedOnly) text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        printErr(text + QLatin1Char('\n'));
    };
    const bool yes = arguments.yes();
    scope_.reset();
    box_ = std::make_unique<CommandLineBox>(
        verb_, yes ? services::MsgAnswer::Yes : services::MsgAnswer::No,
        yes || arguments.isSet("no"), std::move(echo));
    scope_.emplace(*box_);
    ModMain::gErrReporter().setEcho({});
}

void VerbSession::startCountingReports() {
    reportsBefore_ = ModMain::gErrReporter().reportsMade();
}

bool VerbSession::errorReported() const {
    return ModMain::gErrReporter().reportsMade() > reportsBefore_;
}

void VerbSession::close() {
    progress_.reset();
    ModMain::gDbConn.reset();
    connection_.reset();
}

int VerbSession::finish(bool done) {
    const bool reported = errorReported();
    close();
    if (reported) return ExitRunError;
    return done ? ExitDone : ExitRefused;
}

void VerbSession::startProgress() {
    if (!quiet_) progress_ = std::make_unique<ProgressLine>(verb_);
}

int VerbSession::finishImport(bool done) {
    const int exitCode = finish(done);
    if (exitCode != ExitDone || quiet_) return exitCode;
    const CDataHandle::Transferred& imported = ModMain::gDataHandle().imported();
    const QString group =
        imported.reportGroup.isEmpty() ? QString::fromUtf8(text::kNoGroup) : imported.reportGroup;
    printError(QString::fromUtf8(text::kImported)
                   .arg(verb_, imported.reportName, imported.reportId, group, ModMain::gPackageBase,
                        rowCounts(imported)));
    return exitCode;
}

int VerbSession::finishExport(bool done) {
    const int exitCode = finish(done);
    if (exitCode != ExitDone || quiet_) return exitCode;
    const CDataHandle::Transferred& written = ModMain::gDataHandle().exported();
    if (written.rows.front() == 0) return exitCode;  // the writer stopped before its end
    QStringList files{ModMain::gPackageBase + state::kPackageFiles.front().extension};
    for (size_t k = 1; k < state::kPackageFiles.size(); ++k)
        files << QString(state::kPackageFiles[k].extension);
    printError(QString::fromUtf8(text::kWritten)
                   .arg(verb_, written.reportName, written.reportId,
                        files.join(QLatin1String(", ")), rowCounts(written)));
    return exitCode;
}

}  // namespace cli
