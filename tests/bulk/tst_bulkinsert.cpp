// The bulk insert behind UpdateBatch on real databases: every column type arrives as it was
// sent, and as a prepared statement would have stored it; text that COPY must escape arrives
// whole; assigned columns only; a failing row is named and leaves nothing behind.
#include "adtg/tablegram.h"
#include "db/bulkinsert.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/recordset.h"
#include "testdatabase.h"
#include "values.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <limits>

using namespace db;
using adtg::Value;

namespace {

using testsupport::columnsOf;
using testsupport::indexOf;

// One code page serves convertForColumn, toSqlValue, bulkInsert and BulkInserter alike, so the
// expected values, the reference statement and the insert under test cannot differ because of it.
constexpr int kCodePage = 936;

// One column of every type a saved file distinguishes; `id` keeps the rows in order. MariaDB
// spells them its own way: its text and blob stop at 64 KB, its real is a double, and its
// timestamp keeps whole seconds from 1970 on.
QString typesDdl(const QString& table, const QString& dialect) {
    if (dialect == QLatin1String("mariadb"))
        return QStringLiteral(
                   "create table %1 (id integer not null primary key, v_varchar varchar(40), "
                   "v_char char(6), v_text longtext, v_small smallint, v_int integer, "
                   "v_big bigint, v_numeric numeric(12,3), v_real float, v_double double, "
                   "v_bool boolean, v_date date, v_time time, v_stamp datetime(6), "
                   "v_bytes longblob)")
            .arg(table);
    // Every dialect but MariaDB shares this text, and only the type of the last column varies. The
    // column names and their order match the branch above, so cases() can name columns without
    // knowing the dialect.
    return QStringLiteral(
               "create table %1 (id integer not null primary key, v_varchar varchar(40), "
               "v_char char(6), v_text text, v_small smallint, v_int integer, v_big bigint, "
               "v_numeric numeric(12,3), v_real real, v_double double precision, "
               "v_bool boolean, v_date date, v_time time, v_stamp timestamp, v_bytes %2)")
        .arg(table, dialect == QLatin1String("postgresql") ? QStringLiteral("bytea")
                                                           : QStringLiteral("blob"));
}

// A name as the database quotes it ("order" on most, `order` on MariaDB).
QString quotedName(const ConnectionPtr& conn, const char* name) {
    // The driver's own quoting is needed because the names used with it, order and group, are
    // reserved words that SQL would not take bare.
    return conn->database().driver()->escapeIdentifier(QLatin1String(name), QSqlDriver::FieldName);
}

// One value for one column. The column is looked up by name when the row is built, and the value
// is still as a caller would assign it, before convertForColumn fits it to the column's type.
struct Case {
    const char* name;
    const char* column;
    Value value;
};

// Each piece is 27 UTF-16 units, so the loop stops after 2593 pieces at 70011 units. That is past
// 64 KB in any encoding, and every piece repeats a newline, a tab, a backslash and a character
// outside the BMP.
QString longText() {
    QString s;
    while (s.size() < 70000) s += QStringLiteral("归档文件目录 line\n\ttab \\ back 😀 ");
    return s;
}

// The values sent, one case per row; every other column of the row is null.
std::vector<Case> cases() {
    using adtg::DbDate;
    using adtg::DbTime;
    using adtg::DbTimestamp;
    // The size is set first and the bytes are filled in after, so the array is never grown in the
    // loop.
    QByteArray big(100000, '\0');
    // Since 7 and 256 share no factor, every run of 256 bytes holds each byte value once: 0, 7, 14
    // and so on to 252 at i = 36, then 3 at i = 37. Zero, tab, newline and backslash therefore
    // turn up all through the value.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    // Several texts are chosen for what a text format could make of them: a lone \N must not turn
    // into null, and empty text and empty bytes must stay apart from null. The char value has
    // exactly six characters, so it fills its column and no padding comes back with it.
    return {
        {"cjk and quotes", "v_varchar", Value(QStringLiteral("归档文件 '目录' \"题名\""))},
        {"non-BMP", "v_varchar", Value(QStringLiteral("😀 𠀀𪚥 末尾"))},
        {"tab newline CR", "v_varchar", Value(QStringLiteral("a\tb\nc\r\nd\r"))},
        {"backslashes", "v_varchar", Value(QStringLiteral("C:\\temp\\new \\N \\. \\\\"))},
        {"null marker alone", "v_varchar", Value(QStringLiteral("\\N"))},
        {"empty text", "v_varchar", Value(QStringLiteral(""))},
        {"leading and trailing blanks", "v_varchar", Value(QStringLiteral("  x  "))},
        {"full char", "v_char", Value(QStringLiteral("档号档号档号"))},
        {"long text", "v_text", Value(longText())},
        {"smallint min", "v_small", Value(-32768)},
        {"smallint max", "v_small", Value(32767)},
        {"integer min", "v_int", Value(qint64(std::numeric_limits<qint32>::min()))},
        {"integer max", "v_int", Value(std::numeric_limits<qint32>::max())},
        {"bigint min", "v_big", Value(std::numeric_limits<qint64>::min())},
        {"bigint max", "v_big", Value(std::numeric_limits<qint64>::max())},
        {"numeric", "v_numeric", Value(QStringLiteral("123456789.125"))},
        {"numeric negative", "v_numeric", Value(QStringLiteral("-0.001"))},
        {"numeric zero", "v_numeric", Value(QStringLiteral("0"))},
        {"real", "v_real", Value(0.1f)},
        {"real max", "v_real", Value(std::numeric_limits<float>::max())},
        {"double", "v_double", Value(0.1 + 0.2)},
        {"double tiny", "v_double", Value(1.0e-300)},
        {"double max", "v_double", Value(std::numeric_limits<double>::max())},
        {"true", "v_bool", Value(true)},
        {"false", "v_bool", Value(false)},
        {"leap day", "v_date", Value(DbDate{2016, 2, 29})},
        {"first date", "v_date", Value(DbDate{1, 1, 1})},
        {"last date", "v_date", Value(DbDate{9999, 12, 31})},
        {"time", "v_time", Value(DbTime{23, 59, 58})},
        {"midnight", "v_time", Value(DbTime{0, 0, 0})},
        {"timestamp", "v_stamp", Value(DbTimestamp{1999, 12, 31, 23, 59, 59, 0})},
        {"timestamp ms", "v_stamp", Value(DbTimestamp{2016, 2, 29, 12, 0, 0, 123000000})},
        {"bytes", "v_bytes", Value(QByteArray::fromHex("00015c090a0dff"))},
        {"bytes of a backslash", "v_bytes", Value(QByteArray("\\"))},
        {"empty bytes", "v_bytes", Value(QByteArray(""))},
        {"large bytes", "v_bytes", Value(big)},
    };
}

// As testsupport::describe, with long texts and bytes cut short for the messages.
QString describe(const Value& v) {
    // Only a text of more than 60 units is cut here; a shorter one falls through to
    // testsupport::describe and is shown in full.
    if (const QString* s = v.get<QString>(); s && s->size() > 60)
        return QLatin1Char('"') + s->left(60) + QStringLiteral("...\"");
    // Bytes of any length are shown by their size and at most their first 16 bytes in hex, so the
    // 100000-byte case stays readable in a failure message.
    if (const QByteArray* b = v.get<QByteArray>())
        return QStringLiteral("bytes(%1) %2").arg(b->size()).arg(adtg::hexText(b->left(16)));
    return testsupport::describe(v);
}

// Pairs each column with the row position of the same index. The entries point into `columns`, so
// that vector must outlive the result and must not be resized while the result is in use.
std::vector<BulkColumn> allColumns(const std::vector<adtg::Column>& columns) {
    std::vector<BulkColumn> bulk;
    for (size_t i = 0; i < columns.size(); ++i) bulk.push_back({columns[i].name, &columns[i], i});
    return bulk;
}

// The pointers refer to the elements of `rows` and hold only while that vector is neither changed
// nor destroyed. The callers pass the result straight into the insert for that reason.
std::vector<const adtg::Row*> pointers(const std::vector<adtg::Row>& rows) {
    std::vector<const adtg::Row*> p;
    for (const adtg::Row& r : rows) p.push_back(&r);
    return p;
}

// Inside a transaction of the test's own, rolled back when the insert fails, as UpdateBatch
// holds it.
void insertAtomically(Connection& conn, const QString& table, const std::vector<BulkColumn>& cols,
                      const std::vector<adtg::Row>& rows) {
    // The transaction starts outside the try block, so a failure to start one is not answered with
    // a rollback of something else. Where the caller already has a transaction open, this one
    // nests in it and its rollback takes back only the insert.
    conn.beginTransaction();
    try {
        bulkInsert(conn, table, cols, pointers(rows), kCodePage);
        conn.commit();
    } catch (...) {
        // A failing commit comes here as well as a failing insert. The exception is thrown on
        // unchanged, because the tests check its number and its text.
        conn.rollback();
        throw;
    }
}

// What Qt's own prepared statement stores for the same rows: the path the bulk insert replaces.
void insertPrepared(Connection& conn, const QString& table,
                    const std::vector<adtg::Column>& columns, const std::vector<adtg::Row>& rows) {
    // One mark per column and no column names in the statement, so the values go in by table
    // order. `columns` must therefore list every column of the table in that order.
    QStringList marks;
    for (size_t i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    QSqlQuery q(conn.database());
    // QVERIFY leaves only this function when it fails, not the test that called it, so the caller
    // has to ask whether the test has failed before it goes on.
    QVERIFY(q.prepare(
        QStringLiteral("insert into %1 values (%2)").arg(table, marks.join(QLatin1Char(',')))));
    const bool mariadb = conn.dialect() == Connection::Dialect::MariaDB;
    for (const adtg::Row& row : rows) {
        for (size_t i = 0; i < columns.size(); ++i) {
            QVariant value = toSqlValue(row.value(i), columns[i], kCodePage);
            // A float column of MariaDB refuses the double the largest float's shortest text
            // names (just beyond that float); the bulk insert gives it the float itself.
            if (mariadb && columns[i].type == adtg::dbtype::R4 && !value.isNull())
                value = QVariant(float(value.toDouble()));
            // Every position is bound again for every row, nulls included, so no value of the row
            // before can stay bound.
            q.bindValue(int(i), value);
        }
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
}

// Sorting by id puts row k of the result beside row k of those sent, which lets the tests compare
// by index. The rows are returned by value, so they outlive the recordset they were read through.
std::vector<adtg::Row> readBack(const ConnectionPtr& conn, const QString& table) {
    Recordset rs;
    rs.open(QStringLiteral("select * from %1 order by id").arg(table), conn);
    return rs.tableGram().rows;
}

// A query that fails gives -1, which no expected count equals, so the comparison in the test fails
// instead of passing by chance.
qint64 countRows(Connection& c, const QString& table) {
    QSqlQuery q(c.database());
    if (!q.exec(QStringLiteral("select count(*) from %1").arg(table)) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

// The values stand in the order of the table's columns: id, code, note. The code is taken as a
// Value and not as text so that a test can also pass a null.
adtg::Row failRow(int id, const Value& code, const QString& note = QStringLiteral("n")) {
    return adtg::Row({Value(id), code, Value(note)}, adtg::RowStatus::New);
}

// The rows of `table` as the database prints them, each value cast to text (bytes as hex),
// one line a row, in the order of `id`.
QStringList printedRows(const ConnectionPtr& conn, const QString& table, const QStringList& columns,
                        const QStringList& bytesColumns = {}) {
    // The server turns the values into text itself, so two tables can be compared without the
    // client's types or conversions having a part in it.
    const bool mariadb = conn->dialect() == Connection::Dialect::MariaDB;
    const bool pg = conn->dialect() == Connection::Dialect::PostgreSQL;
    QStringList exprs;
    for (const QString& c : columns) {
        if (bytesColumns.contains(c))
            exprs << (pg ? QStringLiteral("encode(t.%1, 'hex')") : QStringLiteral("hex(t.%1)"))
                         .arg(c);
        else
            exprs << (mariadb ? QStringLiteral("cast(t.%1 as char)")
                              : QStringLiteral("cast(t.%1 as text)"))
                         .arg(c);
    }
    // The sort names t.id on purpose. A bare id could be taken for the printed column of that
    // name, and as text 10 comes before 2.
    QSqlQuery q(conn->database());
    QStringList lines;
    if (!q.exec(QStringLiteral("select %1 from %2 t order by t.id")
                    .arg(exprs.join(QLatin1String(", ")), table))) {
        // The error becomes the only line of the result, so a failed query shows its reason in the
        // comparison and cannot pass for an empty table.
        lines << QStringLiteral("failed: ") + q.lastError().text();
        return lines;
    }
    // A null prints as a marker of its own because its text would otherwise be empty, the same as
    // that of an empty string. The fields are joined with a bar, as in "1|before".
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < columns.size(); ++i)
            fields << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        lines << fields.join(QLatin1Char('|'));
    }
    return lines;
}

// Rows of the table made by failTable(): codes and notes of several kinds, nulls among them.
std::vector<adtg::Row> manyRows(int count) {
    // Row 7 gets the code c7 '目录' and a null note, row 8 a note with tabs and a newline in it; of
    // 3000 rows, 428 have a null note. The longest code has 10 characters, well within
    // varchar(20).
    std::vector<adtg::Row> rows;
    for (int i = 1; i <= count; ++i) {
        const Value note = i % 7 == 0 ? Value() : Value(QStringLiteral("档案 %1\t\tab\n").arg(i));
        rows.push_back(failRow(i, Value(QStringLiteral("c%1 '目录'").arg(i)), QString()));
        // Replaces the empty note given to failRow just before, since that function takes its note
        // as a QString and cannot be handed a null.
        rows.back().set(2, note);
    }
    return rows;
}

// The two constraints are what the tests break: a repeated id violates the primary key, and a null
// code violates not null.
void createFailTable(Connection& conn, const QString& table) {
    conn.execute(QStringLiteral("create table %1 (id integer not null primary key, "
                                "code varchar(20) not null, note text)")
                     .arg(table));
}

// Adds `rows` to a new inserter in runs of the given sizes (the last run takes the rest) and
// finishes it.
void insertInRuns(Connection& conn, const QString& table, const std::vector<BulkColumn>& cols,
                  const std::vector<adtg::Row>& rows, const QList<int>& runs) {
    // The inserter is local, so when add() or finish() throws it is destroyed before the caller's
    // catch block runs, and the caller's rollback meets a connection that no inserter holds any
    // more.
    BulkInserter inserter(conn, table, cols, kCodePage);
    size_t at = 0;
    for (qsizetype k = 0; at < rows.size(); ++k) {
        // The last size in the list is not used as a number: {999, 2} with 3000 rows gives a run
        // of 999 and then one of 2001. Row 1001 is thus the second row of the second run.
        const size_t size = k + 1 < runs.size() ? size_t(runs[k]) : rows.size() - at;
        std::vector<const adtg::Row*> run;
        for (size_t i = at; i < std::min(rows.size(), at + size); ++i) run.push_back(&rows[i]);
        inserter.add(run);
        // Advances by the rows really taken, not by the size asked for, so the loop ends exactly
        // at the last row.
        at += run.size();
    }
    // Without this call the insert is not complete. The caller commits only after it has returned,
    // since an error may still come out of it.
    inserter.finish();
}

}  // namespace

// Qt Test runs each slot once for every row that the slot with the same name and _data adds, and
// those rows carry the backend. Each run creates its own tables in an empty database, so no test
// depends on another or on their order.
class TestBulkInsert : public QObject {
    Q_OBJECT

private slots:
    // Each value arrives as the recordset holds it after the assignment, and as a prepared
    // statement stores it; a row of nulls stays null everywhere.
    void everyTypeRoundTrips_data() { testsupport::addBackendRows(); }
    void everyTypeRoundTrips() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        // Two tables of the same make: the bulk insert fills the first, the prepared statement the
        // second. The columns are read from the first only and serve for both.
        conn->execute(typesDdl(QStringLiteral("bulk_types"), db.dialect()));
        conn->execute(typesDdl(QStringLiteral("bulk_reference"), db.dialect()));
        const std::vector<adtg::Column> columns = columnsOf(conn, QStringLiteral("bulk_types"));
        const std::vector<Case> all = cases();

        std::vector<adtg::Row> rows;
        // The loop goes one past the last case, so the table gets 37 rows for 36 cases, and the
        // ids run from 1 without a gap.
        for (size_t k = 0; k <= all.size(); ++k) {  // the last row: nulls but the id
            adtg::Row row(columns.size());
            row.setStatus(adtg::RowStatus::New);
            row.set(0, Value(int(k) + 1));
            if (k < all.size()) {
                const size_t c = indexOf(columns, all[k].column);
                // Converting here means that `rows` already holds what the column's type makes of
                // the value, so it can be compared exactly with what is read back. The conversion
                // is given the number k + 1, the same as the row's id.
                row.set(c, convertForColumn(all[k].value, columns[c], kCodePage,
                                            QStringLiteral("bulk_types"), qint64(k) + 1));
            }
            rows.push_back(std::move(row));
        }
        REPORTPACK_MUST_RUN(
            insertAtomically(*conn, QStringLiteral("bulk_types"), allColumns(columns), rows));
        // Qt's ODBC driver counts a text's terminating zero in the length it binds, which
        // MariaDB's driver stores as a last character: there its prepared statement is no
        // reference, and the bulk insert binds on the driver manager's handles instead.
        const bool qtBindsText = backend != QLatin1String("odbc-mariadb");
        if (qtBindsText) insertPrepared(*conn, QStringLiteral("bulk_reference"), columns, rows);
        // A failed QVERIFY inside insertPrepared returns only from that function. Without this
        // check the test would go on and compare against a reference table that is only partly
        // filled.
        if (QTest::currentTestFailed()) return;

        const std::vector<adtg::Row> got = readBack(conn, QStringLiteral("bulk_types"));
        // Where there is no reference, the rows read back stand in for it. The second check below
        // then compares them with themselves, and the check against the sent values alone decides.
        const std::vector<adtg::Row> ref =
            qtBindsText ? readBack(conn, QStringLiteral("bulk_reference")) : got;
        // Both sizes are settled before the loop, which indexes all three vectors with the same k.
        QCOMPARE(got.size(), rows.size());
        QCOMPARE(ref.size(), rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            // The last row has no entry in `all`, so its name is given here instead of read past
            // the end.
            const char* name = k < all.size() ? all[k].name : "nulls";
            for (size_t c = 0; c < columns.size(); ++c) {
                // Each field is checked twice: against the value sent, which shows a loss on the
                // way, and against the prepared statement's table, which shows a difference
                // between the two ways of inserting.
                const Value& sent = rows[k].value(c);
                const Value& back = got[k].value(c);
                QVERIFY2(back == sent, qPrintable(QStringLiteral("%1, %2: sent %3, read back %4")
                                                      .arg(QLatin1String(name), columns[c].name,
                                                           describe(sent), describe(back))));
                QVERIFY2(back == ref[k].value(c),
                         qPrintable(QStringLiteral("%1, %2: bulk %3, prepared statement %4")
                                        .arg(QLatin1String(name), columns[c].name, describe(back),
                                             describe(ref[k].value(c)))));
            }
        }
    }

    // Only the given columns are written, in the order given and from the row positions they
    // name; the others get the table's default, also when no column is given at all. A lone
    // text column holding COPY's end marker or null marker is still that text.
    void assignedColumnsOnly_data() { testsupport::addBackendRows(); }
    void assignedColumnsOnly() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        const bool pg = db.dialect() == QLatin1String("postgresql");
        const QString orderName = quotedName(conn, "order");
        const QString groupName = quotedName(conn, "group");
        // None of the inserts below gives an id, so the column must fill itself: serial on
        // PostgreSQL, auto_increment on MariaDB, and elsewhere the plain integer primary key.
        conn->execute(QStringLiteral("create table bulk_defaults (id %1 primary key, %2 "
                                     "integer, %3 varchar(20), with_default integer "
                                     "default 7)")
                          .arg(pg ? QStringLiteral("serial")
                               : db.dialect() == QLatin1String("mariadb")
                                   ? QStringLiteral("integer auto_increment")
                                   : QStringLiteral("integer"),
                               orderName, groupName));
        const std::vector<adtg::Column> cols = columnsOf(conn, QStringLiteral("bulk_defaults"));
        // These are references into `cols`, and the column lists below take their addresses, so
        // `cols` must stay unchanged until the last insert.
        const adtg::Column& order = cols[indexOf(cols, "order")];
        const adtg::Column& group = cols[indexOf(cols, "group")];

        auto row = [](std::vector<Value> values) {
            return adtg::Row(std::move(values), adtg::RowStatus::New);
        };
        const QString table = QStringLiteral("bulk_defaults");
        // The columns are listed against the order of the values: group reads position 1 and order
        // reads position 0. The row (2, "b") must therefore store order 2 and group b; an insert
        // that went by the place in the list would swap them.
        REPORTPACK_MUST_RUN(insertAtomically(*conn, table,
                                             {{group.name, &group, 1}, {order.name, &order, 0}},
                                             {row({Value(2), Value(QStringLiteral("b"))}),
                                              row({Value(1), Value(QStringLiteral("a"))})}));
        // No columns and rows without values: there is nothing to send but the number of rows, and
        // two rows of defaults must still appear.
        REPORTPACK_MUST_RUN(insertAtomically(*conn, table, {}, {row({}), row({})}));
        // With one text column the value is the whole line in COPY's text form, so nothing beside
        // it tells a marker from data. The empty string is the third such case: its line is empty
        // and must still make a row.
        REPORTPACK_MUST_RUN(insertAtomically(
            *conn, table, {{group.name, &group, 0}},
            {row({Value(QStringLiteral("\\."))}), row({Value(QStringLiteral("\\N"))}),
             row({Value(QStringLiteral(""))})}));

        QSqlQuery q(conn->database());
        QVERIFY(q.exec(QStringLiteral("select %1, %2, with_default from bulk_defaults order by id")
                           .arg(orderName, groupName)));
        // Seven rows, two, two and three from the inserts above, in the order their ids were
        // given. The last column is 7 throughout because no insert names it.
        const QList<QVariantList> expected = {
            {2, QStringLiteral("b"), 7},
            {1, QStringLiteral("a"), 7},
            {QVariant(), QVariant(), 7},
            {QVariant(), QVariant(), 7},
            {QVariant(), QStringLiteral("\\."), 7},
            {QVariant(), QStringLiteral("\\N"), 7},
            {QVariant(), QStringLiteral(""), 7},
        };
        for (const QVariantList& e : expected) {
            QVERIFY(q.next());
            for (int c = 0; c < 3; ++c) {
                // Nullness is compared apart from the text, because a null QVariant also gives an
                // empty string and would pass for the empty text of the last row.
                QCOMPARE(q.value(c).isNull(), e[c].isNull());
                if (!e[c].isNull()) QCOMPARE(q.value(c).toString(), e[c].toString());
            }
        }
        // Rows beyond the expected seven would go unnoticed without this.
        QVERIFY(!q.next());
    }

    // The error names the table and the failing row among those sent; after the caller's
    // rollback the table holds what it held, and the connection goes on working (inside a
    // savepoint, the outer transaction too).
    void failingRow_data() {
        // `number` and `row` are what the error must report, with rows counted from 1. What the
        // database refuses is expected as DatabaseError, a value that does not fit its column's
        // type as TypeMismatch.
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("inSavepoint");
        QTest::addColumn<qint32>("number");
        QTest::addColumn<qint64>("row");
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "not null")
                << "not null" << false << errnum::DatabaseError << qint64(3);
            testsupport::newBackendRow(b, "duplicate key")
                << "duplicate" << true << errnum::DatabaseError << qint64(4);
            // Far enough in that the rows before it went to the server in several pieces.
            testsupport::newBackendRow(b, "late duplicate")
                << "late duplicate" << false << errnum::DatabaseError << qint64(2999);
            testsupport::newBackendRow(b, "value that does not convert")
                << "type mismatch" << true << errnum::TypeMismatch << qint64(2);
            // Where the next rows are made ready while earlier ones go in (MariaDB).
            testsupport::newBackendRow(b, "late value that does not convert")
                << "late type mismatch" << false << errnum::TypeMismatch << qint64(2500);
        }
    }
    void failingRow() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        QFETCH(QString, fault);
        QFETCH(bool, inSavepoint);
        QFETCH(qint32, number);
        QFETCH(qint64, row);
        ConnectionPtr conn = db.connect();
        const QString table = QStringLiteral("bulk_fail");
        conn->execute(
            QStringLiteral("create table bulk_fail (id integer not null primary key, "
                           "code varchar(20) not null, note text)"));
        // This id lies beyond all those inserted later, so the row cannot take part in a clash and
        // must survive every failure.
        conn->execute(QStringLiteral("insert into bulk_fail values (100000, 'kept', null)"));
        const std::vector<adtg::Column> columns = columnsOf(conn, table);

        std::vector<adtg::Row> rows;
        const bool late = fault.startsWith(QLatin1String("late"));
        const int count = late ? 3000 : 5;
        // In UTF-8 a late note is 1000 characters of 3 bytes, about 3 KB a row and 9 MB for the
        // 3000 rows.
        const QString note = late ? QString(1000, QChar(u'档')) : QStringLiteral("n");
        for (int i = 1; i <= count; ++i)
            rows.push_back(failRow(i, Value(QStringLiteral("c")), note));
        // Indexes are one less than the row numbers expected: rows[2] is row 3. For a duplicate
        // the error must name the later of the two rows, so 2999 and not row 10, whose id it
        // repeats.
        if (fault == QLatin1String("not null")) rows[2].set(1, Value());
        if (fault == QLatin1String("duplicate")) rows[3].set(0, Value(1));
        if (fault == QLatin1String("late duplicate")) rows[2998].set(0, Value(10));
        if (fault == QLatin1String("type mismatch")) rows[1].set(0, Value(QStringLiteral("abc")));
        if (fault == QLatin1String("late type mismatch"))
            rows[2499].set(0, Value(QStringLiteral("abc")));

        // With this transaction open, the one insertAtomically begins is nested, and its rollback
        // must go back to the savepoint only and keep the row inserted here.
        if (inSavepoint) {
            conn->beginTransaction();
            conn->execute(QStringLiteral("insert into bulk_fail values (100001, 'outer', null)"));
        }
        try {
            insertAtomically(*conn, table, allColumns(columns), rows);
            // Reached only when the insert wrongly succeeds; QFAIL ends the test function at once.
            QFAIL("the faulty rows were inserted");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), number);
            // The text must begin with the table and the row and then go on, so a message that
            // stops after the prefix fails too.
            const QString prefix = QStringLiteral("table bulk_fail, row %1: ").arg(row);
            QVERIFY2(e.description().startsWith(prefix), qPrintable(e.description()));
            QVERIFY2(e.description().size() > prefix.size(), "the reason is missing");
        }
        // On PostgreSQL a failed statement blocks its transaction until a rollback to a savepoint,
        // so the outer row can be kept only if the inner rollback really took place.
        if (inSavepoint) conn->commit();

        // What is left is the row put in first and, in a savepoint, the outer one; a single row of
        // the failed insert would change the count.
        QCOMPARE(countRows(*conn, table), inSavepoint ? 2 : 1);
        // The connection takes the rows once they are right.
        rows = {failRow(1, Value(QStringLiteral("c"))), failRow(2, Value(QStringLiteral("d")))};
        // Ids 1 and 2 were also in the failed insert, so this succeeds only if nothing of it
        // stayed behind.
        REPORTPACK_MUST_RUN(insertAtomically(*conn, table, allColumns(columns), rows));
        QCOMPARE(countRows(*conn, table), inSavepoint ? 4 : 3);
    }

    // Rows added a run at a time make the table one run makes; a bad row of a later run is
    // named by its number among all the rows added, and the caller's rollback leaves nothing.
    void severalRuns_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("row");
        // A case without a fault carries row 0, which is never used as an index. In the others the
        // faulty row lies in the last run: with {1000, 1000} and 3000 rows the second run holds
        // rows 1001 to 3000, among them row 2001.
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "runs of one")
                << QList<int>{1, 1, 1, 1, 1} << "" << qint64(0);
            testsupport::newBackendRow(b, "uneven runs")
                << QList<int>{1, 4097, 3, 1000} << "" << qint64(0);
            testsupport::newBackendRow(b, "duplicate in a later run")
                << QList<int>{1000, 1000, 1000} << "duplicate" << qint64(2500);
            testsupport::newBackendRow(b, "null in a later run")
                << QList<int>{999, 2} << "not null" << qint64(1001);
            testsupport::newBackendRow(b, "value that does not convert in a later run")
                << QList<int>{1000, 1000} << "type mismatch" << qint64(2001);
        }
    }
    void severalRuns() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        QFETCH(QList<int>, runs);
        QFETCH(QString, fault);
        QFETCH(qint64, row);
        ConnectionPtr conn = db.connect();
        createFailTable(*conn, QStringLiteral("bulk_runs"));
        createFailTable(*conn, QStringLiteral("bulk_one_run"));
        const std::vector<adtg::Column> columns = columnsOf(conn, QStringLiteral("bulk_runs"));
        std::vector<adtg::Row> rows = manyRows(3000);
        // The comparison table is filled while the rows are still right. This must come before the
        // faults are put in below, or this insert would fail as well.
        REPORTPACK_MUST_RUN(
            insertAtomically(*conn, QStringLiteral("bulk_one_run"), allColumns(columns), rows));
        // Id 7 belongs to the first run and row 2500 to the third, so the clash is between rows
        // that were added by different calls.
        if (fault == QLatin1String("duplicate")) rows[size_t(row) - 1].set(0, Value(7));
        if (fault == QLatin1String("not null")) rows[size_t(row) - 1].set(1, Value());
        if (fault == QLatin1String("type mismatch"))
            rows[size_t(row) - 1].set(0, Value(QStringLiteral("abc")));

        conn->beginTransaction();
        try {
            insertInRuns(*conn, QStringLiteral("bulk_runs"), allColumns(columns), rows, runs);
            conn->commit();
            // Getting here with a fault set means that the bad row was taken. Without a fault this
            // is the normal end, after the commit.
            QVERIFY2(fault.isEmpty(), "the faulty rows were inserted");
        } catch (const SysError& e) {
            // The rollback comes first, since the checks after it leave the function when they
            // fail and would leave the transaction open.
            conn->rollback();
            QVERIFY2(!fault.isEmpty(), qPrintable(e.description()));
            QCOMPARE(e.number(), fault == QLatin1String("type mismatch") ? errnum::TypeMismatch
                                                                         : errnum::DatabaseError);
            const QString prefix = QStringLiteral("table bulk_runs, row %1: ").arg(row);
            QVERIFY2(e.description().startsWith(prefix), qPrintable(e.description()));
        }
        const QStringList names = {QStringLiteral("id"), QStringLiteral("code"),
                                   QStringLiteral("note")};
        // Compared as the server prints them, nulls included. After a fault the list must be
        // empty, and a failed query does not pass for that, since printedRows returns its error as
        // a line.
        const QStringList got = printedRows(conn, QStringLiteral("bulk_runs"), names);
        if (fault.isEmpty())
            QCOMPARE(got, printedRows(conn, QStringLiteral("bulk_one_run"), names));
        else
            QCOMPARE(got, QStringList());
    }

    // An inserter destroyed before it finished, also after a failure, leaves the connection
    // usable inside the transaction: back to the savepoint, a statement, the commit.
    void destroyedUnfinished_data() {
        // The three endings differ in what follows the first run: nothing at all, a run with a
        // value that does not convert, or a row whose id is already taken.
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("end");
        for (const QString& b : testsupport::backendNames()) {
            testsupport::newBackendRow(b, "after a run") << "abandoned";
            testsupport::newBackendRow(b, "after a failing run") << "failing run";
            testsupport::newBackendRow(b, "after a failing finish") << "failing finish";
        }
    }
    void destroyedUnfinished() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        QFETCH(QString, end);
        ConnectionPtr conn = db.connect();
        const QString table = QStringLiteral("bulk_left");
        createFailTable(*conn, table);
        const std::vector<adtg::Column> columns = columnsOf(conn, table);
        std::vector<adtg::Row> first = manyRows(3000);
        // The ids become 11 to 3010. That leaves 1 and 2 free for the statements before and after
        // the insert, and makes 11 the id of the first row added.
        for (adtg::Row& r : first) r.set(0, Value(*r.value(0).get<qint64>() + 10));
        std::vector<adtg::Row> second = {failRow(5000, Value(QStringLiteral("x")))};
        if (end == QLatin1String("failing run")) second[0].set(0, Value(QStringLiteral("abc")));
        // Repeats the id of the first row. The other two endings leave the second row's id at 5000
        // or make it text, so neither meets a duplicate.
        if (end == QLatin1String("failing finish")) second[0].set(0, Value(11));

        conn->beginTransaction();
        conn->execute(QStringLiteral("insert into bulk_left values (1, 'before', null)"));
        // The second transaction is nested, so the rollback below goes back to this point and the
        // row inserted just before it stays.
        conn->beginTransaction();
        bool failed = false;
        try {
            // The inserter lives inside the try block so that it is destroyed before the rollback
            // in every case: by the exception when a call throws, and at the closing brace,
            // without finish(), when it is abandoned.
            BulkInserter inserter(*conn, table, allColumns(columns), kCodePage);
            inserter.add(pointers(first));
            if (end != QLatin1String("abandoned")) {
                inserter.add(pointers(second));
                inserter.finish();
            }
        } catch (const SysError&) {
            failed = true;
        }
        // The two failing endings must really throw, and the abandoned one must not, or the rest
        // would test another situation than the one named.
        QCOMPARE(failed, end != QLatin1String("abandoned"));
        // Takes back the inserter's rows only. The statement and the commit after it show that the
        // connection takes ordinary commands again within the outer transaction.
        REPORTPACK_MUST_RUN(conn->rollback());
        REPORTPACK_MUST_RUN(
            conn->execute(QStringLiteral("insert into bulk_left values (2, 'after', null)")));
        REPORTPACK_MUST_RUN(conn->commit());
        // Exactly the rows from before and after the savepoint, and none of the 3000 between them.
        QCOMPARE(printedRows(conn, table, {QStringLiteral("id"), QStringLiteral("code")}),
                 QStringList({QStringLiteral("1|before"), QStringLiteral("2|after")}));
    }

    // COPY's binary form stores what its text form stores, as the server prints it: every type
    // of the table, values the binary form hands on to the text form midway (a year beyond
    // 9999), and the server's own rounding of a fraction beyond the microsecond. The second
    // table has a column of a type sent only as text, which keeps its whole COPY in text.
    void binaryCopyStoresWhatTextCopyStores_data() {
        testsupport::addBackendColumn();
        // COPY belongs to PostgreSQL, so only that backend gets a row and the others do not run
        // this test.
        testsupport::newBackendRow(QStringLiteral("postgresql"), "every type");
    }
    void binaryCopyStoresWhatTextCopyStores() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        conn->execute(typesDdl(QStringLiteral("bulk_binary"), db.dialect()));
        QString textDdl = typesDdl(QStringLiteral("bulk_text"), db.dialect());
        // The last closing parenthesis ends the table's column list; an earlier one would belong
        // to numeric(12,3) or the like. Added at the end, the extra column leaves the others at
        // their positions, and it stays null in every row.
        textDdl.insert(textDdl.lastIndexOf(QLatin1Char(')')), QStringLiteral(", v_extra interval"));
        conn->execute(textDdl);
        const std::vector<adtg::Column> binaryColumns =
            columnsOf(conn, QStringLiteral("bulk_binary"));
        const std::vector<adtg::Column> textColumns = columnsOf(conn, QStringLiteral("bulk_text"));

        std::vector<Case> all = cases();
        using adtg::DbTimestamp;
        // NaN is not equal to itself and -0 is equal to 0, so comparing values would mislead for
        // both. This test compares printed text, where each shows.
        all.push_back({"double NaN", "v_double", Value(std::numeric_limits<double>::quiet_NaN())});
        all.push_back({"double -0", "v_double", Value(-0.0)});
        all.push_back({"real -infinity", "v_real", Value(-std::numeric_limits<float>::infinity())});
        all.push_back({"numeric text", "v_numeric", Value(QStringLiteral("-98765.4321"))});
        all.push_back({"integer as text", "v_int", Value(QStringLiteral(" 42 "))});
        all.push_back(
            {"nanoseconds", "v_stamp", Value(DbTimestamp{2020, 1, 1, 0, 0, 0, 123456789})});
        all.push_back(
            {"half microsecond", "v_stamp", Value(DbTimestamp{2020, 1, 1, 0, 0, 0, 500})});
        // 999999600 nanoseconds are 999999.6 microseconds. Rounded to whole microseconds, that is
        // a full second, which carries through to the start of 2021.
        all.push_back({"to the next second", "v_stamp",
                       Value(DbTimestamp{2020, 12, 31, 23, 59, 59, 999999600})});
        all.push_back({"year 10000", "v_date", Value(adtg::DbDate{10000, 1, 1})});
        // Must stay behind the year 10000: it is row 46, right after the one that switches the
        // form in row 45, and shows that rows following the switch still arrive.
        all.push_back({"after the switch", "v_stamp", Value(DbTimestamp{2001, 2, 3, 4, 5, 6, 0})});
        // The rows are built anew for each table, because the position and the type of a column
        // are taken from that table's own list. `all` is captured by reference and is complete by
        // now.
        const auto rowsFor = [&](const std::vector<adtg::Column>& columns) {
            std::vector<adtg::Row> rows;
            for (size_t k = 0; k < all.size(); ++k) {
                adtg::Row row(columns.size());
                row.setStatus(adtg::RowStatus::New);
                row.set(0, Value(int(k) + 1));
                const size_t c = indexOf(columns, all[k].column);
                row.set(c, convertForColumn(all[k].value, columns[c], kCodePage,
                                            QStringLiteral("bulk"), qint64(k) + 1));
                rows.push_back(std::move(row));
            }
            return rows;
        };
        for (const auto& [table, columns] :
             {std::pair{QStringLiteral("bulk_binary"), &binaryColumns},
              std::pair{QStringLiteral("bulk_text"), &textColumns}}) {
            const std::vector<adtg::Row> rows = rowsFor(*columns);
            conn->beginTransaction();
            // The first five rows go in with one call and the other 41 with the next, so the
            // switch to text happens inside the second run.
            REPORTPACK_MUST_RUN(insertInRuns(*conn, table, allColumns(*columns), rows, {5, 20}));
            conn->commit();
        }
        // Only the columns of the first table are printed for both, which leaves v_extra out of
        // the comparison.
        QStringList names;
        for (const adtg::Column& c : binaryColumns) names << c.name;
        // A date the server refuses, among rows sent in binary before it: named as the text
        // form names it.
        QStringList errors;
        for (const auto& [table, columns] :
             {std::pair{QStringLiteral("bulk_binary"), &binaryColumns},
              std::pair{QStringLiteral("bulk_text"), &textColumns}}) {
            std::vector<adtg::Row> rows;
            const size_t date = indexOf(*columns, "v_date");
            for (int k = 1; k <= 40; ++k) {
                adtg::Row row(columns->size());
                // These ids start at 1001, clear of the 46 rows already in each table, so the date
                // is the only thing that can fail.
                row.set(0, Value(1000 + k));
                // Only row 30 gets the year 0; the rows before and after it have a date in 2000.
                row.set(date, Value(adtg::DbDate{qint16(k == 30 ? 0 : 2000), 1, 1}));
                rows.push_back(std::move(row));
            }
            conn->beginTransaction();
            try {
                insertInRuns(*conn, table, allColumns(*columns), rows, {20});
                // If the insert wrongly succeeds, this word takes the place of the message and the
                // check of the prefix below fails.
                errors << QStringLiteral("inserted");
            } catch (const SysError& e) {
                // The messages carry the names of their tables, which differ. With both replaced
                // by T, the two texts can be compared whole.
                errors << QString(e.description()).replace(table, QStringLiteral("T"));
            }
            // Needed on both ways out, so that none of the 40 rows is there when the tables are
            // printed below.
            conn->rollback();
        }
        QVERIFY2(errors[0].startsWith(QLatin1String("table T, row 30: ")), qPrintable(errors[0]));
        QCOMPARE(errors[0], errors[1]);
        const QStringList binary = printedRows(conn, QStringLiteral("bulk_binary"), names);
        const QStringList text = printedRows(conn, QStringLiteral("bulk_text"), names);
        // Holds the first table to one row per case before its lines are matched with the names in
        // `all`, and shows that the refused rows left nothing.
        QCOMPARE(binary.size(), qsizetype(all.size()));
        // Going row by row lets the message name the case, and the cut to 300 characters keeps the
        // long text and the large bytes from filling it.
        for (qsizetype k = 0; k < binary.size(); ++k)
            QVERIFY2(binary[k] == text[k],
                     qPrintable(QStringLiteral("%1: binary %2, text %3")
                                    .arg(QLatin1String(all[size_t(k)].name), binary[k].left(300),
                                         text[k].left(300))));
    }

    // Numerics go to COPY's binary form in base-10000 groups made from their magnitudes: every
    // scale against the groups' alignment, the widest magnitudes, and zeros, as the server
    // prints each, which is the value's exact decimal text.
    void numericsOfEveryScale_data() {
        testsupport::addBackendColumn();
        testsupport::newBackendRow(QStringLiteral("postgresql"), "numerics");
    }
    void numericsOfEveryScale() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        // A base-10000 group holds four digits counted from the decimal point. Scales 1, 2 and 3
        // leave the last group partly filled, 4, 8 and 12 end on a group's edge, and 37 leaves one
        // digit over.
        conn->execute(QStringLiteral(
            "create table bulk_scales (id integer primary key, n0 numeric(38,0), "
            "n1 numeric(20,1), n2 numeric(20,2), n3 numeric(12,3), n4 numeric(19,4), "
            "n8 numeric(30,8), n12 numeric(38,12), n37 numeric(38,37))"));
        const std::vector<adtg::Column> columns = columnsOf(conn, QStringLiteral("bulk_scales"));
        // For example, 10000.01 is the groups 1, 0000 and 0100, where the middle one is all zeros
        // and the last is filled up from 01. In 0.1 the only digit becomes the group 1000. The
        // name hides the function cases() within this test.
        const std::vector<std::pair<const char*, Value>> cases = {
            {"n0", Value(QStringLiteral("0"))},
            {"n0", Value(QStringLiteral("99999999999999999999999999999999999999"))},
            {"n0", Value(QStringLiteral("-10000"))},
            {"n0", Value(qint64(9999))},
            {"n1", Value(QStringLiteral("-1234567890123456789.5"))},
            {"n1", Value(QStringLiteral("0.1"))},
            {"n2", Value(QStringLiteral("10000.01"))},
            {"n2", Value(QStringLiteral("-0.00"))},
            {"n3", Value(QStringLiteral("999999999.999"))},
            {"n3", Value(QStringLiteral("-0.001"))},
            {"n4", Value(adtg::Currency{std::numeric_limits<qint64>::min()})},
            {"n4", Value(adtg::Currency{1})},
            {"n4", Value(QStringLiteral("100000000.0000"))},
            {"n8", Value(QStringLiteral("-0.00000001"))},
            {"n8", Value(QStringLiteral("9999999999999999999999.99999999"))},
            {"n12", Value(QStringLiteral("0.000000000001"))},
            {"n12", Value(QStringLiteral("-12345678901234567890123456.123456789012"))},
            {"n37", Value(QStringLiteral("9.9999999999999999999999999999999999999"))},
            {"n37", Value(QStringLiteral("-0.0000000000000000000000000000000000001"))},
        };
        std::vector<adtg::Row> rows;
        QStringList expected;
        for (size_t k = 0; k < cases.size(); ++k) {
            adtg::Row row(columns.size());
            row.setStatus(adtg::RowStatus::New);
            row.set(0, Value(int(k) + 1));
            const size_t c = indexOf(columns, cases[k].first);
            row.set(c, convertForColumn(cases[k].second, columns[c], kCodePage,
                                        QStringLiteral("bulk"), qint64(k) + 1));
            // Taken from the converted value and not from the literal, so the expected text is
            // that of the value the inserter is given.
            expected << row.value(c).decimalText();
            rows.push_back(std::move(row));
        }
        conn->beginTransaction();
        REPORTPACK_MUST_RUN(
            insertInRuns(*conn, QStringLiteral("bulk_scales"), allColumns(columns), rows, {7}));
        conn->commit();
        // Each case fills a different column, so each is fetched by a query of its own, by the id
        // that matches its place in the list.
        for (size_t k = 0; k < cases.size(); ++k) {
            QSqlQuery q(conn->database());
            // The server casts to text because a number of up to 38 digits would not survive being
            // read into a double.
            QVERIFY(q.exec(QStringLiteral("select cast(%1 as text) from bulk_scales where id = %2")
                               .arg(QLatin1String(cases[k].first))
                               .arg(k + 1)));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), expected[qsizetype(k)]);
        }
    }
};

// Supplies main() with a QCoreApplication and no GUI, so the tests also run without a display. The
// include after it brings in moc's code, needed here because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestBulkInsert)
#include "tst_bulkinsert.moc"
