// The reportpack program as its users run it: real package files in, JSON, files and exit
// codes out.
#include "adtg/codec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One finished run of the program. exitCode stays -1 unless the process ended normally, so a
// program that could not start or crashed fails both the checks for 0 and those for 2.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end with `args` and collects both streams. They are kept apart because
// the tests make separate demands on them: errors go to err with nothing on out, except where a
// dump breaks off halfway.
Run reportpack(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(REPORTPACK_EXE), args);
    // -1 waits without a time limit, since the tables of many rows may take long. While waiting,
    // QProcess keeps draining the program's output into its own buffers, so megabytes of JSON
    // cannot fill the pipe and stall the program.
    const bool finished = p.waitForFinished(-1);
    Run r;
    if (finished && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The folder comes from a macro set by the build, so the samples are found whatever the working
// directory is. It must be a string literal, because it is joined to "/ado/" at compile time.
QString sample(const char* name) {
    return QStringLiteral(REPORTPACK_TEST_DATA "/ado/") + QLatin1String(name);
}

// A file that cannot be opened gives the same empty array as an empty file. A test that compares
// two results of this must first make sure that one of them holds something, as resaveRoundTrip
// does.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever `path` held before. A short write counts as failure too, so a damaged sample
// can't pass for the intended one. Callers wrap this in QVERIFY.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The in-memory style I4 key column that every generated sample starts with.
constexpr char kIdColumn[] =
    R"({"name":"ID","type":3,"typeName":"I4","size":4,"precision":0,"scale":0,"flags":20,"nullable":false})";

// The start of a dump up to the open rows array: the caller appends the rows, then "]}" and a
// newline. `list` must not be empty, because the chop removes the comma after the last column;
// without a column it would take the opening bracket instead.
QByteArray columns(std::initializer_list<QByteArray> list) {
    QByteArray out = "{\"columns\":[";
    for (const QByteArray& c : list) out += c + ',';
    out.chop(1);
    return out + "],\"rows\":[";
}

// Describes a column for tables built in memory. The scale is not a parameter and keeps the
// default of adtg::Column; values such as VarNumeric bring their own.
adtg::Column column(const char* name, quint16 type, quint32 size, quint32 flags,
                    quint32 precision = 0) {
    adtg::Column c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    c.size = size;
    c.flags = flags;
    c.precision = precision;
    return c;
}

// A report_data-like table of `count` rows, some megabytes: an id, a text mixing CJK with
// quotes and backslashes (null in every seventh row), a number (null in every fifth).
adtg::TableGram manyRows(int count) {
    namespace t = adtg::dbtype;
    adtg::TableGram g;
    g.columns = {column("ID", t::I4, 4, 0x14), column("TEXT", t::WStr, 255, 0x24),
                 column("N", t::I4, 4, 0x34)};
    for (int i = 0; i < count; ++i) {
        // The tail of 0 to 39 x's gives the rows different lengths, so they don't fall at regular
        // distances in the file. The first arg fills %1 and the second %2; the number put in first
        // holds no percent sign that the second could mistake for a place.
        const QString text = QStringLiteral("第%1行 \"报表\" a\\b 归档文件目录 %2")
                                 .arg(i)
                                 .arg(QString(i % 40, QLatin1Char('x')));
        // Ids count from 1 while `i` counts from 0. Row i = 2 is (3, text, null), row i = 3 is (4,
        // null, 9), and i = 17 is the first with both text and number null. manyRowsJson repeats
        // these conditions and must change together with them.
        g.rows.emplace_back(std::vector<adtg::Value>{
            adtg::Value(i + 1), i % 7 == 3 ? adtg::Value() : adtg::Value(text),
            i % 5 == 2 ? adtg::Value() : adtg::Value(i * 3)});
    }
    return g;
}

// The rows of manyRows(count) as dump prints them, written out here by hand.
QByteArray manyRowsJson(int count) {
    // Only the rows and the commas between them; the caller adds the closing brackets and the
    // newline. Each quote and backslash of the text stands here with the backslash JSON puts
    // before it. For i = 3 the values are [4,null,9]. The status is "unchanged" since manyRows
    // sets none.
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += R"({"status":"unchanged","values":[)" + QByteArray::number(i + 1) + ',';
        out += i % 7 == 3 ? QByteArray("null")
                          : QStringLiteral("\"第%1行 \\\"报表\\\" a\\\\b 归档文件目录 %2\"")
                                .arg(i)
                                .arg(QString(i % 40, QLatin1Char('x')))
                                .toUtf8();
        out += ',' + (i % 5 == 2 ? QByteArray("null") : QByteArray::number(i * 3)) + "]}";
    }
    return out;
}

// A file whose rows stand in the order given, which need not be ADO's: the descriptors of
// `g`, then each row as a file of that row alone holds it.
QByteArray inOrderGiven(const adtg::TableGram& g) {
    // A table without rows is written as its descriptors and one final byte. With that byte cut
    // off, this is the common start of every file with these columns, which is what lets the rows
    // be cut out of one-row files below.
    adtg::TableGram none = g;
    none.rows.clear();
    const QByteArray head = adtg::write(none).value().chopped(1);  // without the final token
    QByteArray out = head;
    for (const adtg::Row& row : g.rows) {
        none.rows = {row};
        const QByteArray one = adtg::write(none).value();
        // Takes what lies between the descriptors and the final token. If the head has 500 bytes
        // and the one-row file 540, the row is the 39 bytes from offset 500. This works only as
        // long as the descriptors don't depend on the rows.
        out += one.mid(head.size(), one.size() - head.size() - 1);
    }
    // Puts back the one final token that was cut from the head and from each row.
    return out + '\x0f';
}

// Files beside `path` that are not `path` itself: what a write left behind.
QStringList leftBeside(const QString& folder) {
    // The names begin with a dot, which makes the files hidden on Unix; without QDir::Hidden the
    // list would be empty there even if files had been left.
    return QDir(folder).entryList({QStringLiteral(".reportpack-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

// Qt Test runs initTestCase first, then each private slot in the order declared; a slot named with
// _data fills the table for the slot of the same name, which then runs once for each row. The
// helpers are not slots, so they are never run as tests. All tests share one temporary folder, so
// a file name used twice must be removed first where its absence matters.
class TestCli : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and removes its folder when destroyed. leftBeside looks
    // through this same folder, so a temporary file left by one test would also show up in the
    // checks of later ones.
    QTemporaryDir tmp_;

    QString tmpPath(const char* name) const { return tmp_.filePath(QLatin1String(name)); }

private slots:
    // A failure here makes Qt Test skip all the other tests, so a missing program is reported once
    // and not as a failure of every test.
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(QFile::exists(QStringLiteral(REPORTPACK_EXE)));
    }

    void dumpSample_data() {
        // Each row holds the whole output expected, byte for byte, including the order of the keys
        // and the closing newline. In the column descriptions `nullable` follows bit 0x20 of the
        // flags: 20 is 0x14 and gives false, 36 is 0x24 and 52 is 0x34, which give true.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("no rows")
            << sample("generated__empty.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"NAME","type":130,"typeName":"WSTR 40","size":40,"precision":0,"scale":0,"flags":36,"nullable":true})"}) +
                   "]}\n";

        QTest::newRow("insert rows with forced nulls and empty text")
            << sample("generated__nulls.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"MAYBE_TEXT","type":130,"typeName":"WSTR 40","size":40,"precision":0,"scale":0,"flags":36,"nullable":true})",
                    R"({"name":"MAYBE_INT","type":3,"typeName":"I4","size":4,"precision":0,"scale":0,"flags":52,"nullable":true})"}) +
                   R"({"status":"new","values":[1,null,null]},)"
                   R"({"status":"new","values":[2,"",0]}]})"
                   "\n";

        // Rows in file order: the deleted row stands first, as ADO writes it.
        const QByteArray stateRows =
            R"({"status":"deleted","values":[2,-1]},)"
            R"({"status":"modified","values":[1,1],"original":[1,-2147483647]},)"
            R"({"status":"unchanged","values":[3,0]},)"
            R"({"status":"new","values":[4,2147483647]}]})"
            "\n";
        QTest::newRow("every row state")
            << sample("exhaustive__flat_Integer_states.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"VALUE_FIELD","type":3,"typeName":"I4","size":4,"precision":0,"scale":0,"flags":52,"nullable":true})"}) +
                   stateRows;
        QTest::newRow("variant with garbage padding")
            << sample("variant__variant_integer.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"VALUE_FIELD","type":12,"typeName":"VARIANT","size":16,"precision":0,"scale":0,"flags":52,"nullable":true})"}) +
                   stateRows;

        // Currency is expected as a string with four decimals, so that no reader rounds it to a
        // double, while R8 values are plain JSON numbers. The second row has the negative values.
        QTest::newRow("bool, currency, double, date")
            << sample("generated__types_basic.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"FLAG","type":11,"typeName":"BOOL","size":2,"precision":0,"scale":0,"flags":20,"nullable":false})",
                    R"({"name":"AMOUNT","type":6,"typeName":"CY","size":8,"precision":0,"scale":0,"flags":20,"nullable":false})",
                    R"({"name":"RATIO","type":5,"typeName":"R8","size":8,"precision":0,"scale":0,"flags":20,"nullable":false})",
                    R"({"name":"WHEN_AT","type":7,"typeName":"DATE","size":8,"precision":0,"scale":0,"flags":20,"nullable":false})"}) +
                   R"({"status":"new","values":[1,true,"1234.5600",3.14159,"2001-02-03T04:05:06"]},)"
                   R"({"status":"new","values":[-2,false,"-7.8900",-0.25,"1999-12-31T23:59:58"]}]})"
                   "\n";

        // The blanks that fill the text up to 12 characters belong to the value: "A" is followed
        // by eleven of them, and the all-blank original is not turned into null.
        QTest::newRow("fixed-length text keeps its padding")
            << sample("exhaustive__flat_Char_states.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"VALUE_FIELD","type":129,"typeName":"STR 12","size":12,"precision":0,"scale":0,"flags":52,"nullable":true})"}) +
                   R"({"status":"deleted","values":[2,"A           "]},)"
                   R"({"status":"modified","values":[1,"twelve-char "],"original":[1,"            "]},)"
                   R"({"status":"unchanged","values":[3,"fixed       "]},)"
                   R"({"status":"new","values":[4,"last        "]}]})"
                   "\n";

        // Decimals are strings and keep their trailing zeros, so zero with scale 4 is "0.0000".
        // The first and fifth rows are the ends of the range, one unit of the last decimal apart
        // in magnitude.
        QTest::newRow("decimal with the scale of each value")
            << sample("exhaustive__flat_Decimal_boundaries.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"VALUE_FIELD","type":14,"typeName":"DECIMAL 18,4","size":16,"precision":18,"scale":4,"flags":52,"nullable":true})"}) +
                   R"({"status":"unchanged","values":[1,"-922337.5808"]},)"
                   R"({"status":"unchanged","values":[2,"-1.2345"]},)"
                   R"({"status":"unchanged","values":[3,"0.0000"]},)"
                   R"({"status":"unchanged","values":[4,"1.2345"]},)"
                   R"({"status":"unchanged","values":[5,"922337.5807"]},)"
                   R"({"status":"unchanged","values":[6,null]}]})"
                   "\n";

        QTest::newRow("guid")
            << sample("exhaustive__flat_GUID_boundaries.adtg") << QStringList()
            << columns(
                   {kIdColumn,
                    R"({"name":"VALUE_FIELD","type":72,"typeName":"GUID","size":16,"precision":0,"scale":0,"flags":52,"nullable":true})"}) +
                   R"({"status":"unchanged","values":[1,"{00000000-0000-0000-0000-000000000000}"]},)"
                   R"({"status":"unchanged","values":[2,"{11111111-2222-3333-4444-555555555555}"]},)"
                   R"({"status":"unchanged","values":[3,"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"]},)"
                   R"({"status":"unchanged","values":[4,"{01234567-89AB-CDEF-0123-456789ABCDEF}"]},)"
                   R"({"status":"unchanged","values":[5,"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"]},)"
                   R"({"status":"unchanged","values":[6,null]}]})"
                   "\n";

        // Columns loaded from XML: 255 for precision and scale, MAYBENULL without ISNULLABLE
        // (not nullable), text of unlimited size.
        const auto matrixColumn = [](const char* name, int type, const char* typeName,
                                     const char* size, int flags, bool nullable) {
            // The size comes in as text because 4294967295 does not fit an int. Precision and
            // scale are the same 255 for all columns of this sample, so they are fixed here.
            return "{\"name\":\"" + QByteArray(name) + "\",\"type\":" + QByteArray::number(type) +
                   ",\"typeName\":\"" + typeName + "\",\"size\":" + size +
                   ",\"precision\":255,\"scale\":255,\"flags\":" + QByteArray::number(flags) +
                   ",\"nullable\":" + (nullable ? "true" : "false") + "}";
        };
        // The flags cover the combinations of the two bits: 0x50 has MAYBENULL (0x40) alone and
        // gives false, 0x30 has ISNULLABLE (0x20) alone and gives true, 0x70 has both and gives
        // true, 0x10 has neither and gives false. The text columns add 0x80, which doesn't affect
        // the result.
        const QByteArray matrixColumns[] = {
            matrixColumn("ID", 3, "I4", "4", 0x50, false),
            matrixColumn("INT_DEFAULT", 3, "I4", "4", 0x50, false),
            matrixColumn("INT_MAYBE_TRUE", 3, "I4", "4", 0x50, false),
            matrixColumn("INT_MAYBE_FALSE", 3, "I4", "4", 0x10, false),
            matrixColumn("INT_NULLABLE_TRUE", 3, "I4", "4", 0x70, true),
            matrixColumn("INT_NULLABLE_TRUE_MAYBE_FALSE", 3, "I4", "4", 0x30, true),
            matrixColumn("INT_NULLABLE_FALSE_MAYBE_TRUE", 3, "I4", "4", 0x50, false),
            matrixColumn("TEXT_DEFAULT", 130, "WSTR", "4294967295", 0xC0, false),
            matrixColumn("TEXT_MAYBE_FALSE", 130, "WSTR", "4294967295", 0x80, false),
        };
        QTest::newRow("nullable flag, unlimited size")
            << sample("fuzz__doc_nullable_attr_matrix.adtg") << QStringList()
            << columns({matrixColumns[0], matrixColumns[1], matrixColumns[2], matrixColumns[3],
                        matrixColumns[4], matrixColumns[5], matrixColumns[6], matrixColumns[7],
                        matrixColumns[8]}) +
                   R"({"status":"unchanged","values":[1,10,11,12,13,14,15,"alpha","beta"]},)"
                   R"({"status":"unchanged","values":[2,20,21,22,23,24,25,"gamma","delta"]}]})"
                   "\n";

        // Columns of type 129 hold bytes in some code page, so the Korean words come out right
        // only if the option reaches the decoder. dumpSample puts the options after the file name,
        // so this also tries an option in that place.
        QTest::newRow("narrow text in the code page given")
            << sample("generated__strings_korean_ansi.adtg")
            << QStringList{QStringLiteral("--codepage"), QStringLiteral("949")}
            << columns(
                   {kIdColumn,
                    R"({"name":"WORD","type":129,"typeName":"STR 80","size":80,"precision":0,"scale":0,"flags":36,"nullable":true})",
                    R"({"name":"TAIL","type":129,"typeName":"STR 80","size":80,"precision":0,"scale":0,"flags":36,"nullable":true})"}) +
                   R"({"status":"new","values":[1,"가","각"]},)"
                   R"({"status":"new","values":[2,"한글","마지막"]},)"
                   R"({"status":"new","values":[3,"홍길동","끝값"]}]})"
                   "\n";
    }

    void dumpSample() {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        const Run r = reportpack(QStringList{QStringLiteral("dump"), file} + options);
        // The error output is compared first, so that when the program fails its own message lands
        // in the test log and not just a wrong exit code.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
    }

    // The value forms no sample file has: text that needs escaping or holds lone surrogates
    // (each a '?', as Qt's UTF-8 has them), the float edge values, 64-bit extremes, the date
    // kinds, bytes, long decimals and variants of other subtypes.
    void dumpValueForms() {
        using adtg::Value;
        namespace t = adtg::dbtype;
        adtg::TableGram g;
        // The rows below give their values by position, so each needs 14 of them in this order. A
        // column added here needs a value in all three literal rows and in the expected output;
        // only the row of surrogates adapts by itself.
        g.columns = {
            column("TXT", t::WStr, 100, 0x24),
            column("ANSI", t::Str, 10, 0x24),
            column("F4", t::R4, 4, 0x34),
            column("F8", t::R8, 8, 0x34),
            column("BIG", t::I8, 8, 0x34),
            column("UBIG", t::UI8, 8, 0x34),
            column("FT", t::FileTime, 8, 0x34),
            column("DD", t::DbDate, 6, 0x34),
            column("DT", t::DbTime, 6, 0x34),
            column("TS", t::DbTimestamp, 16, 0x34),
            column("BIN", t::Bytes, 8, 0x24),
            column("VN", t::VarNumeric, 20, 0x24, 38),
            column("NUM", t::Numeric, 19, 0x34, 38),
            column("VAR", t::Variant, 16, 0x34),
        };
        // All 128 bits set give 2^128 - 1, which is 340282366920938463463374607431768211455. It
        // has 39 digits, one more than the precision of 38, and must be printed whole.
        adtg::Numeric maxNumeric;
        maxNumeric.precision = 38;
        maxNumeric.magnitude.fill(0xFF);
        // 150 with scale 2 is 1.50; the dump must keep the last zero even though the value sits
        // inside a variant.
        adtg::Decimal oneFifty;
        oneFifty.scale = 2;
        oneFifty.lo = 150;
        const Value null;
        const auto row = [](std::vector<Value> values) { return adtg::Row(std::move(values)); };
        g.rows.push_back(row({
            Value(QString::fromUtf8("q\"b\\s\t\n\r\b\f\x01\x1f中文€\x7f")),
            Value(adtg::AnsiText{"ok"}),
            Value(0.1f),
            Value(0.1),
            Value(std::numeric_limits<qint64>::min()),
            Value(std::numeric_limits<quint64>::max()),
            Value(adtg::FileTime{126256467061234567ull}),
            Value(adtg::DbDate{1999, 12, 31}),
            Value(adtg::DbTime{23, 59, 58}),
            Value(adtg::DbTimestamp{2026, 6, 12, 14, 30, 15, 123000000}),
            Value(QByteArray::fromHex("00ff10ab")),
            Value(adtg::VarNumeric{5, 1, 1, QByteArray::fromHex("3930")}),
            Value(maxNumeric),
            *Value::variantOf(Value(2.5)),
        }));
        // JSON has no literal for NaN, so it is expected as a string, like the infinities in the
        // next row. The incomplete double-byte character becomes U+FFFD. The VarNumeric holds 7
        // with scale -2 and sign 0, which makes it -700: a negative scale appends zeros, and sign
        // 1 in the row above meant positive.
        g.rows.push_back(row({
            Value(QString()),
            Value(adtg::AnsiText{"a\x81"}),  // a lead byte without its trail byte
            Value(std::nanf("")),
            Value(1e300),
            Value(qint64(0)),
            Value(quint64(0)),
            null,
            null,
            null,
            null,
            Value(QByteArray()),
            Value(adtg::VarNumeric{1, -2, 0, QByteArray::fromHex("07")}),
            null,
            *Value::variantOf(Value(oneFifty)),
        }));
        g.rows.push_back(row({
            null,
            null,
            Value(-std::numeric_limits<float>::infinity()),
            Value(std::numeric_limits<double>::infinity()),
            null,
            null,
            null,
            null,
            null,
            null,
            null,
            null,
            null,
            *Value::variantOf(null),
        }));
        // Lone surrogates (high before a letter, low, high at the end) beside a pair.
        const char16_t surrogates[] = {u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, 0xDBFF};
        // The vector is as long as the column list and its other values stay null, so the row fits
        // the table whatever columns it has.
        std::vector<Value> lone(g.columns.size());
        lone[0] = Value(QString(reinterpret_cast<const QChar*>(surrogates), 7));
        g.rows.push_back(row(lone));
        const QString file = tmpPath("forms.adtg");
        const adtg::Status saved = adtg::writeFile(g, file);
        if (!saved) QFAIL(qPrintable(saved.error().toString()));

        const Run r = reportpack({QStringLiteral("dump"), file});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        // The text with the escapes is an ordinary literal, since a raw one could not write the
        // byte 0x7f as \x7f. Its backslashes are therefore doubled, unlike those in the raw pieces
        // around it.
        const QByteArray rows =
            R"({"status":"unchanged","values":[)"
            "\"q\\\"b\\\\s\\t\\n\\r\\b\\f\\u0001\\u001f中文€\x7f\""
            R"(,"ok",0.1,0.1,-9223372036854775808,18446744073709551615,)"
            R"("2001-02-03T04:05:06.1234567","1999-12-31","23:59:58","2026-06-12T14:30:15.123",)"
            R"("00ff10ab","1234.5","340282366920938463463374607431768211455",2.5]},)"
            R"({"status":"unchanged","values":["","a�","NaN",1e+300,0,0,null,null,null,null,)"
            R"("","-700",null,"1.50"]},)"
            R"({"status":"unchanged","values":[null,null,"-Infinity","Infinity",null,null,null,)"
            R"(null,null,null,null,null,null,null]},)"
            R"({"status":"unchanged","values":["a?b?😀?",null,null,null,null,null,null,null,)"
            R"(null,null,null,null,null,null]}]})"
            "\n";
        // The output is cut right after "rows":[, whose length is the 8 added here. The rows are
        // then compared exactly, while of the column part only one description is checked.
        const QByteArray head = r.out.left(r.out.indexOf("\"rows\":[") + 8);
        QCOMPARE(r.out.mid(head.size()), rows);
        // The columns exactly as described, precision and scale included.
        QVERIFY(head.contains(
            R"({"name":"VN","type":139,"typeName":"VARNUMERIC","size":20,"precision":38,"scale":0,"flags":36,"nullable":true})"));
    }

    void unreadableInput_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hasOffset");

        // The samples are made here because the data slot runs before the rows that use them. The
        // size check makes sure that keeping 300 bytes really cuts something off.
        const QByteArray whole = readAll(sample("generated__types_basic.adtg"));
        QVERIFY(whole.size() > 300);
        QVERIFY(writeAll(tmpPath("truncated.adtg"), whole.left(300)));
        QVERIFY(writeAll(tmpPath("not-adtg.adtg"), "<xml>not a tablegram</xml>"));
        QVERIFY(writeAll(tmpPath("empty.adtg"), QByteArray()));

        for (const char* verb : {"dump", "resave"}) {
            // Both verbs get the same five inputs, and the verb goes into the row name to keep the
            // names distinct. The last argument says whether the message must name a byte: a
            // missing or an empty file has no position to report.
            const auto row = [verb](const char* what, const QString& file, bool hasOffset) {
                QTest::addRow("%s: %s", verb, what)
                    << QString::fromLatin1(verb) << file << hasOffset;
            };
            row("missing file", tmpPath("missing.adtg"), false);
            row("truncated", tmpPath("truncated.adtg"), true);
            row("not a tablegram", tmpPath("not-adtg.adtg"), true);
            row("empty file", tmpPath("empty.adtg"), false);
            row("hierarchical", sample("shape__orders_pending_changes_shape.adtg"), true);
        }
    }

    void unreadableInput() {
        QFETCH(QString, verb);
        QFETCH(QString, file);
        QFETCH(bool, hasOffset);
        const QString out = tmpPath("unreadable-out.adtg");
        QStringList args{verb, file};
        // Only resave takes an output path; dump would answer a second path with a usage error,
        // which also exits with 2 and would hide what is tested here.
        if (verb == QLatin1String("resave")) args << out;

        const Run r = reportpack(args);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        const QString err = QString::fromUtf8(r.err);
        const QString offset = hasOffset ? QStringLiteral(R"( \(at byte \d+\))") : QString();
        // The whole error output must be one line naming the file, such as "reportpack: FILE:
        // message (at byte 300)". The path is escaped because its dots would otherwise match any
        // character. Both places are filled by one arg call, so a percent sign in the path is not
        // taken for a place to fill.
        const QRegularExpression line(QStringLiteral("^reportpack: %1: [^\\n]+%2\\n$")
                                          .arg(QRegularExpression::escape(file), offset));
        QVERIFY2(line.match(err).hasMatch(), qPrintable(err));
        // No row here may succeed, so the shared output path must never come into being.
        QVERIFY(!QFile::exists(out));
        QCOMPARE(leftBeside(tmp_.path()), QStringList());
    }

    void resaveRoundTrip_data() {
        QTest::addColumn<QString>("file");
        // The samples cover plain types, narrow text in a foreign code page, changed rows and a
        // variant with garbage in its padding. All have to come back byte for byte, so even bytes
        // without meaning for the values must survive.
        for (const char* name :
             {"generated__types_basic.adtg", "generated__strings_korean_ansi.adtg",
              "exhaustive__flat_Integer_states.adtg", "exhaustive__flat_Char_states.adtg",
              "variant__variant_integer.adtg", "fuzz__multi_changes.adtg",
              "fuzz__text_escapes.adtg"})
            QTest::newRow(name) << sample(name);
    }

    void resaveRoundTrip() {
        QFETCH(QString, file);
        const QString out = tmpPath("resaved.adtg");
        // All rows write to the same path, and resave refuses an output that exists, so the file
        // of the previous row has to go first.
        QFile::remove(out);
        const Run r = reportpack({QStringLiteral("resave"), file, out});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        const QByteArray original = readAll(file);
        // readAll gives an empty array for a missing file, so without this check a missing sample
        // and a missing result would count as equal.
        QVERIFY(!original.isEmpty());
        QCOMPARE(readAll(out), original);
    }

    // A file of many runs (and of more JSON than is held back) is dumped and saved again whole,
    // in file order, its rows in ADO's order whatever order they come in.
    void manyRuns_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("ADO's order") << QStringLiteral("ADO's");
        QTest::newRow("new, deleted and kept rows in turn") << QStringLiteral("mixed");
    }
    void manyRuns() {
        QFETCH(QString, order);
        constexpr int kRows = 40000;
        adtg::TableGram g = manyRows(kRows);
        const QString file = tmpPath("many.adtg");
        QFile::remove(file);
        if (order == QLatin1String("ADO's")) {
            const adtg::Status saved = adtg::writeFile(g, file);
            if (!saved) QFAIL(qPrintable(saved.error().toString()));
        } else {
            // Rows 1, 2, 3 become new, unchanged and deleted, and so on in turn. Such a file has
            // to be put together by inOrderGiven, because the codec's own writer would sort the
            // rows into ADO's order.
            const adtg::RowStatus turn[] = {adtg::RowStatus::New, adtg::RowStatus::Unchanged,
                                            adtg::RowStatus::Deleted};
            for (int i = 0; i < kRows; ++i) g.rows[size_t(i)].setStatus(turn[i % 3]);
            QVERIFY(writeAll(file, inOrderGiven(g)));
        }
        const QByteArray bytes = readAll(file);
        // More than 2 MB makes over eight runs, so the reader has to carry its state from run to
        // run many times. If the rows get shorter or fewer, this fails instead of leaving that
        // untested.
        QVERIFY(bytes.size() > 2 * (1 << 20));  // runs of 256 KB

        const Run dumped = reportpack({QStringLiteral("dump"), file});
        QCOMPARE(dumped.err, QByteArray());
        QCOMPARE(dumped.exitCode, 0);
        const QByteArray rows = dumped.out.mid(dumped.out.indexOf("\"rows\":[") + 8);
        if (order == QLatin1String("ADO's")) {
            QVERIFY(rows == manyRowsJson(kRows) + "]}\n");
        } else {
            // Every third row from the first is new: (40000 + 2) / 3 is 13334, the number of i
            // from 0 to 39999 divisible by 3. The next two checks show that the dump keeps the
            // order of the file, with the unchanged row 2 right after the new row 1.
            QCOMPARE(rows.count(R"({"status":"new")"), (kRows + 2) / 3);
            QVERIFY(rows.startsWith(R"({"status":"new","values":[1,)"));
            QVERIFY(rows.contains(R"(,{"status":"unchanged","values":[2,)"));
        }

        const QString out = tmpPath("many-resaved.adtg");
        QFile::remove(out);
        const Run resaved = reportpack({QStringLiteral("resave"), file, out});
        QCOMPARE(resaved.err, QByteArray());
        QCOMPARE(resaved.exitCode, 0);
        // Reading and writing the whole table in memory gives the reference, so the program's way
        // through the file must end in the same bytes. For rows in another order this is the
        // sorted file, which differs from the input; only a file already in ADO's order must come
        // back as it was.
        QVERIFY(readAll(out) == adtg::write(adtg::read(bytes).value()).value());
        if (order == QLatin1String("ADO's")) QVERIFY(readAll(out) == bytes);
        QCOMPARE(leftBeside(tmp_.path()), QStringList());
    }

    // Damage beyond the first runs stops both verbs with the error of the whole read: dump
    // has by then written the JSON of the rows before, cut short; resave leaves nothing.
    void damagedAfterManyRuns() {
        const QString whole = tmpPath("many-whole.adtg");
        QFile::remove(whole);
        QVERIFY(adtg::writeFile(manyRows(40000), whole).ok());
        const QByteArray bytes = readAll(whole);
        const QString file = tmpPath("many-cut.adtg");
        // Three quarters of the file leave many whole runs before the damage, so the dump has
        // already written rows when it meets the error.
        QVERIFY(writeAll(file, bytes.left(bytes.size() * 3 / 4)));
        // The library's own error for this file gives the expected message, position included.
        // Both verbs must report exactly this line, although the program has by then handled part
        // of the rows.
        const adtg::Result<adtg::TableGram> read = adtg::readFile(file);
        QVERIFY(!read.ok());
        const QByteArray line =
            "reportpack: " + file.toUtf8() + ": " + read.error().toString().toUtf8() + '\n';

        const Run dumped = reportpack({QStringLiteral("dump"), file});
        QCOMPARE(dumped.exitCode, 2);
        QCOMPARE(dumped.err, line);
        const QByteArray full = reportpack({QStringLiteral("dump"), whole}).out;
        // More than 1 MB must be out before the error, and what is out must be the beginning of
        // the undamaged dump. A dump that held everything back, or that closed the JSON after the
        // error, would fail here.
        QVERIFY(dumped.out.size() > (1 << 20) && dumped.out.size() < full.size());
        QVERIFY(full.startsWith(dumped.out));

        const QString out = tmpPath("many-cut-resaved.adtg");
        const Run resaved = reportpack({QStringLiteral("resave"), file, out});
        QCOMPARE(resaved.exitCode, 2);
        QCOMPARE(resaved.err, line);
        QVERIFY(!QFile::exists(out));
        QCOMPARE(leftBeside(tmp_.path()), QStringList());
    }

    // The input is a good one, so the refusal can only come from the output path, which the
    // message has to name. The old content must stay, and no temporary file may remain beside it.
    void resaveRefusesExistingOut() {
        const QString out = tmpPath("existing.adtg");
        QVERIFY(writeAll(out, "keep me"));
        const Run r =
            reportpack({QStringLiteral("resave"), sample("generated__types_basic.adtg"), out});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("reportpack: " + out.toUtf8() + ": "), r.err.constData());
        QCOMPARE(r.err.count('\n'), 1);
        QCOMPARE(readAll(out), QByteArray("keep me"));
        QCOMPARE(leftBeside(tmp_.path()), QStringList());
    }

    void usageError_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("errContains");
        const QString file = sample("generated__types_basic.adtg");
        const QString out = tmpPath("never-written.adtg");
        // Usage errors exit with 2, as unreadable input does, so only the text tells them apart.
        // Without a known verb the general usage is expected; with one, the usage of that verb.
        QTest::newRow("no verb") << QStringList() << "Usage: reportpack VERB";
        QTest::newRow("unknown verb")
            << QStringList{"frobnicate", file} << "Usage: reportpack VERB";
        QTest::newRow("option instead of verb")
            << QStringList{"--codepage", "936"} << "Usage: reportpack VERB";
        QTest::newRow("dump without file") << QStringList{"dump"} << "Usage: reportpack dump";
        QTest::newRow("dump with two files") << QStringList{"dump", file, file} << "";
        QTest::newRow("unknown long option") << QStringList{"dump", file, "--bogus"} << "bogus";
        QTest::newRow("unknown short option") << QStringList{"dump", "-x", file} << "";
        QTest::newRow("resave without out")
            << QStringList{"resave", file} << "Usage: reportpack resave";
        QTest::newRow("code page unavailable")
            << QStringList{"dump", file, "--codepage", "12345"} << "12345";
        QTest::newRow("code page not a number")
            << QStringList{"dump", file, "--codepage", "gbk"} << "gbk";
        QTest::newRow("code page zero") << QStringList{"dump", file, "--codepage", "0"} << "";
        QTest::newRow("code page without value") << QStringList{"dump", file, "--codepage"} << "";
        // The value is joined with '=' here, while the rows above give it as an argument of its
        // own. The input is good and the output path free, so this also shows that a bad code page
        // stops resave before it creates the output.
        QTest::newRow("resave, code page unavailable")
            << QStringList{"resave", file, out, "--codepage=99999"} << "99999";
    }

    void usageError() {
        QFETCH(QStringList, args);
        QFETCH(QString, errContains);
        const Run r = reportpack(args);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY(r.err.startsWith("reportpack: "));
        QVERIFY2(r.err.contains(errContains.toUtf8()), r.err.constData());
        QVERIFY(!QFile::exists(tmpPath("never-written.adtg")));
    }

    void help_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("usage");
        QTest::newRow("program") << QStringList{"--help"} << QByteArray("Usage: reportpack VERB");
        QTest::newRow("program, short")
            << QStringList{"-h"} << QByteArray("Usage: reportpack VERB");
        QTest::newRow("dump") << QStringList{"dump", "--help"}
                              << QByteArray("Usage: reportpack dump FILE");
        // Help is wanted wherever -h stands, and with other arguments beside it. It counts as
        // success: exit code 0 and the text on the normal output, unlike the same usage text after
        // an error.
        QTest::newRow("dump, with other arguments")
            << QStringList{"dump", "a.adtg", "-h"} << QByteArray("Usage: reportpack dump FILE");
        QTest::newRow("resave") << QStringList{"resave", "--help"}
                                << QByteArray("Usage: reportpack resave IN OUT");
    }

    void help() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, usage);
        const Run r = reportpack(args);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY2(r.out.startsWith(usage), r.out.constData());
    }

    // The version CMake gives the project.
    void version() {
        const Run r = reportpack({QStringLiteral("--version")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        // The version macro has to be a string literal, since it is joined with its neighbours at
        // compile time.
        QCOMPARE(r.out, QByteArray("reportpack " REPORTPACK_VERSION "\n"));
    }

    // "help" is --help, and the verbs' summaries stand in one column two blanks after the
    // longest name, whatever its length.
    void verbListAligned() {
        const Run r = reportpack({QStringLiteral("help")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, reportpack({QStringLiteral("--help")}).out);
        const QStringList lines = listedVerbLines(r.out);
        // Makes sure that the list was found at all; with no lines the loops below would check
        // nothing. The name export-dialog, 13 characters long, must fit within the longest one for
        // the same reason.
        QVERIFY(lines.size() >= 8);
        qsizetype longest = 0;
        for (const QString& line : lines) longest = std::max(longest, verbName(line).size());
        QVERIFY(longest >= qsizetype(qstrlen("export-dialog")));
        for (const QString& line : lines) {
            const QString name = verbName(line);
            // With a longest name of 13, "dump" is padded to 15 characters after the indent of
            // two, so every summary starts at index 17. The first check demands the blanks up to
            // there, the second that the summary begins right after them.
            QVERIFY2(line.startsWith(QStringLiteral("  ") + name.leftJustified(longest + 2)),
                     qPrintable(line));
            QVERIFY2(line.at(longest + 4) != QLatin1Char(' '), qPrintable(line));
        }
    }

    // help VERB prints what VERB --help prints, for every verb that is listed.
    void helpVerb_data() {
        QTest::addColumn<QString>("verb");
        // The rows come from the program's own list, so a newly listed verb is tested without a
        // change here.
        for (const QString& line : listedVerbLines(reportpack({QStringLiteral("--help")}).out))
            QTest::newRow(qPrintable(verbName(line))) << verbName(line);
    }
    void helpVerb() {
        QFETCH(QString, verb);
        const Run help = reportpack({QStringLiteral("help"), verb});
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.err, QByteArray());
        // The blank after the verb keeps the usage of a longer verb with the same beginning from
        // matching.
        QVERIFY2(help.out.startsWith("Usage: reportpack " + verb.toUtf8() + ' '),
                 help.out.constData());
        QCOMPARE(help.out, reportpack({verb, QStringLiteral("--help")}).out);
    }

private:
    // The lines of the verb list in the program's usage.
    static QStringList listedVerbLines(const QByteArray& usage) {
        const QString text = QString::fromUtf8(usage);
        // The heading with both its newlines is 8 characters, so start + 8 is the first verb line.
        // The list ends at the first line not indented by two blanks. Without the heading the
        // result is empty, which verbListAligned turns into a failure.
        const qsizetype start = text.indexOf(QLatin1String("\nVerbs:\n"));
        QStringList lines;
        if (start < 0) return lines;
        for (const QString& line : text.mid(start + 8).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("  "))) break;
            lines << line;
        }
        return lines;
    }
    static QString verbName(const QString& line) {
        // Drops the indent and takes what stands before the first blank: "  dump   text" gives
        // "dump". This relies on verb names without blanks.
        return line.mid(2).section(QLatin1Char(' '), 0, 0);
    }
};

// Starts the tests with a QCoreApplication, so they need no display. The generated file included
// after it is needed because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
