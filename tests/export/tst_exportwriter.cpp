// The export writer on every back end: the package files of each mode, with and without a new
// id, read back and held against the database; the statements it runs; the name search; a
// report the database does not have; a failing query or file in the middle, which leaves the
// package that was there; a database that no export changes; and the error report itself.
#include "db/recordset.h"
#include "db/sqladapter.h"
#include "db/sqltext.h"
#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "engine/exportmodes.h"
#include "engine/onerror.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"
#include "support/testdatabase.h"
#include "support/values.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>

using namespace db;
using namespace services;
using adtg::Value;
using engine::ExportMode;

Q_DECLARE_METATYPE(engine::ExportMode)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

using testsupport::describe;

const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QStringList kTables = {QStringLiteral("report_index"), QStringLiteral("report_info"),
                             QStringLiteral("report_format"), QStringLiteral("report_data")};
const QStringList kDataSourceKinds = {QStringLiteral("SQL_SELECT"), QStringLiteral("TABLES_NAME"),
                                      QStringLiteral("SQL_WHERE"), QStringLiteral("SQL_ORDER")};

// A row as column name -> value, in column order.
using Row = QList<QPair<QString, Value>>;

Value valueOf(const Row& row, const QString& column) {
    for (const auto& [name, value] : row)
        if (name == column) return value;
    return Value::null();
}
void setValue(Row& row, const QString& column, const Value& v) {
    for (auto& [name, value] : row)
        if (name == column) value = v;
}

QStringList columnsOf(Recordset& rs) {
    QStringList names;
    for (int i = 0; i < rs.fieldCount(); ++i) names << rs.field(i).name();
    return names;
}

QList<Row> rowsOf(Recordset& rs) {
    QList<Row> rows;
    if (rs.recordCount() == 0) return rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        Row row;
        for (int i = 0; i < rs.fieldCount(); ++i)
            row << qMakePair(rs.field(i).name(), rs.field(i).value());
        rows << row;
    }
    return rows;
}

// Rows as sorted texts, so that two sets of rows compare regardless of their order.
QStringList texts(const QList<Row>& rows) {
    QStringList out;
    for (const Row& row : rows) {
        QStringList cells;
        for (const auto& [name, value] : row) cells << name + QLatin1Char('=') + describe(value);
        out << cells.join(QLatin1String(", "));
    }
    out.sort();
    return out;
}

// Everything the four report tables hold.
QStringList snapshot(const ConnectionPtr& conn, const QStringList& tables = kTables) {
    QStringList all;
    for (const QString& table : tables) {
        Recordset rs;
        rs.setCursorLocation(adUseClient);
        rs.open(QStringLiteral("select * from ") + table, conn);
        for (const QString& row : texts(rowsOf(rs))) all << table + QLatin1String(": ") + row;
    }
    return all;
}

// The rows of one report in one table, straight from the database.
QList<Row> reportRows(const ConnectionPtr& conn, const QString& table, const QString& id,
                      QStringList* columns = nullptr) {
    Recordset rs;
    rs.setCursorLocation(adUseClient);
    rs.open(QStringLiteral("select * from %1 where report_id = %2").arg(table, sqlLiteral(id)),
            conn);
    if (columns) *columns = columnsOf(rs);
    return rowsOf(rs);
}

struct PackageFile {
    QStringList columns;
    QList<Row> rows;
};

PackageFile readPackageFile(const QString& fileName) {
    Recordset rs;
    rs.openFile(fileName);
    return {columnsOf(rs), rowsOf(rs)};
}

bool isTextItem(const Row& row) {
    const Value v = valueOf(row, QStringLiteral("data_description1"));
    const QString* s = v.get<QString>();
    return s && s->contains(QLatin1String("@A"));
}

// Runs an export with scripted messages and a quiet reporter; records the statements the
// engine had adapted and the error reports it made.
struct ExportRun {
    bool result = false;
    QStringList statements;
    QList<ErrorReporter::Call> reports;
    QList<ScriptedMessageBox::Message> messages;
};

ExportRun runExport() {
    ExportRun run;
    ScriptedMessageBox box(MsgAnswer::No);
    const MessageBoxScope scope(box);
    ErrorReporter& reporter = ModMain::gErrReporter();
    reporter.setEcho({});
    reporter.clearCalls();
    ModMain::gSqlAdapter().setObserver([&run](const QString& sql) { run.statements << sql; });
    run.result = ModMain::gDataHandle().DataOutOperate();
    ModMain::gSqlAdapter().setObserver({});
    run.reports = reporter.calls();
    run.messages = box.messages();
    return run;
}

// Every entry of a folder, hidden ones included, with the bytes of each file.
QStringList folderState(const QString& folder) {
    QStringList out;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        QFile f(e.filePath());
        out << e.fileName() + QLatin1Char(' ') +
                   (e.isDir()                     ? QStringLiteral("(folder)")
                    : f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex())
                                                  : QStringLiteral("(unreadable)"));
    }
    return out;
}

// An old package of four small files (a folder in place of those named in `folders`).
bool makeOldPackage(const QString& base, const QStringList& folders = {}) {
    for (const state::PackageFile& file : state::kPackageFiles) {
        const QString name = base + file.extension;
        if (folders.contains(file.extension)) {
            if (!QDir().mkpath(name)) return false;
            continue;
        }
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write("old " + name.toUtf8()) <= 0) return false;
    }
    return true;
}

QStringList nameProbes(const QStringList& statements) {
    QStringList probes;
    for (const QString& s : statements)
        if (s.startsWith(engine::exporttext::kNameProbe)) probes << s;
    return probes;
}

}  // namespace

class TestExportWriter : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    int packages_ = 0;

    // A fresh package base in the test's folder.
    QString newBase() { return tmp_.filePath(QStringLiteral("pkg%1").arg(++packages_)); }

    // The prologue of every export here: the façade's connection and report, the mode, and
    // the package base (a fresh one in the test's folder unless one is given), which it returns.
    QString prepare(const ConnectionPtr& conn, const QString& reportId, ExportMode mode, bool asNew,
                    QString base = QString()) {
        CReportDataOut facade;
        facade.Connection(conn);
        facade.ReportId(reportId);
        engine::prepareExport(mode, asNew);
        if (base.isEmpty()) base = newBase();
        ModMain::gPackageBase = base;
        return base;
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }
    // The shared connection must not outlive the test's database, nor Qt SQL at exit.
    void cleanup() { ModMain::gDbConn.reset(); }

    // The conditions of the modes, character by character: their blanks are part of them.
    void modeSettings_data() {
        QTest::addColumn<ExportMode>("mode");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("formatOnly");
        QTest::newRow("complete") << ExportMode::Complete << QString() << QString() << false;
        QTest::newRow("no source")
            << ExportMode::NoSource
            << QStringLiteral(
                   " and info_type <>'SQL_ORDER' and info_type <>'SQL_WHERE'  and "
                   "info_type <>'SQL_SELECT' and info_type <>'TABLES_NAME'")
            << QStringLiteral(" and 1=2") << true;
        QTest::newRow("text only")
            << ExportMode::TextOnly
            << QStringLiteral(
                   " and info_type <>'SQL_ORDER' and info_type <>'SQL_WHERE'   and "
                   "info_type <>'SQL_SELECT' and info_type <>'TABLES_NAME'")
            << QStringLiteral(" and data_description1 like '%@A%'") << true;
        QTest::newRow("non-text") << ExportMode::NonText << QString()
                                  << QStringLiteral("  and data_description1 not like '%@A%'")
                                  << false;
    }
    void modeSettings() {
        QFETCH(ExportMode, mode);
        QFETCH(QString, info);
        QFETCH(QString, data);
        QFETCH(bool, formatOnly);
        // Left over from an earlier export as a new report in another mode.
        ModMain::gInfoFilter = QStringLiteral("x");
        ModMain::gDataFilter = QStringLiteral("y");
        ModMain::gFormatOnly = !formatOnly;

        for (bool asNew : {false, true}) {
            ModMain::gNewReportId = QStringLiteral("OLD");
            engine::prepareExport(mode, asNew);
            QCOMPARE(ModMain::gInfoFilter, info);
            QCOMPARE(ModMain::gDataFilter, data);
            QCOMPARE(ModMain::gFormatOnly, formatOnly);
            if (asNew) {
                QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                            .match(ModMain::gNewReportId)
                            .hasMatch());
            } else {
                QCOMPARE(ModMain::gNewReportId, QString());
            }
        }
        // Each export as a new report gets an id of its own.
        engine::prepareExport(mode, true);
        const QString first = ModMain::gNewReportId;
        engine::prepareExport(mode, true);
        QVERIFY(ModMain::gNewReportId != first);
    }

    // Each mode, with and without a new id: every file against the report's rows in the
    // database, filtered and rewritten as the mode says; the database unchanged.
    void modes_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<ExportMode>("mode");
        QTest::addColumn<bool>("asNew");
        const struct {
            const char* name;
            ExportMode mode;
        } modes[] = {{"complete", ExportMode::Complete},
                     {"no-source", ExportMode::NoSource},
                     {"text-only", ExportMode::TextOnly},
                     {"non-text", ExportMode::NonText}};
        for (const QString& backend : testsupport::backendNames()) {
            for (const auto& m : modes) {
                testsupport::newBackendRow(backend, m.name) << m.mode << false;
                testsupport::newBackendRow(backend, (QByteArray(m.name) + " new").constData())
                    << m.mode << true;
            }
        }
    }
    void modes() {
        QFETCH(ExportMode, mode);
        QFETCH(bool, asNew);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        const QStringList before = snapshot(conn);

        const QString base = prepare(conn, kReport, mode, asNew);
        const QString newId = ModMain::gNewReportId;
        const ExportRun run = runExport();

        QVERIFY(run.result);
        QVERIFY(run.messages.isEmpty());
        QVERIFY(run.reports.isEmpty());
        QCOMPARE(snapshot(conn), before);

        const bool formatOnly = mode == ExportMode::NoSource || mode == ExportMode::TextOnly;
        for (qsizetype t = 0; t < kTables.size(); ++t) {
            const QString& table = kTables[t];
            QStringList columns;
            QList<Row> expected = reportRows(conn, table, kReport, &columns);
            QVERIFY(!expected.isEmpty());

            if (table == QLatin1String("report_info") && formatOnly) {
                expected.removeIf([](const Row& r) {
                    const Value v = valueOf(r, QStringLiteral("info_type"));
                    return v.get<QString>() && kDataSourceKinds.contains(*v.get<QString>());
                });
            }
            if (table == QLatin1String("report_data")) {
                if (mode == ExportMode::NoSource) expected.clear();
                if (mode == ExportMode::TextOnly)
                    expected.removeIf([](const Row& r) { return !isTextItem(r); });
                // A null description passes neither pattern test.
                if (mode == ExportMode::NonText) {
                    expected.removeIf([](const Row& r) {
                        return isTextItem(r) ||
                               valueOf(r, QStringLiteral("data_description1")).isNull();
                    });
                }
            }
            for (Row& r : expected) {
                if (asNew) setValue(r, QStringLiteral("report_id"), Value(newId));
                if (table == QLatin1String("report_index")) {
                    if (asNew)
                        setValue(r, QStringLiteral("report_name"),
                                 Value(QStringLiteral("新报表1")));
                    if (formatOnly)
                        setValue(r, QStringLiteral("report_group_id"), Value(QString()));
                }
            }

            const QString fileName = base + state::kPackageFiles[size_t(t)].extension;
            const PackageFile file = readPackageFile(fileName);
            QCOMPARE(file.columns, columns);
            QCOMPARE(texts(file.rows), texts(expected));
        }
        // The modes that filter items do leave some out, and keep some.
        const qsizetype items = readPackageFile(base + QLatin1String(".RDD")).rows.size();
        QCOMPARE(items, mode == ExportMode::Complete   ? 10
                        : mode == ExportMode::NoSource ? 0
                        : mode == ExportMode::TextOnly ? 5
                                                       : 4);
    }

    // The statements run, in order, with the id as a literal right before the condition.
    void statements_data() { testsupport::addBackendRows(); }
    void statements() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        prepare(conn, QStringLiteral(" ") + kReport + QStringLiteral("  "), ExportMode::TextOnly,
                true);
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());

        const QString id = QLatin1Char('\'') + kReport + QLatin1Char('\'');
        const QStringList expected = {
            QStringLiteral("select report_id from report_index where report_id=") + id,
            QStringLiteral("select * from report_index where report_id=") + id,
            QStringLiteral("select * from report_index where report_name='新报表1' "),
            QStringLiteral("select * from report_info where report_id=") + id +
                ModMain::gInfoFilter,
            QStringLiteral("select * from report_format where report_id=") + id,
            QStringLiteral("select * from report_data where report_id=") + id +
                ModMain::gDataFilter,
        };
        QCOMPARE(run.statements, expected);
    }

    // A report id with blanks around it and a quote in it; decoys with ids close to it.
    void idQuotingAndBlanks_data() { testsupport::addBackendRows(); }
    void idQuotingAndBlanks() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        const QStringList ids = {QStringLiteral("it's"), QStringLiteral("it''s"),
                                 QStringLiteral("its"), QStringLiteral("it's x")};
        for (int i = 0; i < ids.size(); ++i) {
            const QString lit = sqlLiteral(ids[i]);
            conn->execute(QStringLiteral("insert into report_index (report_id, report_name, "
                                         "report_type, report_group_id, is_default) values "
                                         "(%1, 'quoted %2', 1, 'statistics', '0')")
                              .arg(lit)
                              .arg(i));
            conn->execute(QStringLiteral("insert into report_info (report_id, info_type, "
                                         "info_order, info_value) values (%1, 'PAGE_TITLE', 1, "
                                         "'title %2')")
                              .arg(lit)
                              .arg(i));
        }
        const QStringList before = snapshot(conn);
        const QString base = prepare(conn, QStringLiteral("  it's "), ExportMode::Complete, false);
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());
        QCOMPARE(snapshot(conn), before);

        const PackageFile index = readPackageFile(base + QLatin1String(".RDA"));
        QCOMPARE(texts(index.rows), texts(reportRows(conn, kTables[0], ids[0])));
        QCOMPARE(index.rows.size(), 1);
        const PackageFile info = readPackageFile(base + QLatin1String(".RDB"));
        QCOMPARE(info.rows.size(), 1);
        QCOMPARE(describe(valueOf(info.rows[0], QStringLiteral("info_value"))),
                 QStringLiteral("\"title 0\""));
        QCOMPARE(readPackageFile(base + QLatin1String(".RDC")).rows.size(), 0);
        QCOMPARE(readPackageFile(base + QLatin1String(".RDD")).rows.size(), 0);
    }

    // A report with its index row alone: four files with the columns, rows only in the
    // first.
    void indexRowOnly_data() { testsupport::addBackendRows(); }
    void indexRowOnly() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        conn->execute(
            QStringLiteral("insert into report_index (report_id, report_name, "
                           "report_type, report_group_id, is_default) values "
                           "('INDEX-ONLY', 'index only', 2, 'statistics', '0')"));
        const QString base =
            prepare(conn, QStringLiteral("INDEX-ONLY"), ExportMode::NoSource, true);
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());
        QCOMPARE(nameProbes(run.statements).size(), 1);
        for (qsizetype t = 0; t < kTables.size(); ++t) {
            QStringList columns;
            reportRows(conn, kTables[t], kReport, &columns);
            const PackageFile file =
                readPackageFile(base + state::kPackageFiles[size_t(t)].extension);
            QCOMPARE(file.columns, columns);
            QCOMPARE(file.rows.size(), t == 0 ? 1 : 0);
        }
    }

    // An id that report_index does not have, as the writer would select it: refused after the
    // one query that asks, with the id as it was given; nothing written, an old package kept.
    void unknownReport_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("report");
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "no such id") << QStringLiteral("NO-SUCH-REPORT");
            testsupport::newBackendRow(backend, "blanks and a quote") << QStringLiteral(" it's ");
            // Rows of the other tables do not make a report.
            testsupport::newBackendRow(backend, "settings without an index row")
                << QStringLiteral("SETTINGS-ONLY");
        }
    }
    void unknownReport() {
        QFETCH(QString, report);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        conn->execute(
            QStringLiteral("insert into report_info (report_id, info_type, info_order, "
                           "info_value) values ('SETTINGS-ONLY', 'PAGE_TITLE', 1, "
                           "'settings only')"));
        const QStringList before = snapshot(conn);
        QTemporaryDir folder;
        const QString base = prepare(conn, report, ExportMode::Complete, true,
                                     folder.filePath(QStringLiteral("pkg")));
        QVERIFY(makeOldPackage(base));
        const QStringList old = folderState(folder.path());
        const ExportRun run = runExport();

        QVERIFY(!run.result);
        QVERIFY(run.reports.isEmpty());
        QCOMPARE(run.statements,
                 QStringList{QStringLiteral("select report_id from report_index where "
                                            "report_id=") +
                             sqlLiteral(report.trimmed())});
        QCOMPARE(run.messages.size(), 1);
        QCOMPARE(run.messages[0].text, QStringLiteral("报表“%1”不存在。").arg(report));
        QCOMPARE(run.messages[0].title, QStringLiteral("提示信息"));
        QCOMPARE(run.messages[0].icon, MsgIcon::Information);
        QCOMPARE(run.messages[0].buttons, MsgButtons::OK);
        QCOMPARE(folderState(folder.path()), old);
        QCOMPARE(snapshot(conn), before);
    }

    // The name search: the first free name of 新报表1 ... 新报表100, one query per candidate,
    // 新报表101 without a query when all are taken, in whatever group they stand.
    void newName_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<int>("taken");  // 新报表1 ... 新报表<taken> exist
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("name");
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "all free") << 0 << 1 << QStringLiteral("新报表1");
            testsupport::newBackendRow(backend, "three taken")
                << 3 << 4 << QStringLiteral("新报表4");
            testsupport::newBackendRow(backend, "hundred taken")
                << 100 << 100 << QStringLiteral("新报表101");
            testsupport::newBackendRow(backend, "hundred and one taken")
                << 101 << 100 << QStringLiteral("新报表101");
        }
    }
    void newName() {
        QFETCH(int, taken);
        QFETCH(int, probes);
        QFETCH(QString, name);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        const QStringList groups = {QStringLiteral("statistics"), QStringLiteral("archive_photo"),
                                    QString()};
        conn->beginTransaction();
        for (int n = 1; n <= taken; ++n) {
            const QString group = groups[n % 3];
            conn->execute(QStringLiteral("insert into report_index (report_id, report_name, "
                                         "report_type, report_group_id, is_default) values "
                                         "('TAKEN-%1', '新报表%1', 2, %2, '0')")
                              .arg(n)
                              .arg(group.isEmpty() ? QStringLiteral("null") : sqlLiteral(group)));
        }
        conn->commit();
        const QStringList before = snapshot(conn);

        const QString base = prepare(conn, kReport, ExportMode::Complete, true);
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());
        const QStringList probesRun = nameProbes(run.statements);
        QCOMPARE(probesRun.size(), probes);
        for (int i = 0; i < probesRun.size(); ++i)
            QCOMPARE(probesRun[i], QStringLiteral("select * from report_index where "
                                                  "report_name='新报表%1' ")
                                       .arg(i + 1));
        QCOMPARE(snapshot(conn), before);

        const PackageFile index = readPackageFile(base + QLatin1String(".RDA"));
        QCOMPARE(index.rows.size(), 1);
        QCOMPARE(valueOf(index.rows[0], QStringLiteral("report_name")), Value(name));
        QCOMPARE(valueOf(index.rows[0], QStringLiteral("report_id")), Value(ModMain::gNewReportId));
    }

    // A definition exported from one back end and imported into another comes back value for
    // value, in all four tables.
    void roundTrip_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("target");
        const QStringList names = testsupport::backendNames();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& target = names[(i + 1) % names.size()];
            testsupport::newBackendRow(names[i], qPrintable(QStringLiteral("to ") + target))
                << target;
        }
    }
    void roundTrip() {
        QFETCH(QString, target);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        testsupport::TestDatabase into(target, testsupport::Content::Schema);
        if (into.skipped()) QSKIP(qPrintable(into.problem()));
        QVERIFY2(into.isReady(), qPrintable(into.problem()));
        const ConnectionPtr from = db.connect();
        const ConnectionPtr to = into.connect();

        const QString base = prepare(from, kReport, ExportMode::Complete, false);
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());

        ScriptedMessageBox box(MsgAnswer::No);
        const MessageBoxScope scope(box);
        CReportDataOut facade;
        facade.Connection(to);
        facade.ReportGroupid(QStringLiteral("archive_description_jh"));
        ModMain::gPackageBase = base;
        QVERIFY(ModMain::gDataHandle().DataInOperate());
        QVERIFY(ModMain::gErrReporter().calls().isEmpty());

        for (const QString& table : kTables)
            QCOMPARE(texts(reportRows(to, table, kReport)),
                     texts(reportRows(from, table, kReport)));
    }

    // A query fails: that of report_format in the middle, or that of report_index, which
    // the check asks first and cannot answer either. One error report names GetDataOut and
    // the table, the export still answers True, and no file of the package is written: the
    // old package stays as it was, replaced though the answer was Yes.
    void failingQuery_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<int>("table");       // of kTables, renamed away
        QTest::addColumn<int>("statements");  // adapted before the failure, the failing one too
        for (const QString& backend : testsupport::backendNames()) {
            // check, index, name probe, info, format
            testsupport::newBackendRow(backend, "report_format") << 2 << 5;
            // check, index
            testsupport::newBackendRow(backend, "report_index") << 0 << 2;
        }
    }
    void failingQuery() {
        QFETCH(int, table);
        QFETCH(int, statements);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        const QString name = kTables[table];
        conn->execute(QStringLiteral("alter table %1 rename to %1_old").arg(name));
        QStringList tables = kTables;
        tables[table] = name + QLatin1String("_old");
        const QStringList before = snapshot(conn, tables);

        QTemporaryDir folder;
        const QString base = prepare(conn, kReport, ExportMode::Complete, true,
                                     folder.filePath(QStringLiteral("pkg")));
        QVERIFY(makeOldPackage(base));
        const QStringList old = folderState(folder.path());
        ScriptedMessageBox box(MsgAnswer::Yes);
        const MessageBoxScope scope(box);
        ErrorReporter& reporter = ModMain::gErrReporter();
        reporter.clearCalls();
        QStringList adapted;
        ModMain::gSqlAdapter().setObserver([&adapted](const QString& sql) { adapted << sql; });
        const bool result = ModMain::gDataHandle().DataOutOperate();
        ModMain::gSqlAdapter().setObserver({});
        const QList<ErrorReporter::Call> reports = reporter.calls();

        QVERIFY(result);
        QCOMPARE(adapted.size(), statements);
        QCOMPARE(folderState(folder.path()), old);

        QCOMPARE(reports.size(), 6);
        QCOMPARE(reports[0],
                 (ErrorReporter::Call{QStringLiteral("ProcName"), QStringLiteral("GetDataOut")}));
        QCOMPARE(reports[1],
                 (ErrorReporter::Call{QStringLiteral("ModuleName"), QStringLiteral("报表维护")}));
        QCOMPARE(reports[2].name, QStringLiteral("ErrDescription"));
        QVERIFY2(reports[2].value.contains(name), qPrintable(reports[2].value));
        QCOMPARE(reports[3].name, QStringLiteral("ErrNumber"));
        QCOMPARE(reports[4].name, QStringLiteral("ErrSource"));
        QCOMPARE(reports[5].name, QStringLiteral("Report"));
        // The question, then the report's own box: nothing says the report is missing.
        QCOMPARE(box.messages().size(), 2);
        QCOMPARE(box.messages()[0].text, engine::exporttext::kOverwrite);
        QCOMPARE(box.messages()[1].title, QStringLiteral("报表维护"));
        QCOMPARE(snapshot(conn, tables), before);
    }

    // A folder where one of the package's files should go: every file is written first, and
    // then none is put in place. One error report names that file and what the system says;
    // the old package and the folder stay as they were, with nothing left beside them.
    void folderInTheWay_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("oldPackage");  // the other three files there, answered Yes
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, ".RDB, nothing else there")
                << QStringLiteral(".RDB") << false;
            testsupport::newBackendRow(backend, ".RDD, an old package there")
                << QStringLiteral(".RDD") << true;
        }
    }
    void folderInTheWay() {
        QFETCH(QString, folder);
        QFETCH(bool, oldPackage);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        QTemporaryDir dir;
        const QString base = prepare(conn, kReport, ExportMode::Complete, false,
                                     dir.filePath(QStringLiteral("pkg")));
        if (oldPackage)
            QVERIFY(makeOldPackage(base, {folder}));
        else
            QVERIFY(QDir().mkpath(base + folder));
        const QStringList before = folderState(dir.path());
        ScriptedMessageBox box(MsgAnswer::Yes);
        const MessageBoxScope scope(box);
        ErrorReporter& reporter = ModMain::gErrReporter();
        reporter.clearCalls();
        QVERIFY(ModMain::gDataHandle().DataOutOperate());

        QCOMPARE(folderState(dir.path()), before);
        const QList<ErrorReporter::Call> reports = reporter.calls();
        QCOMPARE(reports.size(), 6);
        QCOMPARE(reports[2].name, QStringLiteral("ErrDescription"));
        QCOMPARE(reports[2].value,
                 QDir::toNativeSeparators(base + folder) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(
                         std::make_error_code(std::errc::is_a_directory).message().c_str()));
        QCOMPARE(box.messages().size(), oldPackage ? 2 : 1);
    }

    // The one error report of the writer and the rest of the engine: a SysError with its own
    // number and source, any other standard exception as a database error with its text.
    void errorReport_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("source");
        QTest::newRow("SysError") << std::make_exception_ptr(SysError(errnum::ColumnNotFound,
                                                                      QStringLiteral("没有这一列"),
                                                                      QStringLiteral("x")))
                                  << QStringLiteral("没有这一列") << QStringLiteral("3265")
                                  << QStringLiteral("x");
        QTest::newRow("standard exception")
            << std::make_exception_ptr(std::runtime_error("disk full"))
            << QStringLiteral("disk full") << QStringLiteral("-2147467259")
            << QStringLiteral("reportpack");
    }
    void errorReport() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, description);
        QFETCH(QString, number);
        QFETCH(QString, source);
        ScriptedMessageBox box(MsgAnswer::OK);
        const MessageBoxScope scope(box);
        ErrorReporter& reporter = ModMain::gErrReporter();
        reporter.setEcho({});
        reporter.clearCalls();
        engine::reportError(QStringLiteral("GetDataOut"), error);
        const QList<ErrorReporter::Call> expected = {
            {QStringLiteral("ProcName"), QStringLiteral("GetDataOut")},
            {QStringLiteral("ModuleName"), QStringLiteral("报表维护")},
            {QStringLiteral("ErrDescription"), description},
            {QStringLiteral("ErrNumber"), number},
            {QStringLiteral("ErrSource"), source},
            {QStringLiteral("Report"), QString()},
        };
        QCOMPARE(reporter.calls(), expected);
        QCOMPARE(box.messages().size(), 1);
    }

    // What is no standard exception is not reported: it leaves the report as it came, so that
    // the engine's catch (...) around the report catches no more than it did. No error, no
    // report.
    void errorReportPassesOnTheRest() {
        ScriptedMessageBox box(MsgAnswer::OK);
        const MessageBoxScope scope(box);
        ErrorReporter& reporter = ModMain::gErrReporter();
        reporter.setEcho({});
        reporter.clearCalls();
        int passedOn = 0;
        try {
            engine::reportError(QStringLiteral("GetDataOut"), std::make_exception_ptr(42));
        } catch (int value) {
            passedOn = value;
        }
        QCOMPARE(passedOn, 42);
        engine::reportError(QStringLiteral("GetDataOut"), std::exception_ptr());
        QVERIFY(reporter.calls().isEmpty());
        QVERIFY(box.messages().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExportWriter)
#include "tst_exportwriter.moc"
