// How fast MariaDB takes and gives report_data rows: 100 000 rows into an empty table through
// the recordset path (open, AddNew, field assignments, UpdateBatch) and through the bulk insert
// alone, against the server's own LOAD DATA LOCAL INFILE of the same rows as CSV (the mariadb
// client); and the same rows read back as an export reads them (Recordset::open of a select)
// against `mariadb -B` writing them to a file. All in the same run, on QMYSQL and, when a string
// for it is given, through ODBC.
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
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <optional>

namespace {

// The stream is built on first use and buffers its text, so a progress message ahead of a long
// step must end in Qt::endl or Qt::flush to be seen in time.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Not derived from std::exception: main has a handler of its own for it, which prints the text and
// returns 1.
struct Failure {
    QString text;
};

// Throws instead of calling exit, so that the stack unwinds: a scratch server already running is
// stopped and the temporary folders are removed before main prints the text.
[[noreturn]] void fail(const QString& text) {
    throw Failure{text};
}

// --- the rows ----------------------------------------------------------------------------

const QString kTable = QStringLiteral("bench_report_data");

// The columns stand in the same order as in kColumns and in the cells of makeRows, and the three
// have to change together. Only report_id and data_id are not null; makeRows may give a null for
// each of the others.
QString createTableSql() {
    return QStringLiteral(
               "create table %1 (report_id varchar(50) not null, data_id integer not null, "
               "page_no integer, row_no integer, col_no integer, data_description1 varchar(255), "
               "data_description2 varchar(255), font_name varchar(255), data_format varchar(255), "
               "data_text longtext, width numeric(9,2), modified_at datetime(6), ratio float, "
               "primary key (report_id, data_id)) engine = InnoDB default character set utf8mb4")
        .arg(kTable);
}

// This order is the contract between the row cells, the CSV fields and the column list of LOAD
// DATA. A name moved here without its cell would load values into the wrong column.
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
    QStringLiteral("modified_at"),
    QStringLiteral("ratio"),
};

// ASCII words, some with the characters a CSV file must quote and a backslash, which LOAD DATA
// is told to take as it stands.
const QStringList kAsciiWords = {
    QStringLiteral("@A"),      QStringLiteral("archive"),     QStringLiteral("SUM"),
    QStringLiteral("page"),    QStringLiteral("\"title\""),   QStringLiteral("0.00"),
    QStringLiteral("a,b"),     QStringLiteral("left\tright"), QStringLiteral("C:\\reports"),
    QStringLiteral("line\n2"), QStringLiteral("it's"),
};

// The rows as a package file delivers them: WSTR text, I4 integers, NUMERIC(9,2), timestamps
// with microseconds, singles.
std::vector<adtg::Row> makeRows(int count) {
    // The fixed seed keeps the data alike from run to run, so that times of different runs can be
    // compared.
    QRandomGenerator rng(20160101);
    std::vector<adtg::Row> rows;
    rows.reserve(size_t(count));
    QString reportId;
    const auto phrase = [&rng](qsizetype chars, qsizetype limit) {
        return bench::phrase(rng, chars, limit, kAsciiWords);
    };
    using bench::nullable;
    for (int r = 0; r < count; ++r) {
        // Forty rows in a row share one report_id, so 100 000 rows make 2 500 ids. Id128 writes 32
        // hex digits without braces or hyphens, which fits varchar(50). The primary key stays
        // unique because data_id is r + 1 over all reports.
        if (r % 40 == 0)
            reportId = QUuid(rng.generate(), quint16(rng.generate()), quint16(rng.generate()), 1, 2,
                             3, 4, 5, 6, 7, 8)
                           .toString(QUuid::Id128)
                           .toUpper();
        // Each part is kept in its range by a remainder, and days stop at 28 so that every month
        // has them. Row 125 gives 2016-06-14 05:05:02. The fraction is in nanoseconds but a whole
        // number of microseconds, at most 999 999 000, so datetime(6) keeps it without rounding.
        const adtg::DbTimestamp stamp{2016,
                                      quint16(1 + r % 12),
                                      quint16(1 + r % 28),
                                      quint16(r % 24),
                                      quint16(r % 60),
                                      quint16(r / 60 % 60),
                                      quint32(rng.bounded(1000000)) * 1000u};
        // The cells follow kColumns. The id is built from pointer and length, which copies the
        // characters; a plain QString copy would share one buffer among the forty rows. The width
        // stays between -100000000 and 99999999 before scaling, no more than nine digits. The
        // ratio is a whole number below 100 000 divided by 64, which a single holds exactly.
        adtg::Row row(
            std::vector<adtg::Value>{
                adtg::Value(QString(reportId.constData(), reportId.size())),
                adtg::Value(r + 1),
                nullable(rng, adtg::Value(int(r / 40 % 7 + 1))),
                nullable(rng, adtg::Value(int(rng.bounded(60)))),
                nullable(rng, adtg::Value(int(rng.bounded(12)))),
                nullable(rng, adtg::Value(phrase(10 + rng.bounded(40), 255))),
                nullable(rng, adtg::Value(phrase(5 + rng.bounded(30), 255))),
                nullable(rng, adtg::Value(phrase(2 + rng.bounded(6), 255))),
                nullable(rng, adtg::Value(phrase(3 + rng.bounded(15), 255))),
                nullable(rng, adtg::Value(phrase(20 + rng.bounded(300), 1 << 30))),
                nullable(rng,
                         adtg::Value(bench::numeric92(qint64(rng.bounded(200000000)) - 100000000))),
                nullable(rng, adtg::Value(stamp)),
                nullable(rng, adtg::Value(float(rng.bounded(100000)) / 64.0f)),
            },
            adtg::RowStatus::New);
        // The mask needs one flag per cell, so it is sized from the finished row. Null cells are
        // marked as well as the filled ones.
        adtg::ColumnMask all;
        all.assign(row.size(), true);
        row.setChanged(std::move(all));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A field as LOAD DATA reads it with FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '"'
// ESCAPED BY '': text in quotes (a quote doubled), NULL as the bare word.
void appendField(QString& line, const adtg::Value& v) {
    // The bare word is read as NULL because the load statement names an enclosing character. A
    // text that happens to be NULL is written in quotes and so stays a text.
    if (v.isNull()) {
        line += QLatin1String("NULL");
        return;
    }
    // Doubling the quotes turns "title" into """title""" in the file. Commas, tabs and line feeds
    // need nothing more than the enclosing quotes, and a backslash goes out as it is because the
    // statement switches escaping off.
    if (const auto* s = v.get<QString>()) {
        QString text = *s;
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        line += QLatin1Char('"') + text + QLatin1Char('"');
    } else if (const auto* i = v.get<qint64>()) {
        line += QString::number(*i);
    } else if (const auto* f = v.get<float>()) {
        // Nine significant digits are enough to get any single back exactly from its decimal text.
        line += QString::number(double(*f), 'g', 9);
    } else if (!v.decimalText().isEmpty()) {
        // Of the values makeRows creates, the width ends up here and the timestamp falls through
        // to the last branch. A new kind of value needs a check of whether one of these two forms
        // suits it.
        line += v.decimalText();
    } else {
        // The T between date and time becomes a blank, the usual form of a datetime in MariaDB.
        line += adtg::isoText(v).replace(QLatin1Char('T'), QLatin1Char(' '));
    }
}

// The file has no heading line, since LOAD DATA would take it for a row. It is opened without the
// Text flag, so a line feed stays one byte on each platform and matches the statement's line end;
// the UTF-8 bytes match its character set.
void writeCsv(const std::vector<adtg::Row>& rows, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) fail(QStringLiteral("%1: %2").arg(path, f.errorString()));
    QString line;
    for (const adtg::Row& row : rows) {
        line.clear();
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += QLatin1Char(',');
            appendField(line, row.value(i));
        }
        line += QLatin1Char('\n');
        f.write(line.toUtf8());
    }
}

// --- measuring ---------------------------------------------------------------------------

using bench::bestSeconds;

// The mariadb client's connection arguments for a mysql:// string (password from MYSQL_PWD,
// which the client reads as the driver does).
QStringList clientArguments(const QString& url) {
    // TCP is forced because the client would otherwise use a local socket for the host name
    // localhost and ignore the port. A URL without a port gets 3306. The path "/bench" loses its
    // slash and becomes the database name, the one argument here without an option letter.
    const QUrl u(url);
    QStringList args = {QStringLiteral("--protocol=tcp"), QStringLiteral("-h"), u.host(),
                        QStringLiteral("-P"), QString::number(u.port(3306))};
    if (!u.userName().isEmpty()) args << QStringLiteral("-u") << u.userName();
    return args << u.path().mid(1);
}

// Without an output file both channels are merged, so the error text can quote whatever the tool
// printed. With one, standard output goes straight to the file, which is truncated at each start,
// and only standard error is left to quote.
void runTool(const QString& program, const QStringList& args, const QString& outputFile = {}) {
    QProcess p;
    if (outputFile.isEmpty())
        p.setProcessChannelMode(QProcess::MergedChannels);
    else
        p.setStandardOutputFile(outputFile);
    // The client reads no option file of the machine, so that every run is the same.
    p.start(program, QStringList{QStringLiteral("--no-defaults")} + args);
    // The wait has no time limit, as a big load can outlast the 30 seconds QProcess allows by
    // default. A program that could not be started fails here too, since waitForFinished then
    // returns false.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, args.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(outputFile.isEmpty() ? p.readAll()
                                                                  : p.readAllStandardError())
                          .trimmed()));
}

void line(const QString& label, double sec, int rows) {
    out() << QStringLiteral("  %1 %2 s  %3 rows/s")
                 .arg(label, -40)
                 .arg(sec, 7, 'f', 3)
                 .arg(double(rows) / sec, 10, 'f', 0)
          << "\n";
}

// Our time is divided by the tool's, so above 1 means ours is slower: 1.2 s against 0.8 s prints
// 1.50. The goal is only printed; missing it does not change the exit code.
void ratio(const QString& ours, const QString& theirs, double a, double b) {
    out() << QStringLiteral("  ratio %1 / %2  %3   (goal <= 1.5)\n")
                 .arg(ours, theirs)
                 .arg(a / b, 0, 'f', 2);
}

// One back end: `connection` is the string our side opens (mysql:// or odbc:), `client` the
// mysql:// string of the same database for the mariadb client.
void benchOne(const QString& title, const QString& connection, const QString& client,
              const std::vector<adtg::Row>& rows, const QString& csv, const QString& dir,
              int repeat) {
    // Looked up before the connection is opened, so a missing client is reported before any table
    // is touched.
    const QString mariadb = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    if (mariadb.isEmpty())
        fail(QStringLiteral("the mariadb client is not installed (Debian: mariadb-client-core)"));
    // This connection only prepares, checks and drops the table. The measured work opens
    // connections of its own, so their set-up counts in our times just as process start and login
    // count in the client's.
    const auto conn = db::Connection::open(connection);
    const qint64 n = qint64(rows.size());
    // Gives each insert an empty table with the same definition. A table named bench_report_data
    // that is already in the database is dropped.
    const auto fresh = [&] {
        conn->execute(QStringLiteral("drop table if exists %1").arg(kTable));
        conn->execute(createTableSql());
    };
    // Needed once ahead of the runs, because the column description below is read from the
    // existing table. It stays valid afterwards since each later call creates the same table
    // again.
    fresh();
    const std::vector<adtg::Column> columns = bench::tableColumns(conn, kTable);
    // The doubled backslash leaves \n in the SQL text, which the server itself reads as a line
    // feed. The empty escape character makes C:\reports arrive unchanged.
    const QString load =
        QStringLiteral(
            "load data local infile '%1' into table %2 character set utf8mb4 fields terminated "
            "by ',' optionally enclosed by '\"' escaped by '' lines terminated by '\\n' (%3)")
            .arg(csv, kTable, kColumns.join(QLatin1Char(',')));

    // Each entry pairs the preparation with the work. The results come back in the order of the
    // entries: in[0] is LOAD DATA, in[1] the recordset, in[2] the bulk insert. The printing below
    // relies on these positions.
    const std::vector<double> in = bench::bestSecondsInTurn(
        repeat,
        {{fresh,
          [&] {
              // The client must be told to allow LOCAL files, and the server has to permit them as
              // well.
              runTool(mariadb, QStringList{QStringLiteral("--local-infile=1")} +
                                   clientArguments(client) +
                                   QStringList{QStringLiteral("-e"), load});
          }},
         {fresh,
          [&] { bench::viaRecordset(db::Connection::open(connection), kTable, kColumns, rows); }},
         {fresh, [&] {
              auto c = db::Connection::open(connection);
              bench::viaBulkInsert(*c, kTable, columns, rows);
          }}});
    // The bulk insert is the last entry, so its rows are the ones left in the table. The read test
    // below uses them, which is why nothing may empty the table in between.
    bench::expectRows(*conn, kTable, n, "the bulk insert");

    // The rows as an export reads them: every value of the table, on a connection of its own.
    const QString dump = QDir(dir).filePath(QStringLiteral("dump.tsv"));
    const QString select = QStringLiteral("select * from %1").arg(kTable);
    // Declared outside the lambda so that the count of the last select can be checked once the
    // runs are over.
    qint64 read = 0;
    // Reading changes nothing in the table, so there is nothing to prepare between these runs.
    const auto nothing = [] {};
    const std::vector<double> outOf = bench::bestSecondsInTurn(
        repeat, {{nothing,
                  [&] {
                      runTool(mariadb,
                              QStringList{QStringLiteral("-B")} + clientArguments(client) +
                                  QStringList{QStringLiteral("-e"), select},
                              dump);
                  }},
                 {nothing, [&] {
                      // The recordset lives inside the lambda, so releasing its rows is part of
                      // the work handed over, as the end of the process is for the client.
                      db::Recordset rs;
                      rs.open(select, db::Connection::open(connection));
                      read = rs.recordCount();
                  }}});
    // A select that gave fewer rows would look fast, so the times are printed only if the count is
    // right.
    if (read != n) fail(QStringLiteral("the select read %1 rows, expected %2").arg(read).arg(n));
    // Reached only when everything before succeeded. After a failure the table stays, and the next
    // run's preparation drops it.
    conn->execute(QStringLiteral("drop table %1").arg(kTable));

    out() << title << " (best of " << repeat << ")\n";
    line(QStringLiteral("mariadb LOAD DATA LOCAL INFILE"), in[0], int(n));
    line(QStringLiteral("ours: recordset and UpdateBatch"), in[1], int(n));
    line(QStringLiteral("ours: bulk insert alone"), in[2], int(n));
    ratio(QStringLiteral("recordset"), QStringLiteral("LOAD DATA"), in[1], in[0]);
    ratio(QStringLiteral("bulk insert"), QStringLiteral("LOAD DATA"), in[2], in[0]);
    line(QStringLiteral("mariadb -B into a file"), outOf[0], int(n));
    line(QStringLiteral("ours: Recordset::open of the select"), outOf[1], int(n));
    ratio(QStringLiteral("select"), QStringLiteral("mariadb -B"), outOf[1], outOf[0]);
    out() << Qt::flush;
}

// A throw-away server of tools/mariadb-test-server.sh, stopped again when this goes.
class ScratchServer {
public:
    // Picks a random port from 40000 to 59999 and tries up to eight times, as a port may already
    // be in use. The script must exit with 0 and print the server's URL on standard output; a
    // start that prints nothing counts as failed and is tried again.
    explicit ScratchServer(const QString& dir) : dir_(dir) {
        for (int attempt = 0; attempt < 8 && url_.isEmpty(); ++attempt) {
            const int port = 40000 + int(QRandomGenerator::global()->bounded(20000));
            QProcess p;
            p.start(QStringLiteral("bash"),
                    {script(), QStringLiteral("start"), dir_, QString::number(port)});
            if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit &&
                p.exitCode() == 0)
                url_ = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }
        if (url_.isEmpty()) fail(QStringLiteral("the scratch MariaDB server did not start"));
    }
    // Waits for the script to end, so that the server has been told to stop before the owner goes
    // on to remove its folder.
    ~ScratchServer() {
        QProcess p;
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("stop"), dir_});
        p.waitForFinished(-1);
    }
    ScratchServer(const ScratchServer&) = delete;
    ScratchServer& operator=(const ScratchServer&) = delete;
    const QString& url() const { return url_; }

private:
    static QString script() {
        // The macro has to be a string literal, since it is joined to the rest of the path at
        // compile time. The script is therefore looked for where the build found it, whatever the
        // working directory.
        return QStringLiteral(REPORTPACK_SQL_DIR "/../tools/mariadb-test-server.sh");
    }
    QString dir_;
    // Empty until a start has succeeded; the constructor's loop uses that as its condition.
    QString url_;
};

}  // namespace

// Returns 2 for an unusable number on the command line, 1 for a failure during the run and 0
// otherwise, whatever the ratios are.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mariadb_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("UpdateBatch of report_data rows into MariaDB and their select, against "
                       "LOAD DATA LOCAL INFILE and mariadb -B of the same rows."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"),
                                     QStringLiteral("Rows to insert (default 100000)."),
                                     QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"),
                                       QStringLiteral("Repetitions; the best counts (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption urlOpt(
        QStringLiteral("mariadb"),
        QStringLiteral("MariaDB to use (mysql://...; default $REPORTPACK_TEST_MARIADB, else a "
                       "scratch server started for the run)."),
        QStringLiteral("URL"));
    const QCommandLineOption odbcOpt(
        QStringLiteral("odbc"),
        QStringLiteral("The same database through ODBC (odbc:...; default "
                       "$REPORTPACK_TEST_ODBC_MARIADB when --mariadb is not given)."),
        QStringLiteral("CONN"));
    parser.addOptions({rowsOpt, repeatOpt, urlOpt, odbcOpt});
    parser.process(app);

    bool ok = false;
    const int count = parser.value(rowsOpt).toInt(&ok);
    if (!ok || count < 1) {
        std::fprintf(stderr, "mariadb_bench: --rows needs a positive number\n");
        return 2;
    }
    const int repeat = parser.value(repeatOpt).toInt(&ok);
    if (!ok || repeat < 1) {
        std::fprintf(stderr, "mariadb_bench: --repeat needs a positive number\n");
        return 2;
    }

    try {
        QTemporaryDir tmp;
        if (!tmp.isValid()) fail(QStringLiteral("no temporary folder"));
        out() << "generating " << count << " report_data rows" << Qt::endl;
        // Rows and CSV are made once and used for both back ends, so all the figures come from the
        // same data.
        const std::vector<adtg::Row> rows = makeRows(count);
        const QString csv = tmp.filePath(QStringLiteral("report_data.csv"));
        writeCsv(rows, csv);
        out() << "CSV: " << QString::number(double(QFile(csv).size()) / 1e6, 'f', 1) << " MB\n"
              << Qt::endl;

        QString url = parser.value(urlOpt);
        QString odbc = parser.value(odbcOpt);
        // The ODBC string of the environment is taken only when no --mariadb was given. Both
        // strings must name the same database, and one from the environment need not match a URL
        // typed by the user.
        if (url.isEmpty()) {
            url = qEnvironmentVariable("REPORTPACK_TEST_MARIADB");
            if (odbc.isEmpty()) odbc = qEnvironmentVariable("REPORTPACK_TEST_ODBC_MARIADB");
        }
        // The folder is declared before the server because locals are destroyed in reverse order:
        // the server is stopped first, then its data folder is removed.
        std::optional<QTemporaryDir> serverDir;
        std::optional<ScratchServer> server;
        if (url.isEmpty()) {
            serverDir.emplace();
            server.emplace(serverDir->path());
            url = server->url();
            out() << "scratch MariaDB at " << url << Qt::endl;
        } else {
            out() << "MariaDB at " << db::Connection::redacted(url) << Qt::endl;
        }
        benchOne(QStringLiteral("MariaDB (QMYSQL)"), url, url, rows, csv, tmp.path(), repeat);
        if (!odbc.isEmpty()) {
            out() << "\n";
            benchOne(QStringLiteral("MariaDB (ODBC)"), odbc, url, rows, csv, tmp.path(), repeat);
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "mariadb_bench: %s\n", qPrintable(f.text));
        return 1;
    } catch (const db::SysError& e) {
        std::fprintf(stderr, "mariadb_bench: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
