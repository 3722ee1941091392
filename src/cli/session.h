// What the verbs that work on a database share: the connection named by --db, the message
// box that stands in for a person, the count of error reports while the task runs, and the
// clean-up at the end.
#pragma once

#include "db/connection.h"
#include "services/messagebox.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CReportDataOut;

namespace cli {

class ProgressLine;
class VerbArguments;

class VerbSession {
public:
    explicit VerbSession(const char* verb);
    ~VerbSession();
    VerbSession(const VerbSession&) = delete;
    VerbSession& operator=(const VerbSession&) = delete;

    // Opens the database. Returns nullopt when it is open, else the exit code to end with,
    // after printing "VERB: REASON" (the connection's error text, which never holds a
    // password). A string that carries a password is refused before it is parsed.
    std::optional<int> open(const QString& connectionString);
    const db::ConnectionPtr& connection() const { return connection_; }

    enum class LineBreaks {
        AsGiven,      // a message's CR LF is written as it is
        LineFeedOnly  // a message's CR LF is written as a line feed
    };

    // Until the session ends, every message box is answered in place of a person: Yes to a
    // question when `yes`, else No. Each message goes to stderr once, as "TITLE: TEXT"; an
    // error report only shows its box, so its own line is not written again.
    void answerFromCommandLine(bool yes, LineBreaks lineBreaks = LineBreaks::AsGiven);
    // The same for a transfer verb, Yes when --yes was given, and with the lines a person at
    // the terminal needs besides the messages: when neither --yes nor --no was given, each
    // question is followed by "VERB: answered No; --yes answers Yes"; the message that a
    // package file is missing is followed by "VERB: looked for FILE" for each missing file.
    void answerFromCommandLine(const VerbArguments& arguments,
                               LineBreaks lineBreaks = LineBreaks::AsGiven);
    // Until the session ends, a person answers: the messages are the Qt message boxes. An
    // error report shows its box and prints its line on stderr once. (session_windows.cpp, in
    // the windows module alone.)
    void answerInWindows();

    // From now on, errorReported() tells whether an error report was made.
    void startCountingReports();
    bool errorReported() const;

    // Drops the shared connection and this one, so the database closes before the program
    // ends and not after Qt SQL's own globals are gone.
    void close();
    // Ends the task: closes, then answers ExitRunError when an error was reported since
    // startCountingReports(), else ExitDone when `done`, else ExitRefused.
    int finish(bool done);

    // --quiet: no progress line and no outcome line.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Unless quiet, the progress line on stderr (cli::ProgressLine) from now on until the
    // session closes; the time it waits before it shows counts from here.
    void startProgress();
    // The progress line once started; null when quiet or not started.
    ProgressLine* progress() const { return progress_.get(); }
    bool quiet() const { return quiet_; }
    // finish(done); when that is ExitDone, the line that tells what the engine imported into
    // the database from the package at ModMain::gPackageBase, or wrote there.
    int finishImport(bool done);
    int finishExport(bool done);

private:
    QString verb_;
    bool quiet_ = false;
    std::unique_ptr<ProgressLine> progress_;
    db::ConnectionPtr connection_;
    std::unique_ptr<services::MessageBoxService> box_;
    std::optional<services::MessageBoxScope> scope_;
    qsizetype reportsBefore_ = 0;
};

// A verb that opens one of the dialogs as a host program would: --db and the option that
// names what the dialog works on, the program's own windows, and the exit code from how the
// dialog closed. (session_windows.cpp, in the windows module alone.)
struct DialogVerb {
    const char* verb;
    const char* usage;
    const char* option;  // besides --db, required
    const char* valueName;
    void (*choose)(CReportDataOut& facade, const QString& value);
    void (*show)(CReportDataOut& facade);
    bool (*closedAfterTransfer)();
    bool backupDir = false;  // it imports, so it takes --backup-dir
};
int runDialogVerb(const DialogVerb& dialog, const QStringList& args);

}  // namespace cli
