// Selects read in runs on real databases: thousands of rows arrive whole and in order, each
// value as the database holds it wherever its row falls among the runs, a value that does not
// fit names its row counted across the runs, and whatever ends the reading early leaves the
// connection (and the caller's transaction) usable, and a large result takes about a run's
// memory. On PostgreSQL the binary COPY gives every value and every refusal exactly as the rows
// read as text do.
#include "adtg/tablegram.h"
#include "db/bulkselect.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/textrows.h"
#include "support/peakmemory.h"
#include "testdatabase.h"
#include "values.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace db;
using adtg::Value;

namespace {

using testsupport::columnsOf;
using testsupport::describe;
using testsupport::indexOf;
using testsupport::peakGrowth;

// More rows than a run holds.
constexpr int kRowCount = 6000;

QString dialectOf(const QString& backend) {
    if (backend == QLatin1String("sqlite")) return QStringLiteral("sqlite");
    if (backend == QLatin1String("mariadb") || backend == QLatin1String("odbc-mariadb"))
        return QStringLiteral("mariadb");
    return QStringLiteral("postgresql");
}

// One column of every type of the archive's schemas, in each dialect's spelling, and a note.
QString typesDdl(const QString& dialect) {
    if (dialect == QLatin1String("mariadb"))
        return QStringLiteral(
            "create table sel_types (id integer not null primary key, v_varchar varchar(40), "
            "v_char char(6), v_text longtext, v_small smallint, v_int integer, v_big bigint, "
            "v_numeric numeric(12,3), v_real float, v_double double, v_bool boolean, "
            "v_date date, v_time time, v_stamp datetime(6), v_bytes longblob, "
            "note varchar(20))");
    return QStringLiteral(
               "create table sel_types (id integer not null primary key, v_varchar varchar(40), "
               "v_char char(6), v_text text, v_small smallint, v_int integer, v_big bigint, "
               "v_numeric numeric(12,3), v_real real, v_double double precision, "
               "v_bool boolean, v_date date, v_time time, v_stamp timestamp, v_bytes %1, "
               "note varchar(20))")
        .arg(dialect == QLatin1String("postgresql") ? QStringLiteral("bytea")
                                                    : QStringLiteral("blob"));
}

// Rows 1 to `count` (at most 1 000 000) of `table` with only their id and the text "filler ID"
// in `column`. MariaDB stops a recursion at 1000 steps, so the numbers are three digits of a
// hundred steps each.
void insertFillers(Connection& conn, const QString& dialect, const QString& table,
                   const QString& column, int count) {
    if (dialect == QLatin1String("postgresql")) {
        conn.execute(QStringLiteral("insert into %1 (id, %2) select i, 'filler ' || i "
                                    "from generate_series(1, %3) i")
                         .arg(table, column)
                         .arg(count));
        return;
    }
    const QString text = dialect == QLatin1String("mariadb")
                             ? QStringLiteral("concat('filler ', i)")
                             : QStringLiteral("'filler ' || i");
    conn.execute(QStringLiteral("insert into %1 (id, %2) select i, %3 from (with recursive "
                                "d(i) as (select 0 union all select i + 1 from d where i < 99) "
                                "select a.i * 10000 + b.i * 100 + c.i + 1 as i from d a, d b, d c "
                                "where a.i <= %4) n where i <= %5")
                     .arg(table, column, text)
                     .arg((count - 1) / 10000)
                     .arg(count));
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("''")) +
           QLatin1Char('\'');
}

QString longText() {
    QString text;
    const QString unit = QStringLiteral("归档文件目录2016 '引号'\t😀\n");
    while (text.size() < 100000) text += unit;
    text.truncate(100000);
    return text;
}

// A value in one column of one row among the fillers: the literal that puts it there in each
// dialect, and the value read back as describe() shows it.
struct ValueCase {
    const char* name;
    const char* column;
    QString literal;
    QString expected;
};

std::vector<ValueCase> valueCases(const QString& dialect) {
    const bool pg = dialect == QLatin1String("postgresql");
    const QString yes = pg ? QStringLiteral("true") : QStringLiteral("1");
    const QString no = pg ? QStringLiteral("false") : QStringLiteral("0");
    const auto bytes = [pg](const char* hex) {
        return pg ? QStringLiteral("'\\x%1'").arg(QLatin1String(hex))
                  : QStringLiteral("x'%1'").arg(QLatin1String(hex));
    };
    const QString cjk = QStringLiteral("归档文件 '目录' \"题名\"");
    const QString beyondBmp = QStringLiteral("😀 𠀀𪚥 末尾");
    const QString text = longText();
    return {
        {"cjk and quotes", "v_varchar", quoted(cjk), QLatin1Char('"') + cjk + QLatin1Char('"')},
        {"beyond the BMP", "v_varchar", quoted(beyondBmp),
         QLatin1Char('"') + beyondBmp + QLatin1Char('"')},
        {"empty text", "v_varchar", QStringLiteral("''"), QStringLiteral("\"\"")},
        {"full char", "v_char", quoted(QStringLiteral("档号档号档号")),
         QStringLiteral("\"档号档号档号\"")},
        {"100k characters", "v_text", quoted(text), QLatin1Char('"') + text + QLatin1Char('"')},
        {"least smallint", "v_small", QStringLiteral("-32768"), QStringLiteral("-32768")},
        {"greatest integer", "v_int", QStringLiteral("2147483647"), QStringLiteral("2147483647")},
        {"greatest bigint", "v_big", QStringLiteral("9223372036854775807"),
         QStringLiteral("9223372036854775807")},
        {"least bigint but one", "v_big", QStringLiteral("-9223372036854775807"),
         QStringLiteral("-9223372036854775807")},
        {"numeric", "v_numeric", QStringLiteral("123456789.125"), QStringLiteral("123456789.125")},
        {"small negative numeric", "v_numeric", QStringLiteral("-0.001"), QStringLiteral("-0.001")},
        {"real", "v_real", QStringLiteral("0.5"), QStringLiteral("0.5")},
        {"tiny double", "v_double", QStringLiteral("1.0E-300"), QStringLiteral("1e-300")},
        {"double of 17 digits", "v_double", QStringLiteral("0.30000000000000004"),
         QStringLiteral("0.30000000000000004")},
        {"true", "v_bool", yes, QStringLiteral("true")},
        {"false", "v_bool", no, QStringLiteral("false")},
        {"leap day", "v_date", QStringLiteral("'2016-02-29'"), QStringLiteral("2016-02-29")},
        {"first date", "v_date", QStringLiteral("'0001-01-01'"), QStringLiteral("0001-01-01")},
        {"time of day", "v_time", QStringLiteral("'23:59:58'"), QStringLiteral("23:59:58")},
        {"last microsecond of 1999", "v_stamp", QStringLiteral("'1999-12-31 23:59:59.999999'"),
         QStringLiteral("1999-12-31T23:59:59.999999")},
        {"first microsecond of 2024", "v_stamp", QStringLiteral("'2024-01-01 00:00:00.000001'"),
         QStringLiteral("2024-01-01T00:00:00.000001")},
        {"bytes with zero bytes", "v_bytes", bytes("00ff000100"), QStringLiteral("00ff000100")},
        {"empty bytes", "v_bytes", pg ? QStringLiteral("''::bytea") : QStringLiteral("x''"),
         QString()},
    };
}

// The row each value case lies in: spread over the runs, the first and the last row among them.
int caseRow(size_t index, size_t count) {
    if (index == 0) return 1;
    if (index + 1 == count) return kRowCount;
    return int(index) * (kRowCount / int(count)) + 7;
}

// The rows of `sql` as selectInRuns hands them over, with the size of each run.
struct Selected {
    std::vector<adtg::Row> rows;
    std::vector<size_t> runs;
};

Selected selectAll(Connection& conn, const QString& sql, const QString& table,
                   const std::vector<adtg::Column>& columns) {
    Selected got;
    const bool selected = selectInRuns(
        conn, sql, table,
        [&](const QStringList& names) {
            return names.size() == qsizetype(columns.size()) ? &columns : nullptr;
        },
        [&](std::vector<adtg::Row>& run) {
            got.runs.push_back(run.size());
            for (adtg::Row& row : run) got.rows.push_back(std::move(row));
        });
    if (!selected) throw std::logic_error("the select was declined");
    return got;
}

qint64 countRows(Connection& conn, const QString& table) {
    QSqlQuery q(conn.database());
    if (!q.exec(QStringLiteral("select count(*) from %1").arg(table)) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

// A database with sel_types filled once for all the rows of a test function.
struct Filled {
    std::unique_ptr<testsupport::TestDatabase> db;
    ConnectionPtr conn;
    std::vector<adtg::Column> columns;
    QString problem;  // why it could not be filled
};

}  // namespace

class TestBulkSelect : public QObject {
    Q_OBJECT

    std::map<QString, Filled> filled_;

    // sel_types of kRowCount fillers with the value cases in their rows, made at the first
    // need on each back end.
    Filled& filled(const QString& backend) {
        Filled& f = filled_[backend];
        if (f.db) return f;
        f.db = std::make_unique<testsupport::TestDatabase>(backend);
        if (!f.db->isReady()) return f;
        try {
            f.conn = f.db->connect();
            const QString dialect = f.db->dialect();
            f.conn->execute(typesDdl(dialect));
            insertFillers(*f.conn, dialect, QStringLiteral("sel_types"), QStringLiteral("note"),
                          kRowCount);
            const std::vector<ValueCase> cases = valueCases(dialect);
            for (size_t k = 0; k < cases.size(); ++k)
                f.conn->execute(QStringLiteral("update sel_types set %1 = %2 where id = %3")
                                    .arg(QLatin1String(cases[k].column), cases[k].literal)
                                    .arg(caseRow(k, cases.size())));
            f.columns = columnsOf(f.conn, QStringLiteral("sel_types"));
        } catch (const SysError& e) {
            f.problem = e.description();
        }
        return f;
    }

private slots:
    void cleanupTestCase() { filled_.clear(); }

    // Every row arrives once and in order, in more than one run, as QSqlQuery reads it.
    void manyRowsInOrder_data() { testsupport::addBackendRows(); }
    void manyRowsInOrder() {
        QFETCH(QString, backend);
        Filled& f = filled(backend);
        if (f.db->skipped()) QSKIP(qPrintable(f.db->problem()));
        QVERIFY2(f.db->isReady(), qPrintable(f.db->problem()));
        QVERIFY2(f.problem.isEmpty(), qPrintable(f.problem));
        Selected got;
        REPORTPACK_MUST_RUN(got = selectAll(*f.conn,
                                            QStringLiteral("select * from sel_types order by id"),
                                            QStringLiteral("sel_types"), f.columns));
        QVERIFY2(got.runs.size() > 1, "the rows came in one run");
        const size_t text = indexOf(f.columns, "note");
        QSqlQuery q(f.conn->database());
        QVERIFY2(q.exec(QStringLiteral("select id, note from sel_types order by id")),
                 qPrintable(q.lastError().text()));
        size_t k = 0;
        for (; q.next(); ++k) {
            QVERIFY(k < got.rows.size());
            QCOMPARE(describe(got.rows[k].value(0)), q.value(0).toString());
            const QString expected =
                q.value(1).isNull() ? QStringLiteral("null")
                                    : QLatin1Char('"') + q.value(1).toString() + QLatin1Char('"');
            QCOMPARE(describe(got.rows[k].value(text)), expected);
        }
        QCOMPARE(got.rows.size(), k);
    }

    // Each value, wherever its row falls among the runs, as the database holds it; the other
    // columns of its row but the note stay null.
    void valueAmongManyRows_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<int>("index");
        for (const QString& backend : testsupport::backendNames()) {
            const std::vector<ValueCase> cases = valueCases(dialectOf(backend));
            for (size_t k = 0; k < cases.size(); ++k)
                testsupport::newBackendRow(backend, cases[k].name) << int(k);
        }
    }
    void valueAmongManyRows() {
        QFETCH(QString, backend);
        QFETCH(int, index);
        Filled& f = filled(backend);
        if (f.db->skipped()) QSKIP(qPrintable(f.db->problem()));
        QVERIFY2(f.db->isReady(), qPrintable(f.db->problem()));
        QVERIFY2(f.problem.isEmpty(), qPrintable(f.problem));
        const std::vector<ValueCase> cases = valueCases(f.db->dialect());
        const ValueCase& c = cases[size_t(index)];
        Selected got;
        REPORTPACK_MUST_RUN(got = selectAll(*f.conn,
                                            QStringLiteral("select * from sel_types order by id"),
                                            QStringLiteral("sel_types"), f.columns));
        QCOMPARE(got.rows.size(), size_t(kRowCount));
        const adtg::Row& row = got.rows[size_t(caseRow(size_t(index), cases.size()) - 1)];
        const size_t column = indexOf(f.columns, c.column);
        const size_t note = indexOf(f.columns, "note");
        for (size_t i = 1; i < f.columns.size(); ++i) {
            if (i == note) continue;
            const Value& v = row.value(i);
            if (i != column) {
                QVERIFY2(v.isNull(),
                         qPrintable(f.columns[i].name + QLatin1String(": ") + describe(v)));
                continue;
            }
            QVERIFY(!v.isNull());
            if (const QString* s = v.get<QString>()) QVERIFY(!s->isNull());
            if (const QByteArray* b = v.get<QByteArray>()) QVERIFY(!b->isNull());
            const QString shown = describe(v);
            QVERIFY2(shown == c.expected, qPrintable(QStringLiteral("%1 (%2 characters), expected "
                                                                    "%3 characters")
                                                         .arg(shown.left(80))
                                                         .arg(shown.size())
                                                         .arg(c.expected.size())));
        }
    }

    // A value its column cannot hold, late among the rows of a select inside a transaction,
    // names its row counted across the runs; the transaction goes on and commits.
    void refusedValueNamesItsRow_data() { testsupport::addBackendRows(); }
    void refusedValueNamesItsRow() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        const bool pg = db.dialect() == QLatin1String("postgresql");
        conn->execute(typesDdl(db.dialect()));
        insertFillers(*conn, db.dialect(), QStringLiteral("sel_types"), QStringLiteral("note"),
                      kRowCount);
        // PostgreSQL's numeric knows NaN, which no saved column holds; the others keep a
        // boolean as a number, 0 or 1.
        conn->execute(pg ? QStringLiteral("update sel_types set v_numeric = 'NaN' where id = 5000")
                         : QStringLiteral("update sel_types set v_bool = 7 where id = 5000"));
        const std::vector<adtg::Column> columns = columnsOf(conn, QStringLiteral("sel_types"));

        conn->beginTransaction();
        conn->execute(QStringLiteral("insert into sel_types (id) values (%1)").arg(kRowCount + 1));
        try {
            selectAll(*conn, QStringLiteral("select * from sel_types order by id"),
                      QStringLiteral("sel_types"), columns);
            QFAIL("the select read every row");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), pg ? errnum::TypeMismatch : errnum::Overflow);
            QVERIFY2(e.description().contains(QLatin1String("column ") +
                                              QLatin1String(pg ? "v_numeric" : "v_bool")),
                     qPrintable(e.description()));
            QVERIFY2(e.description().endsWith(QLatin1String("of table sel_types, row 5000")),
                     qPrintable(e.description()));
        }
        conn->execute(QStringLiteral("insert into sel_types (id) values (%1)").arg(kRowCount + 2));
        REPORTPACK_MUST_RUN(conn->commit());
        QCOMPARE(countRows(*conn, QStringLiteral("sel_types")), qint64(kRowCount + 2));
    }

    // What the sink throws comes out as it was, and the connection runs the next statement:
    // inside a transaction, which then commits, and outside one.
    void sinkThatThrows_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<bool>("inTransaction");
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "in a transaction") << true;
            testsupport::newBackendRow(backend, "outside a transaction") << false;
        }
    }
    void sinkThatThrows() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        QFETCH(bool, inTransaction);
        ConnectionPtr conn = db.connect();
        conn->execute(
            QStringLiteral("create table sel_many (id integer not null primary key, "
                           "note varchar(40))"));
        // Far more rows than the server sends before it waits for the reader.
        const int count = 50000;
        insertFillers(*conn, db.dialect(), QStringLiteral("sel_many"), QStringLiteral("note"),
                      count);
        const std::vector<adtg::Column> columns = columnsOf(conn, QStringLiteral("sel_many"));
        const auto describeAll = [&](const QStringList&) { return &columns; };

        if (inTransaction) conn->beginTransaction();
        int runs = 0;
        try {
            selectInRuns(*conn, QStringLiteral("select * from sel_many order by id"),
                         QStringLiteral("sel_many"), describeAll, [&](std::vector<adtg::Row>&) {
                             if (++runs == 2) throw std::runtime_error("the sink is full");
                         });
            QFAIL("the select read every row");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("the sink is full"));
        }
        QCOMPARE(runs, 2);
        REPORTPACK_MUST_RUN(conn->execute(
            QStringLiteral("insert into sel_many (id, note) values (%1, 'after')").arg(count + 1)));
        if (inTransaction) REPORTPACK_MUST_RUN(conn->commit());

        Selected got;
        REPORTPACK_MUST_RUN(got = selectAll(*conn,
                                            QStringLiteral("select * from sel_many order by id"),
                                            QStringLiteral("sel_many"), columns));
        QCOMPARE(got.rows.size(), size_t(count + 1));
        QCOMPARE(describe(got.rows.back().value(1)), QStringLiteral("\"after\""));
    }

    // A select of many wide rows, each run dropped as it comes, and the same rows read as text
    // (as the journal's checksum reads them), add about a run's memory to the peak: no driver
    // holds the whole result. PostgreSQL's ODBC driver would, but for the server's cursor the
    // rows are read through.
    void largeResultsStaySmall_data() { testsupport::addBackendRows(); }
    void largeResultsStaySmall() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        if (backend == QLatin1String("odbc-mariadb"))
            QSKIP("MariaDB's ODBC driver before 3.1.17 reads a whole result before its first row");
        ConnectionPtr conn = db.connect();
        conn->execute(
            QStringLiteral("create table sel_wide (id integer not null primary key, "
                           "note varchar(40), body varchar(400))"));
        const int count = 100000;
        insertFillers(*conn, db.dialect(), QStringLiteral("sel_wide"), QStringLiteral("note"),
                      count);
        // 450 bytes of UTF-8 a row: 45 MB in all, which a driver holding them would take at least.
        conn->execute(QStringLiteral("update sel_wide set body = %1")
                          .arg(quoted(QStringLiteral("归档文件目录").repeated(25))));
        const std::vector<adtg::Column> columns = columnsOf(conn, QStringLiteral("sel_wide"));
        const QString sql = QStringLiteral("select * from sel_wide order by id");
        const qint64 bound = qint64(24) << 20;

        qint64 rows = 0;
        const std::optional<qint64> inRuns = peakGrowth([&] {
            REPORTPACK_MUST_RUN(selectInRuns(
                *conn, sql, QStringLiteral("sel_wide"),
                [&](const QStringList&) { return &columns; },
                [&](std::vector<adtg::Row>& run) { rows += qint64(run.size()); }));
        });
        if (!inRuns) QSKIP("the peak memory of the process cannot be set back here");
        QCOMPARE(rows, qint64(count));
        QVERIFY2(
            *inRuns < bound,
            qPrintable(QStringLiteral("the select in runs took %1 MB more").arg(*inRuns >> 20)));

        rows = 0;
        const std::optional<qint64> asText = peakGrowth([&] {
            REPORTPACK_MUST_RUN(selectText(
                *conn, sql, [](const QStringList&) {},
                [&](const std::vector<TextCell>&) { ++rows; }));
        });
        QCOMPARE(rows, qint64(count));
        QVERIFY2(asText && *asText < bound,
                 qPrintable(QStringLiteral("the rows read as text took %1 MB more")
                                .arg(asText.value_or(-1) >> 20)));
    }

    // A plain select of the common types comes through COPY in binary; one with a column of a
    // type of the database's own reads as text. Both give the same value, or the same refusal,
    // for every value of those types: the edges of each range, what no saved column holds.
    void postgresCopyAndTextAgree_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        const auto row = [](const char* type, const char* literal) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2").arg(QLatin1String(type), QString::fromUtf8(literal))))
                << QString::fromLatin1(type) << QString::fromUtf8(literal);
        };
        for (const char* literal :
             {"'1999-12-31 23:59:59.999999'", "'2024-01-01 00:00:00.000001'",
              "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "'1970-01-01 00:00:00'",
              "'1900-02-28 12:30:00.5'", "'1999-12-31 23:59:59.25'", "'10000-01-01 00:00:00'",
              "'0044-03-15 12:00:00 BC'", "'infinity'", "'-infinity'", "null"})
            row("timestamp", literal);
        row("timestamp(0)", "'2016-02-29 12:00:00'");
        for (const char* literal :
             {"'2016-02-29'", "'0001-01-01'", "'9999-12-31'", "'1999-12-31'", "'1600-03-01'",
              "'10000-01-01'", "'0001-12-31 BC'", "'infinity'", "'-infinity'"})
            row("date", literal);
        for (const char* literal : {"'23:59:58'", "'00:00:00'", "'07:08:09.5'", "'24:00:00'"})
            row("time", literal);
        for (const char* literal :
             {"123456789.125", "-0.001", "0", "0.5", "12345678.9", "999999999.999", "'NaN'"})
            row("numeric(12,3)", literal);
        for (const char* literal :
             {"1234567890123456789012345678.0123456789", "10000", "0.0001", "-1e-10"})
            row("numeric(38,10)", literal);
        for (const char* literal : {"100000000", "0.000001", "1.5e20", "'Infinity'"})
            row("numeric", literal);
        for (const char* literal : {"-32768", "32767"}) row("smallint", literal);
        for (const char* literal : {"-2147483648", "2147483647"}) row("integer", literal);
        for (const char* literal : {"-9223372036854775808", "9223372036854775807"})
            row("bigint", literal);
        row("oid", "4294967295");
        for (const char* literal :
             {"'1.0000001'", "'NaN'", "'-Infinity'", "'-0'", "'3.4028235e38'"})
            row("real", literal);
        for (const char* literal : {"'0.30000000000000004'", "'5e-324'", "'1.7976931348623157e308'",
                                    "'-0'", "'NaN'", "'Infinity'"})
            row("double precision", literal);
        for (const char* literal : {"true", "false"}) row("boolean", literal);
        for (const char* literal : {"'\\x00ff0000'", "''", "'\\x5c27'"}) row("bytea", literal);
        row("blob", "'\\x000102'");
        for (const char* literal : {"'归档 😀'", "''", "'a\tb\nc\\d'",
                                    "'\xef\xbb\xbf"
                                    "bom'"})
            row("text", literal);
        row("varchar(5)", "'abc'");
        row("char(6)", "'ab'");
        row("char(6)", "'归档文件目录'");
        row("name", "'归档'");
        row("json", "'{\"a\": \"归档\"}'");
        row("uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'");
    }
    void postgresCopyAndTextAgree() {
        QFETCH(QString, type);
        QFETCH(QString, literal);
        Filled& f = filled_[QStringLiteral("postgresql copy")];
        if (!f.db) {
            f.db = std::make_unique<testsupport::TestDatabase>(QStringLiteral("postgresql"),
                                                               testsupport::Content::Schema);
            if (f.db->isReady()) {
                f.conn = f.db->connect();
                f.conn->execute(QStringLiteral("create type as_text as enum ('x')"));
            }
        }
        if (f.db->skipped()) QSKIP(qPrintable(f.db->problem()));
        QVERIFY2(f.db->isReady(), qPrintable(f.db->problem()));
        QVERIFY2(f.problem.isEmpty(), qPrintable(f.problem));
        Connection& conn = *f.conn;
        conn.execute(QStringLiteral("drop table if exists edge"));
        conn.execute(
            QStringLiteral("create table edge (v %1, kind as_text default 'x')").arg(type));
        conn.execute(QStringLiteral("insert into edge (v) values (%1)").arg(literal));
        const std::vector<adtg::Column> columns = columnsOf(f.conn, QStringLiteral("edge"));

        const auto read = [&](const QString& sql, const std::vector<adtg::Column>& cols) {
            try {
                const Selected got = selectAll(conn, sql, QStringLiteral("edge"), cols);
                if (got.rows.size() != 1) return QStringLiteral("%1 rows").arg(got.rows.size());
                const Value& v = got.rows[0].value(0);
                return QStringLiteral("kind %1: %2").arg(int(v.kind())).arg(describe(v));
            } catch (const SysError& e) {
                return QStringLiteral("error %1: %2").arg(e.number()).arg(e.description());
            }
        };
        const QString binary = read(QStringLiteral("select v from edge"), {columns[0]});
        const QString text = read(QStringLiteral("select v, kind from edge"), columns);
        QCOMPARE(binary, text);
        // The session is still the caller's.
        QSqlQuery q(conn.database());
        QVERIFY(q.exec(QStringLiteral("select count(*) from edge")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBulkSelect)
#include "tst_bulkselect.moc"
