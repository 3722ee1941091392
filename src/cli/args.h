// Strict argument parsing shared by the verbs: a fixed number of positional arguments, the
// options a verb declares, and --help. Anything else is a usage error.
#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace cli {

class VerbArguments {
public:
    // `verb` names the verb in messages; `usage` is its help text; `positionalCount` the exact
    // number of positional arguments it takes.
    VerbArguments(const char* verb, const char* usage, int positionalCount);

    // Adds --codepage N (default 936), checked against the code pages this system has.
    void addCodePageOption();

    // Parses `args` (the verb first, then its arguments). Returns nullopt when the verb
    // should run, else the exit code to end with: 0 after printing the help, 2 after printing
    // a usage error.
    std::optional<int> parse(const QStringList& args);

    QStringList positional() const { return parser_.positionalArguments(); }
    int codePage() const { return codePage_; }

private:
    int usageError(const QString& message) const;

    QString verb_;
    const char* usage_;
    int positionalCount_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption codePageOption_;
    bool hasCodePage_ = false;
    int codePage_ = 936;
};

}  // namespace cli
