/*
 * Turns one verb's command line into checked values, or into an exit code that ends the run. A
 * verb declares its options on a VerbArguments object first, calls parse() next and reads the
 * values after that; the flags set while declaring tell the later checks which options the parser
 * knows. Once the parser accepts the options, parse() answers --help, then checks the positional
 * arguments, the declared options, the code page, the wait and the backup folder in that order,
 * and stops at the first failure. An empty optional, passed up through these checks, means the
 * verb may run.
 */
#include "cli/args.h"

#include "adtg/codepage.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace cli {

namespace {

constexpr int kDefaultCodePage = 936;  // narrow text of the packages this tool meets
constexpr int kDefaultWait = 15;
// The databases count a lock wait in milliseconds, in 32 bits.
constexpr int kLongestWait = 2147483;

}  // namespace

QStringList exactArguments(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        // ConvertInitialBom passes a leading U+FEFF through as text; the decoder would otherwise
        // take it for a byte order mark and drop it. A decoder keeps state between calls, so each
        // argument gets its own: a cut-off sequence at the end of one cannot run into the next.
        QStringDecoder decode(QStringDecoder::System, QStringDecoder::Flag::ConvertInitialBom);
        args << decode(QByteArrayView(argv[i]));
    }
    return args;
}

VerbArguments::VerbArguments(const char* verb, const char* usage, int positionalCount)
    : VerbArguments(verb, usage, std::optional<int>(positionalCount)) {}

// Keeps the pointer `usage` without copying the text, so the text must outlive the object. Of the
// options built here only --help is registered with the parser; the others stay unknown to it, and
// are errors when given, until their add function is called.
VerbArguments::VerbArguments(const char* verb, const char* usage,
                             std::optional<int> positionalCount)
    : verb_(QString::fromLatin1(verb)),
      usage_(usage),
      positionalCount_(positionalCount),
      help_(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
      yes_(QStringLiteral("yes")),
      no_(QStringLiteral("no")),
      codePageOption_(QStringLiteral("codepage"), QString(), QStringLiteral("N")),
      waitOption_(QStringLiteral("wait"), QString(), QStringLiteral("SECONDS")),
      backupDirOption_(QStringLiteral("backup-dir"), QString(), QStringLiteral("DIR")) {
    // Makes -yes mean --yes instead of the three short options -y, -e and -s.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOption(help_);
}

void VerbArguments::addValueOption(const char* name, const char* valueName, Need need,
                                   const char* missingText) {
    // blankText starts as null, which leaves the blank check off until requireNonBlank() sets it.
    ValueOption value{
        QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName)),
        need, missingText, nullptr};
    parser_.addOption(value.option);
    values_.push_back(std::move(value));
}

// Call it after addValueOption() for the same name: it searches the options added so far and does
// nothing when the name is not among them.
void VerbArguments::requireNonBlank(const char* name, const char* blankText) {
    for (ValueOption& value : values_)
        if (value.option.names().first() == QLatin1String(name)) value.blankText = blankText;
}

void VerbArguments::addFlag(const char* name) {
    parser_.addOption(QCommandLineOption(QString::fromLatin1(name)));
}

void VerbArguments::addAnswerOptions() {
    parser_.addOptions({yes_, no_});
    // yes() and checkOptions() test this before they ask the parser, which prints a warning when
    // asked about an option it was never given.
    hasAnswers_ = true;
}

void VerbArguments::addCodePageOption() {
    parser_.addOption(codePageOption_);
    hasCodePage_ = true;
}

void VerbArguments::addWaitOption() {
    parser_.addOption(waitOption_);
    hasWait_ = true;
}

std::optional<int> VerbArguments::parse(const QStringList& args) {
    // The parser skips the first argument as a program name, so the verb has to stand there.
    if (!parser_.parse(args)) return usageError(verb_ + QLatin1String(": ") + parser_.errorText());
    // Help wins over a wrong count or a missing option, but an unknown option has already ended in
    // the error above.
    if (parser_.isSet(help_)) {
        printOut(helpText());
        return ExitDone;
    }
    const QStringList positional = parser_.positionalArguments();
    // Three cases: no count means no positional argument at all, a given positionalUnless() option
    // means none this time, and otherwise the count must match. With a count of 2 and that option
    // set, no argument passes and two are an error. shownArgument_ is set by the constructor that
    // leaves the count empty, so it is used in the first case alone.
    if (!positionalCount_) {
        if (!positional.isEmpty())
            // It may be a connection string given without its --db.
            return usageError(QString::fromLatin1(text::kUnexpectedArgument)
                                  .arg(verb_, shownArgument_(positional.first())));
    } else if (!positionalUnless_.isEmpty() && parser_.isSet(positionalUnless_)) {
        if (!positional.isEmpty())
            return usageError(QString::fromLatin1(text::kWrongArguments).arg(verb_));
    } else if (positional.size() != *positionalCount_) {
        return usageError(QString::fromLatin1(text::kWrongArguments).arg(verb_));
    }
    if (const std::optional<int> exitCode = checkOptions()) return exitCode;
    if (const std::optional<int> exitCode = checkCodePage()) return exitCode;
    if (const std::optional<int> exitCode = checkWait()) return exitCode;
    // Comes last because it changes a setting outside this object: a command line that fails an
    // earlier check leaves the backup root as it was. The path is made absolute here, so a later
    // change of the working directory does not move it.
    if (setBackupRoot_ && parser_.isSet(backupDirOption_)) {
        const QString folder = parser_.value(backupDirOption_).trimmed();
        if (folder.isEmpty())
            return usageError(QString::fromLatin1(text::kBlankBackupDir).arg(verb_));
        setBackupRoot_(QFileInfo(folder).absoluteFilePath());
    }
    return std::nullopt;
}

// The required options in the order they were added, then the answer pair, then blank values.
std::optional<int> VerbArguments::checkOptions() {
    for (const ValueOption& value : values_) {
        // An empty value, as in --name=, is missing for NonEmpty but passes for Required. When an
        // option is given twice, value() answers the last one, so that one decides.
        const bool missing =
            value.need != Need::Optional &&
            (!parser_.isSet(value.option) ||
             (value.need == Need::NonEmpty && parser_.value(value.option).isEmpty()));
        if (!missing) continue;
        if (value.missingText) return usageError(QString::fromLatin1(value.missingText).arg(verb_));
        return usageError(
            QString::fromLatin1(text::kMissingOption).arg(verb_, value.option.names().first()));
    }
    if (hasAnswers_ && parser_.isSet(yes_) && parser_.isSet(no_))
        return usageError(QString::fromLatin1(text::kAnswersExclude).arg(verb_));
    // A value of spaces passes the NonEmpty test above and is caught here. An option left out
    // reads as an empty text, which is blank too.
    for (const ValueOption& value : values_)
        if (value.blankText && parser_.value(value.option).trimmed().isEmpty())
            return usageError(QString::fromLatin1(value.blankText).arg(verb_));
    return std::nullopt;
}

// The default is tested for availability like a given number, so a verb with this option can end
// here although --codepage was not used. Both errors print their message without the help text.
std::optional<int> VerbArguments::checkCodePage() {
    if (!hasCodePage_) return std::nullopt;
    codePage_ = kDefaultCodePage;
    if (parser_.isSet(codePageOption_)) {
        const QString value = parser_.value(codePageOption_);
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok || number <= 0) {
            printError(QString::fromLatin1(text::kBadCodePageNumber).arg(verb_, value));
            return ExitUsage;
        }
        codePage_ = number;
    }
    if (!adtg::codePageAvailable(codePage_)) {
        printError(QString::fromLatin1(text::kCodePageUnavailable).arg(verb_).arg(codePage_));
        return ExitUsage;
    }
    return std::nullopt;
}

std::optional<int> VerbArguments::checkWait() {
    // Set before the early return, so waitSeconds() holds the default when the option is absent or
    // not declared.
    waitSeconds_ = kDefaultWait;
    if (!hasWait_ || !parser_.isSet(waitOption_)) return std::nullopt;
    const QString value = parser_.value(waitOption_);
    bool ok = false;
    const int seconds = value.toInt(&ok);
    // 0 is accepted. The upper limit keeps the milliseconds within a signed 32-bit integer:
    // 2147483 s is 2147483000 ms, while one second more gives 2147484000, above 2147483647.
    if (!ok || seconds < 0 || seconds > kLongestWait)
        return usageError(QString::fromLatin1(text::kBadWait).arg(verb_, value).arg(kLongestWait));
    waitSeconds_ = seconds;
    return std::nullopt;
}

int VerbArguments::usageError(const QString& message) const {
    printError(message);
    printErr(helpText());
    return ExitUsage;
}

QString VerbArguments::helpText() const {
    return QString::fromUtf8(usage_) + QString::fromUtf8(text::kExitStatus);
}

}  // namespace cli
