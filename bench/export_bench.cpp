// How fast the export writes a report: a report whose report_data holds 100 000 items, exported
// as a package (the four queries, the rewrites of an export as a new report, the four saves),
// against sqlite3 -csv writing the same report_data rows to a file, in the same run. The best
// of a few rounds of each counts; the ratio is printed (goal: at most 1.5).
//
//   export_bench [--rows N] [--rounds N] [--new]
#include "benchschema.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/recordset.h"
#include "engine/cdatahandle.h"
#include "engine/exportmodes.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <limits>

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// The inserts, the facade and both hand-written queries use this one id; if they differed, the
// timed steps would select no rows.
const QString kReportId = QStringLiteral("BENCH-EXPORT-0001");

// One report with its index row, settings, two layout rows and `rows` items: text items
// ("@A" ...) and bound items in turn, CJK text, numbers, a null now and then.
void fillReport(db::Connection& c, int rows) {
    // One transaction spans the inserts, so SQLite does not have to commit each statement by
    // itself.
    c.beginTransaction();
    c.execute(
        QStringLiteral(
            "insert into report_index (report_id, report_group_id, report_name, report_type, "
            "report_version, creator, created_on, sort_no, is_default, modified_at) values ('%1', "
            "'archive_description_jh', '归档文件目录（大）', 1, 1.0, '档案室', '2016-01-08', 1, "
            "'0', "
            "'2016-01-08 10:20:00')")
            .arg(kReportId));
    // This insert names no columns, so its five values depend on the column order of report_info
    // in the schema script.
    for (const char* kind : {"SQL_SELECT", "TABLES_NAME", "SQL_WHERE", "SQL_ORDER", "PAGE_TITLE"})
        c.execute(QStringLiteral("insert into report_info values ('%1', '%2', 1, "
                                 "'archive_description_jh', '')")
                      .arg(kReportId, QLatin1String(kind)));
    // The layout rows carry page kinds 1 and 2, the same two values that 1 + i % 2 gives the items
    // below.
    for (int page = 1; page <= 2; ++page)
        c.execute(QStringLiteral("insert into report_format (report_id, page_kind, paper_name, "
                                 "paper_width, paper_height, rows_per_page, line_positions) values "
                                 "('%1', %2, 'A4', 297.00, 210.00, 15, '0,25,65,95,200')")
                      .arg(kReportId)
                      .arg(page));
    // The recursive query counts i from 1 to rows and yields one row even for a smaller limit.
    // Keep the space after each modulo sign: QString::arg would take "%17" for a placeholder. Item
    // 34 has a null description, as 34 % 17 is 0, and is bound to field_34; item 51 is divisible
    // by both 3 and 17, and the first case makes it a text item with no bound field.
    c.execute(QStringLiteral(
                  "insert into report_data (report_id, item_id, item_serial, page_kind, "
                  "data_description1, "
                  "data_description2, bound_field, pos_left, pos_top, item_width, item_height, "
                  "font_name, "
                  "font_size, font_bold, text_align, border_width, modified_at) "
                  "with recursive n(i) as (select 1 union all select i + 1 from n where i < %2) "
                  "select '%1', i, 201601080000 + i, 1 + i % 2, "
                  "case when i % 3 = 0 then '@A归档文件目录第' || i || '项' "
                  "     when i % 17 = 0 then null else 'archive_no_' || i end, "
                  "'表头说明文字' || (i % 97), case when i % 3 = 0 then null else 'field_' || (i % "
                  "50) end, "
                  "round((i % 300) * 1.25, 2), round((i % 200) * 0.75, 2), 25.00, 8.40, "
                  "case when i % 2 = 0 then '宋体' else '黑体' end, 10.5, i % 2, 'L', 0.5, "
                  "'2016-01-08 10:20:00' from n")
                  .arg(kReportId)
                  .arg(rows));
    c.commit();
}

// A file that does not exist is no error here, as the result of remove is ignored; the first round
// relies on that.
void removePackage(const QString& base) {
    for (const state::PackageFile& f : state::kPackageFiles) QFile::remove(base + f.extension);
}

// One export into `base`; throws when it was refused or reported an error.
qint64 timeExport(const QString& base, bool asNew) {
    // Old files go before the clock starts, so each round creates its package anew and a leftover
    // cannot pass for a fresh result.
    removePackage(base);
    services::ErrorReporter& reporter = ModMain::gErrReporter();
    // The reporter is shared state. Clearing it here means that the calls found after the export
    // belong to this export.
    reporter.clearCalls();
    engine::prepareExport(engine::ExportMode::Complete, asNew);
    // DataOutOperate takes no arguments, so the mode and the target reach it through shared state
    // that has to be set before the call.
    ModMain::gPackageBase = base;
    QElapsedTimer timer;
    timer.start();
    const bool written = ModMain::gDataHandle().DataOutOperate();
    const qint64 ns = timer.nsecsElapsed();
    // Either sign is enough to fail: a false result, or a reported error even when the result is
    // true. A broken export thus cannot supply the best time.
    if (!written || !reporter.calls().isEmpty())
        throw db::SysError(db::errnum::DatabaseError,
                           QStringLiteral("the export failed: ") + reporter.reportText());
    return ns;
}

// The two halves of the report_data step, by hand: the query into a recordset, and its save.
struct Halves {
    // Both figures are nanoseconds, as QElapsedTimer gives them.
    qint64 open = 0;
    qint64 save = 0;
};
// Works on ModMain::gDbConn, so it has to run before main resets that connection. The two figures
// help to show where the export's time goes; they are not added to it.
Halves timeDataStep(const QString& fileName) {
    QFile::remove(fileName);
    db::Recordset rs;
    rs.setCursorLocation(db::adUseClient);
    QElapsedTimer timer;
    timer.start();
    rs.open(QStringLiteral("select * from report_data where report_id='%1'").arg(kReportId),
            ModMain::gDbConn, db::adOpenStatic, db::adLockBatchOptimistic);
    Halves h;
    h.open = timer.nsecsElapsed();
    // Restarting keeps the query time out of the save time.
    timer.restart();
    rs.save(fileName);
    h.save = timer.nsecsElapsed();
    return h;
}

// Times the whole life of the sqlite3 process, its start included. Its output goes directly into
// the CSV file and does not pass through this program, while its error text stays in the pipe to
// be read on failure.
qint64 timeSqliteCsv(const QString& sqlite3, const QString& dbFile, const QString& csvFile) {
    QFile::remove(csvFile);
    QProcess p;
    p.setStandardOutputFile(csvFile);
    QElapsedTimer timer;
    timer.start();
    p.start(sqlite3,
            {QStringLiteral("-csv"), dbFile,
             QStringLiteral("select * from report_data where report_id='%1'").arg(kReportId)});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw db::SysError(
            db::errnum::DatabaseError,
            QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    return timer.nsecsElapsed();
}

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

}  // namespace

// Returns 0 after a full measurement, whatever the ratio, 1 when a database or export step throws
// db::SysError, and 2 when sqlite3 is not found.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("items"),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("rounds"),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption newOption(QStringLiteral("new"),
                                       QStringLiteral("export as a new report (id rewritten)"));
    parser.addOptions({rowsOption, roundsOption, newOption});
    parser.process(app);
    // toInt gives 0 for text that is not a number, so "abc", 0 and -5 all become 1. One round is
    // the least that replaces the starting maxima below with real times.
    const int rows = std::max(1, parser.value(rowsOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const bool asNew = parser.isSet(newOption);

    // Looked up before the database is built, as without it there would be nothing to compare
    // with.
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        out() << "export_bench: sqlite3 is not installed\n";
        return 2;
    }

    QTemporaryDir dir;
    const QString dbFile = dir.filePath(QStringLiteral("archive.db"));
    try {
        // Declared before the scope that refers to it, so it is destroyed after that scope has
        // ended.
        services::ScriptedMessageBox box;
        const services::MessageBoxScope scope(box);
        ModMain::gErrReporter().setEcho({});
        {
            // This pointer lives in a block of its own, so the measured work below uses a newly
            // opened connection and not the one that created and filled the tables.
            const auto c = db::Connection::open(QStringLiteral("sqlite:") + dbFile,
                                                db::Connection::OpenMode::Create);
            bench::createArchiveTables(*c);
            fillReport(*c, rows);
        }

        const auto conn = db::Connection::open(QStringLiteral("sqlite:") + dbFile);
        CReportDataOut facade;
        // timeExport passes neither a connection nor a report id, so both are given here, before
        // the first round.
        facade.Connection(conn);
        facade.ReportId(kReportId);

        const QString base = dir.filePath(QStringLiteral("bench"));
        const QString csv = dir.filePath(QStringLiteral("bench.csv"));
        qint64 bestExport = std::numeric_limits<qint64>::max();
        qint64 bestCsv = std::numeric_limits<qint64>::max();
        Halves bestHalves{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
        // Each round runs the export, the CSV and the separate step in turn, so a slow spell of
        // the machine touches all three. The minima are kept independently: open and save may come
        // from different rounds, and their sum need not match any single one.
        for (int r = 0; r < rounds; ++r) {
            bestExport = std::min(bestExport, timeExport(base, asNew));
            bestCsv = std::min(bestCsv, timeSqliteCsv(sqlite3, dbFile, csv));
            const Halves h = timeDataStep(dir.filePath(QStringLiteral("step.RDD")));
            bestHalves.open = std::min(bestHalves.open, h.open);
            bestHalves.save = std::min(bestHalves.save, h.save);
        }
        // gDbConn is shared state that would outlive the folder and the application object, so it
        // is cleared here and, on failure, in the catch below.
        ModMain::gDbConn.reset();

        // The package and the CSV of the last round are still there, since each is removed at the
        // start of its next timing, so both sizes can be read now.
        const qint64 packageBytes = QFileInfo(base + QLatin1String(".RDD")).size();
        // The export time covers four files and the CSV time report_data alone. For example, 450
        // ms against 300 ms prints a ratio of 1.50, just within the goal.
        out() << "report_data rows:        " << rows << (asNew ? " (exported as a new report)" : "")
              << "\n"
              << "export (4 files):        " << QString::number(ms(bestExport), 'f', 1) << " ms, "
              << packageBytes << " bytes in .RDD\n"
              << "  report_data query:     " << QString::number(ms(bestHalves.open), 'f', 1)
              << " ms\n"
              << "  report_data save:      " << QString::number(ms(bestHalves.save), 'f', 1)
              << " ms\n"
              << "sqlite3 -csv (data):     " << QString::number(ms(bestCsv), 'f', 1) << " ms, "
              << QFileInfo(csv).size() << " bytes\n"
              << "ratio export / sqlite3:  "
              << QString::number(double(bestExport) / double(bestCsv), 'f', 2)
              << " (goal: at most 1.5)\n";
    } catch (const db::SysError& e) {
        ModMain::gDbConn.reset();
        out() << "export_bench: " << e.description() << "\n";
        return 1;
    }
    return 0;
}
