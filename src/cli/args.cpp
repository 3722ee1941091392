#include "cli/args.h"

#include "adtg/codepage.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"

namespace cli {

namespace {

constexpr int kDefaultCodePage = 936;  // narrow text of the packages this tool meets

}  // namespace

VerbArguments::VerbArguments(const char* verb, const char* usage, int positionalCount)
    : verb_(QString::fromLatin1(verb)),
      usage_(usage),
      positionalCount_(positionalCount),
      help_(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
      codePageOption_(QStringLiteral("codepage"), QString(), QStringLiteral("N")) {
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOption(help_);
}

void VerbArguments::addCodePageOption() {
    parser_.addOption(codePageOption_);
    hasCodePage_ = true;
}

std::optional<int> VerbArguments::parse(const QStringList& args) {
    if (!parser_.parse(args)) return usageError(verb_ + QLatin1String(": ") + parser_.errorText());
    if (parser_.isSet(help_)) {
        printOut(QString::fromUtf8(usage_));
        return ExitDone;
    }
    if (parser_.positionalArguments().size() != positionalCount_)
        return usageError(QString::fromLatin1(text::kWrongArguments).arg(verb_));
    if (hasCodePage_ && parser_.isSet(codePageOption_)) {
        const QString value = parser_.value(codePageOption_);
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok || number <= 0) {
            printError(QString::fromLatin1(text::kBadCodePageNumber).arg(verb_, value));
            return ExitUsage;
        }
        codePage_ = number;
    } else {
        codePage_ = kDefaultCodePage;
    }
    if (hasCodePage_ && !adtg::codePageAvailable(codePage_)) {
        printError(QString::fromLatin1(text::kCodePageUnavailable).arg(verb_).arg(codePage_));
        return ExitUsage;
    }
    return std::nullopt;
}

int VerbArguments::usageError(const QString& message) const {
    printError(message);
    printErr(QString::fromUtf8(usage_));
    return ExitUsage;
}

}  // namespace cli
