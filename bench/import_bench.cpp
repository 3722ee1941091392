// What the import costs beyond its batch insert: a package whose report_data file holds 100 000
// rows imported whole (DataInOperate: the pre-check, four files read, every value assigned,
// four batch inserts in one transaction), against the UpdateBatch of the same report_data rows
// alone (rows already added to the recordset), measured in the same run, the two taking turns.
// Goal: at most 1.2.
//
//   import_bench [--db CONN] [--rows N] [--repeat N]
//
// Without --db it runs on a new SQLite file; with a postgresql:// or odbc: string it uses that
// database and creates the report tables in it (they must not exist yet).
#include "adtg/codec.h"
#include "benchdata.h"
#include "benchschema.h"
#include "db/connection.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "engine/cdatahandle.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <array>
#include <functional>
#include <limits>

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

const QString kReportId = QStringLiteral("BENCH-IMPORT-0001");
const QString kGroup = QStringLiteral("archive_description_jh");

const QStringList kAsciiWords = {QStringLiteral("@A"),    QStringLiteral("archive_no"),
                                 QStringLiteral("title"), QStringLiteral("page"),
                                 QStringLiteral("it's"),  QStringLiteral("0.00")};

// The empty result of a table: its columns as the export's query gives them.
adtg::TableGram layoutOf(const db::ConnectionPtr& c, const QString& table) {
    db::Recordset rs;
    rs.setCursorLocation(db::adUseClient);
    rs.open(QStringLiteral("select * from %1 where 1 = 0").arg(table), c);
    return rs.tableGram();
}

adtg::Row rowOf(const adtg::TableGram& g, const std::vector<adtg::Value>& values) {
    std::vector<adtg::Value> cells;
    for (size_t i = 0; i < g.columns.size(); ++i)
        cells.push_back(i < values.size()
                            ? db::convertForColumn(values[i], g.columns[i], 936, QString(), 0)
                            : adtg::Value());
    return adtg::Row(std::move(cells));
}

adtg::Value text(const QString& s) {
    return adtg::Value(s);
}

// A package of one data report: its index row, a few settings, one layout row and `items`
// items, in the columns of the archive schema.
std::array<adtg::TableGram, 4> makePackage(const db::ConnectionPtr& c, int items) {
    std::array<adtg::TableGram, 4> p;
    for (size_t t = 0; t < 4; ++t) p[t] = layoutOf(c, QString(state::kPackageFiles[t].table));
    p[0].rows.push_back(rowOf(
        p[0], {text(QStringLiteral("性能测试目录")), text(kReportId), adtg::Value(1),
               text(QStringLiteral("1.0")), text(QStringLiteral("测试")),
               text(QStringLiteral("2016-01-08")), text(QStringLiteral("10:15:00")), text(kGroup),
               adtg::Value(1), adtg::Value(false), adtg::Value(), adtg::Value()}));
    for (const char* type : {"SQL_SELECT", "TABLES_NAME", "SQL_ORDER", "PAGE_TITLE"})
        p[1].rows.push_back(
            rowOf(p[1], {text(kReportId), text(QString::fromLatin1(type)), adtg::Value(1),
                         text(QStringLiteral("archive_no")), text(QString())}));
    p[2].rows.push_back(rowOf(p[2], {text(kReportId), adtg::Value(1), text(QStringLiteral("A4")),
                                     text(QStringLiteral("297.00")), text(QStringLiteral("210.00")),
                                     text(QStringLiteral("L"))}));
    QRandomGenerator rng(20160108);
    for (int r = 0; r < items; ++r) {
        const bool textItem = rng.bounded(3) == 0;
        const QString d1 = (textItem ? QStringLiteral("@A") : QString()) +
                           bench::phrase(rng, 4 + rng.bounded(30), 500, kAsciiWords);
        p[3].rows.push_back(rowOf(
            p[3],
            {text(kReportId), adtg::Value(r + 1), adtg::Value(qint64(201601080000LL + r)),
             adtg::Value(1 + r % 2), bench::nullable(rng, text(d1)),
             bench::nullable(rng, text(bench::phrase(rng, 2 + rng.bounded(10), 200, kAsciiWords))),
             textItem ? adtg::Value() : text(QStringLiteral("archive_no")),
             adtg::Value(bench::numeric92(qint64(rng.bounded(30000)))),
             adtg::Value(bench::numeric92(qint64(rng.bounded(30000)))),
             adtg::Value(bench::numeric92(qint64(rng.bounded(10000)))),
             adtg::Value(bench::numeric92(qint64(rng.bounded(2000)))), text(QStringLiteral("宋体")),
             adtg::Value(10.5), adtg::Value(rng.bounded(2) == 0), text(QStringLiteral("C")),
             adtg::Value(0.5), adtg::Value(), text(QStringLiteral("2016-01-08 10:20:00"))}));
    }
    return p;
}

// Empties the report tables between runs. PostgreSQL truncates: a delete would leave 100 000
// dead rows for autovacuum to clean up while the next run is being timed. It also writes a
// checkpoint where the user may: each run writes about as much WAL as starts one, and one
// that starts inside a timed run slows it by a third.
void clearTables(db::Connection& c) {
    const bool sqlite = c.backend() == db::Connection::Backend::SQLite;
    for (const state::PackageFile& f : state::kPackageFiles)
        c.execute((sqlite ? QStringLiteral("delete from %1") : QStringLiteral("truncate table %1"))
                      .arg(QString(f.table)));
    if (c.backend() != db::Connection::Backend::PostgreSQL) return;
    try {
        c.execute(QStringLiteral("checkpoint"));
    } catch (const db::SysError&) {
        // Without the right to, the runs are only noisier.
    }
}

qint64 itemCount(db::Connection& c) {
    db::Recordset rs;
    rs.setCursorLocation(db::adUseClient);
    auto conn = std::shared_ptr<db::Connection>(&c, [](db::Connection*) {});
    rs.open(QStringLiteral("select count(*) as n from report_data"), conn);
    const adtg::Value& v = rs.field(0).value();
    if (const qint64* n = v.get<qint64>()) return *n;
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("database"),
                                      QStringLiteral("CONN"));
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("report_data rows"),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"), QStringLiteral("runs, best"),
                                          QStringLiteral("N"), QStringLiteral("3"));
    parser.addOptions({dbOption, rowsOption, repeatOption});
    parser.process(app);
    const int rows = parser.value(rowsOption).toInt();
    const int repeat = std::max(1, parser.value(repeatOption).toInt());

    QTemporaryDir dir;
    try {
        const QString connString =
            parser.isSet(dbOption)
                ? parser.value(dbOption)
                : QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
        db::ConnectionPtr conn = db::Connection::open(connString, db::Connection::OpenMode::Create);
        bench::createArchiveTables(*conn);

        const std::array<adtg::TableGram, 4> package = makePackage(conn, rows);
        const QString base = dir.filePath(QStringLiteral("bench"));
        for (size_t t = 0; t < 4; ++t) {
            const adtg::Status st =
                adtg::writeFile(package[t], base + QString(state::kPackageFiles[t].extension));
            if (!st) throw db::SysError(db::errnum::PathFileAccess, st.error().toString());
        }

        services::ScriptedMessageBox box(services::MsgAnswer::No);
        const services::MessageBoxScope scope(box);
        CReportDataOut facade;
        facade.Connection(conn);
        facade.ReportGroupid(kGroup);

        // The whole import, and UpdateBatch alone: the same rows, already added to the target
        // recordset. The two take turns.
        bool imported = true;
        db::Recordset target;
        const std::vector<double> best = bench::bestSecondsInTurn(
            repeat, {{[&] { clearTables(*conn); },
                      [&] {
                          ModMain::gPackageBase = base;
                          imported = ModMain::gDataHandle().DataInOperate() && imported;
                      }},
                     {[&] {
                          if (!imported || itemCount(*conn) != rows)
                              throw db::SysError(
                                  db::errnum::DatabaseError,
                                  QStringLiteral("the import did not write every row"));
                          clearTables(*conn);
                          if (target.state() == db::adStateOpen) target.close();
                          target.setCursorLocation(db::adUseClient);
                          target.open(QStringLiteral("select * from report_data where report_id = "
                                                     "'report_data'"),
                                      conn);
                          for (const adtg::Row& row : package[3].rows) {
                              target.addNew();
                              for (int i = 0; i < target.fieldCount(); ++i)
                                  target.field(i) = row.value(size_t(i));
                          }
                      },
                      [&] { target.updateBatch(db::adAffectAllChapters); }}});
        const double import = best[0];
        const double batch = best[1];
        if (itemCount(*conn) != rows)
            throw db::SysError(db::errnum::DatabaseError,
                               QStringLiteral("UpdateBatch did not write every row"));
        clearTables(*conn);

        out() << "back end: " << conn->displayString() << "\n"
              << "report_data rows: " << rows << ", best of " << repeat << "\n"
              << QStringLiteral("import (DataInOperate):   %1 s\n").arg(import, 0, 'f', 3)
              << QStringLiteral("UpdateBatch alone:        %1 s\n").arg(batch, 0, 'f', 3)
              << QStringLiteral("ratio import / batch:     %1 (goal <= 1.2)\n")
                     .arg(import / batch, 0, 'f', 2);
        out().flush();
        ModMain::gDbConn.reset();
    } catch (const db::SysError& e) {
        QTextStream(stderr) << "import_bench: " << e.description() << "\n";
        return 1;
    }
    return 0;
}
