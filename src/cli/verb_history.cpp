// reportpack history --db CONN [--report ID] [--json] [--backup-dir DIR]: the journal of a
// database, the imports and undos done on it, newest first. Nothing is written.
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/texttable.h"
#include "cli/verbs.h"
#include "db/error.h"
#include "engine/journal.h"

#include <optional>
#include <vector>

namespace {

constexpr char kVerb[] = "history";
constexpr char kUsage[] =
    "Usage: reportpack history --db CONN [--report ID] [--json] [--backup-dir DIR]\n"
    "\n"
    "Lists the journal of the database CONN, newest entry first: every import tried on it\n"
    "(by the command line, the dialogs or the upgrade window) and every undo, each with its\n"
    "entry id, time (UTC), action (create, replace, refuse, fail, undo), report id and name\n"
    "before and after, the package it came from or the entry it undid, and the backup it\n"
    "kept of the rows it removed. `reportpack undo` takes the entry id. A journal line that\n"
    "does not parse is skipped with a warning. The database is not changed.\n"
    "\n"
    "Options:\n"
    "  --db CONN        the database, as for import (no password in CONN)\n"
    "  --report ID      only the entries of this report\n"
    "  --json           one line of JSON on standard output: an array of the entries, each\n"
    "                   an object with the keys of its journal line (the keys are listed in\n"
    "                   the README)\n"
    "  --backup-dir DIR the folder that holds the journals and backups, one folder per\n"
    "                   database (default: backupDir in the settings of the login, else\n"
    "                   backups/ in the program's data folder)\n"
    "  -h, --help       show this help\n";

// %1 the verb, %2 the reason.
constexpr char kCannotRead[] = "%1: %2";
// %1 the verb, %2 Journal::read's warning (the file and the line).
constexpr char kSkipped[] = "%1: %2";

// Converted to UTC first, so the Z is true whatever zone the value carries: 14:30:00 at two hours
// ahead of UTC prints as 12:30:00Z. The quotes in the format make the Z literal text.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"));
}

// Keeps an empty value visible as a cell. TextTable::render leaves out empty cells at the end of a
// row, so an entry without a backup would otherwise just end early.
QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// "归档文件目录 → 归档文件目录_新导入", or the one name when it stayed.
QString names(const engine::JournalEntry& e) {
    // Two empty names are equal too and give a single "-". With only the first one empty the
    // result is "- → NAME", so a report that had no name before can be told from one that kept its
    // name.
    if (e.nameBefore == e.nameAfter) return orDash(e.nameBefore);
    return orDash(e.nameBefore) + QStringLiteral(" → ") + orDash(e.nameAfter);
}

// The undone entry goes before the package: when undoOf is set, the package is not shown even if
// the entry has one.
QString source(const engine::JournalEntry& e) {
    if (!e.undoOf.isEmpty()) return QStringLiteral("undo of ") + e.undoOf;
    return orDash(e.package);
}

// The file name goes through oneLine here because it is printed outside the table; the cells get
// the same treatment in addRow. With no entries the function returns before the table is made, so
// no heading stands over nothing.
QString text(const engine::Journal& journal, const std::vector<engine::JournalEntry>& entries) {
    using Align = cli::TextTable::Align;
    QString out = QStringLiteral("Journal %1\n").arg(cli::oneLine(journal.fileName()));
    if (entries.empty()) return out + QStringLiteral("  (no entries)\n");
    // Seven alignments for the seven cells of the heading and of each entry. A new column has to
    // be added in all three places, as render looks up an alignment for each cell.
    cli::TextTable table({Align::Left, Align::Left, Align::Left, Align::Left, Align::Left,
                          Align::Left, Align::Left});
    // The heading is an ordinary row, so its words count towards the column widths: REPORT keeps
    // its column at least 6 wide even when the ids are shorter.
    table.addRow({QStringLiteral("ENTRY"), QStringLiteral("TIME"), QStringLiteral("ACTION"),
                  QStringLiteral("REPORT"), QStringLiteral("NAME"),
                  QStringLiteral("PACKAGE / UNDO OF"), QStringLiteral("BACKUP")});
    for (const engine::JournalEntry& e : entries)
        table.addRow({e.id, timeText(e.time), e.action, orDash(e.reportId), names(e), source(e),
                      orDash(e.backup)});
    return out + table.render(QStringLiteral("  "));
}

// The entries as their journal lines hold them, so that the keys are the journal's own.
QByteArray json(const std::vector<engine::JournalEntry>& entries) {
    // The array is put together as text, with nothing but commas between the entries. It is valid
    // JSON on one line only as long as journalLine returns one object without a line break. No
    // entries give "[]".
    QByteArray out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        out += engine::journalLine(entries[i]);
    }
    return out + "]\n";
}

}  // namespace

namespace cli {

int runHistory(const QStringList& args) {
    VerbArguments arguments(kVerb, kUsage);
    arguments.addValueOption("db", "CONN", VerbArguments::Need::Required);
    arguments.addValueOption("report", "ID");
    arguments.addFlag("json");
    arguments.addBackupDirOption();
    if (const std::optional<int> exitCode = arguments.parse(args)) return *exitCode;

    VerbSession session(kVerb);
    if (const std::optional<int> exitCode = session.open(arguments.value("db"))) return *exitCode;
    // The connection serves only to find the folder that belongs to this database. After that the
    // journal is read without it, so the session is closed at once and the database is not kept
    // open during the output.
    const engine::Journal journal(engine::databaseFolder(*session.connection()));
    session.close();

    engine::Journal::Contents contents;
    try {
        // A journal that cannot be read at all ends the verb with ExitRunError. Lines that were
        // skipped come back as warnings instead; they are printed below, and the exit code is
        // still ExitDone.
        contents = journal.read();
    } catch (const db::SysError& e) {
        printError(QString::fromLatin1(kCannotRead).arg(QLatin1String(kVerb), e.description()));
        return ExitRunError;
    }
    for (const QString& warning : contents.warnings)
        printError(QString::fromLatin1(kSkipped).arg(QLatin1String(kVerb), warning));

    // Newest first: the journal is only ever appended to, so its last line is the newest.
    std::vector<engine::JournalEntry> entries;
    // The filter depends on whether the option was given, not on its text, so an empty ID is not
    // mistaken for "all reports". Ids are compared exactly, with case and blanks.
    const bool oneReport = arguments.isSet("report");
    const QString report = arguments.value("report");
    for (auto e = contents.entries.rbegin(); e != contents.entries.rend(); ++e)
        if (!oneReport || e->reportId == report) entries.push_back(*e);

    // Both forms get the same filtered list in the same order; the text form also names the
    // journal file, which the JSON leaves out.
    if (arguments.isSet("json"))
        writeOut(json(entries));
    else
        printOut(text(journal, entries));
    return ExitDone;
}

}  // namespace cli
