// reportpack resave IN OUT: reads a package file and saves it again as a new file.
#include "adtg/codec.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"

namespace cli {

namespace {

// IN is read in runs of this many bytes, each encoded again on the thread that decoded it and
// written as it comes, so that a resave takes the same memory for a file of any size.
constexpr qsizetype kRunBytes = qsizetype(256) << 10;

// A run encoded again, or why it could not be.
struct Encoded {
    adtg::RowWriter::Encoded bytes;
    adtg::Status status = adtg::Done{};
};

}  // namespace

int runResave(const QStringList& args) {
    VerbArguments arguments("resave", text::kResaveUsage, 2);
    arguments.addCodePageOption();
    if (const auto stop = arguments.parse(args)) return *stop;

    const QString in = arguments.positional().at(0);
    const QString out = arguments.positional().at(1);
    // OUT is written under a temporary name and takes its name at the end: a resave that
    // fails leaves nothing behind, and one that succeeds replaces no file. (The reader, whose
    // threads encode for the writer, goes first.)
    adtg::RowWriter writer;
    adtg::ReadOptions options{arguments.codePage()};
    options.runBytes = kRunBytes;
    adtg::RowReader reader(options);
    const auto unreadable = [&in](const adtg::Error& e) {
        printError(QString::fromLatin1(text::kFileError).arg(in, e.toString()));
        return ExitUsage;
    };
    const auto unwritable = [&](const adtg::Error& e) {
        // A damaged IN is what is told, wherever it lies: IN is read to its end first.
        for (;;) {
            const adtg::Result<adtg::RowRun*> run = reader.next();
            if (!run) return unreadable(run.error());
            if (!run.value()) break;
        }
        printError(QString::fromLatin1(text::kFileError).arg(out, e.toString()));
        // Like Save, resave never replaces a file: that is a refusal of the arguments. Any
        // other failure happened while writing.
        return e.code == adtg::ErrorCode::FileExists ? ExitUsage : ExitRunError;
    };
    if (const adtg::Status open = reader.openFile(in); !open) return unreadable(open.error());
    if (const adtg::Status created = writer.create(reader.header(), out); !created)
        return unwritable(created.error());
    reader.setPrepare([&writer](adtg::RowRun& run) {
        // Into the buffer of an earlier run where there is one.
        Encoded* encoded = std::any_cast<Encoded>(&run.prepared);
        if (!encoded) encoded = &run.prepared.emplace<Encoded>();
        encoded->status = writer.encode(run.rows, run.first, encoded->bytes);
        // The rows go here, beside the decoding, and none is left to free at the end.
        run.rows.clear();
    });
    for (;;) {
        const adtg::Result<adtg::RowRun*> run = reader.next();
        if (!run) return unreadable(run.error());
        if (!run.value()) break;
        const Encoded& encoded = std::any_cast<const Encoded&>(run.value()->prepared);
        if (!encoded.status) return unwritable(encoded.status.error());
        if (const adtg::Status appended = writer.append(encoded.bytes); !appended)
            return unwritable(appended.error());
    }
    if (const adtg::Status finished = writer.finish(); !finished)
        return unwritable(finished.error());
    return ExitDone;
}

}  // namespace cli
