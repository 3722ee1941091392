/*
 * Reports a batch while it runs and again once it is over. BatchReporter hands the engine two
 * callbacks that share the session: one moves the progress line, the other prints a line per
 * finished package when stderr is not a terminal. After the run, finishBatch() closes the session,
 * prints the counts and a table on stderr, writes the JSON on stdout if asked, and derives the
 * exit code from the same counts.
 */
#include "cli/batchsummary.h"

#include "cli/exit_code.h"
#include "cli/json_dump.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/texttable.h"

#include <QFileInfo>

namespace cli {

namespace {

using engine::BatchItem;
using engine::Outcome;

constexpr char kStage[] = "package %1 of %2: %3";
constexpr char kItemLine[] = "%1: package %2 of %3: %4: %5";
constexpr char kSummary[] = "%1: batch %2: %3 packages: %4 create, %5 replace, %6 refuse, %7 fail";
constexpr char kStopped[] =
    "%1: stopped after the first package that was not moved (--stop-on-error)";

// Joins the parts that are present, so an item with nothing to tell gives an empty cell. Without a
// report id the name is left out as well. A renamed report might read “Sales” (17), renamed to
// Sales 2.
QString details(const BatchItem& item) {
    QStringList parts;
    if (!item.reportId.isEmpty())
        parts << QStringLiteral("“%1” (%2)").arg(item.reportName, item.reportId);
    if (item.renamedTo) parts << QStringLiteral("renamed to %1").arg(*item.renamedTo);
    if (item.groupFilled) parts << QStringLiteral("group filled %1").arg(*item.groupFilled);
    if (!item.message.isEmpty()) parts << oneLine(item.message);
    return parts.join(QLatin1String(", "));
}

QByteArray json(const engine::BatchSummary& summary) {
    QByteArray out = "{\"batch\":";
    appendJsonString(out, summary.batch);
    out += ",\"packages\":[";
    for (size_t i = 0; i < summary.items.size(); ++i) {
        const BatchItem& item = summary.items[i];
        if (i > 0) out += ',';
        out += "{\"package\":";
        appendJsonString(out, item.package);
        out += ",\"action\":";
        appendJsonString(out, engine::outcomeWord(item.outcome));
        out += ",\"report_id\":";
        appendJsonTextOrNull(out, item.reportId);
        out += ",\"report_name\":";
        // Null goes with a null report_id. A report that has an id but an empty name gives ""
        // instead, so the two cases stay apart.
        appendJsonOptional(out,
                           item.reportId.isEmpty() ? std::nullopt : std::optional(item.reportName));
        out += ",\"renamed_to\":";
        appendJsonOptional(out, item.renamedTo);
        out += ",\"group_filled\":";
        appendJsonOptional(out, item.groupFilled);
        out += ",\"message\":";
        // The full message, not passed through oneLine() as in the table; its line breaks become
        // escapes.
        appendJsonTextOrNull(out, item.message);
        out += ",\"journal\":";
        appendJsonTextOrNull(out, item.journalEntry);
        out += ",\"rows\":[";
        for (size_t k = 0; k < item.rows.size(); ++k) {
            if (k > 0) out += ',';
            out += QByteArray::number(item.rows[k]);
        }
        out += "]}";
    }
    out += "],\"counts\":{";
    // Each of these outcomes gets a key even at a count of 0, and the keys are the same words as
    // the "action" values. An outcome added to the engine needs a place here and in kSummary.
    const Outcome outcomes[] = {Outcome::Create, Outcome::Replace, Outcome::Refuse, Outcome::Fail};
    for (size_t k = 0; k < std::size(outcomes); ++k) {
        if (k > 0) out += ',';
        appendJsonString(out, engine::outcomeWord(outcomes[k]));
        out += ':' + QByteArray::number(summary.count(outcomes[k]));
    }
    out += "},\"stopped\":";
    out += summary.stopped ? "true" : "false";
    out += "}\n";
    return out;
}

}  // namespace

// The callback holds `this`, as the one from done() does, so the reporter and its session must
// outlive the batch run.
engine::BatchProgress BatchReporter::progress() {
    return [this](qsizetype n, qsizetype total, const QString& what) {
        // `what` is filled in last, so a percent sign followed by a digit inside it is not taken
        // for a placeholder.
        if (ProgressLine* line = session_.progress())
            line->setStage(QString::fromLatin1(kStage).arg(n).arg(total).arg(what));
    };
}

engine::BatchDone BatchReporter::done() {
    return [this](qsizetype n, qsizetype total, const BatchItem& item) {
        // On a terminal the progress line says where the batch is; a log gets a line each.
        if (session_.quiet() || ProgressLine::stderrIsTerminal()) return;
        // The file name and the outcome go into one arg() call, which fills both places at once.
        // In separate calls, a file name containing %5 would have the outcome word written into
        // it.
        printError(QString::fromLatin1(kItemLine).arg(verb_).arg(n).arg(total).arg(
            QFileInfo(item.package).fileName(), engine::outcomeWord(item.outcome)));
    };
}

int finishBatch(const char* verb, VerbSession& session, const engine::BatchSummary& summary,
                bool asJson) {
    // What follows reads `summary` alone, so the session can be closed before the first line is
    // printed.
    session.close();
    const QString name = QString::fromLatin1(verb);
    printError(QString::fromLatin1(kSummary)
                   .arg(name, summary.batch)
                   .arg(summary.items.size())
                   .arg(summary.count(Outcome::Create))
                   .arg(summary.count(Outcome::Replace))
                   .arg(summary.count(Outcome::Refuse))
                   .arg(summary.count(Outcome::Fail)));
    TextTable table({TextTable::Align::Left, TextTable::Align::Left, TextTable::Align::Left});
    for (const BatchItem& item : summary.items)
        table.addRow(
            {engine::outcomeWord(item.outcome), QFileInfo(item.package).fileName(), details(item)});
    printErr(table.render(QStringLiteral("  ")));
    if (summary.stopped) printError(QString::fromLatin1(kStopped).arg(name));
    if (asJson) writeOut(json(summary));
    // A failure outranks a refusal: five packages created, one refused and one failed give 3;
    // without the failed one the answer is 1. summary.stopped does not enter into it.
    if (summary.count(Outcome::Fail) > 0) return ExitRunError;
    return summary.count(Outcome::Refuse) > 0 ? ExitRefused : ExitDone;
}

}  // namespace cli
