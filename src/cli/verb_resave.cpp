// reportpack resave IN OUT: reads a package file and saves it again as a new file.
#include "adtg/codec.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"

namespace cli {

int runResave(const QStringList& args) {
    VerbArguments arguments("resave", text::kResaveUsage, 2);
    arguments.addCodePageOption();
    if (const auto stop = arguments.parse(args)) return *stop;

    const QString in = arguments.positional().at(0);
    const QString out = arguments.positional().at(1);
    const auto gram = adtg::readFile(in, {arguments.codePage()});
    if (!gram) {
        printError(QString::fromLatin1(text::kFileError).arg(in, gram.error().toString()));
        return ExitUsage;
    }
    const adtg::Status saved = adtg::writeFile(gram.value(), out);
    if (!saved) {
        printError(QString::fromLatin1(text::kFileError).arg(out, saved.error().toString()));
        // Like Save, resave never replaces a file: that is a refusal of the arguments. Any
        // other failure happened while writing.
        return saved.error().code == adtg::ErrorCode::FileExists ? ExitUsage : ExitRunError;
    }
    return ExitDone;
}

}  // namespace cli
