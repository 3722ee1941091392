// reportpack undo --db CONN ENTRY|--batch ID [--yes|--no] [--force]: undoes what one journal
// entry (or each entry of a batch) did to its report. Without --yes it tells what the undo would do
// and leaves the database as it is.
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/texttable.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "engine/journal.h"
#include "engine/undo.h"
#include "state/package.h"

#include <QFileInfo>

#include <optional>

namespace {

// Takes back what journal entries did to their reports, or tells what taking them back would do.
// runUndo parses the arguments, opens the session and finds the journal through the open
// connection; with --batch it leaves the rest to undoBatch, otherwise it handles the one entry
// itself. Both ways go to engine::planUndo without --yes and to engine::undoEntry with it, and
// both put the resulting UndoPlan into words with the same helpers. Telling without undoing ends
// in ExitRefused, so that ExitDone means the undo took place.
constexpr char kVerb[] = "undo";
constexpr char kUsage[] =
    "Usage: reportpack undo --db CONN ENTRY [--yes|--no] [--force] [--backup-dir DIR]\n"
    "                       [--wait SECONDS]\n"
    "       reportpack undo --db CONN --batch ID [--yes|--no] [--force] [--backup-dir DIR]\n"
    "                       [--wait SECONDS]\n"
    "\n"
    "Undoes the journal entry ENTRY of the database CONN (see `reportpack history`): an import\n"
    "that created or replaced a report, or an undo. The report's rows in the four report\n"
    "tables are removed, and the rows the entry's backup kept (the definition a replace\n"
    "removed) are put back exactly as they were stored, all in one transaction. The rows it\n"
    "removes are kept in a backup of their own and the undo is journaled, so an undo can be\n"
    "undone in its turn. It is refused when the entry is not in the journal, is of another\n"
    "database, changed nothing (refuse, fail), or when its backup is missing or damaged; and\n"
    "when the report is no longer as the entry left it, unless --force. Without --yes it\n"
    "prints what it would do and changes nothing.\n"
    "\n"
    "With --batch, every entry of the batch ID (see `reportpack import --from DIR`) that\n"
    "created or replaced a report is undone, the newest first, each in a transaction of its\n"
    "own; one that is refused or fails is reported and the next one runs.\n"
    "\n"
    "Options:\n"
    "  --db CONN        the database, as for import (no password in CONN)\n"
    "  --yes            undo it\n"
    "  --no             only tell what it would do (the default)\n"
    "  --batch ID       undo the entries of a batch instead of one ENTRY\n"
    "  --force          undo it also when the report was changed after the entry; those\n"
    "                   changes go with it\n"
    "  --backup-dir DIR the folder that holds the journals and backups, one folder per\n"
    "                   database (default: backupDir in the settings of the login, else\n"
    "                   backups/ in the program's data folder)\n"
    "  --wait SECONDS   the longest wait for a database another session holds (default 15)\n"
    "  -h, --help       show this help\n";

// %1 the verb, then the reason.
constexpr char kRefused[] = "%1: %2";
constexpr char kForceHint[] = "%1: --force undoes it all the same";
constexpr char kAnsweredNo[] = "%1: answered No; --yes undoes it";
constexpr char kFailed[] = "%1: %2";
// %1 the verb, %2 the entry, %3 its action, %4 the report's name, %5 its id, %6 the rows removed,
// %7 what was put back, %8 the undo's own entry.
constexpr char kDone[] =
    "%1: undid entry %2 (%3 of report “%4” (%5)): removed %6, put back %7; "
    "journal entry %8";

// "1, 6, 2, 10"
QString counts(const std::array<qint64, 4>& rows) {
    // Zeros stay in the list, since only its place tells which count is which: {1, 0, 2, 10}
    // becomes "1, 0, 2, 10".
    QStringList parts;
    for (const qint64 n : rows) parts << QString::number(n);
    return parts.join(QLatin1String(", "));
}

// The names in the order of state::kPackageFiles. planText prints them above the remove and put
// back rows, whose counts carry no table names.
QString tables() {
    QStringList names;
    for (const state::PackageFile& file : state::kPackageFiles) names << QLatin1String(file.table);
    return names.join(QLatin1String(", "));
}

// The name the entry left behind counts first; nameBefore stands in where nameAfter is empty. Two
// empty names give empty text.
QString reportName(const engine::JournalEntry& e) {
    return e.nameAfter.isEmpty() ? e.nameBefore : e.nameAfter;
}

// One count above zero is enough to print all four, so {0, 0, 3, 0} reads "0, 0, 3, 0 rows". The
// other wording is left for a plan without a single row to remove.
QString remove(const engine::UndoPlan& plan) {
    for (const qint64 n : plan.removeRows)
        if (n > 0) return QStringLiteral("%1 rows").arg(counts(plan.removeRows));
    return QStringLiteral("nothing (the report has no rows)");
}

// An empty backupBase means there is nothing to restore, and restoreRows is not looked at.
// Otherwise the backup is shown by its file name without the folder.
QString putBack(const engine::UndoPlan& plan) {
    if (plan.backupBase.isEmpty()) return QStringLiteral("nothing (the entry kept no backup)");
    return QStringLiteral("%1 rows from the backup %2")
        .arg(counts(plan.restoreRows), QFileInfo(plan.backupBase).fileName());
}

// The plan as printed for a run without --yes: a heading about the entry, then an indented table
// of steps.
QString planText(const engine::UndoPlan& plan) {
    using Align = cli::TextTable::Align;
    // The entry is dereferenced without a test, so a refused plan must not get here; both callers
    // check refused() first.
    const engine::JournalEntry& e = *plan.entry;
    // All the values go into one arg call, which fills the markers in a single pass: a "%1" inside
    // a report name stays as it is. With chained calls it would be taken for a marker.
    QString out = QStringLiteral("Undo of entry %1: %2 of report “%3” (%4) at %5\n")
                      .arg(e.id, e.action, cli::oneLine(reportName(e)), cli::oneLine(e.reportId),
                           e.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'")));
    cli::TextTable steps({Align::Left, Align::Left});
    steps.addRow({QStringLiteral("tables"), tables()});
    steps.addRow({QStringLiteral("remove"), remove(plan)});
    steps.addRow({QStringLiteral("put back"), putBack(plan)});
    // A forced plan names the tables whose later changes the undo would take with it, so the loss
    // is seen before --yes is given.
    if (plan.forced)
        steps.addRow({QStringLiteral("warning"),
                      QStringLiteral("%1 changed after the entry; --force undoes those changes too")
                          .arg(plan.changedTables.join(QLatin1String(", ")))});
    return out + steps.render(QStringLiteral("  "));
}

constexpr char kNoBatch[] = "%1: no entry of batch %2 created or replaced a report";
// %1 the verb, %2 the batch, %3 how many undone, %4 refused, %5 failed.
constexpr char kBatchDone[] = "%1: batch %2: %3 undone, %4 refused, %5 failed";
constexpr char kBatchPlanned[] = "%1: batch %2: %3 entries would be undone, %4 refused";

// Undoes, or with `yes` unset tells how it would undo, every entry of a batch that changed a
// report, the newest first: an entry stands on what the ones after it left.
int undoBatch(cli::VerbSession& session, const engine::Journal& journal, const QString& batch,
              bool yes, bool noGiven, bool force) {
    using namespace cli;
    const QString verb = QLatin1String(kVerb);
    const db::ConnectionPtr connection = session.connection();
    // This outer handler ends the whole run, which suits an error in reading the journal or in
    // planning. Errors of undoEntry are caught inside the loop instead.
    try {
        const engine::Journal::Contents contents = journal.read();
        for (const QString& warning : contents.warnings)
            printError(QStringLiteral("%1: %2").arg(verb, warning));
        // The ids are collected before the first undo, so entries the undos add to the journal are
        // not picked up by this run.
        QStringList ids;
        // Walks the entries from the back and keeps those that changed a report. If a batch holds
        // 3 (create), 4 (replace) and 5 (refuse) in that order, ids becomes 4, 3.
        for (auto e = contents.entries.rbegin(); e != contents.entries.rend(); ++e)
            if (e->batch == batch &&
                (e->action == QLatin1String("create") || e->action == QLatin1String("replace")))
                ids << e->id;
        // An unknown batch and one whose entries created or replaced nothing end alike, as
        // refused.
        if (ids.isEmpty()) {
            printError(QString::fromLatin1(kNoBatch).arg(verb, batch));
            session.close();
            return ExitRefused;
        }
        int done = 0;
        int refused = 0;
        int failed = 0;
        for (const QString& id : ids) {
            // Without --yes the pass stops at the plan. A refusal goes to printError and is
            // counted; done and failed stay zero.
            if (!yes) {
                const engine::UndoPlan plan = engine::planUndo(connection, journal, id, force);
                if (plan.refused()) {
                    ++refused;
                    printError(QString::fromLatin1(kRefused).arg(verb, plan.refusal));
                } else {
                    printOut(planText(plan));
                }
                continue;
            }
            // Each entry has a handler of its own: a failure is counted and the loop goes on to
            // the next id, while the undos already done stand.
            try {
                const engine::UndoResult result = engine::undoEntry(connection, journal, id, force);
                // A result without an entry means that nothing was undone; the reason is in the
                // refusal of its plan.
                if (!result.entry) {
                    ++refused;
                    printError(QString::fromLatin1(kRefused).arg(verb, result.plan.refusal));
                    continue;
                }
                ++done;
                const engine::UndoPlan& plan = result.plan;
                // kDone needs fromUtf8 for its curly quotes, which fromLatin1 would turn into
                // several wrong characters each. The plain ASCII messages do with fromLatin1.
                printError(QString::fromUtf8(kDone).arg(
                    verb, plan.entry->id, plan.entry->action, oneLine(reportName(*plan.entry)),
                    oneLine(plan.entry->reportId), remove(plan), putBack(plan), result.entry->id));
            } catch (const db::SysError& e) {
                ++failed;
                printError(QString::fromLatin1(kFailed).arg(verb, e.description()));
            }
        }
        session.close();
        if (!yes) {
            // The first arg fills %1 and %2, then each number takes the lowest marker left. Of 5
            // ids with 2 refused it tells 3 entries that would be undone and 2 refused.
            printError(QString::fromLatin1(kBatchPlanned)
                           .arg(verb, batch)
                           .arg(ids.size() - refused)
                           .arg(refused));
            // The hint is for someone who gave no answer; after an explicit --no it would tell
            // nothing new.
            if (!noGiven) printError(QString::fromLatin1(kAnsweredNo).arg(verb));
            return ExitRefused;
        }
        printError(
            QString::fromLatin1(kBatchDone).arg(verb, batch).arg(done).arg(refused).arg(failed));
        // A failure outranks a refusal: 4 undone, 1 refused and 1 failed gives ExitRunError.
        // ExitDone is left for a batch in which each listed entry was undone.
        if (failed > 0) return ExitRunError;
        return refused > 0 ? ExitRefused : ExitDone;
    } catch (const db::SysError& e) {
        printError(QString::fromLatin1(kFailed).arg(verb, e.description()));
        session.close();
        return ExitRunError;
    }
}

}  // namespace

namespace cli {

int runUndo(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage, 1);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addAnswerOptions();
    arguments.addFlag("force");
    arguments.addValueOption("batch", "ID");
    // ENTRY may be left out only when --batch names the work, which the call to first() on the
    // positional arguments further down relies on.
    arguments.positionalUnless("batch");
    arguments.addBackupDirOption();
    arguments.addWaitOption();
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    const db::ConnectionPtr connection = session.connection();
    // The journal is looked up by database, so the session has to be open before its folder can be
    // known.
    const engine::Journal journal(engine::databaseFolder(*connection));
    const bool force = arguments.isSet("force");
    const QString verb = QLatin1String(kVerb);
    if (arguments.isSet("batch"))
        return undoBatch(session, journal, arguments.value("batch").trimmed(), arguments.yes(),
                         arguments.isSet("no"), force);
    const QString entryId = arguments.positional().first().trimmed();

    // Shared by the plan and the undo, which report a refusal in the same way. The lambda also
    // closes the session, so its callers only return its value.
    const auto refused = [&](const engine::UndoPlan& plan) {
        printError(QString::fromLatin1(kRefused).arg(verb, plan.refusal));
        // --force is suggested only where it could matter: the plan names changed tables and was
        // not already forced. A refusal without changed tables gets the reason alone.
        if (!plan.changedTables.isEmpty() && !plan.forced)
            printError(QString::fromLatin1(kForceHint).arg(verb));
        session.close();
        return int(ExitRefused);
    };
    try {
        if (!arguments.yes()) {
            const engine::UndoPlan plan = engine::planUndo(connection, journal, entryId, force);
            if (plan.refused()) return refused(plan);
            printOut(planText(plan));
            if (!arguments.isSet("no")) printError(QString::fromLatin1(kAnsweredNo).arg(verb));
            session.close();
            return ExitRefused;
        }
        const engine::UndoResult result = engine::undoEntry(connection, journal, entryId, force);
        // As in the batch, a missing entry in the result marks a refusal, and the message then
        // comes from the plan.
        if (!result.entry) return refused(result.plan);
        const engine::UndoPlan& plan = result.plan;
        // The name is read from the entry the undo itself wrote, its nameBefore first: what the
        // report was called when the undo removed it. If that is empty, the name it got back is
        // shown.
        printError(QString::fromUtf8(kDone).arg(
            verb, plan.entry->id, plan.entry->action,
            oneLine(result.entry->nameBefore.isEmpty() ? result.entry->nameAfter
                                                       : result.entry->nameBefore),
            oneLine(plan.entry->reportId), remove(plan), putBack(plan), result.entry->id));
    } catch (const db::SysError& e) {
        // When busyError recognises the error as a lock held elsewhere, its description replaces
        // the raw one; otherwise the error speaks for itself.
        const std::optional<db::SysError> busy = db::busyError(e);
        printError(
            QString::fromLatin1(kFailed).arg(verb, busy ? busy->description() : e.description()));
        session.close();
        return ExitRunError;
    }
    session.close();
    return ExitDone;
}

}  // namespace cli
