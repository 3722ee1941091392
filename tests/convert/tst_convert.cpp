// Values into columns: the column a declared database type becomes, assignments across types
// with their failures, and the values the SQL drivers take and hand back on real databases.
#include "db/convert.h"

#include "adtg/dbtype.h"
#include "db/error.h"
#include "support/testdatabase.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using adtg::Column;
using adtg::Value;
namespace dbtype = adtg::dbtype;
namespace colflag = adtg::colflag;

// Both types travel through QTest's data tables, where addColumn, QFETCH and the stream operator
// store them in a QVariant. That needs the metatype declared at global scope, and before the first
// template that uses it for either type.
Q_DECLARE_METATYPE(adtg::Value)
Q_DECLARE_METATYPE(adtg::Column)

namespace {

// A value as a failure shows it: its kind and its text.
QString describe(const Value& v) {
    using namespace adtg;
    QString s;
    // The kind decides which get is dereferenced, so each case has to name the very type its kind
    // stores. A get for another type gives a null pointer, which numberAsItsText uses as its test
    // for a double.
    switch (v.kind()) {
        case Value::Kind::Null:
            s = QStringLiteral("Null");
            break;
        case Value::Kind::Bool:
            s = QLatin1String(*v.get<bool>() ? "Bool true" : "Bool false");
            break;
        case Value::Kind::Int:
            s = QStringLiteral("Int %1").arg(*v.get<qint64>());
            break;
        case Value::Kind::UInt:
            s = QStringLiteral("UInt %1").arg(*v.get<quint64>());
            break;
        case Value::Kind::Float:
            // Nine significant digits tell any two singles apart, as seventeen do for doubles
            // below. With fewer, a failure could print the same text for the value wanted and the
            // value got.
            s = QStringLiteral("Float %1").arg(double(*v.get<float>()), 0, 'g', 9);
            break;
        case Value::Kind::Double:
            s = QStringLiteral("Double %1").arg(*v.get<double>(), 0, 'g', 17);
            break;
        case Value::Kind::Numeric: {
            const auto& n = *v.get<Numeric>();
            // Precision and scale are printed beside the digits because the text alone does not
            // show the precision: 1.25 as NUMERIC(9,2) and as NUMERIC(12,2) would otherwise read
            // the same in a failure.
            s = QStringLiteral("Numeric(%1,%2) %3")
                    .arg(n.precision)
                    .arg(n.scale)
                    .arg(v.decimalText());
            break;
        }
        case Value::Kind::VarNumeric: {
            const auto& n = *v.get<VarNumeric>();
            s = QStringLiteral("VarNumeric p%1 %2").arg(n.precision).arg(v.decimalText());
            break;
        }
        case Value::Kind::Currency:
            s = QStringLiteral("Currency ") + v.decimalText();
            break;
        case Value::Kind::Decimal:
            s = QStringLiteral("Decimal ") + v.decimalText();
            break;
        case Value::Kind::Text:
            s = QStringLiteral("Text \"%1\"").arg(*v.get<QString>());
            break;
        case Value::Kind::AnsiText:
            // Narrow text is shown as its bytes, since what characters they make depends on a code
            // page this function is not given.
            s = QStringLiteral("AnsiText ") + hexText(v.get<AnsiText>()->bytes);
            break;
        case Value::Kind::Bytes:
            s = QStringLiteral("Bytes ") + hexText(*v.get<QByteArray>());
            break;
        case Value::Kind::Guid:
            s = QStringLiteral("Guid ") + guidText(*v.get<Guid>());
            break;
        case Value::Kind::Variant:
            // The whole 16 bytes are shown, the type in the first two included (see rawVariant),
            // so that a variant whose type is not understood can still be told from another.
            s = QStringLiteral("Variant ") +
                hexText(QByteArray(reinterpret_cast<const char*>(v.get<RawVariant>()->bytes.data()),
                                   16));
            break;
        case Value::Kind::Date:
            // The day count comes with the date it stands for: 45413.5 alone would not tell a
            // reader that noon on 2024-05-01 is meant.
            s = QStringLiteral("Date %1 (%2)")
                    .arg(v.get<OleDate>()->days, 0, 'g', 17)
                    .arg(isoText(v));
            break;
        default:
            // Kinds without a case of their own end here, the database dates, times and timestamps
            // among them. The kind's number keeps a date and a timestamp apart even where their
            // text alone might not.
            s = QStringLiteral("kind %1 %2").arg(int(v.kind())).arg(isoText(v));
            break;
    }
    return s;
}

}  // namespace

namespace adtg {

// QCOMPARE finds this overload by argument-dependent lookup, which is why it stands in the
// namespace of Value and not in the unnamed one. The string is allocated by QTest::toString and
// the caller, QCOMPARE, frees it.
char* toString(const Value& v) {
    return QTest::toString(describe(v));
}

}  // namespace adtg

namespace {

// The table and row handed to the conversions only end up in error texts. The expected
// descriptions in convertForColumnFails_data spell both out, as they do the column name set in
// col, so a change here must be made there too.
const QString kTable = QStringLiteral("report_index");
constexpr qint64 kRow = 3;
// The code page for narrow text. The expected bytes b1a8b1ed for the two characters 报表 hold for
// this page only.
constexpr int kGbk = 936;

// Builds a column as the tests need it. A size of 0 asks for the type's fixed width, so types of
// varying length are given one explicitly; 255 as precision or scale means that the column states
// none.
Column col(quint16 type, quint32 size = 0, quint32 precision = 255, qint32 scale = 255,
           quint32 flags = 0) {
    Column c;
    c.name = QStringLiteral("report_type");
    c.type = type;
    c.size = size != 0 ? size : quint32(adtg::fixedWidth(type));
    c.precision = precision;
    c.scale = scale;
    c.flags = flags;
    return c;
}

Column numericCol(quint32 precision, qint32 scale) {
    // The size of 19 is what columnForDeclaredType is expected to give a NUMERIC of any precision,
    // so that 9 and 38 digits differ in the precision alone.
    return col(dbtype::Numeric, 19, precision, scale);
}

Value text(const char* utf8) {
    return Value(QString::fromUtf8(utf8));
}

// Taking a qint64 settles the kind as Int whatever type the literal has. A bare number given to
// Value could as well be meant as a bool, an unsigned or a floating point value.
Value i64(qint64 v) {
    return Value(v);
}

// The digits must parse and fit the precision and scale, for the result is dereferenced without a
// test. Digits shorter than the scale are filled up: num("42", 9, 2) is the value 42.00.
Value num(const char* digits, quint8 precision, quint8 scale) {
    return Value(*Value::parseNumeric(QString::fromLatin1(digits), precision, scale));
}

// The units are ten-thousandths: cy(25000) is 2.5 and cy(50000) is 5.
Value cy(qint64 units) {
    return Value(adtg::Currency{units});
}

// The value is lo divided by ten to the power of the scale, with the sign kept apart: dec(1, true,
// 75) is -7.5. Only the low 64 bits of the magnitude can be given this way.
Value dec(quint8 scale, bool negative, quint64 lo) {
    adtg::Decimal d;
    d.scale = scale;
    d.sign = negative ? 0x80 : 0;
    d.lo = lo;
    return Value(d);
}

Value date(qint16 y, quint16 m, quint16 d) {
    return Value(adtg::DbDate{y, m, d});
}

Value time(quint16 h, quint16 m, quint16 s) {
    return Value(adtg::DbTime{h, m, s});
}

// The last argument counts nanoseconds, not digits of a fraction: half a second is 500000000 and
// .123 is 123000000.
Value ts(qint16 y, quint16 mo, quint16 d, quint16 h, quint16 mi, quint16 s, quint32 ns = 0) {
    return Value(adtg::DbTimestamp{y, mo, d, h, mi, s, ns});
}

// The size is passed because the data may hold zero bytes, at which a length taken from the string
// would stop: bytes("\0\1", 2) would come out empty.
Value bytes(const char* data, qsizetype size) {
    return Value(QByteArray(data, size));
}

// Only for values that have a variant form, since the result is dereferenced unchecked. Text is
// refused by the conversion to a VARIANT column, so it is no argument for this helper.
Value variantOf(const Value& v) {
    return *Value::variantOf(v);
}

// Writes a type into the first two bytes, low byte first, with no data of its own. It makes
// variants that variantOf is not used for: type 1, which has to convert to null, and type 8, which
// has to be refused.
Value rawVariant(quint16 vartype) {
    adtg::RawVariant r;
    r.bytes[0] = quint8(vartype);
    r.bytes[1] = quint8(vartype >> 8);
    return Value(r);
}

// The hex gives the bytes as stored, where the first three fields have their low byte first:
// 33221100 5544 7766 reads as 00112233-4455-6677. It must come to at most 16 bytes, the room they
// are copied into.
Value guid(const char* hex) {
    adtg::Guid g;
    const QByteArray b = QByteArray::fromHex(hex);
    std::copy(b.cbegin(), b.cend(), g.bytes.begin());
    return Value(g);
}

// The flags that go together in the expected columns: one that takes nulls carries both null
// flags, and one of fixed width is also marked WriteUnknown. Columns of varying length carry
// WriteUnknown without FixedLength.
constexpr quint32 kNullable = colflag::Nullable | colflag::MaybeNull;
constexpr quint32 kFixed = colflag::FixedLength | colflag::WriteUnknown;

}  // namespace

// A slot whose name ends in _data fills a table, and QTest then runs the slot of the same name
// once for each row. Only roundTrip needs a database; the other tests call the conversion
// functions directly with values made by the helpers above.
class TestConvert : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a declaration with its nullable and key marks, and the column expected from
    // them. Precision and scale of 255 stand for none.
    void columnForDeclaredType_data() {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("nullable");
        QTest::addColumn<bool>("key");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("precision");
        QTest::addColumn<int>("scale");
        QTest::addColumn<quint32>("flags");

        const quint32 w = colflag::WriteUnknown;
        // The size expected for text without a bound. It comes together with the Long flag in
        // longText_, and the rows below use the two side by side.
        const quint32 longText = 1073741823;
        const quint32 longText_ = w | colflag::Long;
        // The types given to the stream operator have to match those of the columns added above
        // exactly, or QTest stops on an assertion. Hence the type goes in as an int and the
        // declaration as a QString.
        const auto row = [](const char* name, const char* declared, bool nullable, bool key,
                            quint16 type, quint32 size, quint32 precision, int scale,
                            quint32 flags) {
            QTest::newRow(name) << QString::fromLatin1(declared) << nullable << key << int(type)
                                << size << precision << scale << flags;
        };
        row("varchar(50) nullable", "varchar(50)", true, false, dbtype::WStr, 50, 255, 255,
            w | kNullable);
        row("character varying(50), catalog form", "character varying(50)", false, false,
            dbtype::WStr, 50, 255, 255, w);
        row("NVARCHAR(20)", "NVARCHAR(20)", false, false, dbtype::WStr, 20, 255, 255, w);
        row("varchar without length", "VARCHAR", true, false, dbtype::WStr, longText, 255, 255,
            longText_ | kNullable);
        row("character varying without length", "character varying", false, false, dbtype::WStr,
            longText, 255, 255, longText_);
        row("char(5) nullable", "char(5)", true, false, dbtype::WStr, 5, 255, 255,
            kFixed | kNullable);
        row("character(10)", "character(10)", false, false, dbtype::WStr, 10, 255, 255, kFixed);
        row("nchar(3)", "NCHAR(3)", false, false, dbtype::WStr, 3, 255, 255, kFixed);
        // Without a length there is nothing to pad to, so a bare char becomes long text and not a
        // column of one fixed character, which would refuse longer values.
        row("char without length takes any text", "char", false, false, dbtype::WStr, longText, 255,
            255, longText_);
        row("text nullable", "text", true, false, dbtype::WStr, longText, 255, 255,
            longText_ | kNullable);
        row("SQLite column without a type", "", true, false, dbtype::WStr, longText, 255, 255,
            longText_ | kNullable);
        row("clob", "CLOB", false, false, dbtype::WStr, longText, 255, 255, longText_);
        row("smallint", "smallint", false, false, dbtype::I2, 2, 5, 255, kFixed);
        row("int2", "int2", true, false, dbtype::I2, 2, 5, 255, kFixed | kNullable);
        // The key mark adds its flag and nothing else: the column is otherwise that of a plain
        // integer, and the null flags follow the nullable argument.
        row("integer key", "integer", false, true, dbtype::I4, 4, 10, 255, kFixed | colflag::Key);
        row("SQLite INTEGER nullable", "INTEGER", true, false, dbtype::I4, 4, 10, 255,
            kFixed | kNullable);
        row("int", "int", false, false, dbtype::I4, 4, 10, 255, kFixed);
        row("int4", "int4", false, false, dbtype::I4, 4, 10, 255, kFixed);
        row("bigint", "bigint", false, false, dbtype::I8, 8, 19, 255, kFixed);
        row("int8", "int8", false, false, dbtype::I8, 8, 19, 255, kFixed);
        row("numeric(9,2)", "numeric(9,2)", true, false, dbtype::Numeric, 19, 9, 2,
            kFixed | kNullable);
        row("numeric with blanks and capitals", "NUMERIC( 9 , 2 )", false, false, dbtype::Numeric,
            19, 9, 2, kFixed);
        row("decimal(18,4)", "decimal(18,4)", false, false, dbtype::Numeric, 19, 18, 4, kFixed);
        row("numeric(9) has scale 0", "numeric(9)", false, false, dbtype::Numeric, 19, 9, 0,
            kFixed);
        // A NUMERIC that states no digits still needs some for its column, and gets 28 with 6
        // after the point. Where only the precision is given, as in the row before, the scale is
        // 0.
        row("numeric without (p,s)", "numeric", false, false, dbtype::Numeric, 19, 28, 6, kFixed);
        // Only the precision is cut, from 50 to 38; the scale of 2 stays as declared.
        row("numeric beyond 38 digits is capped", "numeric(50,2)", false, false, dbtype::Numeric,
            19, 38, 2, kFixed);
        row("real", "real", false, false, dbtype::R4, 4, 7, 255, kFixed);
        row("float4", "float4", false, false, dbtype::R4, 4, 7, 255, kFixed);
        // The number in float(n) picks the width: 10 gives a single, 53 a double, and so does no
        // number at all. The precision expected is the type's own 7 or 15 decimal digits, not the
        // number declared.
        row("float(10) is single", "float(10)", false, false, dbtype::R4, 4, 7, 255, kFixed);
        row("double precision", "double precision", true, false, dbtype::R8, 8, 15, 255,
            kFixed | kNullable);
        row("float8", "float8", false, false, dbtype::R8, 8, 15, 255, kFixed);
        row("float", "float", false, false, dbtype::R8, 8, 15, 255, kFixed);
        row("float(53)", "float(53)", false, false, dbtype::R8, 8, 15, 255, kFixed);
        row("boolean", "boolean", true, false, dbtype::Bool, 2, 255, 255, kFixed | kNullable);
        row("bool", "bool", false, false, dbtype::Bool, 2, 255, 255, kFixed);
        row("date", "date", false, false, dbtype::DbDate, 6, 10, 255, kFixed);
        row("time", "time", false, false, dbtype::DbTime, 6, 8, 255, kFixed);
        row("time without time zone", "time without time zone", false, false, dbtype::DbTime, 6, 8,
            255, kFixed);
        // The precision counts the characters of the written timestamp. Date and time to the
        // second take 19; a fraction adds the point and its digits, so timestamp(3) has 19 + 1 + 3
        // = 23 and the default of six digits has 26.
        row("timestamp", "timestamp", true, false, dbtype::DbTimestamp, 16, 26, 6,
            kFixed | kNullable);
        row("timestamp without time zone", "timestamp without time zone", false, false,
            dbtype::DbTimestamp, 16, 26, 6, kFixed);
        row("timestamp(0) without time zone", "timestamp(0) without time zone", false, false,
            dbtype::DbTimestamp, 16, 19, 0, kFixed);
        row("TIMESTAMP(3)", "TIMESTAMP(3)", false, false, dbtype::DbTimestamp, 16, 23, 3, kFixed);
        row("bytea", "bytea", true, false, dbtype::Bytes, 2147483647, 255, 255,
            w | colflag::Long | kNullable);
        row("blob", "BLOB", false, false, dbtype::Bytes, 2147483647, 255, 255, w | colflag::Long);
        // The declaration begins like a timestamp but must not be taken for one, since the
        // timestamp column has no place for a zone. As long text the value keeps it.
        row("timestamp with time zone is unknown: text", "timestamp with time zone", false, false,
            dbtype::WStr, longText, 255, 255, longText_);
        // The brackets have to be noticed: a match on the leading word alone would make an array
        // an I4 column.
        row("array is unknown: text", "integer[]", false, false, dbtype::WStr, longText, 255, 255,
            longText_);
        row("unknown type: text", "jsonb", true, false, dbtype::WStr, longText, 255, 255,
            longText_ | kNullable);
    }

    void columnForDeclaredType() {
        QFETCH(QString, declared);
        QFETCH(bool, nullable);
        QFETCH(bool, key);
        // QTEST compares with the current row's field of the given name, so the strings below must
        // stay equal to the names of the columns added in the data slot.
        const Column c = db::columnForDeclaredType(declared, nullable, key);
        QTEST(int(c.type), "type");
        QTEST(c.size, "size");
        QTEST(c.precision, "precision");
        QTEST(int(c.scale), "scale");
        QFETCH(quint32, flags);
        // Compared as hexadecimal text so that a failure shows which flag bits differ.
        QCOMPARE(QString::number(c.flags, 16), QString::number(flags, 16));
    }

    // MariaDB's column types as information_schema spells them (display widths, unsigned,
    // its own names), and what they hold: tinyint(1) is MariaDB's boolean, float its single,
    // datetime without a precision whole seconds.
    void columnForMariadbType_data() {
        QTest::addColumn<QString>("columnType");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("precision");
        QTest::addColumn<int>("scale");
        const quint32 longText = 1073741823;
        const quint32 longBytes = 2147483647;
        // The declaration serves as the row's name too, so each may appear only once if a failure
        // is to name its row clearly.
        const auto row = [](const char* columnType, quint16 type, quint32 size, quint32 precision,
                            int scale) {
            QTest::newRow(columnType)
                << QString::fromLatin1(columnType) << int(type) << size << precision << scale;
        };
        // The width of 1 means boolean only on the signed type: with unsigned it is an ordinary
        // UI1, and with a width of 4 an I1. The parser therefore has to look at the width and at
        // what follows it.
        row("tinyint(1)", dbtype::Bool, 2, 255, 255);
        row("tinyint(4)", dbtype::I1, 1, 3, 255);
        row("tinyint(1) unsigned", dbtype::UI1, 1, 3, 255);
        row("tinyint(3) unsigned", dbtype::UI1, 1, 3, 255);
        row("smallint(6)", dbtype::I2, 2, 5, 255);
        row("smallint(5) unsigned", dbtype::UI2, 2, 5, 255);
        row("mediumint(9)", dbtype::I4, 4, 10, 255);
        row("int(11)", dbtype::I4, 4, 10, 255);
        row("int(10) unsigned zerofill", dbtype::UI4, 4, 10, 255);
        row("bigint(20)", dbtype::I8, 8, 19, 255);
        // One digit more than the signed type: 18446744073709551615 has 20 digits,
        // 9223372036854775807 has 19. The display width in parentheses plays no part.
        row("bigint(20) unsigned", dbtype::UI8, 8, 20, 255);
        row("year(4)", dbtype::I2, 2, 5, 255);
        row("decimal(7,2)", dbtype::Numeric, 19, 7, 2);
        row("decimal(38,10) unsigned", dbtype::Numeric, 19, 38, 10);
        row("decimal(10,0)", dbtype::Numeric, 19, 10, 0);
        row("float", dbtype::R4, 4, 7, 255);
        // The digits in parentheses leave the column as it is: float(7,4) equals float and
        // double(16,4) equals double, without a scale taken from them.
        row("float(7,4)", dbtype::R4, 4, 7, 255);
        row("double", dbtype::R8, 8, 15, 255);
        row("double(16,4)", dbtype::R8, 8, 15, 255);
        row("datetime", dbtype::DbTimestamp, 16, 19, 0);
        row("datetime(6)", dbtype::DbTimestamp, 16, 26, 6);
        row("timestamp(3)", dbtype::DbTimestamp, 16, 23, 3);
        row("date", dbtype::DbDate, 6, 10, 255);
        row("time", dbtype::DbTime, 6, 8, 255);
        row("time(6)", dbtype::DbTime, 6, 8, 255);
        row("varchar(50)", dbtype::WStr, 50, 255, 255);
        row("char(4)", dbtype::WStr, 4, 255, 255);
        // The bound comes from the type's name here, as tinytext declares no length in
        // parentheses.
        row("tinytext", dbtype::WStr, 255, 255, 255);
        row("text", dbtype::WStr, longText, 255, 255);
        row("longtext", dbtype::WStr, longText, 255, 255);
        row("json", dbtype::WStr, longText, 255, 255);
        // What stands in the parentheses is a list of values, with quotes and a comma inside one
        // of them. It must not be read as a length or as precision and scale.
        row("enum('a','b, c')", dbtype::WStr, longText, 255, 255);
        row("longblob", dbtype::Bytes, longBytes, 255, 255);
        // The declared length is dropped for binary types: the column is as wide as that of a
        // longblob.
        row("varbinary(16)", dbtype::Bytes, longBytes, 255, 255);
        row("binary(16)", dbtype::Bytes, longBytes, 255, 255);
    }
    void columnForMariadbType() {
        QFETCH(QString, columnType);
        // Each type is tried as a nullable column that is no key, so the checks on the flags below
        // hold for this case.
        const Column c = db::columnForMariadbType(columnType, true, false);
        QTEST(int(c.type), "type");
        QTEST(c.size, "size");
        QTEST(c.precision, "precision");
        QTEST(int(c.scale), "scale");
        QVERIFY(c.flags & colflag::Nullable);
        // Fixed length is expected of char(n) and of whatever is neither text nor bytes. The test
        // for char works on the start of the name, so varchar(50) does not count. The cast turns
        // the masked bits into a bool, since the two sides must be of one type.
        QCOMPARE(bool(c.flags & colflag::FixedLength),
                 columnType.startsWith(QLatin1String("char")) ||
                     (c.type != dbtype::WStr && c.type != dbtype::Bytes));
    }

    // Each row gives a value, the column it is assigned to, and the value that must come out. The
    // expected values show kind as well as content: text "1" into an I4 is an Int.
    void convertForColumn_data() {
        QTest::addColumn<Value>("given");
        QTest::addColumn<Column>("column");
        QTest::addColumn<Value>("expected");

        const Column i1 = col(dbtype::I1), i2 = col(dbtype::I2), i4 = col(dbtype::I4),
                     i8 = col(dbtype::I8), ui1 = col(dbtype::UI1), ui8 = col(dbtype::UI8);
        const Column r4 = col(dbtype::R4), r8 = col(dbtype::R8), cyc = col(dbtype::CY);
        const Column n92 = numericCol(9, 2), boolean = col(dbtype::Bool);
        // The two sizes count different things: a WStr holds that many characters, a Str that many
        // bytes in the code page. Two Chinese characters take four of the ten bytes here.
        const Column wstr = col(dbtype::WStr, 50), str = col(dbtype::Str, 10);
        const Column dbDate = col(dbtype::DbDate), dbTime = col(dbtype::DbTime),
                     dbTs = col(dbtype::DbTimestamp), oleDate = col(dbtype::Date),
                     fileTime = col(dbtype::FileTime);

        // Integers: trimmed decimal text, rounding half to even, every numeric kind.
        QTest::newRow("text 1 -> I4") << text("1") << i4 << i64(1);
        QTest::newRow("blanks around -> I4") << text(" 1 ") << i4 << i64(1);
        QTest::newRow("plus sign -> I4") << text("+1") << i4 << i64(1);
        QTest::newRow("minus sign -> I4") << text("-1") << i4 << i64(-1);
        QTest::newRow("1.0 -> I4") << text("1.0") << i4 << i64(1);
        QTest::newRow("2.5 rounds to even") << text("2.5") << i4 << i64(2);
        QTest::newRow("3.5 rounds to even") << text("3.5") << i4 << i64(4);
        QTest::newRow("-2.5 rounds to even") << text("-2.5") << i4 << i64(-2);
        // Just past the half, so it goes up although 2.5 goes down to 2. Digits cut off before the
        // rounding would make it look like a tie.
        QTest::newRow("2.5000001 rounds up") << text("2.5000001") << i4 << i64(3);
        QTest::newRow("exponent -> I4") << text("1e3") << i4 << i64(1000);
        // The limits of 64 bits must not pass through a double on their way: the double nearest to
        // 9223372036854775807 is 9223372036854775808, one more than an I8 holds.
        QTest::newRow("I8 max as text")
            << text("9223372036854775807") << i8 << i64(std::numeric_limits<qint64>::max());
        QTest::newRow("I8 min as text")
            << text("-9223372036854775808") << i8 << i64(std::numeric_limits<qint64>::min());
        QTest::newRow("I2 max") << i64(32767) << i2 << i64(32767);
        QTest::newRow("I1 min") << text("-128") << i1 << i64(-128);
        QTest::newRow("double 2.5 -> I4") << Value(2.5) << i4 << i64(2);
        QTest::newRow("double -0.4 -> I4") << Value(-0.4) << i4 << i64(0);
        QTest::newRow("float 1.5 -> I4") << Value(1.5f) << i4 << i64(2);
        QTest::newRow("numeric 12.50 -> I4") << num("12.50", 9, 2) << i4 << i64(12);
        QTest::newRow("currency 2.5 -> I4") << cy(25000) << i4 << i64(2);
        // A tie goes to the even neighbour on the negative side too: -7.5 becomes -8 and, above,
        // -2.5 becomes -2.
        QTest::newRow("decimal -7.5 -> I4") << dec(1, true, 75) << i4 << i64(-8);
        // True counts as -1 wherever it becomes a number. The later rows expect the same of a
        // double and a NUMERIC, and the failures include True into an unsigned column.
        QTest::newRow("True -> I4 is -1") << Value(true) << i4 << i64(-1);
        QTest::newRow("False -> I4") << Value(false) << i4 << i64(0);
        QTest::newRow("unsigned -> I4") << Value(quint64(5)) << i4 << i64(5);
        QTest::newRow("narrow text -> I4") << Value(adtg::AnsiText{"42"}) << i4 << i64(42);
        QTest::newRow("VARIANT I4 -> I4") << variantOf(i64(7)) << i4 << i64(7);
        QTest::newRow("text -> UI1") << text("255") << ui1 << Value(quint64(255));
        QTest::newRow("UI8 max as text")
            << text("18446744073709551615") << ui8 << Value(std::numeric_limits<quint64>::max());

        // Floating point.
        QTest::newRow("text -> R8") << text("0.1") << r8 << Value(0.1);
        QTest::newRow("exponent -> R8") << text("-1.5E-3") << r8 << Value(-0.0015);
        QTest::newRow("integer -> R8") << i64(3) << r8 << Value(3.0);
        QTest::newRow("numeric -> R8") << num("1234567.89", 9, 2) << r8 << Value(1234567.89);
        QTest::newRow("True -> R8") << Value(true) << r8 << Value(-1.0);
        // As a database reads the single's text into a double column.
        QTest::newRow("float -> R8") << Value(0.1f) << r8 << Value(0.1);
        // The value expected is that of the shortest text, 3.4028235e38, which lies a little above
        // the exact value of the largest single, 3.4028234663852886e38.
        QTest::newRow("largest float -> R8")
            << Value(std::numeric_limits<float>::max()) << r8 << Value(3.4028235e38);
        // Rounded once from the decimal, not through float(double): 1.00000005960464477539
        // lies just above the midpoint between 1 and the next single, but the double nearest
        // to it is the midpoint itself, which float(double) rounds down to even.
        QTest::newRow("double -> R4 rounds once")
            << Value(1.0000000596046448) << r4 << Value(1.0000001f);
        QTest::newRow("text -> R4") << text("0.1") << r4 << Value(0.1f);
        QTest::newRow("double -> R4") << Value(0.1) << r4 << Value(0.1f);
        // The text names a number slightly beyond the largest single but rounds to it, so it has
        // to be accepted. A range check made before the rounding would report an overflow.
        QTest::newRow("R4 max as text")
            << text("3.4028235e38") << r4 << Value(std::numeric_limits<float>::max());

        // NUMERIC keeps exact digits; half away from zero to the column's scale.
        QTest::newRow("text -> numeric(9,2)") << text("1234.5") << n92 << num("1234.50", 9, 2);
        // Half to even, as integers and currency round, would give 0.12 here.
        QTest::newRow("0.125 rounds away from zero") << text("0.125") << n92 << num("0.13", 9, 2);
        QTest::newRow("-0.125 rounds away from zero")
            << text("-0.125") << n92 << num("-0.13", 9, 2);
        QTest::newRow("exponent text -> numeric") << text("1.25e-1") << n92 << num("0.13", 9, 2);
        QTest::newRow("-0.001 is zero, not negative") << text("-0.001") << n92 << num("0", 9, 2);
        // This rounds down and just fits. One thousandth more, 9999999.995, rounds up to
        // 10000000.00, which needs an eighth digit before the point and is among the failures
        // below.
        QTest::newRow("largest numeric(9,2)")
            << text("9999999.994") << n92 << num("9999999.99", 9, 2);
        QTest::newRow("integer -> numeric") << i64(42) << n92 << num("42", 9, 2);
        // The double nearest to 2.675 lies slightly below it, so rounding the binary value would
        // give 2.67. The conversion has to start from the shortest decimal text, where the tie is
        // visible.
        QTest::newRow("double 2.675 rounds as it reads")
            << Value(2.675) << n92 << num("2.68", 9, 2);
        QTest::newRow("double keeps its digits")
            << Value(1234567.89) << n92 << num("1234567.89", 9, 2);
        QTest::newRow("negative double keeps its digits")
            << Value(-1234567.89) << n92 << num("-1234567.89", 9, 2);
        QTest::newRow("double with fewer digits than the scale")
            << Value(123.4) << n92 << num("123.40", 9, 2);
        QTest::newRow("negative zero double") << Value(-0.0) << n92 << num("0", 9, 2);
        // The sum prints as 0.30000000000000004, more digits than the column has, and rounds to
        // 0.30.
        QTest::newRow("double past its shortest digits rounds")
            << Value(0.1 + 0.2) << n92 << num("0.30", 9, 2);
        // Six places after the point, what %f prints, would leave 0.000001 of this value. The row
        // makes sure that the column's eight places are filled from the double's own digits.
        QTest::newRow("small double keeps its digits")
            << Value(0.00000125) << numericCol(9, 8) << num("0.00000125", 9, 8);
        QTest::newRow("currency -> numeric") << cy(123456) << n92 << num("12.35", 9, 2);
        QTest::newRow("True -> numeric") << Value(true) << n92 << num("-1", 9, 2);
        QTest::newRow("numeric(18,4) -> numeric(9,2)")
            << num("1.2345", 18, 4) << n92 << num("1.23", 9, 2);
        // A magnitude of 38 nines needs far more than 64 bits, so it shows that the digits are
        // kept in the wide form throughout.
        QTest::newRow("38 digits")
            << text("99999999999999999999999999999999999999") << numericCol(38, 0)
            << num("99999999999999999999999999999999999999", 38, 0);

        // DECIMAL, CY, VARNUMERIC.
        QTest::newRow("text -> decimal scale 2")
            << text("1.005") << col(dbtype::Decimal, 16, 18, 2) << dec(2, false, 101);
        // With a scale of 255 the column sets none, and the value comes through with the two
        // places it has: 300025 at scale 2.
        QTest::newRow("decimal without a column scale keeps the value's")
            << text("-3000.25") << col(dbtype::Decimal, 16, 255, 255) << dec(2, true, 300025);
        QTest::newRow("text -> CY") << text("1.23456") << cyc << cy(12346);
        // Currency rounds ties to even, unlike NUMERIC: 0.00005 is half a unit and becomes 0,
        // while 0.00015 is one and a half units and becomes 2.
        QTest::newRow("CY half to even, down") << text("0.00005") << cyc << cy(0);
        QTest::newRow("CY half to even, up") << text("0.00015") << cyc << cy(2);
        QTest::newRow("integer -> CY") << i64(5) << cyc << cy(50000);
        QTest::newRow("double -> CY") << Value(0.1) << cyc << cy(1000);
        // The magnitude is stored low byte first: 39 30 is 0x3039, or 12345, which with one digit
        // after the point is 1234.5.
        QTest::newRow("text -> VARNUMERIC")
            << text("1234.5") << col(dbtype::VarNumeric, 8)
            << Value(adtg::VarNumeric{5, 1, 1, QByteArray::fromHex("3930")});

        // BOOL.
        QTest::newRow("True") << text("True") << boolean << Value(true);
        QTest::newRow("false, any case") << text("false") << boolean << Value(false);
        QTest::newRow("TRUE with blanks") << text(" TRUE ") << boolean << Value(true);
        QTest::newRow("text 0") << text("0") << boolean << Value(false);
        QTest::newRow("text -1") << text("-1") << boolean << Value(true);
        QTest::newRow("text 2.5") << text("2.5") << boolean << Value(true);
        QTest::newRow("integer 0") << i64(0) << boolean << Value(false);
        // A number is true when it is not zero. Rounding it to an integer first would make 0.5
        // false.
        QTest::newRow("double 0.5") << Value(0.5) << boolean << Value(true);
        QTest::newRow("numeric 0.00") << num("0", 9, 2) << boolean << Value(false);

        // Text: plain decimal notation, dates in ISO form.
        QTest::newRow("integer -> text") << i64(-5) << wstr << text("-5");
        QTest::newRow("1e20 -> text") << Value(1e20) << wstr << text("100000000000000000000");
        QTest::newRow("1e-7 -> text") << Value(1e-7) << wstr << text("0.0000001");
        QTest::newRow("shortest double -> text")
            << Value(0.1 + 0.2) << wstr << text("0.30000000000000004");
        QTest::newRow("float -> text") << Value(0.1f) << wstr << text("0.1");
        QTest::newRow("bool -> text") << Value(true) << wstr << text("True");
        // A NUMERIC is written with its scale, so the last zero stays. Currency, in the next row,
        // is written without trailing zeros: 123000 units are 12.3000 and read 12.3.
        QTest::newRow("numeric keeps its scale") << num("12.30", 9, 2) << wstr << text("12.30");
        QTest::newRow("currency as VB prints it") << cy(123000) << wstr << text("12.3");
        QTest::newRow("unsigned -> text")
            << Value(std::numeric_limits<quint64>::max()) << wstr << text("18446744073709551615");
        QTest::newRow("timestamp -> text")
            << ts(2024, 5, 1, 10, 20, 30, 500000000) << wstr << text("2024-05-01 10:20:30.5");
        QTest::newRow("date -> text") << date(2024, 5, 1) << wstr << text("2024-05-01");
        QTest::newRow("time -> text") << time(10, 20, 30) << wstr << text("10:20:30");
        // Days count from 1899-12-30 with the time as the fraction: day 45413 is 2024-05-01 and .5
        // is noon.
        QTest::newRow("DATE -> text")
            << Value(adtg::OleDate{45413.5}) << wstr << text("2024-05-01 12:00:00");
        QTest::newRow("GUID -> text") << guid("33221100554477668899aabbccddeeff") << wstr
                                      << text("{00112233-4455-6677-8899-AABBCCDDEEFF}");
        QTest::newRow("narrow text is decoded")
            << Value(adtg::AnsiText{QByteArray::fromHex("b1a8b1ed")}) << wstr << text("报表");
        // Blanks past the column's size may go without an error. Other characters may not:
        // "abcdef" into five characters is an overflow in the failure table.
        QTest::newRow("excess blanks are cut")
            << text("ab   ") << col(dbtype::WStr, 2) << text("ab");
        QTest::newRow("CJK counts characters")
            << text("报表名称") << col(dbtype::WStr, 4) << text("报表名称");
        QTest::newRow("text -> STR in the code page")
            << text("报表") << str << Value(adtg::AnsiText{QByteArray::fromHex("b1a8b1ed")});
        QTest::newRow("integer -> STR") << i64(12) << str << Value(adtg::AnsiText{"12"});

        // Dates and times.
        QTest::newRow("ISO date -> DBDATE") << text("2024-05-01") << dbDate << date(2024, 5, 1);
        QTest::newRow("leap day") << text("2024-02-29") << dbDate << date(2024, 2, 29);
        QTest::newRow("date-time -> DBDATE drops the time")
            << text("2024-05-01 10:20:30") << dbDate << date(2024, 5, 1);
        QTest::newRow("date-time -> DBTIMESTAMP")
            << text("2024-05-01 10:20:30") << dbTs << ts(2024, 5, 1, 10, 20, 30);
        QTest::newRow("T and a fraction")
            << text("2024-05-01T10:20:30.123456") << dbTs << ts(2024, 5, 1, 10, 20, 30, 123456000);
        QTest::newRow("no seconds")
            << text("2024-05-01 10:20") << dbTs << ts(2024, 5, 1, 10, 20, 0);
        QTest::newRow("date alone -> DBTIMESTAMP is midnight")
            << text("2024-05-01") << dbTs << ts(2024, 5, 1, 0, 0, 0);
        QTest::newRow("time -> DBTIME") << text("10:20:30") << dbTime << time(10, 20, 30);
        // The fraction is cut, not rounded: 30.9 seconds stay 30. Rounding up would have to carry
        // into the minutes, the hours and past midnight.
        QTest::newRow("fraction cut for DBTIME")
            << text("2024-05-01 10:20:30.9") << dbTime << time(10, 20, 30);
        QTest::newRow("DBTIMESTAMP -> DBDATE")
            << ts(2024, 5, 1, 10, 20, 30) << dbDate << date(2024, 5, 1);
        QTest::newRow("DBDATE -> DBTIMESTAMP")
            << date(2024, 5, 1) << dbTs << ts(2024, 5, 1, 0, 0, 0);
        QTest::newRow("DATE -> DBTIMESTAMP")
            << Value(adtg::OleDate{45413.5}) << dbTs << ts(2024, 5, 1, 12, 0, 0);
        // Before the first day the whole part counts backwards but the fraction still counts
        // forward from midnight: day -1 is 1899-12-29, and .25 of it is 6:00, written -1.25. Plain
        // arithmetic on the distance in time would give -0.75.
        QTest::newRow("before 1899-12-30 -> DATE")
            << ts(1899, 12, 29, 6, 0, 0) << oleDate << Value(adtg::OleDate{-1.25});
        QTest::newRow("text -> DATE")
            << text("2024-05-01 12:00:00") << oleDate << Value(adtg::OleDate{45413.5});
        // The units are 100 nanoseconds from 1601-01-01. One day is 864000000000 of them, and the
        // last digit of the text adds the one that a conversion through milliseconds or
        // microseconds would lose.
        QTest::newRow("text -> FILETIME") << text("1601-01-02 00:00:00.0000001") << fileTime
                                          << Value(adtg::FileTime{864000000001});

        // GUID, bytes, VARIANT, null.
        QTest::newRow("GUID with braces")
            << text("{00112233-4455-6677-8899-AABBCCDDEEFF}") << col(dbtype::Guid)
            << guid("33221100554477668899aabbccddeeff");
        QTest::newRow("GUID without braces, lower case")
            << text("00112233-4455-6677-8899-aabbccddeeff") << col(dbtype::Guid)
            << guid("33221100554477668899aabbccddeeff");
        QTest::newRow("bytes") << bytes("\0\1", 2) << col(dbtype::Bytes, 2) << bytes("\0\1", 2);
        QTest::newRow("integer -> VARIANT") << i64(7) << col(dbtype::Variant) << variantOf(i64(7));
        // A value of the column's own type that fits is kept as it is; one that does not fit
        // still converts.
        QTest::newRow("I4 min kept") << i64(-2147483648LL) << i4 << i64(-2147483648LL);
        QTest::newRow("I8 kept") << i64(std::numeric_limits<qint64>::min()) << i8
                                 << i64(std::numeric_limits<qint64>::min());
        QTest::newRow("R8 kept") << Value(0.1) << r8 << Value(0.1);
        QTest::newRow("R4 kept") << Value(0.1f) << r4 << Value(0.1f);
        QTest::newRow("BOOL kept") << Value(false) << boolean << Value(false);
        QTest::newRow("numeric(9,2) kept") << num("-12.30", 9, 2) << n92 << num("-12.30", 9, 2);
        QTest::newRow("numeric(9,3) -> numeric(9,2)")
            << num("1.235", 9, 3) << n92 << num("1.24", 9, 2);
        QTest::newRow("numeric(9,2) -> numeric without a scale keeps its scale")
            << num("1.25", 9, 2) << numericCol(9, 255) << num("1.25", 9, 2);
        // The digits stay the same, yet the value is not kept as it is: it has to take on the
        // column's precision of 12.
        QTest::newRow("numeric(9,2) -> numeric(12,2)")
            << num("1.25", 9, 2) << numericCol(12, 2) << num("1.25", 12, 2);
        QTest::newRow("DBTIMESTAMP kept")
            << ts(2024, 5, 1, 10, 20, 30, 7) << dbTs << ts(2024, 5, 1, 10, 20, 30, 7);
        QTest::newRow("text that fits kept")
            << text("报表名称") << col(dbtype::WStr, 4) << text("报表名称");
        QTest::newRow("long text kept")
            << Value(QString(70000, QLatin1Char('x'))) << col(dbtype::WStr, adtg::kUnlimited)
            << Value(QString(70000, QLatin1Char('x')));
        // The value has the column's kind and is short enough, but a fixed length still asks for
        // the padding. The shortcut for values that fit must therefore look at the flag as well.
        QTest::newRow("fitting text padded to a fixed length")
            << text("ab") << col(dbtype::WStr, 5, 255, 255, kFixed) << text("ab   ");
        QTest::newRow("narrow text that fits kept")
            << Value(adtg::AnsiText{"abc"}) << str << Value(adtg::AnsiText{"abc"});
        QTest::newRow("null stays null") << Value() << i4 << Value();
        // A variant of type 1 holds a null, so it becomes the null value itself and not a 0 or an
        // error.
        QTest::newRow("VT_NULL -> I4 is null") << rawVariant(1) << i4 << Value();
        QTest::newRow("null text column") << Value() << wstr << Value();
    }

    void convertForColumn() {
        QFETCH(Value, given);
        QFETCH(Column, column);
        QFETCH(Value, expected);
        // A conversion that fails throws, and the exception would otherwise leave the slot without
        // telling which value was refused. Caught here, its description becomes the failure's
        // text.
        try {
            QCOMPARE(db::convertForColumn(given, column, kGbk, kTable, kRow), expected);
            // In place, the same result.
            Value inPlace = given;
            db::convertInPlace(inPlace, column, kGbk, kTable, kRow);
            QCOMPARE(inPlace, expected);
        } catch (const db::SysError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    // Values that must be refused, each with its error number. A mismatch means that the value
    // cannot be read as the column's type; an overflow means that it can be, but lies outside the
    // range or length.
    void convertForColumnFails_data() {
        QTest::addColumn<Value>("given");
        QTest::addColumn<Column>("column");
        QTest::addColumn<int>("number");
        // The whole description where given; otherwise it must name column, table and row.
        QTest::addColumn<QString>("description");

        // Copied into ints because the table's column is an int and the stream operator has to be
        // given exactly that type.
        const int mismatch = db::errnum::TypeMismatch;
        const int overflow = db::errnum::Overflow;
        const Column i2 = col(dbtype::I2), i4 = col(dbtype::I4), i8 = col(dbtype::I8);
        const Column n92 = numericCol(9, 2), dbTs = col(dbtype::DbTimestamp);

        QTest::newRow("abc -> I4")
            << text("abc") << i4 << mismatch
            << "Type mismatch: value \"abc\" does not convert to column report_type (I4) of table "
               "report_index, row 3";
        QTest::newRow("32768 -> I2")
            << text("32768") << i2 << overflow
            << "Overflow: value \"32768\" does not fit column report_type (I2) of table "
               "report_index, row 3";
        QTest::newRow("too long for WSTR 5")
            << text("abcdef") << col(dbtype::WStr, 5) << overflow
            << "Overflow: value \"abcdef\" does not fit column report_type (WSTR 5) of table "
               "report_index, row 3";
        QTest::newRow("too many digits for numeric(9,2)")
            << text("9999999.995") << n92 << overflow
            << "Overflow: value \"9999999.995\" does not fit column report_type (NUMERIC 9,2) of "
               "table report_index, row 3";
        QTest::newRow("empty text -> I4") << text("") << i4 << mismatch << QString();
        QTest::newRow("blanks -> I4") << text("  ") << i4 << mismatch << QString();
        QTest::newRow("thousands separator") << text("1,000") << i4 << mismatch << QString();
        // The word is refused although the boolean True converts to -1: text has to spell a number
        // to go into a numeric column.
        QTest::newRow("True as text -> I4") << text("True") << i4 << mismatch << QString();
        QTest::newRow("hex -> I4") << text("0x10") << i4 << mismatch << QString();
        QTest::newRow("dangling exponent") << text("1e") << i4 << mismatch << QString();
        QTest::newRow("two points") << text("1.2.3") << n92 << mismatch << QString();
        QTest::newRow("I4 max + 1") << i64(2147483648) << i4 << overflow << QString();
        QTest::newRow("I2 max + 1 as an integer") << i64(32768) << i2 << overflow << QString();
        QTest::newRow("I1 min - 1 as an integer")
            << i64(-129) << col(dbtype::I1) << overflow << QString();
        QTest::newRow("numeric(12,2) beyond numeric(9,2)")
            << num("1234567890.12", 12, 2) << n92 << overflow << QString();
        QTest::newRow("narrow text too long for STR")
            << Value(adtg::AnsiText{"abcd"}) << col(dbtype::Str, 3) << overflow << QString();
        QTest::newRow("I4 min - 1 as text") << text("-2147483649") << i4 << overflow << QString();
        // The range is checked after the rounding: the tie between 32767 and 32768 goes to the
        // even 32768, one past the limit.
        QTest::newRow("rounding past I2 max") << text("32767.5") << i2 << overflow << QString();
        // NaN is a number by kind, so it counts as out of range and not as a mismatch.
        QTest::newRow("NaN -> I4") << Value(std::nan("")) << i4 << overflow << QString();
        QTest::newRow("1e300 -> I8") << Value(1e300) << i8 << overflow << QString();
        QTest::newRow("-1 -> UI1") << i64(-1) << col(dbtype::UI1) << overflow << QString();
        // True is -1 as a number, which no unsigned column can hold; it must not turn into 1 or
        // 65535.
        QTest::newRow("True -> UI2") << Value(true) << col(dbtype::UI2) << overflow << QString();
        QTest::newRow("8 whole digits in numeric(9,2)")
            << text("12345678") << n92 << overflow << QString();
        // The text is a well-formed number, so this is an overflow and not a mismatch, even though
        // the exponent is beyond what a double can hold.
        QTest::newRow("huge exponent -> numeric")
            << text("1e99999") << n92 << overflow << QString();
        QTest::newRow("NaN -> numeric") << Value(std::nan("")) << n92 << overflow << QString();
        QTest::newRow("8 whole digits as a double in numeric(9,2)")
            << Value(12345678.0) << n92 << overflow << QString();
        QTest::newRow("1e39 -> R4") << text("1e39") << col(dbtype::R4) << overflow << QString();
        QTest::newRow("double beyond R4")
            << Value(1e39) << col(dbtype::R4) << overflow << QString();
        QTest::newRow("abc -> R8") << text("abc") << col(dbtype::R8) << mismatch << QString();
        // The value is 9223372036854775808 units of a ten-thousandth, one more than a signed
        // 64-bit count allows.
        QTest::newRow("CY beyond range")
            << text("922337203685477.5808") << col(dbtype::CY) << overflow << QString();
        QTest::newRow("month 13") << text("2024-13-01") << col(dbtype::DbDate) << mismatch
                                  << QString();
        QTest::newRow("no leap day in 2023")
            << text("2023-02-29") << col(dbtype::DbDate) << mismatch << QString();
        QTest::newRow("hour 25") << text("2024-05-01 25:00:00") << dbTs << mismatch << QString();
        // A zone is refused rather than dropped: without it the fields would name a different
        // moment, and the column could not tell.
        QTest::newRow("zone suffix")
            << text("2024-05-01T10:20:30Z") << dbTs << mismatch << QString();
        QTest::newRow("not ISO") << text("05/01/2024") << dbTs << mismatch << QString();
        QTest::newRow("time alone -> DBDATE")
            << text("10:20:30") << col(dbtype::DbDate) << mismatch << QString();
        QTest::newRow("date alone -> DBTIME")
            << text("2024-05-01") << col(dbtype::DbTime) << mismatch << QString();
        // A day count is accepted from a DATE value only. A plain number has no date of its own
        // kind, so it is refused and not taken as days.
        QTest::newRow("number -> DBTIMESTAMP") << i64(5) << dbTs << mismatch << QString();
        QTest::newRow("DBDATE -> DBTIME")
            << date(2024, 5, 1) << col(dbtype::DbTime) << mismatch << QString();
        QTest::newRow("before 1601 -> FILETIME")
            << text("1600-12-31") << col(dbtype::FileTime) << overflow << QString();
        QTest::newRow("yes -> BOOL") << text("yes") << col(dbtype::Bool) << mismatch << QString();
        QTest::newRow("date -> BOOL")
            << date(2024, 5, 1) << col(dbtype::Bool) << mismatch << QString();
        QTest::newRow("bytes -> text")
            << bytes("\1", 1) << col(dbtype::WStr, 5) << mismatch << QString();
        QTest::newRow("text -> bytes")
            << text("x") << col(dbtype::Bytes, 5) << mismatch << QString();
        QTest::newRow("bytes too long")
            << bytes("abc", 3) << col(dbtype::Bytes, 2) << overflow << QString();
        // The character has no bytes in code page 936. It has to fail as a mismatch and must not
        // be stored as a replacement character.
        QTest::newRow("not in the code page")
            << text("😀") << col(dbtype::Str, 10) << mismatch << QString();
        // Two characters would fit a size of 3, but they take four bytes in the code page, and
        // those are what the column counts.
        QTest::newRow("too long for STR once encoded")
            << text("报表") << col(dbtype::Str, 3) << overflow << QString();
        QTest::newRow("not a GUID")
            << text("not-a-guid") << col(dbtype::Guid) << mismatch << QString();
        QTest::newRow("text -> VARIANT")
            << text("abc") << col(dbtype::Variant) << mismatch << QString();
        QTest::newRow("VARIANT of an unknown subtype")
            << rawVariant(8) << i4 << mismatch << QString();
    }

    void convertForColumnFails() {
        QFETCH(Value, given);
        QFETCH(Column, column);
        QFETCH(int, number);
        QFETCH(QString, description);
        // In place, the same failure, and the value stays as it was.
        Value inPlace = given;
        try {
            db::convertInPlace(inPlace, column, kGbk, kTable, kRow);
            // Reached only when nothing was thrown. QFAIL records the failure and returns from the
            // slot; it shows the value that came out, for a wrong success is hard to understand
            // without it.
            QFAIL(qPrintable(QStringLiteral("converted in place to ") + describe(inPlace)));
        } catch (const db::SysError& e) {
            QCOMPARE(e.number(), number);
            QCOMPARE(describe(inPlace), describe(given));  // NaN is not equal to itself
        }
        try {
            // The same input goes through the form that returns a new value, and has to fail with
            // the same number. Only this pass looks at the description.
            const Value v = db::convertForColumn(given, column, kGbk, kTable, kRow);
            QFAIL(qPrintable(QStringLiteral("converted to ") + describe(v)));
        } catch (const db::SysError& e) {
            QCOMPARE(e.number(), number);
            if (!description.isEmpty()) {
                QCOMPARE(e.description(), description);
            } else {
                // The type between the parentheses and the wording before the column are left
                // open, so that these rows check just the place named: column, table and row.
                QVERIFY2(
                    e.description().contains(QLatin1String("column report_type (")) &&
                        e.description().endsWith(QLatin1String(" of table report_index, row 3")),
                    qPrintable(e.description()));
            }
        }
    }

    // The forms each driver hands over, as measured on QSQLITE, QPSQL and QODBC.
    void fromSqlValue_data() {
        QTest::addColumn<QVariant>("fetched");
        QTest::addColumn<Column>("column");
        QTest::addColumn<Value>("expected");

        const Column n92 = numericCol(9, 2), dbTs = col(dbtype::DbTimestamp);
        // SQLite has no decimal type and hands over a double. Its shortest digits are taken as the
        // exact number, so 1234567.89 arrives as precisely that and not as the binary value next
        // to it.
        QTest::newRow("sqlite numeric as REAL")
            << QVariant(1234567.89) << n92 << num("1234567.89", 9, 2);
        QTest::newRow("sqlite REAL with more digits than %f shows")
            << QVariant(0.00000125) << numericCol(9, 8) << num("0.00000125", 9, 8);
        QTest::newRow("sqlite numeric stored as integer")
            << QVariant(qlonglong(5)) << n92 << num("5", 9, 2);
        QTest::newRow("sqlite timestamp as text with T")
            << QVariant(QStringLiteral("2024-05-01T10:20:30.123")) << dbTs
            << ts(2024, 5, 1, 10, 20, 30, 123000000);
        QTest::newRow("sqlite date as text")
            << QVariant(QStringLiteral("2024-05-01")) << col(dbtype::DbDate) << date(2024, 5, 1);
        QTest::newRow("sqlite boolean as integer")
            << QVariant(qlonglong(1)) << col(dbtype::Bool) << Value(true);
        // SQLite gives back what was stored, whatever the column was declared, so a blob column
        // can yield text. Its characters become the bytes. An assignment of text to a Bytes column
        // is refused instead, as the failure table shows.
        QTest::newRow("sqlite blob holding text")
            << QVariant(QStringLiteral("ab")) << col(dbtype::Bytes, 10) << bytes("ab", 2);
        QTest::newRow("psql numeric as text")
            << QVariant(QStringLiteral("-0.01")) << n92 << num("-0.01", 9, 2);
        // The driver's unsigned value has to arrive as a signed Int, the kind that an I8 column
        // holds, or it would not equal the same number from another back end.
        QTest::newRow("psql positive bigint as unsigned")
            << QVariant(qulonglong(9223372036854775807ull)) << col(dbtype::I8)
            << i64(9223372036854775807ll);
        QTest::newRow("psql timestamp, local time")
            << QVariant(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123))) << dbTs
            << ts(2024, 5, 1, 10, 20, 30, 123000000);
        // The date and time are taken field by field. A conversion to local time on the way would
        // shift the hour by an amount that depends on the machine running the test.
        QTest::newRow("timestamp labelled UTC keeps its fields")
            << QVariant(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC)) << dbTs
            << ts(2024, 5, 1, 10, 20, 30);
        QTest::newRow("psql time")
            << QVariant(QTime(23, 59, 59)) << col(dbtype::DbTime) << time(23, 59, 59);
        QTest::newRow("odbc boolean as text")
            << QVariant(QStringLiteral("0")) << col(dbtype::Bool) << Value(false);
        QTest::newRow("odbc real as text")
            << QVariant(QStringLiteral("0.1")) << col(dbtype::R4) << Value(0.1f);
        // A null may carry a type, here that of text, and must be recognised before its content is
        // converted: read as empty text it would be a mismatch for a NUMERIC column.
        QTest::newRow("typed null") << QVariant(QMetaType::fromType<QString>()) << n92 << Value();
        QTest::newRow("invalid QVariant is null") << QVariant() << col(dbtype::I4) << Value();
        QTest::newRow("empty text is not null")
            << QVariant(QStringLiteral("")) << col(dbtype::WStr, 5) << text("");
    }

    void fromSqlValue() {
        QFETCH(QVariant, fetched);
        QFETCH(Column, column);
        QFETCH(Value, expected);
        // Table and row are left to their defaults here; fromSqlValueNamesTableAndRow checks that
        // they reach the error when given.
        QCOMPARE(db::fromSqlValue(fetched, column), expected);
    }

    // A number read from a database converts into a numeric column as its shortest text does,
    // to the same value, and is refused where that text is: the digits it prints are the value
    // the database holds.
    void numberAsItsText_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<Column>("column");
        const Column r4 = col(dbtype::R4), r8 = col(dbtype::R8), i2 = col(dbtype::I2),
                     i4 = col(dbtype::I4), cy = col(dbtype::CY);
        // No outcome is written down, since the test compares two ways to it. Some rows must be
        // refused both ways, as 12345678.9 with eight whole digits where NUMERIC(8,2) has six.
        // Others must round alike: 16777217 lies midway between two singles and goes to 16777216.
        const struct {
            const char* name;
            Value value;
            Column column;
        } cases[] = {
            {"zero", Value(0.0), numericCol(9, 2)},
            {"negative zero", Value(-0.0), numericCol(9, 2)},
            {"cents", Value(1234567.89), numericCol(9, 2)},
            {"one digit short of the scale", Value(12.5), numericCol(8, 2)},
            {"a digit past the scale", Value(12.345), numericCol(8, 2)},
            {"a tenth, which no double is", Value(0.1), numericCol(5, 1)},
            {"negative", Value(-0.01), numericCol(9, 2)},
            {"too many digits", Value(12345678.9), numericCol(8, 2)},
            {"integral, scale 0", Value(4096.0), numericCol(18, 0)},
            {"tiny", Value(1e-300), numericCol(18, 4)},
            {"past 64 bits of magnitude", Value(1e25), numericCol(38, 2)},
            {"19 digits", Value(1234567890123456.75), numericCol(19, 2)},
            {"17 significant digits", Value(0.30000000000000004), numericCol(38, 17)},
            {"trailing zeros in the magnitude", Value(1200.0), numericCol(10, 4)},
            {"power of ten", Value(1e15), numericCol(18, 0)},
            {"integer into a NUMERIC", Value(qint64(-120)), numericCol(9, 2)},
            {"the largest integer a NUMERIC holds", Value(qint64(9999999)), numericCol(9, 2)},
            {"an integer a digit too long", Value(qint64(-10000000)), numericCol(9, 2)},
            {"integer zero", Value(qint64(0)), numericCol(18, 15)},
            {"integer into NUMERIC(18,0)", Value(qint64(999999999999999999)), numericCol(18, 0)},
            {"the smallest integer", Value(std::numeric_limits<qint64>::min()), numericCol(38, 0)},
            {"a tenth into a real", Value(0.1), r4},
            {"a double no real holds", Value(0.30000000000000004), r4},
            {"the largest real", Value(3.4028234663852886e38), r4},
            {"a double", Value(-2.5e-7), r8},
            {"integral double into a smallint", Value(300.0), i2},
            {"a half into an integer", Value(7.5), i4},
            {"integer into a real", Value(qint64(16777217)), r4},
            {"integer into CY", Value(qint64(-922337203685477)), cy},
            {"cents into CY", Value(12.34), cy},
            {"past CY's ten-thousandths", Value(0.00001), cy},
        };
        for (const auto& c : cases) QTest::newRow(c.name) << c.value << c.column;
        // And doubles of every size and sign, into columns of every scale.
        std::mt19937_64 random(19);
        // The fixed seed makes the same 400 rows in each run. The numbers are taken with a
        // remainder and not with the library's distributions, whose results may differ between
        // implementations. A change in the order of the draws changes the rows after it.
        for (int i = 0; i < 400; ++i) {
            const int scale = int(random() % 10);
            // The remainder is made an int before 8 is taken off, since the generator's type is
            // unsigned and would wrap. The exponent runs from -8 to 15.
            const double magnitude = std::pow(10.0, double(int(random() % 24) - 8));
            // The first factor runs from -1000 to 1000 in steps of a thousandth, so values reach
            // 1e18 in size. A NUMERIC(19,9) has ten digits before the point, so the rows include
            // refusals as well as successes.
            const double v = double(qint64(random() % 2000001) - 1000000) / 1000.0 * magnitude;
            // One row in four goes to a single, which has to round to binary; the others go to a
            // NUMERIC of 19 or 20 digits, where the decimal digits count.
            const Column column =
                i % 4 == 3 ? r4 : numericCol(quint32(19 + random() % 2), qint32(scale));
            QTest::addRow("random %d", i) << Value(v) << column;
        }
    }
    void numberAsItsText() {
        QFETCH(Value, value);
        QFETCH(Column, column);
        // Room enough for the longest result: the shortest text of a double takes at most 24
        // characters and a qint64 at most 20. That is why the error code of to_chars is not looked
        // at.
        char digits[64];
        const char* end = digits;
        // Given no format, to_chars writes the fewest digits that read back as the same double, in
        // exponent form where that is shorter. A value that is not a double has to be a qint64, as
        // the other branch dereferences it untested.
        if (const double* d = value.get<double>())
            end = std::to_chars(digits, digits + sizeof digits, *d).ptr;
        else
            end = std::to_chars(digits, digits + sizeof digits, *value.get<qint64>()).ptr;
        // The length is passed because to_chars writes no terminating zero.
        const Value asText(QString::fromLatin1(digits, end - digits));
        // Makes success and refusal comparable: a value with 0, or a null value with the error's
        // number. Without the number, a refusal would look like a conversion that gave null.
        const auto outcome = [&](const Value& v) -> std::pair<Value, int> {
            try {
                return {db::fromDatabase(v, column, kTable, 1), 0};
            } catch (const db::SysError& e) {
                return {Value(), e.number()};
            }
        };
        const auto [fromText, textError] = outcome(asText);
        const auto [fromNumber, numberError] = outcome(value);
        // The error numbers come first, so that a number refused one way and accepted the other is
        // reported as such and not as a difference from a null.
        QCOMPARE(numberError, textError);
        QCOMPARE(fromNumber, fromText);
    }

    // Row 2 differs from the row used by the other failures, which shows that the number in the
    // text is the one passed in.
    void fromSqlValueNamesTableAndRow() {
        try {
            db::fromSqlValue(QVariant(QStringLiteral("abc")), col(dbtype::I4), kTable, 2);
            QFAIL("converted");
        } catch (const db::SysError& e) {
            QCOMPARE(e.number(), db::errnum::TypeMismatch);
            QCOMPARE(e.description(),
                     QStringLiteral("Type mismatch: value \"abc\" does not convert to column "
                                    "report_type (I4) of table report_index, row 2"));
        }
    }

    // Every type of the declared-type table through a real database: values bound with
    // toSqlValue into a prepared insert, read back with fromSqlValue as the catalog's types.
    void roundTrip_data() { testsupport::addBackendRows(); }
    // Defined further down, after the tables of columns and rows that it works through.
    void roundTrip();
};

namespace {

struct ColumnDef {
    const char* name;
    const char* declared;  // the blob column differs per back end
    // What the declaration has to become when it is read back from the catalog, checked on each
    // back end after the table is created.
    quint16 type;
    const char* mariadb = nullptr;  // MariaDB's spelling, where it differs
};

// The position in this list ties the test together: the values of a TripRow, the placeholders, the
// columns from the catalog and the selected fields are matched by index alone. A column added here
// needs a value at the same place in each row of tripRows.
const ColumnDef kColumns[] = {
    {"id", "integer primary key", dbtype::I4},
    {"vc", "varchar(20)", dbtype::WStr},
    {"ch", "char(5)", dbtype::WStr},
    {"tx", "text", dbtype::WStr, "longtext"},
    {"si", "smallint", dbtype::I2},
    {"it", "integer", dbtype::I4},
    {"bi", "bigint", dbtype::I8},
    {"nu", "numeric(9,2)", dbtype::Numeric},
    {"nb", "numeric(18,4)", dbtype::Numeric},
    {"re", "real", dbtype::R4, "float"},
    {"dp", "double precision", dbtype::R8, "double"},
    {"bo", "boolean", dbtype::Bool},
    {"da", "date", dbtype::DbDate},
    {"ti", "time", dbtype::DbTime},
    {"ts", "timestamp", dbtype::DbTimestamp, "datetime(6)"},
    {"by", nullptr, dbtype::Bytes, "longblob"},
};
constexpr int kColumnCount = int(std::size(kColumns));

// Both lists follow the order of kColumns. An empty expected list stands for the given values and
// is filled in at the end of tripRows.
struct TripRow {
    std::vector<Value> given;        // bound with toSqlValue
    std::vector<Value> expected;     // read back with fromSqlValue
    bool exactBeyondDouble = false;  // SQLite keeps numeric as REAL: 15 digits
};

// The ids rise from row to row, because the test reads the table back ordered by id and compares
// by position.
std::vector<TripRow> tripRows() {
    const Value null;
    std::vector<TripRow> rows;
    // Values of the columns' own kinds, at their limits.
    rows.push_back(
        {{i64(1), text("报表 ABC"), text("abcde"), text("it's\n\"quoted\" 文本"), i64(-32768),
          i64(2147483647), i64(std::numeric_limits<qint64>::min()), num("-1234567.89", 9, 2), null,
          Value(0.1f), Value(0.1 + 0.2), Value(true), date(2024, 2, 29), time(23, 59, 59),
          ts(2024, 5, 1, 10, 20, 30, 123000000), bytes("\0\1\xff'", 4)},
         {},
         false});
    // Nulls everywhere.
    rows.push_back({{i64(2), null, null, null, null, null, null, null, null, null, null, null, null,
                     null, null, null},
                    {},
                    false});
    // Empty values are not nulls (also when made from a default QString or QByteArray);
    // zeros and the far ends of each range.
    rows.push_back({{i64(3), text(""), text("     "), Value(QString()), i64(0), i64(0),
                     i64(std::numeric_limits<qint64>::max()), num("0", 9, 2), null,
                     Value(std::numeric_limits<float>::max()), Value(1e300), Value(false),
                     date(1, 1, 1), time(0, 0, 0), ts(1900, 1, 1, 0, 0, 0), Value(QByteArray())},
                    {},
                    false});
    // Values of other kinds, converted on the way in as an assignment converts them.
    rows.push_back(
        {{i64(4), i64(42), Value(false), Value(1e-7), text(" 12 "), text("2.5"), Value(quint64(5)),
          text("0.125"), null, text("0.1"), i64(3), text("True"), text("2024-05-01 10:20:30"),
          text("10:20:30.5"), text("2024-05-01T10:20:30"), null},
         {i64(4), text("42"), text("False"), text("0.0000001"), i64(12), i64(2), i64(5),
          num("0.13", 9, 2), null, Value(0.1f), Value(3.0), Value(true), date(2024, 5, 1),
          time(10, 20, 30), ts(2024, 5, 1, 10, 20, 30), null},
         false});
    // Exact digits that no double holds.
    rows.push_back({{i64(5), null, null, null, null, null, null, num("9999999.99", 9, 2),
                     num("99999999999999.9999", 18, 4), null, null, null, null, null, null, null},
                    {},
                    true});
    // Rows whose values should come back unchanged leave expected empty. Only the row of converted
    // values spells it out, as there 2.5 in an integer column comes back as 2.
    for (TripRow& r : rows)
        if (r.expected.empty()) r.expected = r.given;
    return rows;
}

}  // namespace

// Creates the table with the back end's own type names, reads the columns back from its catalog,
// binds the rows through a prepared insert, and compares what a select returns. The conversions
// thus work with columns as the catalog describes them, not with ones written for the test.
void TestConvert::roundTrip() {
    REPORTPACK_TEST_DATABASE(database, testsupport::Content::Empty);
    // Qt's ODBC driver counts the terminating zero of every text it binds, which MariaDB's
    // driver keeps as a last character: on that pair Qt's own binding is no path values take
    // (the bulk insert binds on the driver manager's handles instead).
    if (backend == QLatin1String("odbc-mariadb"))
        QSKIP("Qt's ODBC driver binds text with its terminating zero, which MariaDB keeps");
    const db::ConnectionPtr connection = database.connect();
    // SQLite is told by its backend and MariaDB by its dialect, since the latter is also reached
    // through ODBC. Whatever is neither gets PostgreSQL's types and catalog below.
    const bool sqlite = connection->backend() == db::Connection::Backend::SQLite;
    const bool mariadb = connection->dialect() == db::Connection::Dialect::MariaDB;
    // The variable shares its name with the namespace. Calls such as db::toSqlValue still compile,
    // since a name before :: is looked up among namespaces and types only.
    QSqlDatabase db = connection->database();

    const QString table = QStringLiteral("report_values");
    QStringList defs;
    // Quoted: "by" is a reserved word of MariaDB.
    const auto name = [&db](const char* n) {
        return db.driver()->escapeIdentifier(QLatin1String(n), QSqlDriver::FieldName);
    };
    // MariaDB's spelling wins where there is one, then the common declaration. A column with
    // neither is taken to be the binary one, blob or bytea, so a null declaration needs a MariaDB
    // spelling beside it.
    for (const ColumnDef& s : kColumns)
        defs << name(s.name) + QLatin1Char(' ') +
                    QLatin1String(mariadb && s.mariadb ? s.mariadb
                                  : s.declared         ? s.declared
                                  : sqlite             ? "blob"
                                                       : "bytea");
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("create table %1 (%2)").arg(table, defs.join(u", "))),
             qPrintable(q.lastError().text()));

    // The declared types as each catalog gives them.
    QVERIFY2(
        q.exec(sqlite ? QStringLiteral("pragma table_info(%1)").arg(table)
               : mariadb
                   ? QStringLiteral("select column_name, column_type, is_nullable = 'YES' from "
                                    "information_schema.columns where table_schema = database() "
                                    "and table_name = '%1' order by ordinal_position")
                         .arg(table)
                   : QStringLiteral("select a.attname, format_type(a.atttypid, a.atttypmod), "
                                    "not a.attnotnull from pg_attribute a where a.attrelid = "
                                    "'%1'::regclass and a.attnum > 0 and not a.attisdropped "
                                    "order by a.attnum")
                         .arg(table)),
        qPrintable(q.lastError().text()));
    // Filled in the table's order, which the two catalog queries ask for explicitly, so that an
    // index means the same here as in kColumns.
    std::vector<Column> columns;
    while (q.next()) {
        const QString declared = q.value(sqlite ? 2 : 1).toString();
        // SQLite reports no not-null mark for a column that is merely declared the primary key, so
        // the key mark is looked at too; otherwise id would count as nullable.
        const bool nullable =
            sqlite ? q.value(3).toInt() == 0 && q.value(5).toInt() == 0 : q.value(2).toBool();
        Column c = mariadb ? db::columnForMariadbType(declared, nullable, false)
                           : db::columnForDeclaredType(declared, nullable, false);
        c.name = q.value(sqlite ? 1 : 0).toString();
        // Checked before the next line uses the count as an index into kColumns.
        QVERIFY(columns.size() < size_t(kColumnCount));
        QVERIFY2(c.type == kColumns[columns.size()].type,
                 qPrintable(c.name + QStringLiteral(" declared ") + declared));
        columns.push_back(c);
    }
    // The loop catches a column too many; this catches one too few, before the missing entry would
    // be indexed.
    QCOMPARE(int(columns.size()), kColumnCount);

    QSqlQuery insert(db);
    QStringList marks;
    for (int i = 0; i < kColumnCount; ++i) marks << QStringLiteral("?");
    QVERIFY(
        insert.prepare(QStringLiteral("insert into %1 values (%2)").arg(table, marks.join(u", "))));
    // Keeps just the rows that were inserted, in their order, so that the rows read back can be
    // matched by position even where one was left out.
    std::vector<TripRow> rows;
    for (TripRow& r : tripRows()) {
        // The last row's 99999999999999.9999 has 18 digits, more than the REAL that SQLite stores
        // can keep. It is left out of the table and of the list alike.
        if (r.exactBeyondDouble && sqlite) continue;
        for (int i = 0; i < kColumnCount; ++i) {
            // This is where a value of another kind is converted: text " 12 " for the smallint
            // column is bound as the number 12. Nulls are bound as well, so that nothing is left
            // over from the row before.
            QVariant value = db::toSqlValue(r.given[size_t(i)], columns[size_t(i)], kGbk);
            // A float column of MariaDB refuses the double the largest float's shortest text
            // names (it lies just beyond that float): it gets the float, as the bulk insert
            // gives it.
            if (mariadb && columns[size_t(i)].type == dbtype::R4 && !value.isNull())
                value = QVariant(float(value.toDouble()));
            insert.bindValue(i, value);
        }
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        // The row is moved only now, after its given values were bound. The vector that tripRows
        // returned lives until the loop ends, so the reference stays valid.
        rows.push_back(std::move(r));
    }

    QSqlQuery select(db);
    // Set before the query runs. It asks the driver for full digits instead of doubles, without
    // which 99999999999999.9999 would arrive rounded.
    select.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // MariaDB prints a float with six digits (Qt's driver hands that text over, also from a
    // prepared select): it is read as the double it is, which MariaDB prints in full.
    QStringList selected;
    for (const ColumnDef& s : kColumns)
        selected << (mariadb && s.type == dbtype::R4
                         ? QStringLiteral("cast(%1 as double) as %1").arg(name(s.name))
                         : name(s.name));
    QVERIFY2(select.exec(
                 QStringLiteral("select %1 from %2 order by id").arg(selected.join(u", "), table)),
             qPrintable(select.lastError().text()));
    size_t n = 0;
    while (select.next()) {
        // More rows than were inserted would index past the end of the list; too few are caught by
        // the count after the loop.
        QVERIFY(n < rows.size());
        for (int i = 0; i < kColumnCount; ++i) {
            QVariant value = select.value(i);
            // The float's double, as MariaDB printed it, is that float again.
            if (mariadb && columns[size_t(i)].type == dbtype::R4 && !value.isNull())
                value = QVariant(float(value.toString().toDouble()));
            // The table and the row number, counted from 1, are passed so that a value that fails
            // to convert is named in the exception.
            const Value got = db::fromSqlValue(value, columns[size_t(i)], table, qint64(n + 1));
            const Value& want = rows[n].expected[size_t(i)];
            // Compared by hand and not with QCOMPARE, so that the message can name the row and the
            // column: a slot that checks 16 columns of several rows would otherwise not say where
            // it failed.
            if (!(got == want)) {
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: got %3, want %4")
                                     .arg(n + 1)
                                     .arg(columns[size_t(i)].name, describe(got), describe(want))));
            }
        }
        ++n;
    }
    QCOMPARE(n, rows.size());

    // A single-precision 0.1 is stored as the 0.1 it reads as, not as 0.100000001490116.
    QVERIFY(q.exec(QStringLiteral("select re from %1 where id = 1").arg(table)) && q.next());
    // QCOMPARE lets doubles differ by about one part in 1e12. The widened single is off by about
    // one part in 1e8, so it would still be noticed.
    QCOMPARE(q.value(0).toDouble(), 0.1);
}

// The tests need Qt's core application, for its SQL driver plugins, but no display. The moc output
// is included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
