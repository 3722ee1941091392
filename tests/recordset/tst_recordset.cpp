// The client-side recordset on real databases: the ways of opening, the cursor, field access,
// assignment and conversion, the batch insert and its atomicity, and saving to package files
// that keep every value, null and type across back ends.
#include "adtg/codec.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/textrows.h"
#include "support/testdatabase.h"
#include "support/values.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace db;
using adtg::Value;

Q_DECLARE_METATYPE(adtg::Value)

namespace {

using testsupport::describe;

// One table with a column of every type a saved file distinguishes.
QString allTypesDdl(const QString& dialect) {
    const bool pg = dialect == QLatin1String("postgresql");
    return QStringLiteral(
               "create table all_types (id varchar(20) not null primary key, name_fixed char(6), "
               "title varchar(40), body text, small smallint, num integer, big bigint, "
               "amount numeric(12,3), ratio real, measure double precision, flag boolean, "
               "day date, at_time time, stamp timestamp, blob_data %1, with_default integer "
               "default 7)")
        .arg(pg ? QStringLiteral("bytea") : QStringLiteral("blob"));
}

const char* kAllTypesRows[] = {
    "insert into all_types (id, name_fixed, title, body, small, num, big, amount, ratio, measure, "
    "flag, day, at_time, stamp) values ('r1', 'ab', '归档文件 ''目录''', 'line one\nline "
    "two\t😀', -32768, 2147483647, -9223372036854775807, 123456789.125, 0.5, 1.0E-300, true, "
    "'2016-02-29', '23:59:58', '1999-12-31 23:59:59')",
    "insert into all_types (id) values ('r2')",
    "insert into all_types (id, title, num, amount, flag) values ('r3', '', 0, -0.001, false)",
};

void loadAllTypes(Connection& c, const QString& dialect) {
    c.execute(allTypesDdl(dialect));
    for (const char* sql : kAllTypesRows) {
        QString s = QString::fromUtf8(sql);
        if (dialect != QLatin1String("postgresql")) {
            s.replace(QLatin1String("true"), QLatin1String("1"));
            s.replace(QLatin1String("false"), QLatin1String("0"));
        }
        c.execute(s);
    }
}

int countRows(Connection& c, const QString& table) {
    QSqlQuery q(c.database());
    if (!q.exec(QStringLiteral("select count(*) from %1").arg(table)) || !q.next()) return -1;
    return q.value(0).toInt();
}

// A described text without the padding a char(n) column of a server gives it.
QString unpadded(QString described) {
    static const QRegularExpression padding(QStringLiteral(" +\"$"));
    return described.replace(padding, QStringLiteral("\""));
}

// A file of `count` rows (id, title, num) whose every seventh row is deleted, with text that
// does not convert to a number in row `badRow` (1-based among the kept rows; -1 for none).
adtg::TableGram manyRows(qint64 count, qint64 badRow) {
    const auto column = [](const char* name, quint16 type, quint32 size) {
        adtg::Column c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        c.size = size;
        c.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull;
        return c;
    };
    adtg::TableGram g;
    g.columns = {column("id", adtg::dbtype::WStr, 20),
                 column("name_fixed", adtg::dbtype::WStr, 6),
                 column("title", adtg::dbtype::WStr, 40),
                 column("body", adtg::dbtype::WStr, adtg::kUnlimited),
                 column("small", adtg::dbtype::I2, 2),
                 column("num", adtg::dbtype::WStr, 20)};  // numbers as text, which convert
    std::vector<adtg::Row> deleted;
    std::vector<adtg::Row> kept;
    for (qint64 r = 0; r < count; ++r) {
        std::vector<Value> v = {Value(QStringLiteral("m%1").arg(r)),
                                Value(),
                                Value(QStringLiteral("标题 \"%1\"").arg(r % 10000)),
                                r % 3 ? Value(QStringLiteral("正文 'body' %1").arg(r)) : Value(),
                                Value(qint64(r % 100)),
                                Value(QString::number(r))};
        if (r % 7 == 0) {
            deleted.emplace_back(std::move(v), adtg::RowStatus::Deleted);
        } else {
            kept.emplace_back(std::move(v));
            if (qint64(kept.size()) == badRow) kept.back().set(5, Value(QStringLiteral("abc")));
        }
    }
    g.rows = std::move(deleted);
    std::move(kept.begin(), kept.end(), std::back_inserter(g.rows));
    return g;
}

}  // namespace

class TestRecordset : public QObject {
    Q_OBJECT

private slots:
    void zeroRows_data() { testsupport::addBackendRows(); }
    void zeroRows() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
        ConnectionPtr conn = db.connect();
        const QString sql = QStringLiteral("select * from report_index where report_id = 'none'");

        Recordset b;
        b.setCursorLocation(adUseClient);
        b.open(sql, conn, adOpenStatic, adLockBatchOptimistic);
        QCOMPARE(b.recordCount(), 0);
        QVERIFY(b.eof());
        QCOMPARE(b.fieldCount(), 12);

        Recordset c;
        c.open(sql, conn, adOpenStatic, adLockOptimistic);
        QCOMPARE(c.recordCount(), 0);

        Recordset d;
        d.open(sql, db.connectionString(), adOpenStatic, adLockOptimistic);
        QCOMPARE(d.recordCount(), 0);
        QCOMPARE(d.state(), adStateOpen);
        d.close();
        QCOMPARE(d.state(), adStateClosed);

        // Saved without rows and opened again from the file: the columns and no rows.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("empty.RDA"));
        b.save(file);
        Recordset a;
        a.openFile(file);
        QCOMPARE(a.recordCount(), 0);
        QCOMPARE(a.fieldCount(), 12);
        QCOMPARE(a.field(1).name(), QStringLiteral("report_id"));
    }

    void cursorAndFields_data() { testsupport::addBackendRows(); }
    void cursorAndFields() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
        ConnectionPtr conn = db.connect();
        Recordset rs;
        rs.setCursorLocation(adUseClient);
        rs.open(QStringLiteral("select * from class_entity_relation order by entity_id"), conn);
        QSqlQuery q(conn->database());
        QVERIFY(q.exec(QStringLiteral("select count(*) from class_entity_relation")) && q.next());
        QCOMPARE(rs.recordCount(), q.value(0).toLongLong());
        QVERIFY(rs.recordCount() > 0);

        // One pass in source order; names match without regard to case.
        qint64 seen = 0;
        qint64 last = -1;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            const qint64 id = *rs.field(QStringLiteral("ENTITY_ID")).value().get<qint64>();
            QVERIFY(id > last);
            last = id;
            ++seen;
        }
        QCOMPARE(seen, rs.recordCount());
        QCOMPARE(rs.field(0).name(), QStringLiteral("entity_id"));

        try {
            rs.field(QStringLiteral("no_such_column"));
            QFAIL("a missing column was found");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::ColumnNotFound);
        }
        try {
            rs.field(QStringLiteral("entity_id")).value();  // at EOF
            QFAIL("a value was read at EOF");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::NoCurrentRecord);
        }
    }

    // Values assigned under a batch-optimistic select reach the saved file as changes with
    // their originals; the database keeps its rows.
    void assignedValuesReachTheFileOnly_data() { testsupport::addBackendRows(); }
    void assignedValuesReachTheFileOnly() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        Recordset rs;
        rs.setCursorLocation(adUseClient);
        rs.open(QStringLiteral("select * from all_types where id = 'r1'"), conn);
        rs.moveFirst();
        rs.field(QStringLiteral("title")) = Value(QStringLiteral("新报表1"));
        rs.field(QStringLiteral("num")) = Value(QStringLiteral(" 42 "));  // text into integer

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("x.RDA"));
        rs.save(file);
        const adtg::Result<adtg::TableGram> read = adtg::readFile(file);
        QVERIFY(read.ok());
        const adtg::Row& row = read.value().rows.at(0);
        QCOMPARE(row.status(), adtg::RowStatus::Modified);
        QCOMPARE(*row.value(2).get<QString>(), QStringLiteral("新报表1"));
        QCOMPARE(*row.value(5).get<qint64>(), 42);
        QCOMPARE(*row.original(2).get<QString>(), QStringLiteral("归档文件 '目录'"));
        QCOMPARE(*row.original(5).get<qint64>(), 2147483647);

        Recordset again;
        again.open(QStringLiteral("select * from all_types where id = 'r1'"), conn);
        QCOMPARE(*again.field(QStringLiteral("title")).value().get<QString>(),
                 QStringLiteral("归档文件 '目录'"));

        // Save refuses an existing file.
        try {
            rs.save(file);
            QFAIL("an existing file was overwritten");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::FileAlreadyExists);
        }
    }

    // SQLite's rows read on its own handle are the rows the driver gives, whatever SQLite
    // stored: a select with a column outside the table goes through the driver, and the other
    // columns must match it value for value, and fail where it fails.
    void sqliteRowsAsTheDriverGivesThem() {
        testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        // Text where numbers go, numbers where text goes, text in a blob, a short fixed text,
        // a real with as many digits as the scale, a date with a fraction of a second.
        conn->execute(QStringLiteral(
            "insert into all_types (id, name_fixed, title, body, small, num, big, amount, ratio, "
            "measure, flag, day, stamp, blob_data) values ('r4', 'abcdef', 42, 1.5, '7', ' 8 ', "
            "'9', 2.675, 3, '0.25', 1, '2016-02-29', '1999-12-31 23:59:59.123', 'text in a "
            "blob'), ('r5', 'x', '', '', null, null, null, null, null, null, null, null, null, "
            "x'00ff')"));

        Recordset bulk;
        bulk.open(QStringLiteral("select * from all_types order by id"), conn);
        Recordset driver;
        driver.open(QStringLiteral("select *, 1 as outside from all_types order by id"), conn);
        const adtg::TableGram& a = bulk.tableGram();
        const adtg::TableGram& b = driver.tableGram();
        QCOMPARE(a.rows.size(), size_t(5));
        QCOMPARE(b.columns.size(), a.columns.size() + 1);
        for (size_t c = 0; c < a.columns.size(); ++c) {
            QCOMPARE(a.columns[c].name, b.columns[c].name);
            QCOMPARE(a.columns[c].type, b.columns[c].type);
            QCOMPARE(a.columns[c].flags, b.columns[c].flags);
        }
        QCOMPARE(b.rows.size(), a.rows.size());
        for (size_t r = 0; r < a.rows.size(); ++r)
            for (size_t c = 0; c < a.columns.size(); ++c)
                QVERIFY2(a.rows[r].value(c) == b.rows[r].value(c) &&
                             a.rows[r].value(c).isNull() == b.rows[r].value(c).isNull(),
                         qPrintable(QStringLiteral("row %1, %2: %3 and %4")
                                        .arg(r + 1)
                                        .arg(a.columns[c].name, describe(a.rows[r].value(c)),
                                             describe(b.rows[r].value(c)))));
    }

    // A value SQLite holds that its column, described by SQLite's affinity, cannot hold exactly
    // is refused, never rounded or cut, and the same way whether the rows come through the
    // driver's handle or through Qt, with table, column and row in the error.
    void sqliteValuesThatDoNotFitAreRefused_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<int>("number");
        const auto row = [](const char* tag, const char* column, const char* literal, int number) {
            QTest::newRow(tag) << QString::fromLatin1(column) << QString::fromUtf8(literal)
                               << number;
        };
        row("text that is no number", "amount", "'abc'", errnum::TypeMismatch);
        row("more fraction digits than the scale", "amount", "1.2345", errnum::Overflow);
        row("a double that is no short decimal", "amount", "0.1 + 0.2", errnum::Overflow);
        row("too long for the varchar", "title",
            "'一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十x'",
            errnum::Overflow);
        row("trailing blanks beyond the size", "name_fixed", "'abcdef   '", errnum::Overflow);
        row("7 in a boolean", "flag", "7", errnum::Overflow);
        row("text in a boolean", "flag", "'true'", errnum::Overflow);
        row("text in an integer", "num", "'x'", errnum::TypeMismatch);
        row("a real in an integer", "num", "1.5", errnum::Overflow);
        row("a time of day in a date", "day", "'2016-02-29 10:00:00'", errnum::Overflow);
        row("a fraction in a time", "at_time", "'10:00:00.5'", errnum::Overflow);
        row("no date at all", "stamp", "'yesterday'", errnum::TypeMismatch);
        row("a number in an untyped column", "loose", "5", errnum::TypeMismatch);
    }
    void sqliteValuesThatDoNotFitAreRefused() {
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QFETCH(int, number);
        testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        conn->execute(QStringLiteral("alter table all_types add column loose"));
        conn->execute(QStringLiteral("insert into all_types (id, %1) values ('r9', %2)")
                          .arg(column, literal));
        for (const bool outside : {false, true}) {
            Recordset rs;
            try {
                rs.open(QStringLiteral("select *%1 from all_types order by id")
                            .arg(outside ? QStringLiteral(", 1 as outside") : QString()),
                        conn);
                QFAIL("the value was taken");
            } catch (const SysError& e) {
                QCOMPARE(e.number(), number);
                for (const QString& part :
                     {QStringLiteral("column ") + column, QStringLiteral("of table all_types"),
                      QStringLiteral("row 4")})
                    QVERIFY2(e.description().contains(part), qPrintable(e.description()));
            }
        }
    }

    // The provider form of the columns: types, sizes and flags as a saved file describes them.
    void savedColumnTypes() {
        testsupport::TestDatabase db(QStringLiteral("sqlite"), testsupport::Content::Empty);
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        Recordset rs;
        rs.open(QStringLiteral("select * from all_types"), conn);
        const adtg::TableGram& g = rs.tableGram();
        using namespace adtg;
        struct Expect {
            quint16 type;
            quint32 size;
            quint32 flagsSet;
        };
        // SQLite's affinity decides: every integer kind is I8 and every floating kind R8, and a
        // char(n) is not padded.
        const Expect expected[] = {
            {dbtype::WStr, 20, colflag::Key},
            {dbtype::WStr, 6, colflag::Nullable | colflag::MaybeNull},
            {dbtype::WStr, 40, colflag::Nullable},
            {dbtype::WStr, 1073741823, colflag::Long},
            {dbtype::I8, 8, colflag::FixedLength},
            {dbtype::I8, 8, colflag::FixedLength},
            {dbtype::I8, 8, colflag::FixedLength},
            {dbtype::Numeric, 19, colflag::FixedLength},
            {dbtype::R8, 8, colflag::FixedLength},
            {dbtype::R8, 8, colflag::FixedLength},
            {dbtype::Bool, 2, colflag::FixedLength},
            {dbtype::DbDate, 6, colflag::FixedLength},
            {dbtype::DbTime, 6, colflag::FixedLength},
            {dbtype::DbTimestamp, 16, colflag::FixedLength},
            {dbtype::Bytes, 2147483647, colflag::Long},
            {dbtype::I8, 8, colflag::FixedLength},
        };
        QCOMPARE(g.columns.size(), std::size(expected));
        for (size_t i = 0; i < g.columns.size(); ++i) {
            const Column& c = g.columns[i];
            QCOMPARE(c.type, expected[i].type);
            QCOMPARE(c.size, expected[i].size);
            QVERIFY2((c.flags & expected[i].flagsSet) == expected[i].flagsSet, qPrintable(c.name));
            QVERIFY2(c.type != dbtype::WStr || !(c.flags & colflag::FixedLength),
                     qPrintable(c.name));
            QCOMPARE(c.baseTable, std::optional<quint16>(1));
            QCOMPARE(c.baseColumnName, std::optional<QString>(c.name));
        }
        QCOMPARE(g.columns[7].precision, 12u);
        QCOMPARE(g.columns[7].scale, 3);
        QVERIFY(!(g.columns[0].flags & colflag::Nullable));
        QCOMPARE(g.tables.size(), size_t(1));
        QCOMPARE(g.tables[0].updateName, QStringLiteral("all_types"));
        QCOMPARE(g.tables[0].keyColumns, std::vector<quint16>{1});
    }

    // Added rows go in with their assigned columns only; the others get the table's default.
    void updateBatchInsertsAssignedColumns_data() { testsupport::addBackendRows(); }
    void updateBatchInsertsAssignedColumns() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        Recordset rs;
        rs.setCursorLocation(adUseClient);
        rs.open(QStringLiteral("select * from all_types where id = 'all_types'"), conn);
        for (int i = 0; i < 3; ++i) {
            rs.addNew();
            rs.field(0) = Value(QStringLiteral("n%1").arg(i));
            rs.field(QStringLiteral("num")) = Value(QStringLiteral("1"));
            rs.field(QStringLiteral("amount")) = Value(QStringLiteral("12345.6785"));
            rs.field(QStringLiteral("title")) = Value();
        }
        QCOMPARE(rs.recordCount(), 3);
        rs.updateBatch(adAffectAllChapters);

        Recordset back;
        back.open(QStringLiteral("select * from all_types where id = 'n2'"), conn);
        QCOMPARE(back.recordCount(), 1);
        QCOMPARE(*back.field(QStringLiteral("num")).value().get<qint64>(), 1);
        QCOMPARE(back.field(QStringLiteral("amount")).value().decimalText(),
                 QStringLiteral("12345.679"));
        QVERIFY(back.field(QStringLiteral("title")).value().isNull());
        QCOMPARE(*back.field(QStringLiteral("with_default")).value().get<qint64>(), 7);
        QCOMPARE(countRows(*conn, QStringLiteral("all_types")), 6);
    }

    // Whole rows taken from a file and added to a select: the visible columns of the rows in
    // view go over in order, each converted as an assignment converts it; a row with too many
    // values is refused before anything is added, and a value that does not convert leaves its
    // column and the ones after it unassigned and adds no later row.
    void wholeRowsFromAFile_data() { testsupport::addBackendRows(); }
    void wholeRowsFromAFile() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());

        const auto column = [](const char* name, quint16 type, quint32 size, bool visible) {
            adtg::Column c;
            c.name = QString::fromLatin1(name);
            c.type = type;
            c.size = size;
            c.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull;
            c.visible = visible;
            return c;
        };
        const auto row = [](std::vector<Value> values,
                            adtg::RowStatus status = adtg::RowStatus::Unchanged) {
            return adtg::Row(std::move(values), status);
        };
        adtg::TableGram g;
        g.columns = {column("id", adtg::dbtype::WStr, 20, true),
                     column("row_key", adtg::dbtype::I4, 4, false),
                     column("name_fixed", adtg::dbtype::WStr, 6, true),
                     column("title", adtg::dbtype::WStr, 40, true)};
        g.rows = {row({Value(QStringLiteral("gone")), Value(qint64(0)), Value(), Value()},
                      adtg::RowStatus::Deleted),
                  row({Value(QStringLiteral("w1")), Value(qint64(1)), Value(QStringLiteral("ab")),
                       Value(QStringLiteral("标题"))}),
                  row({Value(QStringLiteral("w2")), Value(qint64(2)), Value(),
                       Value(QStringLiteral("x'y"))})};
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rows.RDD"));
        QVERIFY(adtg::writeFile(g, file).ok());

        Recordset source;
        source.openFile(file);
        std::vector<adtg::Row> rows = source.takeRows();
        QCOMPARE(rows.size(), size_t(2));     // the deleted row stays behind
        QCOMPARE(rows[0].size(), size_t(3));  // and so does the hidden key
        QCOMPARE(source.recordCount(), 0);
        QVERIFY(source.eof());

        // Into a recordset with a hidden column, the values go to the visible ones.
        Recordset withHidden;
        withHidden.openFile(file);
        std::vector<adtg::Row> one;
        one.push_back(row({Value(QStringLiteral("w7")), Value(QStringLiteral("ef"))}));
        withHidden.addNewRows(std::move(one));
        const adtg::Row& added = withHidden.tableGram().rows.back();
        QCOMPARE(added.status(), adtg::RowStatus::New);
        QCOMPARE(added.values(), std::vector<Value>({Value(QStringLiteral("w7")), Value(),
                                                     Value(QStringLiteral("ef")), Value()}));
        QVERIFY(added.changed() == adtg::ColumnMask({true, false, true, false}));
        QCOMPARE(withHidden.recordCount(), 3);

        Recordset target;
        target.open(QStringLiteral("select * from all_types where id = 'all_types'"), conn);
        target.addNewRows(std::move(rows));
        QCOMPARE(target.recordCount(), 2);
        QCOMPARE(*target.field(QStringLiteral("title")).value().get<QString>(),
                 QStringLiteral("x'y"));

        std::vector<adtg::Row> tooWide;
        tooWide.push_back(row({Value(QStringLiteral("w9"))}));
        tooWide.push_back(row(std::vector<Value>(size_t(target.fieldCount()) + 1)));
        try {
            target.addNewRows(std::move(tooWide));
            QFAIL("more values than columns were added");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::ColumnNotFound);
        }
        QCOMPARE(target.recordCount(), 2);

        // id, name_fixed, title, body, small, num: the text for the smallint does not convert.
        std::vector<adtg::Row> more;
        more.push_back(row({Value(QStringLiteral("w3"))}));
        more.push_back(
            row({Value(QStringLiteral("w4")), Value(QStringLiteral("cd")), Value(),
                 Value(QStringLiteral("body")), Value(QStringLiteral("abc")), Value(qint64(5))}));
        more.push_back(row({Value(QStringLiteral("w5"))}));
        try {
            target.addNewRows(std::move(more));
            QFAIL("abc went into a smallint column");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::TypeMismatch);
            QVERIFY2(e.description().contains(QLatin1String("small")) &&
                         e.description().contains(QLatin1String("row 4")),
                     qPrintable(e.description()));
        }
        QCOMPARE(target.recordCount(), 4);
        QVERIFY(target.field(QStringLiteral("small")).value().isNull());
        QVERIFY(target.field(QStringLiteral("num")).value().isNull());
        target.updateBatch();

        Recordset back;
        back.open(QStringLiteral("select id, name_fixed, title, body, small, num, with_default "
                                 "from all_types where id like 'w%' order by id"),
                  conn);
        QStringList got;
        for (back.moveFirst(); !back.eof(); back.moveNext()) {
            QStringList cells;
            for (int i = 0; i < back.fieldCount(); ++i) cells << describe(back.field(i).value());
            got << cells.join(QLatin1Char('|'));
        }
        // The fixed-length column comes back padded where the column is of fixed length
        // (PostgreSQL pads it, MariaDB's padding comes back from the column's type; SQLite
        // keeps text as given); unassigned columns take their default.
        const QString pad =
            db.dialect() == QLatin1String("sqlite") ? QString() : QStringLiteral("    ");
        QCOMPARE(got, QStringList(
                          {QStringLiteral("\"w1\"|\"ab%1\"|\"标题\"|null|null|null|7").arg(pad),
                           QStringLiteral("\"w2\"|null|\"x'y\"|null|null|null|7"),
                           QStringLiteral("\"w3\"|null|null|null|null|null|7"),
                           QStringLiteral("\"w4\"|\"cd%1\"|null|\"body\"|null|null|7").arg(pad)}));
    }

    // Many rows at once are placed on several threads; the values that must be converted still
    // are in row order, so the first row that fails is the one named, and no later row is added.
    void manyNewRowsFailAtTheFirst() {
        adtg::TableGram g;
        adtg::Column id;
        id.name = QStringLiteral("id");
        id.type = adtg::dbtype::WStr;
        id.size = 20;
        id.flags = adtg::colflag::Nullable | adtg::colflag::MaybeNull;
        adtg::Column n = id;
        n.name = QStringLiteral("n");
        n.type = adtg::dbtype::I2;
        n.size = 2;
        g.columns = {id, n};
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("empty.RDD"));
        QVERIFY(adtg::writeFile(g, file).ok());
        Recordset target;
        target.openFile(file);

        constexpr size_t kRows = 40000;
        std::vector<adtg::Row> rows(kRows);
        for (size_t r = 0; r < kRows; ++r) {
            const QString key = QStringLiteral("r%1").arg(r);
            rows[r].setValues({Value(key), r % 7 == 0 ? Value(QString::number(r % 1000))
                                                      : Value(qint64(r % 1000))});
        }
        rows[30001].set(1, Value(QStringLiteral("late")));
        rows[9001].set(1, Value(QStringLiteral("x")));
        rows[9001].set(0, Value(qint64(9001)));  // converted to text before the failure
        try {
            target.addNewRows(std::move(rows));
            QFAIL("x went into a smallint column");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::TypeMismatch);
            QVERIFY2(e.description().contains(QLatin1String("row 9002")),
                     qPrintable(e.description()));
        }
        QCOMPARE(target.recordCount(), 9002);
        const std::vector<adtg::Row>& added = target.tableGram().rows;
        QCOMPARE(added.size(), size_t(9002));
        QCOMPARE(added[7].value(1), Value(qint64(7)));  // text that converts, converted
        QVERIFY(added[7].changed() == adtg::ColumnMask({true, true}));
        QCOMPARE(added[9001].value(0), Value(QStringLiteral("9001")));
        QVERIFY(added[9001].value(1).isNull());
        QVERIFY(added[9001].changed() == adtg::ColumnMask({true, false}));
        QCOMPARE(*target.field(0).value().get<QString>(), QStringLiteral("9001"));
    }

    // A forward-only file reads the rows a run at a time and gives the same rows as a whole
    // read, deleted ones left out; it does not move back.
    void forwardOnlyFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("many.RDD"));
        QVERIFY(adtg::writeFile(manyRows(120000, -1), file).ok());

        Recordset whole;
        whole.openFile(file);
        Recordset streamed;
        streamed.openFile(file, 936, adOpenForwardOnly);
        QVERIFY(!streamed.bof());
        qint64 n = 0;
        for (streamed.moveFirst(); !streamed.eof(); streamed.moveNext(), whole.moveNext(), ++n) {
            QCOMPARE(streamed.field(0).value(), whole.field(0).value());
            QCOMPARE(streamed.field(QStringLiteral("title")).value(),
                     whole.field(QStringLiteral("title")).value());
        }
        QVERIFY(whole.eof());
        QCOMPARE(n, whole.recordCount());
        QCOMPARE(streamed.recordCount(), whole.recordCount());
        try {
            streamed.moveFirst();
            QFAIL("a forward-only recordset moved back");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::InvalidArgument);
        }

        // A file cut short fails at the move that reaches the cut, as a whole read fails.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 2));
        f.close();
        QString wholeError;
        try {
            Recordset again;
            again.openFile(file);
        } catch (const SysError& e) {
            wholeError = e.description();
        }
        QVERIFY(!wholeError.isEmpty());
        Recordset cut;
        cut.openFile(file, 936, adOpenForwardOnly);
        try {
            while (!cut.eof()) cut.moveNext();
            QFAIL("a cut file was read to its end");
        } catch (const SysError& e) {
            QCOMPARE(e.description(), wholeError);
        }
        QVERIFY(cut.recordCount() > 0);
    }

    // Rows streamed from a file go in at the batch update as they are read; a value in a late
    // run that does not convert names its row among all of them and leaves the table as it was.
    void streamedRowsIntoATable_data() { testsupport::addBackendRows(); }
    void streamedRowsIntoATable() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.RDD"));
        const QString bad = dir.filePath(QStringLiteral("bad.RDD"));
        QVERIFY(adtg::writeFile(manyRows(60000, -1), good).ok());
        QVERIFY(adtg::writeFile(manyRows(60000, 45001), bad).ok());
        const QString target = QStringLiteral("select * from all_types where id = 'all_types'");

        {
            Recordset source;
            source.openFile(bad, 936, adOpenForwardOnly);
            Recordset rs;
            rs.open(target, conn);
            rs.addNewRows(source);
            try {
                rs.updateBatch();
                QFAIL("text went into an integer column");
            } catch (const SysError& e) {
                QCOMPARE(e.number(), errnum::TypeMismatch);
                QVERIFY2(e.description().contains(QLatin1String("row 45001")),
                         qPrintable(e.description()));
            }
        }
        QCOMPARE(countRows(*conn, QStringLiteral("all_types")), 3);

        Recordset source;
        source.openFile(good, 936, adOpenForwardOnly);
        Recordset rs;
        rs.open(target, conn);
        rs.addNewRows(source);
        rs.updateBatch();
        QCOMPARE(source.recordCount(), 60000 - (60000 + 6) / 7);  // the deleted rows stay behind
        QCOMPARE(countRows(*conn, QStringLiteral("all_types")), 3 + int(source.recordCount()));
        QSqlQuery q(conn->database());
        QVERIFY(
            q.exec(QStringLiteral("select sum(num), max(title) from all_types where id "
                                  "like 'm%'")));
        QVERIFY(q.next());
        qint64 sum = 0;
        for (qint64 r = 0; r < 60000; ++r)
            if (r % 7 != 0) sum += r;
        QCOMPARE(q.value(0).toLongLong(), sum);
        QCOMPARE(q.value(1).toString(), QStringLiteral("标题 \"9999\""));
    }

    // A forward-only select written by save() gives the file a whole read gives, the
    // assignments made to every row included, and an empty result an empty file.
    void forwardOnlySelectSavesTheSameFile_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("assign");
        for (const QString& backend : testsupport::backendNames()) {
            testsupport::newBackendRow(backend, "all") << QStringLiteral("") << false;
            testsupport::newBackendRow(backend, "assigned") << QStringLiteral("") << true;
            testsupport::newBackendRow(backend, "none")
                << QStringLiteral(" where id = 'none'") << true;
        }
    }
    void forwardOnlySelectSavesTheSameFile() {
        QFETCH(QString, where);
        QFETCH(bool, assign);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        QTemporaryDir dir;
        const QString sql = QStringLiteral("select * from all_types") + where;
        QByteArray bytes[2];
        for (int k = 0; k < 2; ++k) {
            Recordset rs;
            rs.open(sql, conn, k == 0 ? adOpenStatic : adOpenForwardOnly);
            if (assign) {
                rs.assignAll(QStringLiteral("TITLE"), Value(QStringLiteral("新")));
                rs.assignAll(QStringLiteral("num"), Value(QStringLiteral("42")));
            }
            const QString file = dir.filePath(QStringLiteral("out%1.RDD").arg(k));
            rs.save(file);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes[k] = f.readAll();
            QCOMPARE(rs.recordCount(), where.isEmpty() ? 3 : 0);
        }
        QCOMPARE(bytes[1], bytes[0]);
    }

    // Cells as text, read around QSqlQuery where the back end allows, print as its values do.
    void selectTextPrintsAsTheDriver_data() { testsupport::addBackendRows(); }
    void selectTextPrintsAsTheDriver() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());
        if (db.dialect() == QLatin1String("sqlite")) {
            conn->execute(QStringLiteral(
                "insert into all_types (id, title, ratio, measure, big, blob_data) values "
                "('s1', cast(x'61ff62' as text), 0.1, 1e300, 9223372036854775807, x'e4bda0ff')"));
            conn->execute(QStringLiteral(
                "insert into all_types (id, title, ratio, measure) values ('s2', 12, "
                "'text in a real', 3.0)"));
        }
        if (db.dialect() == QLatin1String("postgresql")) {
            conn->execute(QStringLiteral(
                "insert into all_types (id, title, body, amount, ratio, measure, day, at_time, "
                "blob_data) values ('p1', 'back\\slash', E'tab\\there\\\\x', 'NaN', "
                "'-Infinity', 'Infinity', '0044-03-15 BC', '10:11:12.345678', "
                "'\\x00ff61'::bytea)"));
            conn->execute(
                QStringLiteral("insert into all_types (id, ratio, measure, day) values "
                               "('p2', 'NaN', -0.0, '9999-12-31')"));
        }
        const QString sql = QStringLiteral("select * from all_types order by id");
        QStringList expected;
        QSqlQuery q(conn->database());
        q.setForwardOnly(true);
        QVERIFY(q.exec(sql));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            expected << cells.join(QLatin1Char('|'));
        }
        q.finish();
        QStringList names;
        QStringList got;
        selectText(
            *conn, sql, [&names](const QStringList& n) { names = n; },
            [&got](const std::vector<TextCell>& cells) {
                QStringList row;
                for (const TextCell& c : cells)
                    row << (c.null ? QStringLiteral("<null>") : QString::fromUtf8(printed(c)));
                got << row.join(QLatin1Char('|'));
            });
        QCOMPARE(names.size(), 16);
        QCOMPARE(names.first().toLower(), QStringLiteral("id"));
        QCOMPARE(got, expected);
    }

    // A value that does not convert names table, column and row, and nothing is written; a
    // batch whose insert fails leaves no row of it behind, also inside the caller's
    // transaction, whose own work stays.
    void updateBatchIsAtomic_data() { testsupport::addBackendRows(); }
    void updateBatchIsAtomic() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        ConnectionPtr conn = db.connect();
        loadAllTypes(*conn, db.dialect());

        Recordset rs;
        rs.open(QStringLiteral("select * from all_types where id = 'all_types'"), conn);
        rs.addNew();
        rs.field(0) = Value(QStringLiteral("ok"));
        rs.addNew();
        try {
            rs.field(QStringLiteral("num")) = Value(QStringLiteral("abc"));
            QFAIL("abc went into an integer column");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::TypeMismatch);
            QVERIFY2(e.description().contains(QLatin1String("all_types")) &&
                         e.description().contains(QLatin1String("num")) &&
                         e.description().contains(QLatin1Char('2')),
                     qPrintable(e.description()));
        }

        // A duplicate key in the second row.
        rs.field(0) = Value(QStringLiteral("r1"));
        conn->beginTransaction();
        conn->execute(QStringLiteral("insert into all_types (id) values ('before')"));
        try {
            rs.updateBatch();
            QFAIL("a duplicate key was accepted");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::DatabaseError);
            QVERIFY2(e.description().contains(QLatin1String("all_types")),
                     qPrintable(e.description()));
        }
        QCOMPARE(conn->transactionDepth(), 1);
        conn->commit();
        QCOMPARE(countRows(*conn, QStringLiteral("all_types")), 4);  // 3 + "before", no "ok"
    }

    // A package file written from one back end and imported into another keeps every value,
    // null and type.
    void packageAcrossBackends_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        for (const QString& from : testsupport::backendNames())
            for (const QString& to : testsupport::backendNames())
                QTest::addRow("%s->%s", qPrintable(from), qPrintable(to)) << from << to;
    }
    void packageAcrossBackends() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        testsupport::TestDatabase source(from, testsupport::Content::Empty);
        testsupport::TestDatabase target(to, testsupport::Content::Empty);
        for (const auto* d : {&source, &target}) {
            if (d->skipped()) QSKIP(qPrintable(d->problem()));
            if (!d->isReady()) QFAIL(qPrintable(d->problem()));
        }
        ConnectionPtr src = source.connect();
        ConnectionPtr dst = target.connect();
        loadAllTypes(*src, source.dialect());
        dst->execute(allTypesDdl(target.dialect()));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("all.RDD"));
        Recordset out;
        out.setCursorLocation(adUseClient);
        out.open(QStringLiteral("select * from all_types order by id"), src);
        out.save(file);

        Recordset in;
        in.openFile(file);
        Recordset ins;
        ins.open(QStringLiteral("select * from all_types where id = 'all_types'"), dst);
        for (in.moveFirst(); !in.eof(); in.moveNext()) {
            ins.addNew();
            for (int i = 0; i < in.fieldCount(); ++i) ins.field(i) = in.field(i).value();
        }
        ins.updateBatch();

        Recordset back;
        back.open(QStringLiteral("select * from all_types order by id"), dst);
        const adtg::TableGram& a = out.tableGram();
        const adtg::TableGram& b = back.tableGram();
        QCOMPARE(b.rows.size(), a.rows.size());
        // SQLite describes its columns by affinity (every integer I8, every real R8): between
        // it and a server the types differ, and the values must still read the same.
        const bool sameDialect = source.dialect() == target.dialect();
        if (sameDialect) {
            for (size_t c = 0; c < a.columns.size(); ++c) {
                QCOMPARE(b.columns[c].type, a.columns[c].type);
                QCOMPARE(b.columns[c].size, a.columns[c].size);
            }
        }
        for (size_t r = 0; r < a.rows.size(); ++r)
            for (size_t c = 0; c < a.columns.size(); ++c)
                QVERIFY2(sameDialect ? a.rows[r].value(c) == b.rows[r].value(c)
                                     : unpadded(describe(a.rows[r].value(c))) ==
                                           unpadded(describe(b.rows[r].value(c))),
                         qPrintable(QStringLiteral("row %1 column %2: %3 became %4")
                                        .arg(r + 1)
                                        .arg(a.columns[c].name, describe(a.rows[r].value(c)),
                                             describe(b.rows[r].value(c)))));
    }

    // ODBC rows come through the driver manager itself, so what the Qt driver would cut or bend
    // reaches the recordset as the server holds it: timestamps to the microsecond, text and bytes
    // far longer than one read of the driver, empty text and bytes that stay non-null, a time
    // whose fraction a DBTIME cannot hold, and a null in every column. `expected` is describe()
    // of the value, or "error N" when the select must fail with N.
    void odbcValuesAsTheServerHoldsThem_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        using K = Value::Kind;
        const auto row = [](const char* name, const char* column, const QString& literal, K kind,
                            const QString& expected) {
            testsupport::newBackendRow(QStringLiteral("odbc"), name)
                << QString::fromLatin1(column) << literal << int(kind) << expected;
        };
        row("last microsecond of 1999", "stamp", QStringLiteral("'1999-12-31 23:59:59.999999'"),
            K::DbTimestamp, QStringLiteral("1999-12-31T23:59:59.999999"));
        row("first microsecond of 2024", "stamp", QStringLiteral("'2024-01-01 00:00:00.000001'"),
            K::DbTimestamp, QStringLiteral("2024-01-01T00:00:00.000001"));
        // The driver cannot read these itself; they must not arrive as some other valid date.
        row("timestamp past 9999", "stamp", QStringLiteral("'10000-01-01 00:00:00'"), K::Null,
            QStringLiteral("error %1").arg(errnum::TypeMismatch));
        row("date past 9999", "day", QStringLiteral("'10000-01-01'"), K::Null,
            QStringLiteral("error %1").arg(errnum::TypeMismatch));
        row("time of day", "at_time", QStringLiteral("'23:59:58'"), K::DbTime,
            QStringLiteral("23:59:58"));
        row("time with a fraction", "at_time", QStringLiteral("'07:08:09.5'"), K::Null,
            QStringLiteral("error %1").arg(errnum::Overflow));

        // Characters outside the BMP (surrogate pairs), quotes, tabs and line breaks among CJK.
        QString text;
        const QString unit = QStringLiteral("归档文件目录2016 '引号'\t😀\n");
        while (text.size() < 100000) text += unit;
        text.truncate(100000);
        row("100k characters", "body",
            QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("''")) +
                QLatin1Char('\''),
            K::Text, QLatin1Char('"') + text + QLatin1Char('"'));
        row("empty text", "title", QStringLiteral("''"), K::Text, QStringLiteral("\"\""));

        QByteArray bytes;
        for (int i = 0; i < 70000; ++i) bytes += char(i % 7 == 0 ? 0 : i % 256);
        row("bytes with zero bytes", "blob_data", QStringLiteral("'\\x00ff000100'"), K::Bytes,
            QStringLiteral("00ff000100"));
        row("70k bytes", "blob_data",
            QStringLiteral("decode('%1', 'hex')").arg(QString::fromLatin1(bytes.toHex())), K::Bytes,
            QString::fromLatin1(bytes.toHex()));
        row("empty bytes", "blob_data", QStringLiteral("''"), K::Bytes, QString());

        for (const char* column :
             {"name_fixed", "title", "body", "small", "num", "big", "amount", "ratio", "measure",
              "flag", "day", "at_time", "stamp", "blob_data", "with_default"})
            row(qPrintable(QStringLiteral("null %1").arg(QLatin1String(column))), column,
                QStringLiteral("null"), K::Null, QStringLiteral("null"));
    }
    void odbcValuesAsTheServerHoldsThem() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Empty);
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        ConnectionPtr conn = db.connect();
        conn->execute(allTypesDdl(db.dialect()));
        conn->execute(
            QStringLiteral("insert into all_types (id, %1) values ('x', %2)").arg(column, literal));

        Recordset rs;
        QString got;
        try {
            rs.open(QStringLiteral("select * from all_types"), conn);
        } catch (const SysError& e) {
            got = QStringLiteral("error %1").arg(e.number());
        }
        if (got.isEmpty()) {
            const adtg::TableGram& g = rs.tableGram();
            QCOMPARE(g.rows.size(), size_t(1));
            const auto it = std::find_if(g.columns.begin(), g.columns.end(),
                                         [&](const adtg::Column& c) { return c.name == column; });
            QVERIFY(it != g.columns.end());
            const Value& v = g.rows[0].value(size_t(it - g.columns.begin()));
            QCOMPARE(int(v.kind()), kind);
            if (const QString* s = v.get<QString>()) QVERIFY(!s->isNull());
            if (const QByteArray* b = v.get<QByteArray>()) QVERIFY(!b->isNull());
            got = describe(v);
        }
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 (%2 characters, expected %3)")
                                                 .arg(got.left(100))
                                                 .arg(got.size())
                                                 .arg(expected.size())));
    }

    void badInput_data() {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<int>("number");
        QTest::newRow("unknown kind") << QStringLiteral("oracle://x/y") << errnum::InvalidArgument;
        QTest::newRow("sqlite without a path")
            << QStringLiteral("sqlite:") << errnum::InvalidArgument;
        QTest::newRow("missing sqlite file")
            << QStringLiteral("sqlite:/nonexistent/archive.db") << errnum::DatabaseError;
        QTest::newRow("postgresql without database")
            << QStringLiteral("postgresql://u:s3cr3t@127.0.0.1:1") << errnum::InvalidArgument;
        QTest::newRow("postgresql refused")
            << QStringLiteral("postgresql://u:s3cr3t@127.0.0.1:1/db") << errnum::DatabaseError;
        QTest::newRow("odbc unknown driver")
            << QStringLiteral("odbc:Driver=NoSuchDriver;PWD=s3cr3t") << errnum::DatabaseError;
        QTest::newRow("mysql without database")
            << QStringLiteral("mysql://u:s3cr3t@127.0.0.1:1") << errnum::InvalidArgument;
        QTest::newRow("mariadb with a path of two parts")
            << QStringLiteral("mariadb://u:s3cr3t@127.0.0.1:1/db/x") << errnum::InvalidArgument;
        QTest::newRow("mysql with a parameter it does not know")
            << QStringLiteral("mysql://u@127.0.0.1:1/db?charset=latin1&password=s3cr3t")
            << errnum::InvalidArgument;
        QTest::newRow("mysql refused")
            << QStringLiteral("mysql://u:s3cr3t@127.0.0.1:1/db") << errnum::DatabaseError;
        QTest::newRow("mysql refused, password as a parameter")
            << QStringLiteral("MYSQL://u@127.0.0.1:1/db?connect_timeout=5&password=s3cr3t")
            << errnum::DatabaseError;
    }
    void badInput() {
        QFETCH(QString, connectionString);
        QFETCH(int, number);
        try {
            Connection::open(connectionString);
            QFAIL("the connection opened");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), number);
            QVERIFY2(!e.description().contains(QLatin1String("s3cr3t")),
                     qPrintable(e.description()));
        }
    }

    // On PostgreSQL every value arrives as the server holds it, whatever the session was told:
    // timestamps to the microsecond, bytes with their zero bytes in either output form and
    // through the archive's blob domain, floats to their last bit when the site lowered
    // extra_float_digits, dates when the date style is not ISO.
    void postgresValuesAsTheServerHoldsThem_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("session");
        QTest::addColumn<Value>("expected");
        const auto row = [](const char* tag, const char* type, const char* literal,
                            const Value& expected,
                            const char* session = "set extra_float_digits = 0") {
            QTest::newRow(tag) << QString::fromLatin1(type) << QString::fromUtf8(literal)
                               << QString::fromLatin1(session) << expected;
        };
        const auto stamp = [](int y, int mo, int d, int h, int mi, int s, quint32 ns) {
            return Value(adtg::DbTimestamp{qint16(y), quint16(mo), quint16(d), quint16(h),
                                           quint16(mi), quint16(s), ns});
        };
        const auto bytes = [](const char* data, qsizetype size) {
            return Value(QByteArray(data, size));
        };
        row("a microsecond before 2000", "timestamp", "'1999-12-31 23:59:59.999999'",
            stamp(1999, 12, 31, 23, 59, 59, 999999000));
        row("a microsecond after 2024", "timestamp", "'2024-01-01 00:00:00.000001'",
            stamp(2024, 1, 1, 0, 0, 0, 1000));
        row("bytes with zero bytes", "bytea", "'\\x00ff0000'", bytes("\0\xff\0\0", 4));
        row("bytes in the escape output", "bytea", "'\\x005c27ff'", bytes("\0\\'\xff", 4),
            "set bytea_output = escape");
        row("empty bytes", "bytea", "''", bytes("", 0));
        row("bytes of the blob domain", "blob", "'\\x000102'", bytes("\0\1\2", 3));
        row("no bytes", "bytea", "null", Value());
        row("a double whose shortest text has 17 digits", "double precision",
            "'0.30000000000000004'", Value(0.1 + 0.2));
        row("the largest double", "double precision", "'1.7976931348623157e308'",
            Value(1.7976931348623157e308));
        row("the smallest double", "double precision", "'5e-324'", Value(5e-324));
        row("0.1 as a double", "double precision", "'0.1'", Value(0.1));
        row("NaN", "double precision", "'NaN'", Value(std::numeric_limits<double>::quiet_NaN()));
        row("infinity", "double precision", "'Infinity'",
            Value(std::numeric_limits<double>::infinity()));
        row("minus infinity", "double precision", "'-Infinity'",
            Value(-std::numeric_limits<double>::infinity()));
        row("a single with seven digits", "real", "'1.0000001'", Value(1.0000001f));
        row("a date in the German style", "date", "'2016-02-29'", Value(adtg::DbDate{2016, 2, 29}),
            "set datestyle = german");
        row("more digits than a double has", "numeric(38,10)",
            "1234567890123456789012345678.0123456789",
            Value(*Value::parseNumeric(u"1234567890123456789012345678.0123456789", 38, 10)));
        row("the least bigint", "bigint", "-9223372036854775808",
            Value(std::numeric_limits<qint64>::min()));
        row("false", "boolean", "false", Value(false));
        row("text beyond the BMP", "text", "'归档 😀'", Value(QStringLiteral("归档 😀")));
    }
    void postgresValuesAsTheServerHoldsThem() {
        QFETCH(QString, type);
        QFETCH(QString, literal);
        QFETCH(QString, session);
        QFETCH(Value, expected);
        testsupport::TestDatabase db(QStringLiteral("postgresql"), testsupport::Content::Schema);
        if (db.skipped()) QSKIP(qPrintable(db.problem()));
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        ConnectionPtr conn = db.connect();
        conn->execute(QStringLiteral("create table edge (v %1)").arg(type));
        conn->execute(QStringLiteral("insert into edge values (%1)").arg(literal));
        conn->execute(session);

        Recordset rs;
        REPORTPACK_MUST_RUN(rs.open(QStringLiteral("select * from edge"), conn));
        const adtg::TableGram& g = rs.tableGram();
        QCOMPARE(g.rows.size(), size_t(1));
        const Value& v = g.rows[0].value(0);
        const double* d = v.get<double>();
        const bool same =
            v.kind() == expected.kind() &&
            (v == expected || (d && std::isnan(*d) && std::isnan(*expected.get<double>())));
        QVERIFY2(same, qPrintable(
                           QStringLiteral("%1, expected %2").arg(describe(v), describe(expected))));
    }

    // A select that fails while its rows come inside a transaction, by an error of the server or
    // by a value its column cannot hold, reports that reason (not that the transaction is
    // aborted) and leaves the connection ready for the rollback.
    void postgresSelectFailingInATransaction_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("reason");
        QTest::newRow("an error of the server")
            << QStringLiteral("10 / n > 0") << errnum::DatabaseError
            << QStringList{QStringLiteral("division by zero")};
        QTest::newRow("a value the column cannot hold")
            << QStringLiteral("true") << errnum::TypeMismatch
            << QStringList{QStringLiteral("column amount"), QStringLiteral("row 501")};
    }
    void postgresSelectFailingInATransaction() {
        QFETCH(QString, where);
        QFETCH(int, number);
        QFETCH(QStringList, reason);
        testsupport::TestDatabase db(QStringLiteral("postgresql"), testsupport::Content::Empty);
        if (db.skipped()) QSKIP(qPrintable(db.problem()));
        QVERIFY2(db.isReady(), qPrintable(db.problem()));
        ConnectionPtr conn = db.connect();
        conn->execute(QStringLiteral("create table numbers (n integer, amount numeric(12,3))"));
        conn->beginTransaction();
        // The row that fails lies between rows still to come.
        conn->execute(
            QStringLiteral("insert into numbers select n, n from generate_series(1, 500) n"));
        conn->execute(QStringLiteral("insert into numbers values (0, 'NaN')"));
        conn->execute(
            QStringLiteral("insert into numbers select n, n from generate_series(501, 1000) n"));
        Recordset rs;
        try {
            rs.open(QStringLiteral("select * from numbers where %1").arg(where), conn);
            QFAIL("the select opened");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), number);
            for (const QString& part : reason)
                QVERIFY2(e.description().contains(part), qPrintable(e.description()));
        }
        conn->rollback();
        rs.open(QStringLiteral("select * from numbers"), conn);
        QCOMPARE(rs.recordCount(), 0);
    }

    void selectOnMissingTable_data() { testsupport::addBackendRows(); }
    void selectOnMissingTable() {
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
        ConnectionPtr conn = db.connect();
        Recordset rs;
        try {
            rs.open(QStringLiteral("select * from no_such_table where report_id = 'x'"), conn);
            QFAIL("a select on a missing table opened");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::DatabaseError);
            QVERIFY2(e.description().contains(QLatin1String("no_such_table")),
                     qPrintable(e.description()));
        }
        QCOMPARE(rs.state(), adStateClosed);
        // The connection stays usable.
        rs.open(QStringLiteral("select * from report_index"), conn);
        QCOMPARE(rs.recordCount(), 0);
    }

    void notAPackageFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("x.RDA"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a recordset");
        f.close();
        Recordset rs;
        try {
            rs.openFile(file);
            QFAIL("a text file opened as a recordset");
        } catch (const SysError& e) {
            QCOMPARE(e.number(), errnum::DatabaseError);
            QVERIFY2(e.description().contains(QLatin1String("at byte 0")),
                     qPrintable(e.description()));
        }
        QCOMPARE(rs.state(), adStateClosed);
    }

    void redactedConnectionStrings_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("postgresql")
            << QStringLiteral("postgresql://archive:pa%40ss@db.local:5432/archive")
            << QStringLiteral("postgresql://archive@db.local:5432/archive");
        QTest::newRow("odbc") << QStringLiteral("odbc:Driver=X;Uid=a;PWD={p;w};Server=s")
                              << QStringLiteral("odbc:Driver=X;Uid=a;PWD={***};Server=s");
        QTest::newRow("sqlite") << QStringLiteral("sqlite:a.db") << QStringLiteral("sqlite:a.db");
    }
    void redactedConnectionStrings() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Connection::redacted(in), out);
    }
};

QTEST_GUILESS_MAIN(TestRecordset)
#include "tst_recordset.moc"
