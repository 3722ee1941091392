// The archive schema and demo data on every back end, and the fresh databases the database
// tests get: what the transfer tests take for granted when they load them.
#include "db/connection.h"
#include "db/error.h"
#include "db/sqladapter.h"
#include "support/testdatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using db::SysError;

namespace {

// class_entity_relation must stay first: schemaAndDemo uses mid(1) to get the tables it queries by
// report_id, and sameColumnsAsSqlite walks the whole list.
const QStringList kTables{QStringLiteral("class_entity_relation"), QStringLiteral("report_index"),
                          QStringLiteral("report_info"), QStringLiteral("report_format"),
                          QStringLiteral("report_data")};

// All rows of a query, values as the driver gives them; throws with the driver's text.
QList<QVariantList> rows(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // The rows are copied out once, front to back, so the driver need not keep earlier ones for
    // stepping back.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw SysError(db::errnum::DatabaseError,
                       sql + QStringLiteral(": ") + q.lastError().text());
    QList<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
        out << row;
    }
    return out;
}

// Insists on exactly one row with one column. A missing or duplicated row throws instead of
// comparing as a null value, so the count, name and value checks below also prove that their row
// is unique. A database NULL in that single row is still returned as a null QVariant.
QVariant scalar(const QSqlDatabase& db, const QString& sql) {
    const auto r = rows(db, sql);
    if (r.size() != 1 || r.front().size() != 1)
        throw SysError(db::errnum::DatabaseError,
                       sql + QStringLiteral(": expected one value, got %1 rows").arg(r.size()));
    return r.front().front();
}

// The condition 1 = 0 matches no row, yet the result still describes its columns, so this works on
// an empty table too. The table name is pasted into the SQL, as names cannot be bound; callers
// pass fixed names.
QStringList columnNames(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select * from %1 where 1 = 0").arg(table)))
        throw SysError(db::errnum::DatabaseError,
                       table + QStringLiteral(": ") + q.lastError().text());
    QStringList names;
    const QSqlRecord r = q.record();
    // Lower case makes lists from different back ends comparable, whatever case a driver reports.
    // Position in the list is the column's position in the table.
    for (int i = 0; i < r.count(); ++i) names << r.fieldName(i).toLower();
    return names;
}

}  // namespace

// Qt Test runs each slot once for every row its _data partner adds, usually one row per back end.
// The database tests turn SysError into QFAIL, so the description is reported as a test failure
// and the exception does not leave the slot.
class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void freshDatabases_data() { testsupport::addBackendRows(); }
    // Each test gets a database of its own, empty, and gone afterwards.
    void freshDatabases() {
        // This macro also brings the name backend into scope, which the second database below uses
        // to be created on the same back end.
        REPORTPACK_TEST_DATABASE(loaded, testsupport::Content::Schema);
        try {
            // Declared outside the inner block so that the connection and the string outlive the
            // database object they came from.
            db::ConnectionPtr stillOpen;
            QString goneString;
            {
                testsupport::TestDatabase other(backend, testsupport::Content::Empty);
                QVERIFY2(other.isReady(), qPrintable(other.problem()));
                // Two databases alive at once must have different addresses, or they would share
                // tables.
                QVERIFY(other.connectionString() != loaded.connectionString());
                stillOpen = other.connect();
                QSqlQuery q(stillOpen->database());
                // The query is expected to fail: a select that runs would mean the table exists
                // although the content asked for was Empty.
                QVERIFY2(!q.exec(QStringLiteral("select * from report_index")),
                         "a fresh database already has report_index");
                // A table that only the second database has; the last check of this test looks for
                // it in the first.
                stillOpen->execute(QStringLiteral("create table scratch (n integer)"));
                // Taken while the object still exists, since its destructor runs at the closing
                // brace below.
                goneString = other.connectionString();
            }
            // Gone, although a connection to it was still open.
            QVERIFY_THROWS_EXCEPTION(SysError, db::Connection::open(goneString));
            // The other database's table did not reach this one.
            auto c = loaded.connect();
            // As above, a failing select is the proof that the table is absent.
            QSqlQuery q(c->database());
            QVERIFY(!q.exec(QStringLiteral("select * from scratch")));
        } catch (const SysError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    void schemaAndDemo_data() { testsupport::addBackendRows(); }
    void schemaAndDemo() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        try {
            auto c = db.connect();
            const QSqlDatabase d = c->database();

            // report_info takes positional inserts of five values.
            const QStringList info = columnNames(d, QStringLiteral("report_info"));
            QCOMPARE(info.size(), 5);
            // Only the first two names are pinned, being the ones later queries filter on; the
            // other three are covered by the count.
            QCOMPARE(info.mid(0, 2), (QStringList{"report_id", "info_type"}));
            // Without a column list the insert depends on the number and order of columns. X1 goes
            // into report_info only, so the loop below, which takes its ids from report_index,
            // never meets it.
            c->execute(
                QStringLiteral("insert into report_info values "
                               "('X1', 'SQL_SELECT', 1, 'archive_description_jh.*', '')"));

            // report_index has the named columns, in an order other than the one they are
            // named in, so that nothing passes by relying on it.
            const QStringList index = columnNames(d, QStringLiteral("report_index"));
            // Positions of the four columns in the table, in the order they are named in the loop.
            // A column that is absent gives -1 and fails with its name as the message.
            QList<qsizetype> at;
            for (const char* n : {"report_id", "report_group_id", "report_name", "report_type"}) {
                at << index.indexOf(QLatin1String(n));
                QVERIFY2(at.back() >= 0, n);
            }
            // Positions such as 0, 1, 2, 3 would be sorted and fail; 0, 2, 1, 3 pass. Reordering
            // the schema into the named order therefore breaks this test.
            QVERIFY(!std::is_sorted(at.begin(), at.end()));

            // The count must be exactly one, so a duplicate category fails as well as a missing
            // one.
            QCOMPARE(scalar(d, QStringLiteral("select count(*) from class_entity_relation "
                                              "where e_table_name = 'archive_description_jh'"))
                         .toInt(),
                     1);
            // The upgrade brings this report; the demo must not have it yet.
            QCOMPARE(scalar(d, QStringLiteral("select count(*) from report_index "
                                              "where report_name = '归档文件目录2016'"))
                         .toInt(),
                     0);

            const auto reports =
                rows(d, QStringLiteral("select report_id, report_type, report_group_id from "
                                       "report_index order by report_id"));
            // A lower bound, so the demo may gain reports without a change here. It also keeps the
            // loop from passing with nothing to check.
            QVERIFY(reports.size() >= 4);
            QSet<int> types;
            for (const QVariantList& r : reports) {
                const QString id = r[0].toString();
                const int type = r[1].toInt();
                const QString group = r[2].toString();
                types << type;
                // Skips class_entity_relation, which is keyed by e_table_name in these queries.
                // The ids come from report_index, so the real checks are on the three tables after
                // it.
                for (const QString& table : kTables.mid(1)) {
                    // The two-argument arg() fills both places in one pass, so text inserted for
                    // the table is not searched again for markers.
                    const int n = scalar(d, QStringLiteral("select count(*) from %1 where "
                                                           "report_id = '%2'")
                                                .arg(table, id))
                                      .toInt();
                    QVERIFY2(n > 0, qPrintable(id + " has no rows in " + table));
                }
                // arg() replaces only numbered markers such as %1, so the LIKE wildcards in '%@A%'
                // reach the database unchanged.
                QVERIFY2(scalar(d, QStringLiteral("select count(*) from report_data where "
                                                  "report_id = '%1' and data_description1 "
                                                  "like '%@A%'")
                                       .arg(id))
                                 .toInt() > 0,
                         qPrintable(id + " has no text item"));
                // For a NULL data_description1, NOT LIKE yields NULL and the row is not counted.
                // The bound item therefore has to be a row with a description that lacks @A.
                QVERIFY2(scalar(d, QStringLiteral("select count(*) from report_data where "
                                                  "report_id = '%1' and data_description1 "
                                                  "not like '%@A%'")
                                       .arg(id))
                                 .toInt() > 0,
                         qPrintable(id + " has no bound item"));
                // The group of a type 1 report doubles as a table name. For the group
                // archive_description_jh, one category must have that e_table_name, SQL_SELECT
                // must be archive_description_jh.* and TABLES_NAME must be archive_description_jh.
                if (type == 1) {
                    // A data report stands in its category's group, with its data source.
                    QCOMPARE(scalar(d, QStringLiteral("select count(*) from class_entity_relation "
                                                      "where e_table_name = '%1'")
                                           .arg(group))
                                 .toInt(),
                             1);
                    QCOMPARE(scalar(d, QStringLiteral("select info_value from report_info where "
                                                      "report_id = '%1' and info_type = "
                                                      "'SQL_SELECT'")
                                           .arg(id))
                                 .toString(),
                             group + QStringLiteral(".*"));
                    QCOMPARE(scalar(d, QStringLiteral("select info_value from report_info where "
                                                      "report_id = '%1' and info_type = "
                                                      "'TABLES_NAME'")
                                           .arg(id))
                                 .toString(),
                             group);
                } else {
                    // Any type other than 1 lands here, so this also catches a null or unreadable
                    // type, which toInt() turns into 0.
                    QCOMPARE(type, 2);
                    QCOMPARE(group, QStringLiteral("statistics"));
                }
            }
            // Shows that both branches above ran at least once and that no third type exists.
            QCOMPARE(types, (QSet<int>{1, 2}));
            // Rows with a NULL description are counted by neither LIKE query in the loop, so their
            // presence is checked separately.
            QVERIFY(scalar(d, QStringLiteral("select count(*) from report_data where "
                                             "data_description1 is null"))
                        .toInt() > 0);
        } catch (const SysError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    void demoValues_data() { testsupport::addBackendRows(); }
    // The demo is written once for both dialects; these are the values whose spelling in it
    // had to be chosen so that each database reads them alike.
    void demoValues() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        try {
            auto c = db.connect();
            const QSqlDatabase d = c->database();
            QCOMPARE(scalar(d, QStringLiteral("select report_name from report_index where "
                                              "report_id = '4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B'"))
                         .toString(),
                     QStringLiteral("归档文件目录"));
            // Compared as bytes rather than text: the three characters are nine bytes in UTF-8,
            // and a value stored in another encoding would differ.
            QCOMPARE(scalar(d, QStringLiteral("select watermark from report_format where "
                                              "report_id = 'RPT-ZP-0001'"))
                         .toByteArray(),
                     QByteArray("档案馆"));
            // A null would convert to false as well, so this check means little without the next
            // one, which needs a real true from the same column.
            QCOMPARE(scalar(d, QStringLiteral("select is_enabled from class_entity_relation "
                                              "where e_table_name = 'archive_accounting'"))
                         .toBool(),
                     false);
            QCOMPARE(scalar(d, QStringLiteral("select is_enabled from class_entity_relation "
                                              "where e_table_name = 'archive_description_jh'"))
                         .toBool(),
                     true);
            // The value is far above 2147483647, the largest 32-bit integer, so a column or
            // conversion of that width could not return it.
            QCOMPARE(scalar(d, QStringLiteral("select item_serial from report_data where "
                                              "report_id = 'RPT-AJ-0001' and item_id = 6"))
                         .toLongLong(),
                     200903020006LL);
            // The stored condition contains single quotes of its own, and they must come back
            // single, not doubled as in an SQL literal.
            QCOMPARE(scalar(d, QStringLiteral("select info_value from report_info where "
                                              "report_id = 'RPT-AJ-0001' and info_type = "
                                              "'SQL_WHERE'"))
                         .toString(),
                     QStringLiteral("retention_period in ('永久', '30年')"));
        } catch (const SysError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    // SQLite gets no row because it is the reference the others are compared with.
    void sameColumnsAsSqlite_data() {
        testsupport::addBackendColumn();
        for (const QString& backend : testsupport::backendNames())
            if (backend != QLatin1String("sqlite")) QTest::newRow(qPrintable(backend)) << backend;
    }
    // Every schema file declares the same tables with the same columns in the same order.
    void sameColumnsAsSqlite() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
        testsupport::TestDatabase lite(QStringLiteral("sqlite"), testsupport::Content::Schema);
        QVERIFY2(lite.isReady(), qPrintable(lite.problem()));
        try {
            auto c = db.connect();
            auto s = lite.connect();
            // Comparing the lists checks names, number and order of columns at once. Column types
            // are not compared, and a table outside kTables is not looked at.
            for (const QString& table : kTables)
                QCOMPARE(columnNames(c->database(), table), columnNames(s->database(), table));
        } catch (const SysError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    void splitSql_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        // The line on which each statement's own text starts, counted from 1. In the first row a
        // comment and a blank line come before the create table, so the numbers are 3 and 4.
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("comments and blank lines")
            << "-- head\n\ncreate table a (n int); -- tail\n  insert into a values (1);\n"
            << QStringList{"create table a (n int)", "insert into a values (1)"}
            << QList<int>{3, 4};
        // The semicolons and dashes inside either kind of quote must not split or cut the text.
        // The second statement has no closing semicolon and is still returned.
        QTest::newRow("semicolon and dashes in quotes")
            << "insert into t values ('a;b', 'it''s -- not a comment');\nselect \"x;y\" from t"
            << QStringList{"insert into t values ('a;b', 'it''s -- not a comment')",
                           "select \"x;y\" from t"}
            << QList<int>{1, 2};
        QTest::newRow("statement over several lines")
            << "\n\ninsert into t\n    values (1),\n    (2);\n"
            << QStringList{"insert into t\n    values (1),\n    (2)"} << QList<int>{3};
        // A semicolon with nothing but a comment before it yields no statement, so no empty text
        // would be sent to a database.
        QTest::newRow("nothing") << "-- only a comment\n;\n" << QStringList{} << QList<int>{};
    }
    void splitSql() {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QFETCH(QList<int>, lines);
        QStringList gotText;
        QList<int> gotLines;
        // Filled side by side, so entry i of both lists belongs to the same statement. The texts
        // are compared first, as the lines mean little when the split itself is wrong.
        for (const auto& s : testsupport::splitSql(script)) {
            gotText << s.text;
            gotLines << s.line;
        }
        QCOMPARE(gotText, statements);
        QCOMPARE(gotLines, lines);
    }

    // The scripts spell bytes as cast('...' as blob), which MariaDB reads as binary; nothing
    // quoted or commented is touched, and other dialects get the statement as written.
    void scriptForDialect_data() {
        // The enum travels through the data table as a plain int and is cast back in
        // scriptForDialect.
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("adapted");
        const int mariadb = int(db::Connection::Dialect::MariaDB);
        // The second cast shows that the match ignores case and allows a space before the bracket.
        // Only the type word changes: AS and the spacing stay as written.
        QTest::newRow("bytes")
            << mariadb << "insert into t values (1, cast('档案馆' as blob), CAST(x AS BLOB ))"
            << "insert into t values (1, cast('档案馆' as binary), CAST(x AS binary ))";
        QTest::newRow("in a literal, a quoted name and a comment")
            << mariadb
            << "insert into t values ('as blob)', \"as blob)\", `as blob)`) -- as blob)\n"
            << "insert into t values ('as blob)', \"as blob)\", `as blob)`) -- as blob)\n";
        // The text after the doubled quote is still inside the literal and stays, while the real
        // cast that follows it must change.
        QTest::newRow("a doubled quote keeps the literal open")
            << mariadb << "select 'it''s as blob)', cast(y as blob)"
            << "select 'it''s as blob)', cast(y as binary)";
        // Here blob is a column type and not the target of a cast, so neither it nor tinyblob may
        // be replaced.
        QTest::newRow("a type named like it") << mariadb << "create table t (b blob, c tinyblob)"
                                              << "create table t (b blob, c tinyblob)";
        QTest::newRow("PostgreSQL")
            << int(db::Connection::Dialect::PostgreSQL) << "select cast('x' as blob)"
            << "select cast('x' as blob)";
        QTest::newRow("SQLite") << int(db::Connection::Dialect::SQLite)
                                << "select cast('x' as blob)"
                                << "select cast('x' as blob)";
    }
    void scriptForDialect() {
        QFETCH(int, dialect);
        QFETCH(QString, statement);
        // QTEST fetches the column adapted itself and compares it with the result, which is why
        // there is no QFETCH for it.
        QTEST(db::SqlAdapter::forDialect(statement, db::Connection::Dialect(dialect)), "adapted");
    }

    void failedScriptLeavesNothing() {
        // A script that breaks half-way names file and line, and is undone as a whole.
        testsupport::TestDatabase db(QStringLiteral("sqlite"));
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("broken.sql"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "create table a (n integer);\ninsert into a values (1);\n\ninsert into b values "
            "(2);\n");
        // Closing writes out buffered data, so that runSqlFile reads the complete script.
        f.close();
        auto c = db.connect();
        try {
            testsupport::runSqlFile(*c, file);
            QFAIL("the broken script ran through");
        } catch (const SysError& e) {
            // Only the prefix is fixed: the path, then 4 for the line of the failing statement.
            // What follows the colon is left open.
            QVERIFY2(e.description().startsWith(file + QStringLiteral(":4: ")),
                     qPrintable(e.description()));
        }
        // Asked on the same connection that ran the script, which would see even uncommitted work.
        // The select must fail: the create table has to be undone too, not just the inserted row.
        QSqlQuery q(c->database());
        QVERIFY(!q.exec(QStringLiteral("select * from a")));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
