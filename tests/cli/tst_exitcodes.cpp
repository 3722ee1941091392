// Every verb of reportpack on each kind of outcome, as a script sees it: the exit code of the
// real program on a demo archive that demo-db made, packages exported from it, damaged files,
// and the PostgreSQL test server refusing a connection. The codes are the one table that every
// verb's --help ends with and the README shows; that those agree is checked here too.
#include "db/connection.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "support/programrun.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <utility>
#include <vector>

namespace {

// The report that makeFixtures() exports as {pkg}, and the one the export rows ask for, so it must
// stay in the archive that demo-db makes.
const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");  // in the demo data
// A second report of the same demo archive. Its settings file is put into {foreign}, which makes a
// package whose files all decode but do not belong together.
const QString kOtherReport = QStringLiteral("A03E5C71D2B84F6A9E1C0B7D3F5A2468");
// Serves twice: as the group the import rows aim at, and as the e_table_name whose rows are
// deleted to make {no-category}.
const QString kGroup = QStringLiteral("archive_description_jh");
// The base name of the package beside the program. Its .RDA is read for the report's identifier,
// and programBeside() writes undecodable files under the same name next to a copied program.
const QString kShippedPackage = QStringLiteral("归档文件目录2016");
// A package is named by its path without an extension. These are appended to that path, dot
// included, so "pkg" stands for pkg.RDA to pkg.RDD.
const QStringList kExtensions = {QStringLiteral(".RDA"), QStringLiteral(".RDB"),
                                 QStringLiteral(".RDC"), QStringLiteral(".RDD")};

// What lies beside the program that runs: the upgrade imports the package it finds there.
enum class Beside { ShippedPackage, Nothing, DamagedPackage };

// One run. In the arguments, {NAME} stands for a fixture (see TestExitCodes::resolve): a
// database or a package is a fresh copy for the row, so that no row sees what another did.
struct Case {
    // A plain C string so that *verb tests for the empty one. The rows with an empty verb add no
    // verb to the command line and count for none in everyVerbHasRows().
    const char* verb;  // "" for the program itself; the row's tag begins with it
    // Completes the tag of the row: "dump" and "no FILE" give "dump: no FILE", while a row with an
    // empty verb is tagged by its situation alone.
    const char* situation;
    QStringList args;  // after the verb
    int exitCode;
    // The rows are initialised by position, so one that sets display has to spell out beside as
    // well, even when it wants the default.
    Beside beside = Beside::ShippedPackage;
    bool display = true;  // false: run without any window system
};

// The one table behind both exitCode() and everyVerbHasRows(). It is built on the first call and
// later calls return the same vector, so the reference stays good until the program ends.
const std::vector<Case>& cases() {
    const QString db = QStringLiteral("--db");
    const QString group = QStringLiteral("--group");
    const QString from = QStringLiteral("--from");
    const QString report = QStringLiteral("--report");
    const QString to = QStringLiteral("--to");
    const QString yes = QStringLiteral("--yes");
    const QString help = QStringLiteral("--help");
    // Near cases differ on purpose. A damaged file given to dump or resave ends with 2, but a
    // package file that does not decode during an import ends with 3. A database that does not
    // open ends with 2, but one that opens and lacks a table ends with 3.
    static const std::vector<Case> all = {
        {"", "no verb", {}, 2},
        {"", "unknown verb", {"frobnicate"}, 2},
        {"", "--help", {help}, 0},
        {"", "--version", {"--version"}, 0},
        {"", "help", {"help"}, 0},
        {"", "help VERB", {"help", "import"}, 0},
        {"", "help with an unknown verb", {"help", "frobnicate"}, 2},
        {"", "help with two verbs", {"help", "dump", "resave"}, 2},

        {"dump", "a package file", {"{pkg}.RDA"}, 0},
        {"dump", "--help", {help}, 0},
        {"dump", "no FILE", {}, 2},
        {"dump", "a code page this system lacks", {"{file}", "--codepage", "12345"}, 2},
        {"dump", "a missing file", {"{missing}"}, 2},
        {"dump", "a damaged file", {"{damaged-file}"}, 2},

        {"resave", "a package file", {"{pkg}.RDB", "{out}"}, 0},
        {"resave", "--help", {help}, 0},
        {"resave", "no OUT", {"{file}"}, 2},
        {"resave", "a damaged IN", {"{damaged-file}", "{out}"}, 2},
        {"resave", "an OUT that is there", {"{file}", "{existing}"}, 2},
        {"resave", "an OUT that cannot be written", {"{file}", "{no-folder}"}, 3},

        {"import", "replacing, --yes", {db, "{demo}", group, kGroup, from, "{pkg}", yes}, 0},
        {"import", "the answer No", {db, "{demo}", group, kGroup, from, "{pkg}"}, 1},
        {"import", "a missing package", {db, "{demo}", group, kGroup, from, "{missing}"}, 1},
        {"import",
         "settings of another report, refused by the checks",
         {db, "{demo}", group, kGroup, from, "{foreign}", yes},
         1},
        // The index file is read for the question: its error is reported, and then the import
        // stops as refused; the report wins.
        {"import",
         "an index file it cannot decode",
         {db, "{demo}", group, kGroup, from, "{damaged-rda}"},
         3},
        {"import",
         "a settings file it cannot decode",
         {db, "{demo}", group, kGroup, from, "{damaged-rdb}", yes},
         3},
        {"import", "--help", {help}, 0},
        {"import", "no --group", {db, "{demo}", from, "{pkg}"}, 2},
        {"import", "a blank --from", {db, "{demo}", group, kGroup, from, "  "}, 2},
        {"import",
         "a database that does not open",
         {db, "{no-db}", group, kGroup, from, "{pkg}"},
         2},
        {"import",
         "a server that refuses the connection",
         {db, "{refusing}", group, kGroup, from, "{pkg}"},
         2},

        {"export", "a new package", {db, "{demo}", report, kReport, to, "{out}"}, 0},
        {"export",
         "a package there, the answer No",
         {db, "{demo}", report, kReport, to, "{pkg}"},
         1},
        {"export", "an unknown report", {db, "{demo}", report, "NO-SUCH-REPORT", to, "{out}"}, 1},
        {"export", "a name the checks refuse", {db, "{demo}", report, kReport, to, "{out}?"}, 1},
        {"export",
         "a table missing in the database",
         {db, "{broken}", report, kReport, to, "{out}"},
         3},
        {"export", "--help", {help}, 0},
        {"export", "an empty --to", {db, "{demo}", report, kReport, to, ""}, 2},
        {"export", "a blank --to", {db, "{demo}", report, kReport, to, "   "}, 2},
        {"export",
         "an unknown mode",
         {db, "{demo}", report, kReport, to, "{out}", "--mode", "all"},
         2},
        {"export",
         "a database that does not open",
         {db, "{no-db}", report, kReport, to, "{out}"},
         2},
        {"export",
         "a server that refuses the connection",
         {db, "{refusing}", report, kReport, to, "{out}"},
         2},

        {"upgrade", "upgraded", {db, "{demo}"}, 0},
        {"upgrade", "already upgraded", {db, "{upgraded}"}, 1},
        {"upgrade", "the report there, the answer No", {db, "{clash}"}, 1},
        {"upgrade", "no simplified-document category", {db, "{no-category}"}, 1},
        {"upgrade", "no package beside the program", {db, "{demo}"}, 1, Beside::Nothing},
        {"upgrade",
         "a package beside the program it cannot decode",
         {db, "{demo}"},
         3,
         Beside::DamagedPackage},
        {"upgrade", "a table missing in the database", {db, "{broken}"}, 3},
        {"upgrade", "--help", {help}, 0},
        {"upgrade", "no --db", {}, 2},
        {"upgrade", "a database that does not open", {db, "{no-db}"}, 2},
        {"upgrade", "a server that refuses the connection", {db, "{refusing}"}, 2},

        {"demo-db", "created", {"{out}"}, 0},
        {"demo-db", "--help", {help}, 0},
        {"demo-db", "no PATH", {}, 2},
        {"demo-db", "an empty PATH", {""}, 2},
        {"demo-db", "a PATH that is there", {"{existing}"}, 2},
        {"demo-db", "a PATH in a missing folder", {"{no-folder}"}, 2},

        // The dialogs themselves need a person; what comes before them is covered.
        {"export-dialog", "--help", {help}, 0},
        {"export-dialog", "--help without a display", {help}, 0, Beside::ShippedPackage, false},
        {"export-dialog",
         "no display",
         {db, "{demo}", report, kReport},
         2,
         Beside::ShippedPackage,
         false},
        {"export-dialog", "no --report", {db, "{demo}"}, 2},
        {"export-dialog", "a database that does not open", {db, "{no-db}", report, kReport}, 2},
        {"export-dialog",
         "a server that refuses the connection",
         {db, "{refusing}", report, kReport},
         2},

        {"import-dialog", "--help", {help}, 0},
        {"import-dialog", "--help without a display", {help}, 0, Beside::ShippedPackage, false},
        {"import-dialog",
         "no display",
         {db, "{demo}", group, kGroup},
         2,
         Beside::ShippedPackage,
         false},
        {"import-dialog", "no --group", {db, "{demo}"}, 2},
        {"import-dialog", "a database that does not open", {db, "{no-db}", group, kGroup}, 2},
        {"import-dialog",
         "a server that refuses the connection",
         {db, "{refusing}", group, kGroup},
         2},

        {"list", "a demo archive", {db, "{demo}"}, 0},
        {"list", "a table missing in the database", {db, "{broken}"}, 3},
        {"list", "--help", {help}, 0},
        {"list", "no --db", {}, 2},
        {"list", "a database that does not open", {db, "{no-db}"}, 2},
        {"list", "a server that refuses the connection", {db, "{refusing}"}, 2},

        {"show", "a package", {"{pkg}"}, 0},
        // Telling what is wrong with a package is what show is for: it shows a damaged one.
        {"show", "a package with a file that does not decode", {"{damaged-rdb}"}, 0},
        {"show", "--help", {help}, 0},
        {"show", "no PATH", {}, 2},
        {"show", "a blank PATH", {"  "}, 2},
        {"show", "no file of the package there", {"{missing}"}, 2},

        {"plan", "a replace, --yes", {db, "{demo}", group, kGroup, from, "{pkg}", yes}, 0},
        {"plan", "the answer No", {db, "{demo}", group, kGroup, from, "{pkg}"}, 1},
        {"plan",
         "settings of another report, refused by the checks",
         {db, "{demo}", group, kGroup, from, "{pkg}", from, "{foreign}", yes},
         1},
        {"plan",
         "a settings file it cannot decode, after one it can",
         {db, "{demo}", group, kGroup, from, "{pkg}", from, "{damaged-rdb}", yes},
         3},
        {"plan", "--help", {help}, 0},
        {"plan", "no --from", {db, "{demo}", group, kGroup}, 2},
        {"plan", "a database that does not open", {db, "{no-db}", group, kGroup, from, "{pkg}"}, 2},

        // A backup root where nothing was journaled yet: the history is empty, no entry is
        // there to undo. tst_undo runs both verbs on real journals.
        {"history", "no journal yet", {db, "{demo}", "--backup-dir", "{out}"}, 0},
        {"history", "--help", {help}, 0},
        {"history", "no --db", {}, 2},
        {"history", "a blank --backup-dir", {db, "{demo}", "--backup-dir", "  "}, 2},
        {"history", "a database that does not open", {db, "{no-db}"}, 2},

        {"undo",
         "an entry the journal does not have",
         {db, "{demo}", "ffffffff", "--backup-dir", "{out}", yes},
         1},
        {"undo", "--help", {help}, 0},
        {"undo", "no ENTRY", {db, "{demo}"}, 2},
        {"undo", "--yes and --no", {db, "{demo}", "ffffffff", yes, "--no"}, 2},
        {"undo", "a database that does not open", {db, "{no-db}", "ffffffff", yes}, 2},

        // The window itself needs a person (tst_viewer drives it); what comes before it is
        // covered.
        {"view", "--help", {help}, 0},
        {"view", "--help without a display", {help}, 0, Beside::ShippedPackage, false},
        {"view", "no display", {"{pkg}"}, 2, Beside::ShippedPackage, false},
        {"view",
         "no display, with a database",
         {"{pkg}", db, "{demo}", group, kGroup},
         2,
         Beside::ShippedPackage,
         false},
        {"view", "no PATH", {}, 2},
        {"view", "a blank PATH", {"  "}, 2},
        {"view", "--db without --group", {"{pkg}", db, "{demo}"}, 2},
        {"view", "--group without --db", {"{pkg}", group, kGroup}, 2},
        {"view", "no file of the package there", {"{missing}"}, 2},
        {"view", "no file of the package decodes", {"{undecodable}"}, 2},
        {"view", "a database that does not open", {"{pkg}", db, "{no-db}", group, kGroup}, 2},
        {"view",
         "a server that refuses the connection",
         {"{pkg}", db, "{refusing}", group, kGroup},
         2},

        // A new verb joins here, with a row for each outcome it can have; a verb that
        // reportpack --help lists without rows here fails everyVerbHasRows().
    };
    return all;
}

using Run = testsupport::ProgramRun;

// Replaces what the file held before. A file that cannot be opened and a write that took fewer
// bytes than given both return false.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one look alike here, both an empty array, so callers have to
// check the content they get.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stops at the first file that fails, which may leave part of a package behind. QFile::copy does
// not overwrite, so none of the four targets may exist yet.
bool copyPackage(const QString& from, const QString& to) {
    for (const QString& ext : kExtensions)
        if (!QFile::copy(from + ext, to + ext)) return false;
    return true;
}

// The rows of a table as printed, its continuation lines joined: code -> meaning.
using ExitTable = QMap<int, QString>;

// Makes the README and the help comparable: the backticks exist only in the README, and line
// wrapping changes the blanks. "`--help`  was   shown" becomes "--help was shown".
QString simplified(QString text) {
    return text.remove(QLatin1Char('`')).simplified();
}

// The "Exit status" block that ends a verb's help.
ExitTable helpTable(const QString& help, QString* problem) {
    // The newline in the search text ties the heading to the start of a line, so the same words
    // inside a sentence do not match. It is skipped below with start + 1, which makes the heading
    // lines[0].
    const qsizetype start = help.indexOf(QLatin1String("\nExit status"));
    if (start < 0) {
        *problem = QStringLiteral("no Exit status block");
        return {};
    }
    ExitTable table;
    // No row read yet. A continuation line that comes before the first row is then reported as a
    // problem and not added to a code that does not exist.
    int code = -1;
    // Help that ends in a newline leaves one empty string at the end of this list, the only empty
    // line the loop lets pass. Anything else that is no part of the table is reported, and the
    // last such line is the one the caller sees.
    const QStringList lines = help.mid(start + 1).split(QLatin1Char('\n'));
    // Two blanks, one digit, two blanks, then the meaning, which therefore starts in the sixth
    // column.
    static const QRegularExpression row(QStringLiteral("^  (\\d)  (\\S.*)$"));
    // Five blanks are the width of "  2  ", so a wrapped meaning has to line up under the text of
    // its row. A line indented further or less is not accepted.
    static const QRegularExpression more(QStringLiteral("^     (\\S.*)$"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // No line fits both patterns, since the third character is a digit in a row and a blank in
        // a continuation.
        if (const QRegularExpressionMatch m = row.match(line); m.hasMatch()) {
            code = m.captured(1).toInt();
            table[code] = m.captured(2);
        } else if (const QRegularExpressionMatch c = more.match(line); c.hasMatch() && code >= 0) {
            // The line break becomes one blank: "  2  bad" followed by "     usage" is stored
            // under 2 as "bad usage".
            table[code] += QLatin1Char(' ') + c.captured(1);
        } else if (!(line.isEmpty() && i == lines.size() - 1)) {
            *problem = QStringLiteral("after the table: \"%1\"").arg(line);
        }
    }
    // The loop variable is a reference to the map's own value, so the texts are normalised in
    // place once all continuation lines have been joined.
    for (QString& meaning : table) meaning = simplified(meaning);
    return table;
}

// The README's table: the rows "| CODE | MEANING |" below "| Code | Meaning |".
ExitTable readmeTable() {
    // A README that cannot be read gives an empty text and so an empty table.
    // sameTableEverywhere() notices that by checking the codes before it compares any help.
    const QString readme = QString::fromUtf8(readAll(QStringLiteral(REPORTPACK_README)));
    ExitTable table;
    const qsizetype start = readme.indexOf(QLatin1String("| Code | Meaning |"));
    if (start < 0) return table;
    // The meaning is matched greedily up to the last bar of the line, so "| 2 | a | b |" gives "a
    // | b" and not just "a".
    static const QRegularExpression row(QStringLiteral("^\\| (\\d) \\| (.*) \\|$"));
    const QStringList lines = readme.mid(start).split(QLatin1Char('\n'));
    // Entry 0 is the heading and entry 1 the line of dashes below it. The table ends at the first
    // line that does not begin with a bar; a line inside it that does not fit the pattern is left
    // out, which shows as a missing code.
    for (qsizetype i = 2; i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i)
        if (const QRegularExpressionMatch m = row.match(lines[i]); m.hasMatch())
            table[m.captured(1).toInt()] = simplified(m.captured(2));
    return table;
}

}  // namespace

// initTestCase() builds master fixtures once in tmp_. Each row of exitCode() then turns its
// placeholders into paths, mostly copies in a temporary folder of its own, runs the program and
// compares the exit code. The other tests take the verbs from the program's help and hold them
// against the table of cases and the README.
class TestExitCodes : public QObject {
    Q_OBJECT

private:
    // Holds the masters. The databases and packages here are copied before a row uses them;
    // damaged.adtg is handed out directly, as the rows only name it as input.
    QTemporaryDir tmp_;
    // Empty until makeFixtures() sets it. reportpack() puts it into the environment, so it must be
    // set before the first run.
    QString runtimeFolder_;
    // The program to start for each Beside. value() gives an empty path for a key that is absent,
    // so all three are filled in before anything runs.
    QMap<Beside, QString> programs_;

    // Only forms the path. The callers use it for files that are there as well as for ones still
    // to be made.
    QString fixture(const QString& name) const { return tmp_.filePath(name); }

    Run reportpack(const QStringList& args, Beside beside = Beside::ShippedPackage,
                   bool display = true) const {
        // The dialog verbs start the window system: offscreen, with a runtime folder of their
        // own so that it has nothing to say on stderr.
        QStringList set{QStringLiteral("XDG_RUNTIME_DIR=") + runtimeFolder_};
        // Left out for the rows with display false, which then have no platform to fall back on:
        // --help must still end with 0 there, and opening a dialog or the window with 2.
        if (display) set << QStringLiteral("QT_QPA_PLATFORM=offscreen");
        const QProcessEnvironment environment = testsupport::withoutDisplay(set);
        return testsupport::runProgram(programs_.value(beside), args, QString(), environment);
    }

    // The verbs that reportpack --help lists.
    QStringList listedVerbs() const {
        // The usual program is run, so makeFixtures() must have filled programs_ first. The data
        // functions may call this because initTestCase() comes before them.
        const Run r = reportpack({QStringLiteral("--help")});
        QStringList verbs;
        const qsizetype start = r.out.indexOf(QLatin1String("\nVerbs:\n"));
        // An empty list could make a loop over the verbs pass without checking anything, which is
        // why everyVerbHasRows() asks for at least eight.
        if (start < 0) return verbs;
        // "\nVerbs:\n" is eight characters long, so start + 8 is the first character of the first
        // verb's line.
        for (const QString& line : r.out.mid(start + 8).split(QLatin1Char('\n'))) {
            // The list has no end mark of its own: the first line not indented by two blanks, an
            // empty one included, closes it.
            if (!line.startsWith(QLatin1String("  "))) break;
            // Every indented line counts as one verb, named by its first word: "  dump  FILE"
            // gives "dump".
            verbs << line.trimmed().section(QLatin1Char(' '), 0, 0);
        }
        return verbs;
    }

    // Returns an empty string when the copy fails. That includes a second copy under the same name
    // in one row, as the target would already exist, so a row names each database at most once.
    QString sqliteCopy(const QString& name, QTemporaryDir& row) const {
        const QString copy = row.filePath(name + QStringLiteral(".db"));
        return QFile::copy(fixture(name + QStringLiteral(".db")), copy) ? copy : QString();
    }

    // The argument with each {NAME} replaced; an empty problem when every name could be had.
    QString resolve(QString arg, QTemporaryDir& row, QString* problem, bool* skip) const {
        // Only the first placeholder of an argument is replaced, and the text around it is kept:
        // "{pkg}.RDB" becomes the path of one file of the package, and "{out}?" a path with a
        // character the checks refuse.
        static const QRegularExpression placeholder(QStringLiteral("\\{([a-z-]+)\\}"));
        const QRegularExpressionMatch m = placeholder.match(arg);
        // Options, verbs and the blank or empty arguments that some rows are about pass through
        // unchanged.
        if (!m.hasMatch()) return arg;
        const QString name = m.captured(1);
        // Stays empty when a copy fails and when the name is not known, so the one check at the
        // end reports both, a misspelt placeholder included.
        QString value;
        if (name == QLatin1String("demo") || name == QLatin1String("upgraded") ||
            name == QLatin1String("clash") || name == QLatin1String("no-category") ||
            name == QLatin1String("broken")) {
            const QString copy = sqliteCopy(name, row);
            if (!copy.isEmpty()) value = QStringLiteral("sqlite:") + copy;
        } else if (name == QLatin1String("pkg") || name == QLatin1String("foreign") ||
                   name == QLatin1String("damaged-rda") || name == QLatin1String("damaged-rdb") ||
                   name == QLatin1String("undecodable")) {
            // The value is the path without an extension, as --from, --to and PATH take it. A row
            // that wants a single file adds the extension after the placeholder.
            if (copyPackage(fixture(name), row.filePath(name))) value = row.filePath(name);
        } else if (name == QLatin1String("file")) {
            // Comes straight from the test data and is not copied, so a row may use it only as
            // input, never as the file to write.
            value = QStringLiteral(REPORTPACK_TEST_DATA "/ado/generated__types_basic.adtg");
        } else if (name == QLatin1String("damaged-file")) {
            value = fixture(QStringLiteral("damaged.adtg"));
        } else if (name == QLatin1String("missing") || name == QLatin1String("out")) {
            // Both are paths where nothing exists yet. The two names only tell the reader whether
            // the row expects to find something there or to create it.
            value = row.filePath(name);
        } else if (name == QLatin1String("existing")) {
            // The file has to be there before the run, since the rows that use it expect the
            // program to turn down a path that is taken.
            if (writeAll(row.filePath(name), "keep me")) value = row.filePath(name);
        } else if (name == QLatin1String("no-folder")) {
            // The parent folders are missing too, so creating the file fails even though the row's
            // own folder can be written to.
            value = row.filePath(QStringLiteral("no/such/folder/out"));
        } else if (name == QLatin1String("no-db")) {
            // SQLite may create a missing database file but does not create folders, so a path in
            // a missing folder cannot be opened either way.
            value = QStringLiteral("sqlite:") + row.filePath(QStringLiteral("no/such/archive.db"));
        } else if (name == QLatin1String("refusing")) {
            // The test server, asked for a database it does not have.
            QUrl url(testsupport::configuredConnectionString(QStringLiteral("postgresql")));
            // Without a configured server the row is skipped, unless all back ends are required:
            // then skip stays false and the problem text makes the row fail.
            if (url.isEmpty()) {
                *skip = !testsupport::allBackendsRequired();
                *problem = QStringLiteral("REPORTPACK_TEST_PG is not set");
                return arg;
            }
            // Only the database name changes. Host, port and user stay those of the test server,
            // so the server is reached and it is the server that says no.
            url.setPath(QStringLiteral("/reportpack_no_such_database"));
            value = url.toString();
        }
        if (value.isEmpty()) *problem = QStringLiteral("no fixture {%1}").arg(name);
        // Replaces by position. The argument has not changed since the match, so the offsets still
        // hold, and the new path is not searched for placeholders again.
        return arg.replace(m.capturedStart(), m.capturedLength(), value);
    }

    // A program of its own in a folder of its own, with what lies beside it.
    QString programBeside(const char* folder, bool damagedPackage) {
        // The upgrade looks beside the running program, so what it finds can only be varied by
        // running the program from another folder.
        const QString program = testsupport::programCopy(QStringLiteral(REPORTPACK_EXE),
                                                         QStringLiteral(REPORTPACK_MODULES),
                                                         fixture(QLatin1String(folder)));
        if (program.isEmpty()) return QString();
        // Taken from the path that came back, so the damaged files land next to the program
        // itself, where the upgrade looks for them.
        const QString dir = QFileInfo(program).path();
        if (damagedPackage)
            for (const QString& ext : kExtensions)
                if (!writeAll(QDir(dir).filePath(kShippedPackage + ext), "not a package"))
                    return QString();
        return program;
    }

    // The order matters: the runtime folder and the programs come first because reportpack() needs
    // both, then the demo archive, the packages exported from it, and last the altered copies. A
    // QVERIFY that fails here leaves only this function, but it marks initTestCase() as failed,
    // and then no test runs.
    void makeFixtures() {
        runtimeFolder_ = fixture(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtimeFolder_));
        // Qt warns on stderr about a runtime folder that others may enter, so the permissions are
        // cut down to the owner's.
        QVERIFY(QFile::setPermissions(runtimeFolder_,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The program where it was built, with the shipped package in its folder. Only the other
        // two situations need a copy.
        programs_[Beside::ShippedPackage] = QStringLiteral(REPORTPACK_EXE);
        programs_[Beside::Nothing] = programBeside("alone", false);
        programs_[Beside::DamagedPackage] = programBeside("beside-damaged", true);
        // Checked here since an empty path would otherwise only show later, as rows with a
        // puzzling exit code.
        QVERIFY(!programs_[Beside::Nothing].isEmpty());
        QVERIFY(!programs_[Beside::DamagedPackage].isEmpty());

        const QString demo = fixture(QStringLiteral("demo.db"));
        // The archive comes from the program under test, so a broken demo-db stops everything here
        // with its own stderr and not in some later row.
        Run r = reportpack({QStringLiteral("demo-db"), demo});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString conn = QStringLiteral("sqlite:") + demo;
        // Two exports from one archive: "pkg" is the package of most rows, "other" only supplies
        // the settings file for {foreign}.
        for (const auto& [report, base] : {std::pair(kReport, QStringLiteral("pkg")),
                                           std::pair(kOtherReport, QStringLiteral("other"))}) {
            r = reportpack({QStringLiteral("export"), QStringLiteral("--db"), conn,
                            QStringLiteral("--report"), report, QStringLiteral("--to"),
                            fixture(base)});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }

        // Packages: settings of another report; an index file and a settings file cut short.
        for (const char* name : {"foreign", "damaged-rda", "damaged-rdb"})
            QVERIFY(copyPackage(fixture(QStringLiteral("pkg")), fixture(QLatin1String(name))));
        // The copied settings file has to go first, because QFile::copy fails when its target
        // exists.
        QVERIFY(QFile::remove(fixture(QStringLiteral("foreign.RDB"))));
        QVERIFY(QFile::copy(fixture(QStringLiteral("other.RDB")),
                            fixture(QStringLiteral("foreign.RDB"))));
        const QByteArray index = readAll(fixture(QStringLiteral("pkg.RDA")));
        const QByteArray settings = readAll(fixture(QStringLiteral("pkg.RDB")));
        // Half of each file is kept below, so this leaves at least 100 bytes: 201 bytes give 100.
        // It also catches a file that could not be read, which arrives as an empty array.
        QVERIFY(index.size() > 200 && settings.size() > 200);
        QVERIFY(writeAll(fixture(QStringLiteral("damaged-rda.RDA")), index.left(index.size() / 2)));
        QVERIFY(writeAll(fixture(QStringLiteral("damaged-rdb.RDB")),
                         settings.left(settings.size() / 2)));
        // The same half of an index file, but as a single file outside any package, for dump and
        // resave, which take one file.
        QVERIFY(writeAll(fixture(QStringLiteral("damaged.adtg")), index.left(index.size() / 2)));
        // A package of which no file decodes.
        for (const QString& ext : kExtensions)
            QVERIFY(writeAll(fixture(QStringLiteral("undecodable") + ext), "not a package"));

        // Archives: upgraded once; the shipped package's report there under another name;
        // without the simplified-document category; without the table of report items.
        for (const char* name : {"upgraded", "clash", "no-category", "broken"})
            QVERIFY(QFile::copy(demo, fixture(QLatin1String(name) + QStringLiteral(".db"))));
        // One real upgrade, with the shipped package beside the program. The row that upgrades a
        // copy of this archive again must then end with 1.
        r = reportpack({QStringLiteral("upgrade"), QStringLiteral("--db"),
                        QStringLiteral("sqlite:") + fixture(QStringLiteral("upgraded.db"))});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The report's identifier is read from the shipped package and not written down here, so
        // {clash} still collides when the package is replaced by another.
        db::Recordset shipped;
        shipped.openFile(QFileInfo(QStringLiteral(REPORTPACK_EXE))
                             .dir()
                             .filePath(kShippedPackage + QStringLiteral(".RDA")));
        const QString* shippedId =
            shipped.field(QStringLiteral("report_id")).value().get<QString>();
        // get() gives null when the field does not hold a string. The pointer is dereferenced
        // below, so this has to come first.
        QVERIFY(shippedId);
        // Changes the master archive itself, before any row copies it. The connection is opened
        // for the single statement and not kept by name.
        const auto execute = [this](const char* name, const QString& sql) {
            db::Connection::open(QStringLiteral("sqlite:") +
                                 fixture(QLatin1String(name) + QStringLiteral(".db")))
                ->execute(sql);
        };
        // The same identifier under another name and in no group, so it can only be the identifier
        // that makes the upgrade find the report there and ask.
        execute("clash", QStringLiteral("insert into report_index (report_id, report_group_id, "
                                        "report_name, report_type) values (%1, '', '旧目录', 1)")
                             .arg(db::sqlLiteral(*shippedId)));
        execute("no-category",
                QStringLiteral("delete from class_entity_relation where e_table_name = %1")
                    .arg(db::sqlLiteral(kGroup)));
        // The file is still a valid database that opens, so the failure comes in the middle of the
        // work and ends with 3, not with the 2 of a database that does not open.
        execute("broken", QStringLiteral("drop table report_data"));
    }

private slots:
    // Runs once before any test or data function. The fixtures are made last because they need
    // both the folder and the program checked here.
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(QFile::exists(QStringLiteral(REPORTPACK_EXE)));
        makeFixtures();
    }

    void exitCode_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("beside");
        QTest::addColumn<bool>("display");
        for (const Case& c : cases()) {
            // A row with an empty verb must not pass an empty first argument: the program would
            // see that as a verb and not as none.
            const QStringList args =
                *c.verb ? QStringList{QString::fromLatin1(c.verb)} + c.args : c.args;
            // Beside goes through the table as an int and is cast back in exitCode().
            QTest::addRow("%s%s%s", c.verb, *c.verb ? ": " : "", c.situation)
                << args << c.exitCode << int(c.beside) << c.display;
        }
    }
    void exitCode() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(int, beside);
        QFETCH(bool, display);
        // Removed with all it holds when the function returns, also after a failure or a skip, so
        // nothing is carried from row to row.
        QTemporaryDir row;
        QVERIFY(row.isValid());
        QString problem;
        bool skip = false;
        // All arguments of a row share one folder and one problem text; when several fail, the
        // last one is reported.
        for (QString& arg : args) arg = resolve(arg, row, &problem, &skip);
        // The skip comes before the check of the problem, since a server that is not configured
        // sets both and would otherwise fail the row.
        if (skip) QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const Run r = reportpack(args, Beside(beside), display);
        // QCOMPARE prints only the two numbers, so the program's own words are added when they
        // differ.
        if (r.exitCode != exitCode) qInfo().noquote() << "stderr:" << r.err;
        QCOMPARE(r.exitCode, exitCode);
    }

    // Every verb the program lists has its rows above, and the table has no verb it does not
    // list; each code is met at least once.
    void everyVerbHasRows() {
        const QStringList listed = listedVerbs();
        // Guards against a help text that no longer parses: with an empty list the first loop
        // below would have nothing to check.
        QVERIFY(listed.size() >= 8);
        QSet<QString> covered;
        QSet<int> codes;
        for (const Case& c : cases()) {
            // Rows of the program itself name no verb, but their exit codes still count below.
            if (*c.verb) covered.insert(QString::fromLatin1(c.verb));
            codes.insert(c.exitCode);
        }
        // Checked both ways, so a verb that was added without rows fails, and so does one whose
        // rows outlived it.
        for (const QString& verb : listed)
            QVERIFY2(covered.contains(verb), qPrintable(verb + QStringLiteral(" has no rows")));
        for (const QString& verb : covered)
            QVERIFY2(listed.contains(verb), qPrintable(verb + QStringLiteral(" is not listed")));
        // Compares whole sets, so a code that no row expects fails here, and so does a row that
        // expects a code outside the four.
        QCOMPARE(codes, (QSet<int>{0, 1, 2, 3}));
    }

    // The table that ends each verb's help, on stdout after --help and on stderr after a
    // usage error, is the README's table.
    void sameTableEverywhere_data() {
        QTest::addColumn<QString>("verb");
        // The rows come from the program's help, so a new verb is checked here without being
        // entered by hand.
        for (const QString& verb : listedVerbs()) QTest::newRow(qPrintable(verb)) << verb;
    }
    void sameTableEverywhere() {
        QFETCH(QString, verb);
        const ExitTable readme = readmeTable();
        // Comes first so that a README that is missing or has lost its table fails as such. Two
        // empty tables would compare equal.
        QCOMPARE(readme.keys(), (QList<int>{0, 1, 2, 3}));

        const Run help = reportpack({verb, QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QString problem;
        QCOMPARE(helpTable(help.out, &problem), readme);
        // The comparison above sees only the lines that were parsed. This one fails when other
        // text follows the table, which has to be the end of the help.
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const Run usage = reportpack({verb, QStringLiteral("--no-such-option")});
        QCOMPARE(usage.exitCode, 2);
        // The message about the option comes first and the complete help text after it. Since that
        // text was compared with the README above, stderr need not be parsed again.
        QVERIFY2(usage.err.endsWith(help.out), qPrintable(usage.err));
    }
};

// The test itself runs without a GUI application, so it needs no display. Only the programs it
// starts deal with a window system.
QTEST_GUILESS_MAIN(TestExitCodes)
#include "tst_exitcodes.moc"
