// reportpack dump FILE: the columns and rows of one package file as JSON.
#include "adtg/codec.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/json_dump.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"

namespace cli {

int runDump(const QStringList& args) {
    VerbArguments arguments("dump", text::kDumpUsage, 1);
    arguments.addCodePageOption();
    if (const auto stop = arguments.parse(args)) return *stop;

    const QString file = arguments.positional().at(0);
    auto gram = adtg::readFile(file, {arguments.codePage()});
    if (!gram) {
        printError(QString::fromLatin1(text::kFileError).arg(file, gram.error().toString()));
        return ExitUsage;
    }
    writeOut(tableGramJson(gram.value()));
    return ExitDone;
}

}  // namespace cli
