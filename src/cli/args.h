// Strict argument parsing shared by the verbs: a fixed number of positional arguments (or
// none at all), the options a verb declares, and --help. Anything else is a usage error.
//
// What needs the data layer (an unexpected argument shown without its secrets, --backup-dir)
// is defined in args_db.cpp, beside the verbs that use a database, so that dump and resave
// link with the codec and QtCore alone.
#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <vector>

namespace cli {

// The arguments exactly as given, in the locale's encoding. QCoreApplication::arguments() drops
// a leading U+FEFF, so an id or a group that begins with one would not be found. Called after
// the application object has taken out the arguments that were its own.
QStringList exactArguments(int argc, char* argv[]);

class VerbArguments {
public:
    // `verb` names the verb in messages; `usage` is its help text without the exit status,
    // which is the same for every verb and added to it; `positionalCount` the exact number of
    // positional arguments it takes.
    VerbArguments(const char* verb, const char* usage, int positionalCount);
    // A verb that takes options only: any positional argument is a usage error. (args_db.cpp)
    VerbArguments(const char* verb, const char* usage);

    enum class Need {
        Optional,
        Required,  // must be given
        NonEmpty,  // must be given, and not as an empty value
    };

    // Adds --NAME VALUE. A required option that is missing is the usage error
    // "VERB: --NAME is required", or `missingText` (%1 the verb) when one is given.
    void addValueOption(const char* name, const char* valueName, Need need = Need::Optional,
                        const char* missingText = nullptr);
    // A value of --NAME that is blank once trimmed is the usage error `blankText` (%1 the
    // verb). Checked after the required options and the answer pair.
    void requireNonBlank(const char* name, const char* blankText);
    // The positional arguments may also be left out, all of them, when --NAME is given; and
    // then none may be given.
    void positionalUnless(const char* name) { positionalUnless_ = QLatin1String(name); }

    // Adds --NAME without a value.
    void addFlag(const char* name);
    // Adds --yes and --no, which exclude each other; neither means No.
    void addAnswerOptions();
    // Adds --codepage N (default 936), checked against the code pages this system has.
    void addCodePageOption();
    // Adds --wait SECONDS: the longest wait for a database another session holds (default 15).
    void addWaitOption();
    // Adds --backup-dir DIR: the folder of backups and journals for this run. A blank DIR is
    // a usage error; a given one becomes the engine's backup root when parse() succeeds.
    // (args_db.cpp)
    void addBackupDirOption();

    // Parses `args` (the verb first, then its arguments). Returns nullopt when the verb
    // should run, else the exit code to end with: 0 after printing the help, 2 after printing
    // a usage error.
    std::optional<int> parse(const QStringList& args);

    // Prints `message` and the help on stderr; returns the exit code for bad arguments.
    int usageError(const QString& message) const;
    // The verb's usage followed by the exit status table all verbs share: what --help prints.
    QString helpText() const;

    QStringList positional() const { return parser_.positionalArguments(); }
    QString value(const char* name) const { return parser_.value(QLatin1String(name)); }
    // Every value of an option that may be given more than once, in order.
    QStringList values(const char* name) const { return parser_.values(QLatin1String(name)); }
    bool isSet(const char* name) const { return parser_.isSet(QLatin1String(name)); }
    bool yes() const { return hasAnswers_ && parser_.isSet(yes_); }
    int codePage() const { return codePage_; }
    int waitSeconds() const { return waitSeconds_; }

private:
    struct ValueOption {
        QCommandLineOption option;
        Need need;
        const char* missingText;
        const char* blankText;
    };

    VerbArguments(const char* verb, const char* usage, std::optional<int> positionalCount);

    std::optional<int> checkOptions();
    std::optional<int> checkCodePage();
    std::optional<int> checkWait();

    QString verb_;
    const char* usage_;
    std::optional<int> positionalCount_;  // none: no positional argument at all
    QString positionalUnless_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
    std::vector<ValueOption> values_;
    QCommandLineOption yes_;
    QCommandLineOption no_;
    bool hasAnswers_ = false;
    QCommandLineOption codePageOption_;
    bool hasCodePage_ = false;
    int codePage_ = 936;
    QCommandLineOption waitOption_;
    bool hasWait_ = false;
    int waitSeconds_ = 15;
    QCommandLineOption backupDirOption_;
    // Set by addBackupDirOption(): where a given --backup-dir goes.
    void (*setBackupRoot_)(const QString& folder) = nullptr;
    // Set by the constructor of a verb without positional arguments: how an argument given
    // all the same is shown (it may be a connection string).
    QString (*shownArgument_)(const QString& argument) = nullptr;
};

}  // namespace cli
