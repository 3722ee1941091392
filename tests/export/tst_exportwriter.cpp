// The export writer on every back end: the package files of each mode, with and without a new
// id, read back and held against the database; the statements it runs; the name search; a
// failing query in the middle; and a database that no export changes.
#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "engine/exportmodes.h"
#include "services/errorreporter.h"
#include "services/recordset.h"
#include "services/scripted.h"
#include "services/sqladapter.h"
#include "services/sqltext.h"
#include "state/modmain.h"
#include "state/package.h"
#include "state/reportdataout.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace services;
using adtg::Value;
using engine::ExportMode;

Q_DECLARE_METATYPE(engine::ExportMode)

namespace {

const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QStringList kTables = {QStringLiteral("report_index"), QStringLiteral("report_info"),
                             QStringLiteral("report_format"), QStringLiteral("report_data")};
const QStringList kDataSourceKinds = {QStringLiteral("SQL_SELECT"), QStringLiteral("TABLES_NAME"),
                                      QStringLiteral("SQL_WHERE"), QStringLiteral("SQL_ORDER")};

QString describe(const Value& v) {
    if (v.isNull()) return QStringLiteral("null");
    if (const QString* s = v.get<QString>()) return QLatin1Char('"') + *s + QLatin1Char('"');
    if (const qint64* i = v.get<qint64>()) return QString::number(*i);
    if (const double* d = v.get<double>()) return QString::number(*d, 'g', 17);
    if (const float* f = v.get<float>()) return QString::number(*f, 'g', 9);
    if (const bool* b = v.get<bool>()) return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (!v.decimalText().isEmpty()) return v.decimalText();
    if (!adtg::isoText(v).isEmpty()) return adtg::isoText(v);
    if (const QByteArray* b = v.get<QByteArray>()) return adtg::hexText(*b);
    return QStringLiteral("kind %1").arg(int(v.kind()));
}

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

QStringList nameProbes(const QStringList& statements) {
    QStringList probes;
    for (const QString& s : statements)
        if (s.startsWith(engine::exporttext::kNameProbe)) probes << s;
    return probes;
}

void setTransfer(const ConnectionPtr& conn, const QString& reportId) {
    CReportDataOut facade;
    facade.Connection(conn);
    facade.ReportId(reportId);
}

}  // namespace

class tst_ExportWriter : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    int packages_ = 0;

    // A fresh package base in the test's folder.
    QString newBase() { return tmp_.filePath(QStringLiteral("pkg%1").arg(++packages_)); }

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

        setTransfer(conn, kReport);
        engine::prepareExport(mode, asNew);
        const QString newId = ModMain::gNewReportId;
        const QString base = newBase();
        ModMain::gPackageBase = base;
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
        setTransfer(conn, QStringLiteral(" ") + kReport + QStringLiteral("  "));
        engine::prepareExport(ExportMode::TextOnly, true);
        ModMain::gPackageBase = newBase();
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());

        const QString id = QLatin1Char('\'') + kReport + QLatin1Char('\'');
        const QStringList expected = {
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
        setTransfer(conn, QStringLiteral("  it's "));
        engine::prepareExport(ExportMode::Complete, false);
        const QString base = newBase();
        ModMain::gPackageBase = base;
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

    // An id without rows: four files with the columns and no rows, no name search.
    void noRows_data() { testsupport::addBackendRows(); }
    void noRows() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        setTransfer(conn, QStringLiteral("NO-SUCH-REPORT"));
        engine::prepareExport(ExportMode::NoSource, true);
        const QString base = newBase();
        ModMain::gPackageBase = base;
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(run.reports.isEmpty());
        QCOMPARE(run.statements.size(), 4);
        QVERIFY(nameProbes(run.statements).isEmpty());
        for (qsizetype t = 0; t < kTables.size(); ++t) {
            QStringList columns;
            reportRows(conn, kTables[t], kReport, &columns);
            const PackageFile file =
                readPackageFile(base + state::kPackageFiles[size_t(t)].extension);
            QCOMPARE(file.columns, columns);
            QCOMPARE(file.rows.size(), 0);
        }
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

        setTransfer(conn, kReport);
        engine::prepareExport(ExportMode::Complete, true);
        const QString base = newBase();
        ModMain::gPackageBase = base;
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

        setTransfer(from, kReport);
        engine::prepareExport(ExportMode::Complete, false);
        const QString base = newBase();
        ModMain::gPackageBase = base;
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

    // The report_format query fails: the files written before it stay, the later ones are
    // not written, one error report names GetDataOut, and the export still answers True.
    void failingQuery_data() { testsupport::addBackendRows(); }
    void failingQuery() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        conn->execute(QStringLiteral("alter table report_format rename to report_format_old"));
        const QStringList tables = {kTables[0], kTables[1], QStringLiteral("report_format_old"),
                                    kTables[3]};
        const QStringList before = snapshot(conn, tables);

        setTransfer(conn, kReport);
        engine::prepareExport(ExportMode::Complete, true);
        const QString base = newBase();
        ModMain::gPackageBase = base;
        const ExportRun run = runExport();

        QVERIFY(run.result);
        QCOMPARE(run.statements.size(), 4);  // index, name probe, info, format
        QVERIFY(QFile::exists(base + QLatin1String(".RDA")));
        QVERIFY(QFile::exists(base + QLatin1String(".RDB")));
        QVERIFY(!QFile::exists(base + QLatin1String(".RDC")));
        QVERIFY(!QFile::exists(base + QLatin1String(".RDD")));
        QCOMPARE(readPackageFile(base + QLatin1String(".RDB")).rows.size(), 6);

        QCOMPARE(run.reports.size(), 6);
        QCOMPARE(run.reports[0],
                 (ErrorReporter::Call{QStringLiteral("ProcName"), QStringLiteral("GetDataOut")}));
        QCOMPARE(run.reports[1],
                 (ErrorReporter::Call{QStringLiteral("ModuleName"), QStringLiteral("报表维护")}));
        QCOMPARE(run.reports[2].name, QStringLiteral("ErrDescription"));
        QVERIFY2(run.reports[2].value.contains(QLatin1String("report_format")),
                 qPrintable(run.reports[2].value));
        QCOMPARE(run.reports[3].name, QStringLiteral("ErrNumber"));
        QCOMPARE(run.reports[4].name, QStringLiteral("ErrSource"));
        QCOMPARE(run.reports[5].name, QStringLiteral("Report"));
        // The report's own box is the only message.
        QCOMPARE(run.messages.size(), 1);
        QCOMPARE(run.messages[0].title, QStringLiteral("报表维护"));
        QCOMPARE(snapshot(conn, tables), before);
    }

    // A package file that could not be deleted makes its save fail: the files before it are
    // written, the error is reported, and the export answers True.
    void fileInTheWay_data() { testsupport::addBackendRows(); }
    void fileInTheWay() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        const ConnectionPtr conn = db.connect();
        setTransfer(conn, kReport);
        engine::prepareExport(ExportMode::Complete, false);
        const QString base = newBase();
        // A folder of the file's name: no file exists, nothing asks, the save fails.
        QVERIFY(QDir().mkpath(base + QLatin1String(".RDB")));
        ModMain::gPackageBase = base;
        const ExportRun run = runExport();
        QVERIFY(run.result);
        QVERIFY(QFile::exists(base + QLatin1String(".RDA")));
        QVERIFY(!QFile::exists(base + QLatin1String(".RDC")));
        QCOMPARE(std::count_if(run.reports.begin(), run.reports.end(),
                               [](const ErrorReporter::Call& c) {
                                   return c.name == QLatin1String("Report");
                               }),
                 1);
    }
};

QTEST_GUILESS_MAIN(tst_ExportWriter)
#include "tst_exportwriter.moc"
