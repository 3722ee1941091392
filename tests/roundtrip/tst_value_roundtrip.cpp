// Edge values of every column type of the archive schema, exported with `reportpack export` and
// imported with `reportpack import` into a fresh database of the same schema: on SQLite,
// PostgreSQL, ODBC, MariaDB and ODBC to MariaDB, from SQLite to PostgreSQL and back, and between
// MariaDB and each of the others. What is compared is what the databases themselves print
// (SQLite's typeof and quote, PostgreSQL's output functions, MariaDB's text of each value, a
// float as its double), never the tool's own reading back.
//
// On the same back end every value must come back exactly as it was. Across back ends the
// target column decides, as it does for the same literal in an insert: each source row is also
// inserted into a scratch copy of the target table as literals of what the source printed, and
// the imported row must print as that one does. A value the target cannot hold at all fails the
// import with an overflow (6) that names table, column and row, and nothing of it is kept.
#include "db/connection.h"
#include "db/error.h"
#include "support/testdatabase.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <map>

using db::ConnectionPtr;
using db::SysError;

namespace {

const QString kGroup = QStringLiteral("archive_description_jh");

enum class Kind { Number, Text, Bool, Bytes };

// One edge value: Number is written as it stands, Text quoted, Bool as 1 or 0, Bytes as hex.
// `mariadb` spells it for MariaDB where the value MariaDB's type holds at that edge is written
// otherwise.
struct Cell {
    const char* table;
    const char* column;
    Kind kind;
    const char* value;
    const char* mariadb = nullptr;
};

// report_data and report_format values each get a row of their own in one report; the values
// of report_index go one per report, the n-th of every column into the n-th report.
const Cell kCells[] = {
    // bigint, integer, smallint at their extremes (item_id and page_kind are keys as well)
    {"report_data", "item_serial", Kind::Number, "-9223372036854775808"},
    {"report_data", "item_serial", Kind::Number, "9223372036854775807"},
    {"report_data", "item_id", Kind::Number, "-2147483648"},
    {"report_data", "item_id", Kind::Number, "2147483647"},
    {"report_format", "page_kind", Kind::Number, "-32768"},
    {"report_format", "page_kind", Kind::Number, "32767"},
    {"report_data", "page_kind", Kind::Number, "-32768"},
    // numeric at full precision and scale
    {"report_data", "pos_left", Kind::Number, "999999.99"},
    {"report_data", "pos_left", Kind::Number, "-999999.99"},
    {"report_data", "pos_left", Kind::Number, "0.01"},
    {"report_data", "pos_top", Kind::Number, "0"},
    {"report_format", "print_scale", Kind::Number, "99.999"},
    {"report_format", "print_scale", Kind::Number, "-0.001"},
    {"report_format", "paper_width", Kind::Number, "99999.99"},
    // real: largest, smallest normal, smallest subnormal, a short decimal, 2^24 + 1
    // (MariaDB reads the literal as a double and refuses the one just beyond the largest
    // single, which 3.4028235e38 names; 3.4028234e38 rounds to that single.)
    {"report_data", "font_size", Kind::Number, "3.4028235e38", "3.4028234e38"},
    {"report_data", "font_size", Kind::Number, "1.17549435e-38"},
    {"report_data", "font_size", Kind::Number, "1e-45"},
    {"report_data", "font_size", Kind::Number, "0.1"},
    {"report_data", "font_size", Kind::Number, "16777217"},
    {"report_data", "font_size", Kind::Number, "0.123456789012345"},
    {"report_data", "font_size", Kind::Number, "3.0e38"},
    {"report_format", "margin_top", Kind::Number, "-2.5"},
    // double precision: 17 significant digits, extremes, subnormals, negative zero
    {"report_data", "border_width", Kind::Number, "0.30000000000000004"},
    {"report_data", "border_width", Kind::Number, "0.123456789012345"},
    {"report_data", "border_width", Kind::Number, "1.7976931348623157e308"},
    {"report_data", "border_width", Kind::Number, "2.2250738585072014e-308"},
    {"report_data", "border_width", Kind::Number, "5e-324"},
    {"report_data", "border_width", Kind::Number, "-1.2345678901234567e-100"},
    {"report_data", "border_width", Kind::Number, "3.0e38"},
    {"report_format", "title_height", Kind::Number, "123456789012345680"},
    // boolean
    {"report_data", "font_bold", Kind::Bool, "1"},
    {"report_data", "font_bold", Kind::Bool, "0"},
    // text: CJK, emoji, CR LF, quotes and backslashes, a lone blank, empty text, full length
    {"report_data", "data_description1", Kind::Text, "归档文件目录"},
    {"report_data", "data_description1", Kind::Text, "😀 emoji 𠀀"},
    {"report_data", "data_description1", Kind::Text, "line one\r\nline two\ttab"},
    {"report_data", "data_description1", Kind::Text, "it's \\' a \\\\ back\\slash"},
    {"report_data", "data_description1", Kind::Text, " "},
    {"report_data", "data_description1", Kind::Text, ""},
    {"report_data", "data_description2", Kind::Text, "trailing blanks   "},
    {"report_data", "data_description2", Kind::Text,
     "\xEF\xBB\xBF"
     "begins with U+FEFF"},
    {"report_data", "data_description2", Kind::Text,
     "\xEF\xBB\xBF\xEF\xBB\xBF"
     "begins with two"},
    {"report_data", "text_align", Kind::Text, " "},
    {"report_data", "text_align", Kind::Text, "中"},
    {"report_format", "orientation", Kind::Text, "L"},
    {"report_format", "line_positions", Kind::Text, "10,20,30\n40"},
    // bytes: zero bytes, empty bytes
    {"report_data", "picture", Kind::Bytes, "00"},
    {"report_data", "picture", Kind::Bytes, "00ff0080007f"},
    {"report_data", "picture", Kind::Bytes, ""},
    {"report_format", "watermark", Kind::Bytes, "0000"},
    // timestamps: the first and last second of the calendar, .000001 and .999999 before
    // midnight on 31 December, leap days, milliseconds as SQLite's functions write them
    {"report_data", "modified_at", Kind::Text, "0001-01-01 00:00:00"},
    {"report_data", "modified_at", Kind::Text, "9999-12-31 23:59:59.999999"},
    {"report_data", "modified_at", Kind::Text, "1999-12-31 23:59:59.999999"},
    {"report_data", "modified_at", Kind::Text, "2024-01-01 00:00:00.000001"},
    {"report_data", "modified_at", Kind::Text, "2024-05-06 07:08:09.123456"},
    {"report_data", "modified_at", Kind::Text, "2000-02-29 12:00:00"},
    {"report_format", "modified_at", Kind::Text, "2024-02-29 23:59:59.120"},
    // report_index: dates from year 1 to 9999 and leap days, times, numeric(4,1), integer
    {"report_index", "created_on", Kind::Text, "0001-01-01"},
    {"report_index", "created_on", Kind::Text, "9999-12-31"},
    {"report_index", "created_on", Kind::Text, "2024-02-29"},
    {"report_index", "created_on", Kind::Text, "2000-02-29"},
    {"report_index", "created_time", Kind::Text, "00:00:00"},
    {"report_index", "created_time", Kind::Text, "23:59:59"},
    {"report_index", "report_version", Kind::Number, "999.9"},
    {"report_index", "report_version", Kind::Number, "-999.9"},
    {"report_index", "sort_no", Kind::Number, "-2147483648"},
    {"report_index", "sort_no", Kind::Number, "2147483647"},
    {"report_index", "is_default", Kind::Bool, "1"},
    {"report_index", "remark", Kind::Text, "备注 'quoted' \\N"},
};

// What SQLite holds in these columns and PostgreSQL's columns cannot: each in a report of its
// own, exported from SQLite only.
const Cell kSqliteOnly[] = {
    {"report_index", "sort_no", Kind::Number, "5000000000"},
    {"report_data", "font_size", Kind::Number, "1e300"},
    {"report_data", "page_kind", Kind::Number, "100000"},
};

const QStringList kTables = {QStringLiteral("report_index"), QStringLiteral("report_info"),
                             QStringLiteral("report_format"), QStringLiteral("report_data")};

QString keyOf(const QString& table) {
    if (table == QLatin1String("report_data")) return QStringLiteral("item_id");
    if (table == QLatin1String("report_format")) return QStringLiteral("page_kind");
    return QStringLiteral("report_id");
}

bool isSqlite(const QString& dialect) {
    return dialect == QLatin1String("sqlite");
}

bool isMariadb(const QString& dialect) {
    return dialect == QLatin1String("mariadb");
}

QString quoted(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

QString literal(const Cell& c, const QString& dialect) {
    // fromUtf8 would drop a leading U+FEFF, which is part of the value here.
    const char* value = isMariadb(dialect) && c.mariadb ? c.mariadb : c.value;
    const QString v = QStringDecoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(QByteArrayView(value));
    switch (c.kind) {
        case Kind::Number:
            return v;
        case Kind::Text:
            return quoted(v);
        case Kind::Bool:
            if (!isSqlite(dialect) && !isMariadb(dialect))
                return v == QLatin1String("1") ? QStringLiteral("true") : QStringLiteral("false");
            return v;
        case Kind::Bytes:
            return isSqlite(dialect) || isMariadb(dialect)
                       ? QStringLiteral("X'%1'").arg(v)
                       : QStringLiteral("'\\x%1'::bytea").arg(v);
    }
    return v;
}

// A column as its database prints it, type first: "integer|5", "real|1.0e-01", "text|'a'";
// "numeric|12.30", "boolean|t", "null". MariaDB has no type of a value: there the column's
// declared type stands first ("float|...", "longblob|00ff", "char(1)| "); a float is printed as
// the double it is (MariaDB prints a float with six digits), bytes in hex, and a char(n) value
// with the blanks that pad it to n (MariaDB takes them off as it reads the value).
QString printed(const QString& column, const QString& dialect, const QString& mariadbType) {
    if (isSqlite(dialect)) return QStringLiteral("typeof(%1) || '|' || quote(%1)").arg(column);
    if (isMariadb(dialect)) {
        QString text = column;
        if (mariadbType == QLatin1String("float"))
            text = QStringLiteral("cast(%1 as double)").arg(column);
        else if (mariadbType.endsWith(QLatin1String("blob")))
            text = QStringLiteral("hex(%1)").arg(column);
        else if (mariadbType.startsWith(QLatin1String("char(")))
            text = QStringLiteral("rpad(%1, %2, ' ')")
                       .arg(column, mariadbType.mid(5, mariadbType.indexOf(u')') - 5));
        return QStringLiteral("case when %1 is null then 'null' else concat('%2|', %3) end")
            .arg(column, mariadbType, text);
    }
    return QStringLiteral(
               "case when %1 is null then 'null' else pg_typeof(%1)::text || '|' || "
               "format('%s', %1) end")
        .arg(column);
}

// The declared type of each column of a MariaDB table ("float", "datetime(6)", "char(1)" ...).
std::map<QString, QString> mariadbTypes(const ConnectionPtr& c, const QString& table) {
    QSqlQuery q(c->database());
    if (!q.exec(QStringLiteral("select column_name, column_type from information_schema.columns "
                               "where table_schema = database() and table_name = '%1'")
                    .arg(table)))
        throw SysError(db::errnum::DatabaseError, q.lastError().text());
    std::map<QString, QString> types;
    while (q.next()) types[q.value(0).toString()] = q.value(1).toString();
    return types;
}

QStringList columnsOf(const ConnectionPtr& c, const QString& table) {
    QSqlQuery q(c->database());
    if (!q.exec(QStringLiteral("select * from %1 where 1 = 0").arg(table)))
        throw SysError(db::errnum::DatabaseError, q.lastError().text());
    QStringList names;
    for (int i = 0; i < q.record().count(); ++i) names << q.record().fieldName(i);
    return names;
}

// Every row of a report in a table, by its key: the printed value of each column.
using Printed = std::map<QString, QStringList>;
Printed printRows(const ConnectionPtr& c, const QString& dialect, const QString& table,
                  const QString& where, const QString& key = QString()) {
    const QStringList columns = columnsOf(c, table);
    // A scratch copy is a temporary table, which MariaDB's catalog does not list: its columns
    // are those of the table it copies.
    const QString scratch = QStringLiteral("scratch_");
    const std::map<QString, QString> types =
        isMariadb(dialect)
            ? mariadbTypes(c, table.startsWith(scratch) ? table.mid(scratch.size()) : table)
            : std::map<QString, QString>();
    QStringList exprs;
    for (const QString& col : columns)
        exprs << printed(col, dialect, types.count(col) ? types.at(col) : QString());
    QSqlQuery q(c->database());
    // Bytes in the form the server prints by default, whatever the driver asked for.
    if (!isSqlite(dialect) && !isMariadb(dialect)) q.exec(QStringLiteral("set bytea_output = hex"));
    const QString sql =
        QStringLiteral("select %1, %2 from %3 where %4")
            .arg(key.isEmpty() ? keyOf(table) : key, exprs.join(QLatin1String(", ")), table, where);
    if (!q.exec(sql))
        throw SysError(db::errnum::DatabaseError,
                       sql + QStringLiteral(": ") + q.lastError().text());
    Printed rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i)
            cells << columns[i] + QLatin1Char('=') + q.value(i + 1).toString();
        rows[q.value(0).toString()] = cells;
    }
    return rows;
}

// The shortest text of the single nearest to `d`.
QString singleText(double d) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, float(d));
    return QString::fromLatin1(buf, r.ptr - buf);
}

// A MariaDB value as MariaDB printed it, as a literal MariaDB reads back the same.
QString mariadbLiteral(const QString& type, const QString& printedText) {
    if (type.endsWith(QLatin1String("blob"))) return QStringLiteral("X'%1'").arg(printedText);
    return quoted(printedText);
}

// The literal, in the target's dialect, of a value as the source printed it.
QString literalOfPrintedAsIs(const QString& print, const QString& from, const QString& to) {
    const qsizetype blank = print.indexOf(QLatin1Char('|'));
    const QString type = blank < 0 ? print : print.left(blank);
    const QString rest = blank < 0 ? QString() : print.mid(blank + 1);
    if (type == QLatin1String("null") || rest == QLatin1String("NULL"))
        return QStringLiteral("NULL");
    if (from == to) return isMariadb(from) ? mariadbLiteral(type, rest) : rest;
    if (isSqlite(from)) {
        // quote() gives a literal PostgreSQL and MariaDB read, but for blobs in PostgreSQL; its
        // numbers are quoted so that a boolean column takes 1 and 0.
        if (type == QLatin1String("blob"))
            return isMariadb(to)
                       ? rest
                       : QStringLiteral("'\\x%1'::bytea").arg(rest.mid(2, rest.size() - 3));
        if (type == QLatin1String("text")) return rest;
        return quoted(rest);
    }
    if (isMariadb(from)) {
        // A float as the single it is, in the digits that name it: what the import writes of a
        // single into a column of another database.
        if (type == QLatin1String("float")) return quoted(singleText(rest.toDouble()));
        if (type.endsWith(QLatin1String("blob")))
            return isSqlite(to) ? QStringLiteral("X'%1'").arg(rest)
                                : QStringLiteral("'\\x%1'::bytea").arg(rest);
        if (type.contains(QLatin1String("time")) && isSqlite(to)) {
            // SQLite keeps the text as given; the import writes the fraction in whole groups of
            // three digits without the zeros MariaDB pads it to.
            QString stamp = rest;
            const qsizetype point = stamp.indexOf(QLatin1Char('.'));
            if (point > 0) {
                while (stamp.endsWith(QLatin1String("000"))) stamp.chop(3);
                if (stamp.endsWith(QLatin1Char('.'))) stamp.chop(1);
            }
            return quoted(stamp);
        }
        return quoted(rest);
    }
    if (type == QLatin1String("boolean"))
        return rest == QLatin1String("t") ? QStringLiteral("1") : QStringLiteral("0");
    if (type.startsWith(QLatin1String("timestamp"))) {
        // SQLite keeps a timestamp as the text it is given; the import writes its fraction in
        // whole groups of three digits, as SQLite's own functions do: .12 is written .120.
        QString stamp = rest;
        const qsizetype point = stamp.indexOf(QLatin1Char('.'));
        if (point > 0)
            while ((stamp.size() - point - 1) % 3 != 0) stamp += QLatin1Char('0');
        return quoted(stamp);
    }
    if (rest.startsWith(QLatin1String("\\x"))) return QStringLiteral("X'%1'").arg(rest.mid(2));
    return quoted(rest);
}

// The literal, in the target's dialect, of a value as the source printed it. `toType` is the
// target column's type on MariaDB, which reads a literal just beyond the largest single as out
// of range where the others round it to that single: a float column there gets the single's
// own double.
QString literalOfPrinted(const QString& print, const QString& from, const QString& to,
                         const QString& toType = QString()) {
    const QString literal = literalOfPrintedAsIs(print, from, to);
    if (!isMariadb(to) || toType != QLatin1String("float") || literal == QLatin1String("NULL"))
        return literal;
    const QString number =
        literal.startsWith(QLatin1Char('\'')) ? literal.mid(1, literal.size() - 2) : literal;
    bool ok = false;
    const double d = number.toDouble(&ok);
    if (!ok) return literal;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(float(d)));
    return QString::fromLatin1(buf, r.ptr - buf);
}

struct Run {
    int exitCode = -1;
    QString err;
};

Run reportpack(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(REPORTPACK_EXE), args);
    Run r;
    if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

struct Report {
    QString id;
    std::vector<const Cell*> cells;
    bool sqliteOnly = false;
};

std::vector<Report> reports(bool withSqliteOnly) {
    std::vector<Report> out(1);
    std::map<QString, size_t> indexCount;
    for (const Cell& c : kCells) {
        if (QLatin1String(c.table) != QLatin1String("report_index")) {
            out[0].cells.push_back(&c);
            continue;
        }
        const size_t n = indexCount[QString::fromLatin1(c.column)]++;
        if (out.size() <= n) out.resize(n + 1);
        out[n].cells.push_back(&c);
    }
    if (withSqliteOnly) {
        for (const Cell& c : kSqliteOnly) {
            Report r;
            r.cells.push_back(&c);
            r.sqliteOnly = true;
            out.push_back(r);
        }
    }
    for (size_t i = 0; i < out.size(); ++i) out[i].id = QStringLiteral("EDGE%1").arg(i);
    return out;
}

// The rows of a report in the source: an index row, a row per value of report_data and
// report_format, and in each of those tables one row with every nullable column null.
void insertReport(db::Connection& c, const QString& dialect, const Report& r) {
    QStringList indexColumns = {QStringLiteral("report_name"), QStringLiteral("report_id"),
                                QStringLiteral("report_type"), QStringLiteral("report_group_id")};
    QStringList indexValues = {quoted(QStringLiteral("边界 ") + r.id), quoted(r.id),
                               QStringLiteral("1"), quoted(kGroup)};
    int item = 0;
    const auto insertRow = [&](const Cell* cell, const QString& table) {
        QStringList columns = {QStringLiteral("report_id")};
        QStringList values = {quoted(r.id)};
        const QString key = keyOf(table);
        if (!cell || QLatin1String(cell->column) != key) {
            columns << key;
            values << QString::number(++item);
        }
        if (cell) {
            columns << QString::fromLatin1(cell->column);
            values << literal(*cell, dialect);
        }
        c.execute(
            QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(table, columns.join(QLatin1String(", ")), values.join(QLatin1String(", "))));
    };
    bool rowsOfTheirOwn = false;
    for (const Cell* cell : r.cells) {
        const QString table = QString::fromLatin1(cell->table);
        if (table == QLatin1String("report_index")) {
            indexColumns << QString::fromLatin1(cell->column);
            indexValues << literal(*cell, dialect);
        } else {
            insertRow(cell, table);
            rowsOfTheirOwn = true;
        }
    }
    if (rowsOfTheirOwn) {
        insertRow(nullptr, QStringLiteral("report_data"));
        insertRow(nullptr, QStringLiteral("report_format"));
    }
    c.execute(
        QStringLiteral("insert into report_index (%1) values (%2)")
            .arg(indexColumns.join(QLatin1String(", ")), indexValues.join(QLatin1String(", "))));
}

}  // namespace

class TestValueRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void everyValue_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        const QStringList pairs[] = {
            {QStringLiteral("sqlite"), QStringLiteral("sqlite")},
            {QStringLiteral("postgresql"), QStringLiteral("postgresql")},
            {QStringLiteral("odbc"), QStringLiteral("odbc")},
            {QStringLiteral("sqlite"), QStringLiteral("postgresql")},
            {QStringLiteral("postgresql"), QStringLiteral("sqlite")},
            {QStringLiteral("mariadb"), QStringLiteral("mariadb")},
            {QStringLiteral("odbc-mariadb"), QStringLiteral("odbc-mariadb")},
            {QStringLiteral("sqlite"), QStringLiteral("mariadb")},
            {QStringLiteral("mariadb"), QStringLiteral("sqlite")},
            {QStringLiteral("postgresql"), QStringLiteral("mariadb")},
            {QStringLiteral("mariadb"), QStringLiteral("postgresql")},
        };
        for (const QStringList& p : pairs)
            QTest::addRow("%s->%s", qPrintable(p[0]), qPrintable(p[1])) << p[0] << p[1];
    }

    void everyValue() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        testsupport::TestDatabase source(from, testsupport::Content::Schema);
        testsupport::TestDatabase target(to, testsupport::Content::Schema);
        for (const auto* d : {&source, &target}) {
            if (d->skipped()) QSKIP(qPrintable(d->problem()));
            if (!d->isReady()) QFAIL(qPrintable(d->problem()));
        }
        const QString fromDialect = source.dialect();
        const QString toDialect = target.dialect();
        const bool sameDialect = fromDialect == toDialect;
        ConnectionPtr src = source.connect();
        ConnectionPtr dst = target.connect();
        // The category the reports are imported into, so that the import has nothing to warn of.
        dst->execute(QStringLiteral("insert into class_entity_relation (entity_id, e_table_name, "
                                    "e_entity_name) values (1, '%1', '文书档案')")
                         .arg(kGroup));
        const std::vector<Report> all = reports(isSqlite(fromDialect));
        for (const Report& r : all) insertReport(*src, fromDialect, r);

        // The target's own reading of the source's printed values, for crossing back ends.
        if (!sameDialect)
            for (const QString& table : kTables)
                dst->execute(QStringLiteral("create %1 table scratch_%2 as select * from %2 "
                                            "where 1 = 0")
                                 .arg(isMariadb(toDialect) ? QStringLiteral("temporary")
                                                           : QStringLiteral("temp"),
                                      table));

        QTemporaryDir dir;
        QStringList mismatches;
        for (const Report& r : all) {
            const QString base = dir.filePath(r.id);
            Run run = reportpack({QStringLiteral("export"), QStringLiteral("--db"),
                                  source.connectionString(), QStringLiteral("--report"), r.id,
                                  QStringLiteral("--to"), base});
            QVERIFY2(run.exitCode == 0, qPrintable(r.id + QStringLiteral(": ") + run.err));

            const QString where = QStringLiteral("report_id = %1").arg(quoted(r.id));
            std::map<QString, Printed> expected;
            bool targetHoldsIt = true;
            for (const QString& table : kTables) {
                const Printed rows = printRows(src, fromDialect, table, where);
                if (sameDialect) {
                    expected[table] = rows;
                    continue;
                }
                const QStringList columns = columnsOf(dst, table);
                const std::map<QString, QString> toTypes =
                    isMariadb(toDialect) ? mariadbTypes(dst, table) : std::map<QString, QString>();
                for (const auto& [key, cells] : rows) {
                    QStringList values;
                    for (const QString& cell : cells) {
                        const QString column = cell.left(cell.indexOf(QLatin1Char('=')));
                        values << literalOfPrinted(
                            cell.mid(cell.indexOf(QLatin1Char('=')) + 1), fromDialect, toDialect,
                            toTypes.count(column) ? toTypes.at(column) : QString());
                    }
                    QSqlQuery q(dst->database());
                    if (!q.exec(QStringLiteral("insert into scratch_%1 (%2) values (%3)")
                                    .arg(table, columns.join(QLatin1String(", ")),
                                         values.join(QLatin1String(", ")))))
                        targetHoldsIt = false;
                }
                expected[table] = printRows(dst, toDialect, QStringLiteral("scratch_") + table,
                                            where, keyOf(table));
            }

            run = reportpack({QStringLiteral("import"), QStringLiteral("--db"),
                              target.connectionString(), QStringLiteral("--group"), kGroup,
                              QStringLiteral("--from"), base, QStringLiteral("--yes")});
            if (!targetHoldsIt) {
                // 5000000000 into an integer: refused by the column, naming where it was.
                QVERIFY2(r.sqliteOnly, qPrintable(r.id + QStringLiteral(" was not held")));
                const Cell& cell = *r.cells.front();
                QCOMPARE(run.exitCode, 3);
                for (const QString& part :
                     {QStringLiteral("Overflow"), QString::fromLatin1(cell.column),
                      QString::fromLatin1(cell.table), QStringLiteral("row 1")})
                    QVERIFY2(run.err.contains(part), qPrintable(run.err));
                QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
                for (const QString& table : kTables)
                    QVERIFY(printRows(dst, toDialect, table, where).empty());
                continue;
            }
            QVERIFY2(run.exitCode == 0, qPrintable(r.id + QStringLiteral(": ") + run.err));
            for (const QString& table : kTables) {
                const Printed got = printRows(dst, toDialect, table, where);
                const Printed& want = expected[table];
                if (got.size() != want.size())
                    mismatches << QStringLiteral("%1 %2: %3 rows, expected %4")
                                      .arg(r.id, table)
                                      .arg(got.size())
                                      .arg(want.size());
                for (const auto& [key, cells] : want) {
                    const auto it = got.find(key);
                    if (it == got.end()) {
                        mismatches << QStringLiteral("%1 %2 %3: missing").arg(r.id, table, key);
                        continue;
                    }
                    for (qsizetype i = 0; i < cells.size(); ++i)
                        if (it->second.value(i) != cells[i])
                            mismatches << QStringLiteral("%1 %2 %3: %4 became %5")
                                              .arg(r.id, table, key, cells[i], it->second.value(i));
                }
            }
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
    }

    // A value the database holds that its column in a package cannot hold exactly stops the
    // export with an error naming table, column, row and value, reported once.
    void exportRefuses_data() {
        testsupport::addBackendColumn();
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* backend, const char* tag, const char* column,
                            const char* literal, const char* reason) {
            testsupport::newBackendRow(QString::fromLatin1(backend), tag)
                << QString::fromLatin1(column) << QString::fromUtf8(literal)
                << QString::fromUtf8(reason);
        };
        row("sqlite", "more digits than numeric(4,1)", "report_version", "123.45",
            "Overflow: value \"123.45\" does not fit column report_version (NUMERIC 4,1)");
        row("sqlite", "longer than varchar(50)", "creator",
            "'一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二"
            "三四五六七八九十一'",
            "Overflow: value \"一二三四五六七八九十");
        row("sqlite", "7 in a boolean", "is_default", "7",
            "Overflow: value \"7\" does not fit column is_default (BOOL)");
        row("sqlite", "text in an integer", "sort_no", "'twelve'",
            "Type mismatch: value \"twelve\" does not convert to column sort_no (I8)");
        for (const char* backend : {"postgresql", "odbc"})
            row(backend, "a fraction of a second in a time", "created_time", "'07:08:09.5'",
                "Overflow: value \"07:08:09.5\" does not fit column created_time (DBTIME)");
        // MariaDB's boolean is a tinyint(1), which holds -128 to 127: what a BOOL cannot hold is
        // refused, as SQLite's is.
        for (const char* backend : {"mariadb", "odbc-mariadb"}) {
            row(backend, "7 in a boolean", "is_default", "7",
                "Overflow: value \"7\" does not fit column is_default (BOOL)");
            row(backend, "-128 in a boolean", "is_default", "-128",
                "Overflow: value \"-128\" does not fit column is_default (BOOL)");
            row(backend, "a fraction of a second in a time", "created_time", "'07:08:09.5'",
                "Overflow: value \"07:08:09.500000\" does not fit column created_time (DBTIME)");
            // A time of MariaDB is a span of time, up to 838 hours either way: one that is no
            // time of day is of another kind than a DBTIME.
            row(backend, "a time beyond a day", "created_time", "'838:59:59'",
                "Type mismatch: value \"838:59:59.000000\" does not convert to column "
                "created_time (DBTIME)");
            row(backend, "a time before midnight", "created_time", "'-00:00:01'",
                "Type mismatch: value \"-00:00:01.000000\" does not convert to column "
                "created_time (DBTIME)");
        }
    }
    void exportRefuses() {
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QFETCH(QString, reason);
        REPORTPACK_TEST_DATABASE(db, testsupport::Content::Schema);
        Report r;
        r.id = QStringLiteral("REFUSED");
        insertReport(*db.connect(), db.dialect(), r);
        db.connect()->execute(
            QStringLiteral("update report_index set %1 = %2").arg(column, literal));
        QTemporaryDir dir;
        const Run run = reportpack({QStringLiteral("export"), QStringLiteral("--db"),
                                    db.connectionString(), QStringLiteral("--report"), r.id,
                                    QStringLiteral("--to"), dir.filePath(QStringLiteral("out"))});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        const int number = reason.startsWith(QLatin1String("Overflow")) ? db::errnum::Overflow
                                                                        : db::errnum::TypeMismatch;
        for (const QString& part : {QStringLiteral("错误号：%1；").arg(number), reason,
                                    QStringLiteral("of table report_index, row 1")})
            QVERIFY2(run.err.contains(part), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestValueRoundTrip)
#include "tst_value_roundtrip.moc"
