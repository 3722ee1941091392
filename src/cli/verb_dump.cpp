// reportpack dump FILE: the columns and rows of one package file as JSON.
#include "adtg/codec.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/json_dump.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"

namespace cli {

namespace {

// The file is read in runs of this many bytes, each turned into JSON on the thread that
// decoded it, so that a dump takes the same memory for a file of any size.
constexpr qsizetype kRunBytes = qsizetype(256) << 10;
// The JSON is held back until there is this much of it: a file whose dump is shorter prints
// nothing when it turns out damaged, as no dump did before it was written as it goes.
constexpr qsizetype kHeldBack = qsizetype(1) << 20;

}  // namespace

int runDump(const QStringList& args) {
    VerbArguments arguments("dump", text::kDumpUsage, 1);
    arguments.addCodePageOption();
    if (const auto stop = arguments.parse(args)) return *stop;

    const QString file = arguments.positional().at(0);
    const auto unreadable = [&file](const adtg::Error& e) {
        printError(QString::fromLatin1(text::kFileError).arg(file, e.toString()));
        return ExitUsage;
    };
    adtg::ReadOptions options{arguments.codePage()};
    options.runBytes = kRunBytes;
    adtg::RowReader reader(options);
    if (const adtg::Status open = reader.openFile(file); !open) return unreadable(open.error());
    const adtg::TableGram& header = reader.header();
    reader.setPrepare([&header](adtg::RowRun& run) {
        // Into the buffer of an earlier run where there is one.
        QByteArray* json = std::any_cast<QByteArray>(&run.prepared);
        if (!json) json = &run.prepared.emplace<QByteArray>();
        json->resize(0);
        for (size_t i = 0; i < run.rows.size(); ++i) {
            if (run.first > 0 || i > 0) *json += ',';
            appendJsonRow(*json, run.rows[i], header);
        }
        // The rows go here, beside the decoding, and none is left to free at the end.
        run.rows.clear();
    });

    QByteArray held = tableGramJsonHead(header);
    bool holding = true;
    for (;;) {
        const adtg::Result<adtg::RowRun*> run = reader.next();
        // What was written stays written: JSON cut short, which no parser takes for a dump.
        if (!run) return unreadable(run.error());
        if (!run.value()) break;
        const QByteArray& json = std::any_cast<const QByteArray&>(run.value()->prepared);
        if (!holding) {
            writeOut(json);
            continue;
        }
        held += json;
        if (held.size() >= kHeldBack) {
            writeOut(held);
            held = QByteArray();
            holding = false;
        }
    }
    held += kTableGramJsonTail;
    writeOut(held);
    return ExitDone;
}

}  // namespace cli
