// reportpack plan: what importing packages into a report group would do, told by the import
// itself run in a transaction that is rolled back, so that the database is never changed.
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/json_dump.h"
#include "cli/output.h"
#include "cli/packagepath.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "cli/texttable.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "db/lockwait.h"
#include "engine/cdatahandle.h"
#include "engine/importplan.h"
#include "state/modmain.h"
#include "state/reportdataout.h"

#include <optional>

namespace {

// Runs the import planner over the named packages and prints what it found, as text or as JSON.
// runPlan turns the --from paths into one ordered list, opens the session, puts the connection,
// group and code page where the engine finds them, and gets the PackagePlans back. planText and
// json are two views of those plans: the text shortens long row lists and leaves out the rows of a
// new report, while the JSON gives them in full. The exit code is worked out from the actions at
// the end, whichever form was printed.
constexpr char kVerb[] = "plan";
constexpr char kUsage[] =
    "Usage: reportpack plan --db CONN --group GROUP --from PATH [--from PATH ...] [--yes|--no]\n"
    "                       [--json] [--codepage N] [--wait SECONDS] [--backup-dir DIR]\n"
    "\n"
    "Tells what `reportpack import` with the same arguments would do, without changing the\n"
    "database: the import itself runs, inside a transaction that is always rolled back, with\n"
    "its questions answered as --yes or --no say. For each package: the action (create,\n"
    "replace, refuse or fail), the report and what changes about it (a new name, the group\n"
    "filled in, the two data-source settings added), the messages the import would show, per\n"
    "table the rows it would insert, delete and change (matched on the table's primary key),\n"
    "and warnings. Several packages are planned in order, each as if the ones before it had\n"
    "been imported. A PATH that is a folder names every package in it, in the order of its\n"
    "index.json when it has one, else in name order.\n"
    "\n"
    "Options:\n"
    "  --db CONN      the database, as for import (no password in CONN)\n"
    "  --group GROUP  the report group to import into, as for import\n"
    "  --from PATH    a package (with or without a package extension) or a folder of them;\n"
    "                 may be given more than once\n"
    "  --yes          plan replacing a report that is already in the database\n"
    "  --no           plan keeping it (the default)\n"
    "  --json         the plan as JSON on standard output: an array with one object per\n"
    "                 package (the keys are listed in the README)\n"
    "  --codepage N   code page of narrow text in the packages (default 936)\n"
    "  --wait SECONDS the longest wait for a database another session holds (default 15)\n"
    "  --backup-dir DIR  the folder of backups and journals, where a replace's backup would\n"
    "                 go (default: the settings' backupDir, else backups/ in the program's\n"
    "                 data folder)\n"
    "  -h, --help     show this help\n"
    "\n"
    "The exit code is that of the import: 0 when every package would be imported, 1 when\n"
    "one would be refused and none fail, 3 when one would fail.\n";

// Shared by the check registered with the argument parser and by the loop over the values in
// runPlan, so both tell a blank path in the same words.
constexpr char kEmptyFrom[] = "%1: --from names no package";
constexpr size_t kRowsShown = 20;
constexpr char kCannotPlan[] = "%1: cannot plan: %2";

using engine::Cell;
using engine::CellRow;
using engine::PackagePlan;
using engine::RowChange;
using engine::TableDiff;

// An unset cell is a database null and reads NULL; an empty text stays empty, so a change from one
// to the other can be seen.
QString cellText(const Cell& cell) {
    return cell ? *cell : QStringLiteral("NULL");
}

// "item_id=3": the row's key, or all of its values when the table has none; the report id,
// the same on every row, left out.
QString rowLabel(const TableDiff& table, const CellRow& row) {
    QStringList parts;
    const QStringList& names = table.key.isEmpty() ? table.columns : table.key;
    for (const QString& name : names) {
        if (name == QLatin1String("report_id")) continue;
        // A row is laid out by columns, not by key, so the name's position is looked up there. The
        // test below drops a name that columns lacks, where indexOf gives -1, and a position past
        // the end of a short row.
        const qsizetype c = table.columns.indexOf(name);
        if (c >= 0 && size_t(c) < row.size())
            parts << name + QLatin1Char('=') + cellText(row[size_t(c)]);
    }
    // With the key report_id, item_id and a row holding 7 and 3, the label is item_id=3. It is
    // empty when report_id is the whole key.
    return parts.join(QLatin1String(", "));
}

// The parts come in a fixed order: head, messages, counts, rows, warnings. A part after the head
// that has nothing to tell is left out together with its heading.
QString planText(const PackagePlan& p) {
    using Align = cli::TextTable::Align;
    QString out = QStringLiteral("Package %1\n").arg(cli::oneLine(p.package));
    cli::TextTable head({Align::Left, Align::Left});
    head.addRow({QStringLiteral("action"), engine::outcomeWord(p.action)});
    if (!p.message.isEmpty()) head.addRow({QStringLiteral("because"), p.message});
    // The name hangs on the id: without an id neither row is shown, even if a name is set.
    if (!p.reportId.isEmpty()) {
        head.addRow({QStringLiteral("report_id"), p.reportId});
        head.addRow({QStringLiteral("report_name"), p.reportName});
    }
    // renamedTo, groupFilled and backup are optionals, so their rows appear whenever a value is
    // set, even an empty one.
    if (p.renamedTo) head.addRow({QStringLiteral("renamed to"), *p.renamedTo});
    if (p.groupFilled) head.addRow({QStringLiteral("group filled"), *p.groupFilled});
    if (p.settingsAdded)
        head.addRow({QStringLiteral("settings added"), QStringLiteral("SQL_SELECT, TABLES_NAME")});
    if (p.backup) head.addRow({QStringLiteral("backup in"), *p.backup});
    out += head.render(QStringLiteral("  "));

    if (!p.messages.isEmpty()) {
        out += QStringLiteral("  messages\n");
        for (const engine::PlanMessage& m : p.messages) {
            QString line = m.title + QStringLiteral(": ") + m.text;
            // The answer is added to questions alone; a plain message ends with its text.
            if (m.question)
                line += m.answeredYes ? QStringLiteral(" → Yes") : QStringLiteral(" → No");
            out += QStringLiteral("    ") + cli::oneLine(line) + QLatin1Char('\n');
        }
    }

    if (!p.tables.empty()) {
        cli::TextTable counts(
            {Align::Left, Align::Right, Align::Right, Align::Right, Align::Right});
        counts.addRow({QStringLiteral("table"), QStringLiteral("insert"), QStringLiteral("delete"),
                       QStringLiteral("changed"), QStringLiteral("unchanged")});
        for (const TableDiff& t : p.tables)
            counts.addRow({t.table, QString::number(t.inserted), QString::number(t.deleted),
                           QString::number(t.changed), QString::number(t.unchanged)});
        out += counts.render(QStringLiteral("  "));
    }
    // A new report's rows are all inserted: the counts say it. A replace lists what changes,
    // the first rows of each table; --json has them all.
    for (const TableDiff& t : p.tables) {
        // Skipping a created report shortens the text alone: its counts are already printed above,
        // and json writes the rows whatever the action.
        if (t.rows.empty() || p.action == engine::Outcome::Create) continue;
        out += QStringLiteral("  %1\n").arg(t.table);
        cli::TextTable rows({Align::Left, Align::Left, Align::Left});
        for (size_t i = 0; i < t.rows.size() && i < kRowsShown; ++i) {
            const engine::RowDiff& r = t.rows[i];
            if (r.change == RowChange::Changed) {
                QStringList cells;
                // changedColumns holds positions in columns, and before and after are indexed by
                // the same positions. If position 2 is the column title and its value goes from A
                // to B, the cell reads title: A → B.
                for (const int c : r.changedColumns)
                    cells << QStringLiteral("%1: %2 → %3")
                                 .arg(t.columns[c], cellText(r.before[size_t(c)]),
                                      cellText(r.after[size_t(c)]));
                // Changed rows are matched on the table's key, so the new side names the row as
                // well as the old one would.
                rows.addRow({engine::rowChangeWord(r.change), rowLabel(t, r.after),
                             cells.join(QLatin1String("; "))});
            } else {
                // An inserted row has its values in after, a deleted one in before. The third cell
                // is left out, as there is no single column change to tell.
                rows.addRow({engine::rowChangeWord(r.change),
                             rowLabel(t, r.change == RowChange::Insert ? r.after : r.before)});
            }
        }
        out += rows.render(QStringLiteral("    "));
        // The subtraction below is unsigned, and this test keeps it from wrapping. With 23 rows,
        // 20 are listed and the line says 3 more.
        if (t.rows.size() > kRowsShown)
            out += QStringLiteral("    … %1 more (--json lists every row)\n")
                       .arg(t.rows.size() - kRowsShown);
    }
    if (!p.warnings.isEmpty()) {
        out += QStringLiteral("  warnings\n");
        for (const QString& w : p.warnings)
            out += QStringLiteral("    ") + cli::oneLine(w) + QLatin1Char('\n');
    }
    return out;
}

// {"column": value, ...} in the table's column order.
void appendValues(QByteArray& out, const TableDiff& t, const CellRow& row) {
    out += '{';
    // Stops at the shorter of the two lists, so a short row gives fewer names instead of a read
    // past its end.
    for (qsizetype c = 0; c < t.columns.size() && size_t(c) < row.size(); ++c) {
        if (c > 0) out += ',';
        cli::appendJsonString(out, t.columns[c]);
        out += ':';
        cli::appendJsonOptional(out, row[size_t(c)]);
    }
    out += '}';
}

void appendTable(QByteArray& out, const TableDiff& t) {
    // The four numbers are the plan's own totals and are not counted from rows, so unchanged rows
    // are told here by number. A table without a key gets an empty key array.
    out += "{\"insert\":" + QByteArray::number(t.inserted) +
           ",\"delete\":" + QByteArray::number(t.deleted) +
           ",\"changed\":" + QByteArray::number(t.changed) +
           ",\"unchanged\":" + QByteArray::number(t.unchanged) + ",\"key\":[";
    for (qsizetype i = 0; i < t.key.size(); ++i) {
        if (i > 0) out += ',';
        cli::appendJsonString(out, t.key[i]);
    }
    out += "],\"rows\":[";
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const engine::RowDiff& r = t.rows[i];
        if (i > 0) out += ',';
        out += "{\"change\":";
        cli::appendJsonString(out, engine::rowChangeWord(r.change));
        out += ",\"values\":";
        // The values are the row as the import would leave it; a deleted row has no such state and
        // is given as it was before.
        appendValues(out, t, r.change == RowChange::Delete ? r.before : r.after);
        // Written for changed rows alone, so whoever reads the JSON has to treat "changes" as
        // optional. It repeats the new value already in "values" and adds the old one beside it.
        if (r.change == RowChange::Changed) {
            out += ",\"changes\":{";
            for (size_t k = 0; k < r.changedColumns.size(); ++k) {
                // One position, two index types: the cell rows take size_t, the column list
                // qsizetype.
                const size_t c = size_t(r.changedColumns[k]);
                if (k > 0) out += ',';
                cli::appendJsonString(out, t.columns[qsizetype(c)]);
                out += ":{\"old\":";
                cli::appendJsonOptional(out, r.before[c]);
                out += ",\"new\":";
                cli::appendJsonOptional(out, r.after[c]);
                out += '}';
            }
            out += '}';
        }
        out += '}';
    }
    out += "]}";
}

// The same keys are written for a package whatever its action, where the text drops lines that do
// not apply. The array keeps the order in which the packages were planned, and the closing newline
// ends the output.
QByteArray json(const std::vector<PackagePlan>& plans) {
    QByteArray out = "[";
    for (size_t i = 0; i < plans.size(); ++i) {
        const PackagePlan& p = plans[i];
        if (i > 0) out += ',';
        out += "{\"package\":";
        cli::appendJsonString(out, p.package);
        out += ",\"action\":";
        cli::appendJsonString(out, engine::outcomeWord(p.action));
        out += ",\"message\":";
        cli::appendJsonTextOrNull(out, p.message);
        out += ",\"report_id\":";
        cli::appendJsonTextOrNull(out, p.reportId);
        out += ",\"report_name\":";
        // The name is left unset when there is no report id, so that a known report whose name is
        // empty can still be told from no report at all.
        cli::appendJsonOptional(out,
                                p.reportId.isEmpty() ? std::nullopt : std::optional(p.reportName));
        out += ",\"renamed_to\":";
        cli::appendJsonOptional(out, p.renamedTo);
        out += ",\"group_filled\":";
        cli::appendJsonOptional(out, p.groupFilled);
        out += ",\"settings_added\":";
        out += p.settingsAdded ? "true" : "false";
        out += ",\"backup\":";
        cli::appendJsonOptional(out, p.backup);
        out += ",\"messages\":[";
        for (qsizetype m = 0; m < p.messages.size(); ++m) {
            const engine::PlanMessage& message = p.messages[m];
            if (m > 0) out += ',';
            out += "{\"title\":";
            cli::appendJsonString(out, message.title);
            out += ",\"text\":";
            cli::appendJsonString(out, message.text);
            out += ",\"answer\":";
            // null marks a message that asked nothing, as against a question answered No.
            if (!message.question)
                out += "null";
            else
                cli::appendJsonString(
                    out, message.answeredYes ? QStringLiteral("Yes") : QStringLiteral("No"));
            out += '}';
        }
        out += "],\"tables\":{";
        // The tables form an object keyed by table name, not an array, so a name should occur once
        // in a plan.
        for (size_t t = 0; t < p.tables.size(); ++t) {
            if (t > 0) out += ',';
            cli::appendJsonString(out, p.tables[t].table);
            out += ':';
            appendTable(out, p.tables[t]);
        }
        out += "},\"warnings\":[";
        for (qsizetype w = 0; w < p.warnings.size(); ++w) {
            if (w > 0) out += ',';
            cli::appendJsonString(out, p.warnings[w]);
        }
        out += "]}";
    }
    out += "]\n";
    return out;
}

}  // namespace

namespace cli {

int runPlan(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption("group", "GROUP", VerbArguments::Need::Required);
    arguments.addValueOption("from", "PATH", VerbArguments::Need::Required);
    arguments.requireNonBlank("from", kEmptyFrom);
    arguments.addAnswerOptions();
    arguments.addCodePageOption();
    arguments.addWaitOption();
    arguments.addBackupDirOption();
    arguments.addFlag("json");
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    QStringList bases;
    for (const QString& from : arguments.values("from")) {
        // The option can be repeated, so each value is checked for itself: one blank path among
        // good ones stops the verb before it reaches packageBases.
        if (from.trimmed().isEmpty())
            return arguments.usageError(QString::fromLatin1(kEmptyFrom).arg(QLatin1String(kVerb)));
        QStringList found;
        try {
            found = packageBases(from);
        } catch (const db::SysError& e) {
            // A path that cannot be resolved counts as a fault of the arguments, hence the usage
            // exit code; the database has not been opened yet.
            printError(QString::fromLatin1(kCannotPlan).arg(QLatin1String(kVerb), e.description()));
            return ExitUsage;
        }
        if (found.isEmpty()) {
            printError(QString::fromLatin1(text::kEmptyFolder).arg(QLatin1String(kVerb), from));
            return ExitUsage;
        }
        // Order is kept and repeats are not removed. A folder holding a1 and a2 followed by the
        // package b gives a1, a2, b; a package named twice is planned twice, the second time as if
        // the first had been imported.
        bases << found;
    }

    // The call names no connection, so the wait is set ahead of opening one.
    db::setLockWaitSeconds(arguments.waitSeconds());
    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;

    // The planner below is given just an answer and the paths. The connection and the group reach
    // it through the state behind this facade, and the code page through gDataHandle, so these
    // calls have to come before plan.
    CReportDataOut facade;
    facade.Connection(session.connection());
    facade.ReportGroupid(arguments.value("group"));
    ModMain::gDataHandle().setImportCodePage(arguments.codePage());

    std::vector<PackagePlan> plans;
    try {
        // Without --yes the answer is No, whether --no was given or not, so replacing a report is
        // planned on request alone.
        plans = engine::ImportPlanner(arguments.yes() ? services::MsgAnswer::Yes
                                                      : services::MsgAnswer::No)
                    .plan(bases);
    } catch (const db::SysError& e) {
        session.close();
        printError(QString::fromLatin1(kCannotPlan).arg(QLatin1String(kVerb), e.description()));
        return ExitRunError;
    }
    // The plans hold their own text, so printing them needs no connection.
    session.close();

    if (arguments.isSet("json")) {
        writeOut(json(plans));
    } else {
        // A plan's text ends with a newline, so joining with one more puts a blank line between
        // packages and none after the last.
        QStringList blocks;
        for (const PackagePlan& p : plans) blocks << planText(p);
        printOut(blocks.join(QLatin1Char('\n')));
    }
    // The worst action decides. A failure returns at once, while a refusal is just remembered,
    // because a later package may still fail: create, refuse, create gives ExitRefused, and
    // refuse, fail gives ExitRunError.
    int exitCode = ExitDone;
    for (const PackagePlan& p : plans) {
        if (p.action == engine::Outcome::Fail) return ExitRunError;
        if (p.action == engine::Outcome::Refuse) exitCode = ExitRefused;
    }
    return exitCode;
}

}  // namespace cli
