// How fast UpdateBatch sends added rows to a database: 100 000 report_data rows into an empty
// table, through the whole recordset path (open, AddNew, field assignments, UpdateBatch) and
// through the bulk insert alone, measured in the same run against the databases' own loaders
// reading the same rows as CSV: sqlite3's .import and psql's \copy.
#include "adtg/tablegram.h"
#include "benchdata.h"
#include "benchtable.h"
#include "db/bulkinsert.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/recordset.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// One stream on stdout, created at first use and shared by the whole program. It buffers, so text
// becomes visible at a Qt::flush or Qt::endl, not at a plain "\n".
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Thrown by fail() and caught in main, which prints the text and returns 1. It does not derive
// from std::exception, so a handler for that type would miss it.
struct Failure {
    QString text;
};

// The noreturn attribute lets a function that must return a value, such as postgresBinDir, end in
// a call to fail().
[[noreturn]] void fail(const QString& text) {
    throw Failure{text};
}

// --- the rows ----------------------------------------------------------------------------

const QString kTable = QStringLiteral("bench_report_data");

// A report_data table as the archive schema has it, under a name of its own so that a shared
// test database keeps its tables.
QString createTableSql() {
    // The column order is a contract: the CSV has no header line, so the loaders match fields to
    // columns by position. It has to agree with kColumns and with the order of the values in
    // makeRows. The primary key also means that a second load into a filled table would fail on
    // duplicates.
    return QStringLiteral(
               "create table %1 (report_id varchar(50) not null, data_id integer not null, "
               "page_no integer, row_no integer, col_no integer, data_description1 varchar(255), "
               "data_description2 varchar(255), font_name varchar(255), data_format varchar(255), "
               "data_text text, width numeric(9,2), primary key (report_id, data_id))")
        .arg(kTable);
}

// Names for the recordset path, in the same order as the create table statement and as the values
// of each row.
const QStringList kColumns = {
    QStringLiteral("report_id"),
    QStringLiteral("data_id"),
    QStringLiteral("page_no"),
    QStringLiteral("row_no"),
    QStringLiteral("col_no"),
    QStringLiteral("data_description1"),
    QStringLiteral("data_description2"),
    QStringLiteral("font_name"),
    QStringLiteral("data_format"),
    QStringLiteral("data_text"),
    QStringLiteral("width"),
};

// ASCII words, some with the characters that CSV and COPY must escape.
const QStringList kAsciiWords = {
    QStringLiteral("@A"),      QStringLiteral("archive"),     QStringLiteral("SUM"),
    QStringLiteral("page"),    QStringLiteral("\"title\""),   QStringLiteral("0.00"),
    QStringLiteral("a,b"),     QStringLiteral("left\tright"), QStringLiteral("C:\\reports"),
    QStringLiteral("line\n2"), QStringLiteral("it's"),
};

QString phrase(QRandomGenerator& rng, qsizetype chars, qsizetype limit) {
    return bench::phrase(rng, chars, limit, kAsciiWords);
}

using bench::nullable;
using bench::numeric92;

// The rows as a package file delivers them: WSTR text, I4 integers, NUMERIC(9,2).
std::vector<adtg::Row> makeRows(int count) {
    // The seed is fixed, so repeated runs load the same rows and their times can be compared.
    QRandomGenerator rng(20160101);
    std::vector<adtg::Row> rows;
    rows.reserve(size_t(count));
    QString reportId;
    for (int r = 0; r < count; ++r) {
        // True for row 0 as well, so reportId is set before its first use. Rows 0 to 39 share one
        // id, rows 40 to 79 the next; 100000 rows give 2500 reports. Id128 is 32 hex digits
        // without braces or dashes, which fits varchar(50).
        if (r % 40 == 0)  // a report has a few dozen items
            reportId = QUuid(rng.generate(), quint16(rng.generate()), quint16(rng.generate()), 1, 2,
                             3, 4, 5, 6, 7, 8)
                           .toString(QUuid::Id128)
                           .toUpper();
        // The values stand in table order. The two key columns are not null in the table, so they
        // bypass nullable(); data_id is r + 1 and thus unique over the whole run. Building the id
        // from constData() and size() copies the characters, so rows of one report do not share a
        // string buffer. page_no cycles through 1 to 7: row 279 gets 7 and row 280 gets 1 again.
        // The number for width runs from -100000000 to 99999999, at most nine digits.
        adtg::Row row(
            std::vector<adtg::Value>{
                adtg::Value(QString(reportId.constData(), reportId.size())),
                adtg::Value(r + 1),
                nullable(rng, adtg::Value(int(r / 40 % 7 + 1))),
                nullable(rng, adtg::Value(int(rng.bounded(60)))),
                nullable(rng, adtg::Value(int(rng.bounded(12)))),
                nullable(rng, adtg::Value(phrase(rng, 10 + rng.bounded(40), 255))),
                nullable(rng, adtg::Value(phrase(rng, 5 + rng.bounded(30), 255))),
                nullable(rng, adtg::Value(phrase(rng, 2 + rng.bounded(6), 255))),
                nullable(rng, adtg::Value(phrase(rng, 3 + rng.bounded(15), 255))),
                nullable(rng, adtg::Value(phrase(rng, 20 + rng.bounded(300), 1 << 30))),
                nullable(rng, adtg::Value(numeric92(qint64(rng.bounded(200000000)) - 100000000))),
            },
            adtg::RowStatus::New);
        // Marks each column as changed, including those whose value is null. The mask takes its
        // length from the row, so it follows if a column is added above.
        adtg::ColumnMask all;
        all.assign(row.size(), true);
        row.setChanged(std::move(all));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A CSV field (RFC 4180); a null is an empty unquoted field.
void appendCsv(QString& line, const adtg::Value& v) {
    // Nothing is appended here, but writeCsv still writes the commas around the field, so the line
    // keeps its number of columns.
    if (v.isNull()) return;
    QString text;
    // Text and integers are taken directly; a value of another kind, such as the numeric width,
    // goes through decimalText().
    if (const auto* s = v.get<QString>())
        text = *s;
    else if (const auto* i = v.get<qint64>())
        text = QString::number(*i);
    else
        text = v.decimalText();
    // A comma, a quote or a line break would be read as CSV structure, so such text is quoted.
    // Tabs and backslashes have no special meaning in CSV and pass unquoted: a,b becomes "a,b"
    // while C:\reports stays as it is.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round the outer
        // pair would be doubled too. The word "title" with its own quotes becomes """title""".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        line += QLatin1Char('"') + text + QLatin1Char('"');
    } else {
        line += text;
    }
}

// Writes one line per row without a header. The file is closed when f goes out of scope, so its
// content is complete on return and the loaders and the size display can read it.
void writeCsv(const std::vector<adtg::Row>& rows, const QString& path) {
    QFile f(path);
    // Opened without the Text flag, so a "\n" stays a single byte on each platform, both between
    // rows and inside quoted fields.
    if (!f.open(QIODevice::WriteOnly)) fail(QStringLiteral("%1: %2").arg(path, f.errorString()));
    QString line;
    for (const adtg::Row& row : rows) {
        // The same string is refilled for each row, which saves building a new one each time.
        line.clear();
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += QLatin1Char(',');
            appendCsv(line, row.value(i));
        }
        line += QLatin1Char('\n');
        f.write(line.toUtf8());
    }
}

// --- measuring ---------------------------------------------------------------------------

using bench::bestSeconds;

// Runs a program to its end and throws Failure if it cannot start, crashes or returns a nonzero
// code. The arguments go as a list, without a shell, so spaces in a path need no quoting. Since
// the channels are merged, the message holds what the tool wrote to stderr.
void runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // -1 waits without a time limit, because a large load may take long. The exit status is tested
    // before the exit code, as the code means nothing after a crash.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, args.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(p.readAll()).trimmed()));
}

// Best times in seconds for one database: its own loader, the recordset path and the bulk insert.
struct Result {
    double theirs = 0;
    double recordset = 0;
    double bulk = 0;
};

void printResult(const QString& title, const QString& theirName, const Result& r, int rows,
                 int repeat, double goal) {
    // The negative width aligns the label to the left in 34 characters, so the numbers form
    // columns. 100000 rows in 0.25 s print as 0.250 s and 400000 rows/s.
    const auto line = [&](const QString& label, double sec) {
        out() << QStringLiteral("  %1 %2 s  %3 rows/s")
                     .arg(label, -34)
                     .arg(sec, 7, 'f', 3)
                     .arg(double(rows) / sec, 10, 'f', 0)
              << "\n";
    };
    out() << title << " (best of " << repeat << ")\n";
    line(theirName, r.theirs);
    line(QStringLiteral("ours: recordset and UpdateBatch"), r.recordset);
    line(QStringLiteral("ours: bulk insert alone"), r.bulk);
    // Our time divided by the loader's, so above 1 means slower than the loader: 0.30 s against
    // 0.20 s gives 1.50. The goal is printed for comparison and does not affect the exit code.
    out() << QStringLiteral("  ratio recordset / %1  %2   (goal <= %3)\n")
                 .arg(theirName)
                 .arg(r.recordset / r.theirs, 0, 'f', 2)
                 .arg(goal, 0, 'f', 1)
          << QStringLiteral("  ratio bulk insert / %1  %2\n")
                 .arg(theirName)
                 .arg(r.bulk / r.theirs, 0, 'f', 2)
          << Qt::flush;
}

// --- SQLite ------------------------------------------------------------------------------

Result benchSqlite(const std::vector<adtg::Row>& rows, const QString& csv, const QString& dir,
                   int repeat) {
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) fail(QStringLiteral("sqlite3 is not installed (Debian: sqlite3)"));
    const QString file = QDir(dir).filePath(QStringLiteral("bench.db"));
    const QString cs = QStringLiteral("sqlite:") + file;
    const qint64 n = qint64(rows.size());

    // A fresh database with the empty table before each run.
    const auto fresh = [&] {
        // The result is ignored because no file exists before the first run. Starting from a new
        // file also keeps repeated runs from colliding with the primary keys of the run before.
        QFile::remove(file);
        auto c = db::Connection::open(cs, db::Connection::OpenMode::Create);
        c->execute(createTableSql());
    };

    std::vector<adtg::Column> columns;
    {
        // The table has to exist before its columns can be read. The description stays valid for
        // the later runs, since fresh() creates the table from the same statement each time.
        fresh();
        columns = bench::tableColumns(db::Connection::open(cs), kTable);
    }

    Result r;
    // sqlite3 takes the dot command as an argument after the database file. As the table already
    // exists, .import treats the first CSV line as data, not as column names.
    r.theirs = bestSeconds(repeat, fresh, [&] {
        runTool(sqlite3, {file, QStringLiteral(".import --csv %1 %2").arg(csv, kTable)});
    });
    // Looks at what the last repetition left behind, before the next fresh() removes it. A loader
    // that dropped rows would otherwise pass for a fast one.
    bench::expectRows(*db::Connection::open(cs), kTable, n, "sqlite3 .import");
    // The connection is opened inside the measured function, so this path carries its own opening
    // cost just as the sqlite3 process does.
    r.recordset = bestSeconds(repeat, fresh, [&] {
        bench::viaRecordset(db::Connection::open(cs), kTable, kColumns, rows);
    });
    bench::expectRows(*db::Connection::open(cs), kTable, n, "the recordset path");
    r.bulk = bestSeconds(repeat, fresh, [&] {
        auto c = db::Connection::open(cs);
        bench::viaBulkInsert(*c, kTable, columns, rows);
    });
    bench::expectRows(*db::Connection::open(cs), kTable, n, "the bulk insert");
    QFile::remove(file);
    return r;
}

// --- PostgreSQL --------------------------------------------------------------------------

// A throw-away cluster on a loopback port, stopped again when this goes.
class ScratchCluster {
public:
    // Creates the cluster, starts the server and then creates the database; each step needs the
    // one before. Authentication is "trust", so url() works without a password, and --no-sync
    // skips flushing the new files to disk. dir must exist already, and must outlive this object,
    // as the server keeps its data, log and socket there.
    ScratchCluster(const QString& dir, const QString& binDir) : dir_(dir), bin_(binDir) {
        runAsOwner(bin_ + QStringLiteral("/initdb"),
                   {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                    QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                    QStringLiteral("UTF8"), QStringLiteral("--no-sync")});
        // A port that another server holds makes the start fail; try a few.
        for (int attempt = 0; attempt < 8 && port_ == 0; ++attempt) {
            // Picks a port from 40000 to 59999. port_ takes it once pg_ctl has succeeded, which
            // also ends the loop.
            const int port = 40000 + int(QRandomGenerator::global()->bounded(20000));
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            // -w makes pg_ctl wait until the server is ready, so createdb can connect right
            // afterwards. -k puts the Unix socket in the scratch folder instead of the server's
            // default directory, and -l sends the server's output to a log file.
            startAsOwner(
                p, bin_ + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                 dir_ + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"),
                 QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(port).arg(dir_),
                 QStringLiteral("start")});
            if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit &&
                p.exitCode() == 0)
                port_ = port;
        }
        if (port_ == 0) fail(QStringLiteral("the scratch PostgreSQL server did not start"));
        try {
            runTool(bin_ + QStringLiteral("/createdb"),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port_), QStringLiteral("-U"), QStringLiteral("postgres"),
                     QStringLiteral("bench")});
        } catch (...) {
            stop();  // no destructor runs for a constructor that throws
            throw;
        }
    }
    // stop() reports no failure and does not call fail(), so no Failure is thrown from the
    // destructor.
    ~ScratchCluster() { stop(); }
    // Two copies would both try to stop the same server.
    ScratchCluster(const ScratchCluster&) = delete;
    ScratchCluster& operator=(const ScratchCluster&) = delete;

    QString url() const {
        // The user and database names must match initdb's -U and the name given to createdb.
        return QStringLiteral("postgresql://postgres@127.0.0.1:%1/bench").arg(port_);
    }

private:
    QString dataDir() const { return dir_ + QStringLiteral("/data"); }

    void stop() {
        // port_ is 0 while no server has been started and after it was stopped, so a call in
        // either state does nothing.
        if (port_ == 0) return;
        QProcess p;
        // The fast mode ends sessions that are still open instead of waiting for the clients to
        // leave.
        startAsOwner(p, bin_ + QStringLiteral("/pg_ctl"),
                     {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                      QStringLiteral("-w"), QStringLiteral("stop")});
        // Waits for pg_ctl, because the owner of the folder may delete it as soon as this object
        // is gone.
        p.waitForFinished(-1);
        port_ = 0;
    }

    // The server refuses to run as root: then it runs as the postgres user, which owns the
    // folder.
    static bool asRoot() {
#ifdef Q_OS_UNIX
        // The effective user counts, since that is the identity a started process runs under.
        return ::geteuid() == 0;
#else
        return false;
#endif
    }
    // Starts the program and returns at once; the caller has to wait for p. The "--" keeps runuser
    // from taking options such as -D as its own.
    void startAsOwner(QProcess& p, const QString& program, const QStringList& args) const {
        if (asRoot())
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                QStringLiteral("--"), program} +
                        args);
        else
            p.start(program, args);
    }
    void runAsOwner(const QString& program, const QStringList& args) const {
        // A temporary folder belongs to the user that made it and is closed to others, so as root
        // it is handed to postgres before initdb writes there. The chown is not recursive, so this
        // has to happen while the folder is still empty or holds files of postgres.
        if (asRoot()) runTool(QStringLiteral("chown"), {QStringLiteral("postgres"), dir_});
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        startAsOwner(p, program, args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("%1 failed: %2")
                     .arg(program, QString::fromLocal8Bit(p.readAll()).trimmed()));
    }

    QString dir_;
    QString bin_;
    // Port of the running server, or 0 if there is none; stop() and the start loop both rely on
    // that.
    int port_ = 0;
};

// Asks pg_config first and then searches the versioned folders under /usr/lib/postgresql. The
// result is a folder that contains initdb; without one it throws Failure.
QString postgresBinDir() {
    QProcess p;
    p.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (p.waitForFinished(-1) && p.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        // pg_config can be installed with the client development files alone, so its folder counts
        // only if initdb is really there.
        if (QFile::exists(dir + QStringLiteral("/initdb"))) return dir;
    }
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compares as numbers, newest first: by name "9" would rank above "15". A name that is not a
    // whole number, such as "9.6", converts to 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions)
        if (QFile::exists(lib.filePath(v + QStringLiteral("/bin/initdb"))))
            return lib.filePath(v + QStringLiteral("/bin"));
    fail(QStringLiteral("no PostgreSQL server binaries found (Debian: postgresql)"));
}

Result benchPostgres(const std::vector<adtg::Row>& rows, const QString& csv, const QString& url,
                     int repeat) {
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty()) fail(QStringLiteral("psql is not installed (Debian: postgresql-client)"));
    // This connection stays open for the whole function and does the table setup and the row
    // checks; the measured paths open their own.
    const auto conn = db::Connection::open(url);
    // Silences the notice that "drop table if exists" sends when there is no such table.
    conn->execute(QStringLiteral("set client_min_messages = warning"));
    const qint64 n = qint64(rows.size());
    const auto fresh = [&] {
        // Also clears a table left over from an earlier run that ended early, which can happen in
        // a database that is kept between runs.
        conn->execute(QStringLiteral("drop table if exists %1").arg(kTable));
        conn->execute(createTableSql());
    };
    fresh();
    const std::vector<adtg::Column> columns = bench::tableColumns(conn, kTable);

    Result r;
    // \copy has psql read the file and send it over the connection, so the server needs no access
    // to the temporary folder, even when it runs as another user. -X ignores the user's psqlrc,
    // which could change settings, and ON_ERROR_STOP makes an SQL error end psql with a nonzero
    // code that runTool notices.
    r.theirs = bestSeconds(repeat, fresh, [&] {
        runTool(psql,
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                 QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), url, QStringLiteral("-c"),
                 QStringLiteral("\\copy %1 from '%2' csv").arg(kTable, csv)});
    });
    bench::expectRows(*conn, kTable, n, "psql \\copy");
    // Connecting is part of the measured work here and for the bulk insert, as psql also connects
    // within its time.
    r.recordset = bestSeconds(repeat, fresh, [&] {
        bench::viaRecordset(db::Connection::open(url), kTable, kColumns, rows);
    });
    bench::expectRows(*conn, kTable, n, "the recordset path");
    r.bulk = bestSeconds(repeat, fresh, [&] {
        auto c = db::Connection::open(url);
        bench::viaBulkInsert(*c, kTable, columns, rows);
    });
    bench::expectRows(*conn, kTable, n, "the bulk insert");
    // A database given by URL outlives the run, so the benchmark's table is dropped at the end.
    conn->execute(QStringLiteral("drop table %1").arg(kTable));
    return r;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("updatebatch_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "UpdateBatch of report_data rows into SQLite and PostgreSQL, against sqlite3's .import "
        "and psql's \\copy of the same rows as CSV."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"),
                                     QStringLiteral("Rows to insert (default 100000)."),
                                     QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"),
                                       QStringLiteral("Repetitions; the best counts (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"),
        QStringLiteral("PostgreSQL to use (postgresql://...; default $REPORTPACK_TEST_PG, else a "
                       "scratch cluster started for the run)."),
        QStringLiteral("URL"));
    const QCommandLineOption noPgOpt(QStringLiteral("no-pg"),
                                     QStringLiteral("Measure SQLite only."));
    parser.addOptions({rowsOpt, repeatOpt, pgOpt, noPgOpt});
    // Handles --help and unknown options itself by ending the program, so the code below sees a
    // valid command line.
    parser.process(app);

    bool ok = false;
    // toInt() also clears ok for a number beyond the int range, so that is refused like text, zero
    // or a negative value. Wrong arguments return 2, a failed run returns 1.
    const int count = parser.value(rowsOpt).toInt(&ok);
    if (!ok || count < 1) {
        std::fprintf(stderr, "updatebatch_bench: --rows needs a positive number\n");
        return 2;
    }
    const int repeat = parser.value(repeatOpt).toInt(&ok);
    if (!ok || repeat < 1) {
        std::fprintf(stderr, "updatebatch_bench: --repeat needs a positive number\n");
        return 2;
    }

    try {
        // Holds the CSV and the SQLite file, and is deleted with its content when the try block is
        // left, also by an exception.
        QTemporaryDir tmp;
        if (!tmp.isValid()) fail(QStringLiteral("no temporary folder"));
        out() << "generating " << count << " report_data rows" << Qt::endl;
        // The rows are made once and passed on by const reference, so both databases and the CSV
        // get the same data.
        const std::vector<adtg::Row> rows = makeRows(count);
        const QString csv = tmp.filePath(QStringLiteral("report_data.csv"));
        writeCsv(rows, csv);
        out() << "CSV: " << QString::number(double(QFile(csv).size()) / 1e6, 'f', 1) << " MB\n"
              << Qt::endl;

        const Result lite = benchSqlite(rows, csv, tmp.path(), repeat);
        printResult(QStringLiteral("SQLite"), QStringLiteral("sqlite3 .import"), lite, count,
                    repeat, 1.5);

        if (!parser.isSet(noPgOpt)) {
            // The option wins over the environment variable; if both are empty, a scratch cluster
            // is started.
            QString url = parser.value(pgOpt);
            if (url.isEmpty()) url = qEnvironmentVariable("REPORTPACK_TEST_PG");
            // The order of these two matters: locals are destroyed in reverse, so the server is
            // stopped before its folder is deleted. They are declared outside the if so that the
            // server still runs during benchPostgres.
            std::optional<QTemporaryDir> clusterDir;
            std::optional<ScratchCluster> cluster;
            if (url.isEmpty()) {
                clusterDir.emplace();
                cluster.emplace(clusterDir->path(), postgresBinDir());
                url = cluster->url();
                out() << "\nscratch PostgreSQL at " << url << Qt::endl;
            } else {
                // A URL given by the user may contain a password, so it is not printed as it
                // stands.
                out() << "\nPostgreSQL at " << db::Connection::redacted(url) << Qt::endl;
            }
            const Result pg = benchPostgres(rows, csv, url, repeat);
            printResult(QStringLiteral("PostgreSQL"), QStringLiteral("psql \\copy"), pg, count,
                        repeat, 2.0);
        }
    } catch (const Failure& f) {
        // By the time this runs, unwinding has already stopped a scratch server and removed the
        // temporary folders.
        std::fprintf(stderr, "updatebatch_bench: %s\n", qPrintable(f.text));
        return 1;
    } catch (const db::SysError& e) {
        std::fprintf(stderr, "updatebatch_bench: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
