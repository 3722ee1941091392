// What a batch tells: a line per package as it goes (or the progress line on a terminal), and
// one summary at its end, on stderr and with --json on stdout.
#pragma once

#include "engine/batch.h"

namespace cli {

class VerbSession;

// The progress and the line per package of a batch run under `session`.
class BatchReporter {
public:
    BatchReporter(const char* verb, VerbSession& session) : verb_(verb), session_(session) {}
    engine::BatchProgress progress();
    engine::BatchDone done();

private:
    QString verb_;
    VerbSession& session_;
};

// Prints the summary (stderr; the JSON on stdout with `json`), closes the session and answers
// the exit code: 0 when every package was moved, 1 when some were refused and none failed, 3
// when one failed.
int finishBatch(const char* verb, VerbSession& session, const engine::BatchSummary& summary,
                bool json);

}  // namespace cli
