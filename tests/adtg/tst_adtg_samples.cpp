// The codec against files that ADO itself wrote: columns, every decoded value (checked against
// the XML that ADO saved from the same recordset), and byte-identical re-saving.
#include "adotwin.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace adtg;
using testsupport::describe;

namespace {

// One expected column descriptor, held against the decoded one field by field in columns(). The
// comparison is exact, so a field that does not apply still needs the value the file stores, such
// as 255 for precision and scale in kXmlId.
struct ExpectedColumn {
    const char* name;
    quint16 type;
    // Counted in characters for WStr and in bytes for Str and Bytes: a WStr column of size 12
    // holds the twelve characters of "fixed" plus seven blanks.
    quint32 size;
    quint32 precision;
    qint32 scale;
    // The whole flag word is compared, so one additional or missing bit fails the test even if
    // nullability and length still agree.
    quint32 flags;
};

// A file with what a read of it must give. The name serves as file stem, as test row tag and as
// key for sample(), so it has to be unique in the table.
struct Sample {
    const char* name;
    int codePage;          // narrow text of the machine that saved it
    const char* statuses;  // row statuses in file order: D deleted, M modified, U unchanged, N new
    // In file order. The position matters, because columns are matched by index and the Key
    // entries further down address them by the same zero-based index, with ID at 0.
    std::vector<ExpectedColumn> columns;
};

// The four masks are built from four bits: WRITE 0x04, ISFIXEDLENGTH 0x10, ISNULLABLE 0x20 and
// ISLONG 0x80. Adding 0x20 to 0x14 gives 0x34, and 0x80 + 0x20 + 0x04 gives 0xA4.
constexpr quint32 kNotNull = 0x14;   // WRITE | ISFIXEDLENGTH
constexpr quint32 kFixed = 0x34;     // WRITE | ISFIXEDLENGTH | ISNULLABLE
constexpr quint32 kVariable = 0x24;  // WRITE | ISNULLABLE
constexpr quint32 kLong = 0xA4;      // WRITE | ISNULLABLE | ISLONG
constexpr ExpectedColumn kId = {"ID", dbtype::I4, 4, 0, 0, kNotNull};
// Columns of a recordset that ADO loaded from hand-written XML: no WRITE, 255 = not applicable.
constexpr ExpectedColumn kXmlId = {"ID", dbtype::I4, 4, 255, 255, 0x50};

// Every flat sample, with its columns as the hex dumps show them.
const std::vector<Sample>& flatSamples() {
    // Built on the first call and kept until the program ends, so the references that sample()
    // hands out stay valid for as long as a test needs them.
    static const std::vector<Sample> samples = {
        {"generated__empty", 936, "", {kId, {"NAME", dbtype::WStr, 40, 0, 0, kVariable}}},
        {"generated__nulls",
         936,
         "NN",
         {kId,
          {"MAYBE_TEXT", dbtype::WStr, 40, 0, 0, kVariable},
          {"MAYBE_INT", dbtype::I4, 4, 0, 0, kFixed}}},
        {"generated__types_basic",
         936,
         "NN",
         {kId,
          {"FLAG", dbtype::Bool, 2, 0, 0, kNotNull},
          {"AMOUNT", dbtype::CY, 8, 0, 0, kNotNull},
          {"RATIO", dbtype::R8, 8, 0, 0, kNotNull},
          {"WHEN_AT", dbtype::Date, 8, 0, 0, kNotNull}}},
        {"generated__strings_korean_ansi",
         949,
         "NNN",
         {kId,
          {"WORD", dbtype::Str, 80, 0, 0, kVariable},
          {"TAIL", dbtype::Str, 80, 0, 0, kVariable}}},
        {"generated__strings_korean_unicode",
         936,
         "NNN",
         {kId,
          {"WORD", dbtype::WStr, 80, 0, 0, kVariable},
          {"TAIL", dbtype::WStr, 80, 0, 0, kVariable}}},
        {"generated__long_text", 936, "N", {kId, {"BODY", dbtype::WStr, 4000, 0, 0, kLong}}},
        {"generated__binary",
         936,
         "N",
         {kId,
          {"BYTES_FIXED", dbtype::Bytes, 4, 0, 0, kFixed},
          {"BYTES_LONG", dbtype::Bytes, 64, 0, 0, kLong}}},
        {"exhaustive__flat_Integer_states",
         936,
         "DMUN",
         {kId, {"VALUE_FIELD", dbtype::I4, 4, 0, 0, kFixed}}},
        {"exhaustive__flat_VarWChar_null_states",
         936,
         "DMUN",
         {kId, {"VALUE_FIELD", dbtype::WStr, 120, 0, 0, kVariable}}},
        {"exhaustive__flat_Char_states",
         936,
         "DMUN",
         {kId, {"VALUE_FIELD", dbtype::Str, 12, 0, 0, kFixed}}},
        {"exhaustive__flat_WChar_boundaries",
         936,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::WStr, 12, 0, 0, kFixed}}},
        {"exhaustive__flat_BSTR_boundaries",
         936,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::WStr, kUnlimited, 0, 0, kLong}}},
        {"exhaustive__flat_LongVarChar_boundaries",
         949,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::Str, 4000, 0, 0, kLong}}},
        {"exhaustive__flat_Numeric_boundaries",
         936,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::Numeric, 19, 18, 4, kFixed}}},
        {"exhaustive__flat_Decimal_boundaries",
         936,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::Decimal, 16, 18, 4, kFixed}}},
        {"exhaustive__flat_DBTimeStamp_boundaries",
         936,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::DbTimestamp, 16, 0, 0, kFixed}}},
        {"exhaustive__flat_GUID_boundaries",
         936,
         "UUUUUU",
         {kId, {"VALUE_FIELD", dbtype::Guid, 16, 0, 0, kFixed}}},
        {"fuzz__large_fixed_fields",
         936,
         "DMUN",
         {kId,
          {"FC300", dbtype::Str, 300, 0, 0, kFixed},
          {"FWC300", dbtype::WStr, 300, 0, 0, kFixed},
          {"FB300", dbtype::Bytes, 300, 0, 0, kFixed}}},
        {"fuzz__text_escapes",
         936,
         "DMUN",
         {kId,
          {"TXT_VAR", dbtype::Str, 160, 0, 0, kVariable},
          {"TXT_WIDE", dbtype::WStr, 220, 0, 0, kVariable},
          {"TXT_LONG", dbtype::WStr, 4000, 0, 0, kLong}}},
        {"fuzz__multi_changes",
         936,
         "DDMMUUNN",
         {kId,
          {"M01_TEXT", dbtype::WStr, 80, 0, 0, kVariable},
          {"M02_INT", dbtype::I4, 4, 0, 0, kFixed},
          {"M03_NUM", dbtype::Numeric, 19, 18, 4, kFixed},
          {"M04_TS", dbtype::DbTimestamp, 16, 0, 0, kFixed},
          {"M05_BIN", dbtype::Bytes, 32, 0, 0, kVariable},
          {"M06_BOOL", dbtype::Bool, 2, 0, 0, kFixed}}},
        {"fuzz__wide_0016",
         949,
         "DMUUN",
         {kId,
          {"W01_UnsignedBigInt", dbtype::UI8, 8, 0, 0, kFixed},
          {"W02_DBTime", dbtype::DbTime, 6, 0, 0, kFixed},
          {"W03_LongVarChar", dbtype::Str, 2000, 0, 0, kLong},
          {"W04_SmallInt", dbtype::I2, 2, 0, 0, kFixed},
          {"W05_Double", dbtype::R8, 8, 0, 0, kFixed},
          {"W06_GUID", dbtype::Guid, 16, 0, 0, kFixed},
          {"W07_Binary", dbtype::Bytes, 8, 0, 0, kFixed},
          {"W08_Integer", dbtype::I4, 4, 0, 0, kFixed},
          {"W09_Boolean", dbtype::Bool, 2, 0, 0, kFixed},
          {"W10_WChar", dbtype::WStr, 12, 0, 0, kFixed},
          {"W11_LongVarBinary", dbtype::Bytes, 2000, 0, 0, kLong},
          {"W12_BigInt", dbtype::I8, 8, 0, 0, kFixed},
          {"W13_DBDate", dbtype::DbDate, 6, 0, 0, kFixed},
          {"W14_VarWChar", dbtype::WStr, 80, 0, 0, kVariable},
          {"W15_UnsignedTinyInt", dbtype::UI1, 1, 0, 0, kFixed}}},
        // Which of ISNULLABLE / MAYBENULL give a column its presence bit: 0x10 and 0x80 have
        // none, so their values always follow.
        {"fuzz__doc_nullable_attr_matrix",
         936,
         "UU",
         {kXmlId,
          {"INT_DEFAULT", dbtype::I4, 4, 255, 255, 0x50},
          {"INT_MAYBE_TRUE", dbtype::I4, 4, 255, 255, 0x50},
          {"INT_MAYBE_FALSE", dbtype::I4, 4, 255, 255, 0x10},
          {"INT_NULLABLE_TRUE", dbtype::I4, 4, 255, 255, 0x70},
          {"INT_NULLABLE_TRUE_MAYBE_FALSE", dbtype::I4, 4, 255, 255, 0x30},
          {"INT_NULLABLE_FALSE_MAYBE_TRUE", dbtype::I4, 4, 255, 255, 0x50},
          {"TEXT_DEFAULT", dbtype::WStr, kUnlimited, 255, 255, 0xC0},
          {"TEXT_MAYBE_FALSE", dbtype::WStr, kUnlimited, 255, 255, 0x80}}},
        {"fuzz__doc_number_varnumeric",
         936,
         "UU",
         {kXmlId,
          {"NUMBER_LEN8", dbtype::VarNumeric, 8, 255, 255, 0x40},
          {"NUMBER_LEN16", dbtype::VarNumeric, 16, 255, 255, 0x40},
          {"NUMBER_LEN19", dbtype::VarNumeric, 19, 255, 255, 0x40}}},
        {"variant__variant_integer",
         936,
         "DMUN",
         {kId, {"VALUE_FIELD", dbtype::Variant, 16, 0, 0, kFixed}}},
    };
    return samples;
}

// Finds the entry for a test row's name. Test data carries the name and not the Sample itself, so
// each test function looks the entry up again to get its code page and expectations.
const Sample& sample(const QString& name) {
    for (const Sample& s : flatSamples())
        if (name == QLatin1String(s.name)) return s;
    // An unknown name is a mistake in the test tables, not a codec failure, so the program is
    // aborted. qFatal does not return, which is why no value follows the loop.
    qFatal("no sample %s", qPrintable(name));
}

// Decides by the presence of the .ado.xml file next to the sample whether it takes part in the two
// twin tests. A sample without one is still covered by the tests that need no XML.
bool hasTwin(const Sample& s) {
    return QFileInfo::exists(
        testsupport::samplePath(QLatin1String(s.name), QStringLiteral(".ado.xml")));
}

// Passes on the code page of the saving machine, because narrow text in the file is plain bytes
// and can be turned into the right characters only with that page.
Result<TableGram> readSample(const Sample& s) {
    return readFile(testsupport::samplePath(QLatin1String(s.name)), ReadOptions{s.codePage});
}

// The DBTYPE that the XML's dt:type and rs:dbtype stand for.
quint16 twinType(const TwinColumn& c) {
    // Keys are dt:type alone or dt:type/rs:dbtype. The second part decides between types that
    // share an XML type: "string" alone is WStr, while "string/str" is Str.
    static const QHash<QString, quint16> types = {
        {QStringLiteral("int"), dbtype::I4},
        {QStringLiteral("i2"), dbtype::I2},
        {QStringLiteral("i8"), dbtype::I8},
        {QStringLiteral("ui1"), dbtype::UI1},
        {QStringLiteral("ui8"), dbtype::UI8},
        {QStringLiteral("boolean"), dbtype::Bool},
        {QStringLiteral("float"), dbtype::R8},
        {QStringLiteral("uuid"), dbtype::Guid},
        {QStringLiteral("bin.hex"), dbtype::Bytes},
        {QStringLiteral("time"), dbtype::DbTime},
        {QStringLiteral("date"), dbtype::DbDate},
        {QStringLiteral("string"), dbtype::WStr},
        {QStringLiteral("string/str"), dbtype::Str},
        {QStringLiteral("number/currency"), dbtype::CY},
        {QStringLiteral("number/decimal"), dbtype::Decimal},
        {QStringLiteral("number/numeric"), dbtype::Numeric},
        {QStringLiteral("dateTime/variantdate"), dbtype::Date},
        {QStringLiteral("dateTime/timestamp"), dbtype::DbTimestamp},
    };
    // An unlisted pair gives 0, so the caller's comparison reports a type mismatch for a column
    // with a nonzero type. A new column type in the samples with twins therefore needs an entry
    // here.
    return types.value(c.dbtype.isEmpty() ? c.type : c.type + u'/' + c.dbtype, 0);
}

QString withoutTrailingZeros(QString s) {
    // Without this guard a whole number would lose digits that count: "100" would become "1".
    if (!s.contains(u'.')) return s;
    while (s.endsWith(u'0')) s.chop(1);
    // Once the zeros are gone a bare point can be left: "0.0000" shrinks to "0." and then to "0",
    // while "1234.5600" stops at "1234.56".
    if (s.endsWith(u'.')) s.chop(1);
    return s;
}

// A decoded value in the textual form that ADO's XML gives it.
QString twinText(const TableGram& g, const Value& v) {
    using K = Value::Kind;
    // The kind decides which type get() is asked for, and its result is dereferenced without a
    // test, so each case must name the type that belongs to its kind. The TableGram is needed for
    // text and is handed on for the value inside a VARIANT.
    switch (v.kind()) {
        case K::Bool:
            return *v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
        case K::Int:
            return QString::number(*v.get<qint64>());
        case K::UInt:
            return QString::number(*v.get<quint64>());
        // Doubles with 17 significant digits: 3.14159 is "3.1415899999999999", -0.25 stays short.
        case K::Double:
            return QString::number(*v.get<double>(), 'g', 17);
        // CY and DECIMAL without trailing zeros ("1234.56", a zero DECIMAL of scale 4 is "0");
        // NUMERIC keeps its scale and drops a leading zero (".0000").
        case K::Currency:
        case K::Decimal:
            return withoutTrailingZeros(v.decimalText());
        case K::Numeric: {
            // The prefix tested includes the point, so "10.5" is left alone. "0.0000" becomes
            // ".0000", and "-0.5000" becomes "-.5000" because the sign stays and the character
            // after it goes.
            QString s = v.decimalText();
            if (s.startsWith(QLatin1String("0.")))
                s.remove(0, 1);
            else if (s.startsWith(QLatin1String("-0.")))
                s.remove(1, 1);
            return s;
        }
        case K::Date:
        case K::DbDate:
        case K::DbTime:
        case K::DbTimestamp:
            return isoText(v);
        case K::Guid:
            return guidText(*v.get<Guid>());
        case K::Bytes:
            return hexText(*v.get<QByteArray>());
        case K::AnsiText:
        case K::Text:
            // Narrow text goes through the TableGram because the value holds undecoded bytes and
            // the code page belongs to the table, not to the value.
            return g.text(v);
        case K::Variant: {
            // A VARIANT is written like the value it wraps, so the same function is called on the
            // inner value. If nothing can be unwrapped, a marker text is returned that then shows
            // up in the mismatch message.
            const std::optional<Value> inner = v.unwrapped();
            return inner ? twinText(g, *inner)
                         : QStringLiteral("<VARIANT that cannot be persisted>");
        }
        default:
            // Also a marker and not a real form: a kind without a case above ends as a readable
            // mismatch in compareValues instead of passing unnoticed.
            return QStringLiteral("<no XML form for %1>").arg(describe(v));
    }
}

// Compares decoded values with the XML's: a column missing from the XML row is NULL.
void compareValues(const TableGram& g, const Twin& twin, const std::vector<Value>& values,
                   const QHash<QString, QString>& expected, const QString& where) {
    // Guards the indexing below, since both lists are walked with one index. The QCOMPARE and
    // QVERIFY2 macros leave this function alone on failure and not its caller, so callers have to
    // ask QTest::currentTestFailed() after each call.
    QCOMPARE(values.size(), twin.columns.size());
    for (size_t c = 0; c < values.size(); ++c) {
        const TwinColumn& col = twin.columns[c];
        const auto it = expected.constFind(col.name);
        const QString at = QStringLiteral("%1, column %2").arg(where, col.name);
        // NULL is told by the absence of the name, not by an empty string. An attribute that is
        // present but empty is an empty text and goes on to the comparison below.
        if (it == expected.cend()) {
            QVERIFY2(
                values[c].isNull(),
                qPrintable(
                    QStringLiteral("%1: expected NULL, decoded %2").arg(at, describe(values[c]))));
            continue;
        }
        // The reverse case gets its own check, so that a value wrongly decoded as NULL is reported
        // as that and not as a strange text.
        QVERIFY2(!values[c].isNull(),
                 qPrintable(QStringLiteral("%1: expected '%2', decoded NULL").arg(at, *it)));
        QString want = *it;
        // White space between hex digits is layout in the XML and no part of the value, so it is
        // removed before the exact comparison. Other types keep theirs, because blanks in text and
        // padding count.
        if (col.type == QLatin1String("bin.hex"))
            want.remove(QRegularExpression(QStringLiteral("\\s")));
        const QString got = twinText(g, values[c]);
        // The comparison is on exact text, so case, padding and number of digits matter. The
        // message shows the raw value too, to tell a decoding error from a formatting error in
        // twinText.
        QVERIFY2(got == want, qPrintable(QStringLiteral("%1: expected '%2', decoded '%3' from %4")
                                             .arg(at, want, got, describe(values[c]))));
    }
}

// A key value checked by hand: the value at (row in file order, column).
struct Key {
    const char* file;
    // Zero-based and with deleted rows counted: in a "DMUN" file row 0 is the deleted one and row
    // 1 the modified one.
    int row;
    int column;
    bool original;  // the value before the change of a modified row
    Value value;
    // Use -1 for deleted and unchanged rows. Their change mask is empty, so asking for 0 or 1
    // there would fail at the size check in keyValues().
    int changed;  // -1 no check, else whether the row's change carries the column
};

// The text ends at the first zero unit, so an expected value with an embedded NUL cannot be
// written this way. An argument of u"" stands for an empty text, which is a different expectation
// from kNull.
Value text(const char16_t* s) {
    return Value(QString::fromUtf16(s));
}

// Keeps the bytes undecoded, so keyValues() compares what the file stores, whatever the code page.
// Decoding is covered by narrowText().
Value ansi(const QByteArray& bytes) {
    return Value(AnsiText{bytes});
}

Value hexBytes(const char* hex) {
    return Value(QByteArray::fromHex(hex));
}

// Takes the number as an unscaled integer: numeric(18, 4, false, 10001234) stands for 1000.1234.
// Note the sign convention, 1 for positive and 0 for negative, which runs opposite to the one in
// decimal().
Value numeric(quint8 precision, quint8 scale, bool negative, quint64 magnitude) {
    Numeric n;
    n.precision = precision;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    // Lowest byte first: 10001234 is 0x989B52 and is stored as 52 9B 98, followed by zeros. Eight
    // bytes are written here, so a magnitude beyond 64 bits cannot be expressed with this helper.
    for (int i = 0; i < 8; ++i) n.magnitude[size_t(i)] = quint8(magnitude >> (8 * i));
    return Value(n);
}

// The number is again an unscaled integer, so decimal(4, true, 9223375808) stands for
// -922337.5808. The sign is 0x80 for negative and 0 otherwise, and no precision is set. Only the
// low 64 bits can be given.
Value decimal(quint8 scale, bool negative, quint64 lo) {
    Decimal d;
    d.scale = scale;
    d.sign = negative ? 0x80 : 0;
    d.lo = lo;
    return Value(d);
}

// Expects the bytes in the order in which Guid keeps them, which need not be the order of digits
// in the usual text form. The copy runs to the end of the source, so the hex must not give more
// bytes than the array holds.
Value guid(const char* storedHex) {
    Guid g;
    const QByteArray b = QByteArray::fromHex(storedHex);
    std::copy(b.cbegin(), b.cend(), g.bytes.begin());
    return Value(g);
}

// Takes the complete slot and not just its value, since the comparison in keyValues() is meant to
// cover the padding as well. The limit on the length of the hex is the same as in guid().
Value variant(const char* storedHex) {
    RawVariant v;
    const QByteArray b = QByteArray::fromHex(storedHex);
    std::copy(b.cbegin(), b.cend(), v.bytes.begin());
    return Value(v);
}

// The magnitude is a byte array because its length differs from value to value, and the scale is
// signed, unlike in numeric(). The third member is fixed at 1, so this helper offers no way to
// choose another.
Value varNumeric(quint8 precision, qint8 scale, const QByteArray& magnitude) {
    return Value(VarNumeric{precision, scale, 1, magnitude});
}

// Fixes the argument to qint64, so a plain literal in the key table becomes a signed integer value
// and cannot be taken for a bool or a double.
Value i(qint64 v) {
    return Value(v);
}

// The unsigned counterpart: u(200) is used for the UI8 column of fuzz__wide_0016, and i(200) for
// its I2 column in the same row.
Value u(quint64 v) {
    return Value(v);
}

// A default-constructed Value stands for NULL and is the expected value wherever a key says that a
// field has none.
const Value kNull;

}  // namespace

// Qt Test runs each private slot once per row that the slot of the same name plus _data sets up.
// Tests share no state but the constant sample table: each reads its file anew, so they can run
// singly and in any order.
class TestAdtgSamples : public QObject {
    Q_OBJECT

private:
    // Declared outside the slots section so that Qt Test does not run it as a test. With twinsOnly
    // set, the disk is checked while the rows are being made, and samples without an XML file get
    // no row.
    static void addFlatSamples(bool twinsOnly) {
        QTest::addColumn<QString>("name");
        for (const Sample& s : flatSamples())
            if (!twinsOnly || hasTwin(s)) QTest::newRow(s.name) << QString::fromLatin1(s.name);
    }

private slots:
    void columns_data() { addFlatSamples(false); }
    void columns() {
        QFETCH(QString, name);
        const Sample& s = sample(name);
        const Result<TableGram> r = readSample(s);
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        const TableGram& g = r.value();

        // The table must remember the code page it was read with, because its text() depends on it
        // later.
        QCOMPARE(g.codePage, s.codePage);
        QVERIFY(g.tables.empty());  // built in memory: no base tables
        // The equal count makes the indexing in the loop valid, since a failing QCOMPARE leaves
        // the test at once.
        QCOMPARE(g.columns.size(), s.columns.size());
        for (size_t c = 0; c < s.columns.size(); ++c) {
            const ExpectedColumn& e = s.columns[c];
            const Column& col = g.columns[c];
            QCOMPARE(col.name, QString::fromLatin1(e.name));
            QCOMPARE(col.type, e.type);
            QCOMPARE(col.size, e.size);
            QCOMPARE(col.precision, e.precision);
            QCOMPARE(col.scale, e.scale);
            QCOMPARE(col.flags, e.flags);
            QVERIFY(col.visible);
            // Compared with an optional that holds false, so an attribute missing from the
            // descriptor would fail here just as true would.
            QCOMPARE(col.autoIncrement, std::optional<bool>(false));
            QVERIFY(!col.baseTable && !col.baseColumnOrdinal && !col.baseColumnName);
            QVERIFY(!col.baseCatalog && !col.baseSchema);
            QCOMPARE(col.opaquePresence, 0u);
            QVERIFY(col.trailing.isEmpty());
        }

        // Collected row by row, so the string checks the order of the rows in the file as well as
        // how many there are of each status.
        QString statuses;
        for (const Row& row : g.rows)  // RowStatus: Unchanged, Modified, New, Deleted
            statuses += QLatin1Char("UMND"[int(row.status())]);
        QCOMPARE(statuses, QString::fromLatin1(s.statuses));
        // Deleted rows are kept in g.rows but do not count as live: "DMUN" gives 4 - 1 = 3, and
        // "DDMMUUNN" gives 8 - 2 = 6.
        QCOMPARE(g.liveRowCount(), quint32(statuses.size() - statuses.count(u'D')));
        // Holds for deleted rows and for NULL fields too: a NULL takes a place in the row, so a
        // column index means the same thing in each row.
        for (const Row& row : g.rows) QCOMPARE(row.size(), g.columns.size());
    }

    // The column attributes ADO put into the XML agree with the descriptors we decoded.
    void schemaAgainstTwin_data() { addFlatSamples(true); }
    void schemaAgainstTwin() {
        QFETCH(QString, name);
        const Sample& s = sample(name);
        const Twin twin = readTwin(testsupport::samplePath(name, QStringLiteral(".ado.xml")));
        QVERIFY2(twin.error.isEmpty(), qPrintable(twin.error));
        const Result<TableGram> r = readSample(s);
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        const TableGram& g = r.value();

        // Must come before the loop, which uses one index for both lists.
        QCOMPARE(twin.columns.size(), g.columns.size());
        for (size_t c = 0; c < g.columns.size(); ++c) {
            const TwinColumn& t = twin.columns[c];
            const Column& col = g.columns[c];
            QCOMPARE(col.name, t.name);
            // The XML numbers its columns from 1, the vector counts from 0.
            QCOMPARE(t.number, int(c + 1));
            QCOMPARE(col.isNullable(), t.nullable);
            QCOMPARE(bool(col.flags & colflag::MaybeNull), t.maybeNull);
            QCOMPARE(bool(col.flags & colflag::Write), t.write);
            QCOMPARE(!col.visible, t.hidden);
            // ADO's XML has no VARIANT type: it describes such a column as a string of no
            // particular length.
            if (col.type == dbtype::Variant) {
                QCOMPARE(t.type, QStringLiteral("string"));
                // The remaining checks cannot hold for such a column: twinType() would turn the
                // plain "string" into WStr, which is not the Variant type decoded from the file.
                continue;
            }
            QCOMPARE(col.type, twinType(t));
            QCOMPARE(col.isFixedLength(), t.fixedLength);
            QCOMPARE(bool(col.flags & colflag::Long), t.isLong);
            // Compared only where the XML states a value. Where it leaves precision or scale out,
            // the check in columns() against the sample table is what covers them.
            if (t.precision) QCOMPARE(col.precision, quint32(*t.precision));
            if (t.scale) QCOMPARE(col.scale, *t.scale);
            // The declared length is compared for text and binary columns, including the narrow
            // text whose XML type is also "string". The size of other columns is checked in
            // columns().
            if (t.type == QLatin1String("string") || t.type == QLatin1String("bin.hex")) {
                // Has to come first, because the next line dereferences the optional.
                QVERIFY(t.maxLength.has_value());
                QCOMPARE(col.size, *t.maxLength);
            }
        }
    }

    // Every row and value against the XML twin. ADO writes deleted rows first in the binary
    // file and lists them last in the XML; the other rows are in the same order in both.
    void rowsAgainstTwin_data() { addFlatSamples(true); }
    void rowsAgainstTwin() {
        QFETCH(QString, name);
        const Sample& s = sample(name);
        const Twin twin = readTwin(testsupport::samplePath(name, QStringLiteral(".ado.xml")));
        QVERIFY2(twin.error.isEmpty(), qPrintable(twin.error));
        const Result<TableGram> r = readSample(s);
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        const TableGram& g = r.value();
        QCOMPARE(twin.columns.size(), g.columns.size());

        // Holds pointers into g.rows, which stay valid because the result is constant and outlives
        // them. Two passes keep the file order within each group: the rows of a "DMUN" file are
        // visited as 1, 2, 3, 0.
        std::vector<const Row*> rows;
        for (const Row& row : g.rows)
            if (row.status() != RowStatus::Deleted) rows.push_back(&row);
        for (const Row& row : g.rows)
            if (row.status() == RowStatus::Deleted) rows.push_back(&row);
        // Makes the shared index k valid for both lists and catches a lost or surplus row before
        // values are compared.
        QCOMPARE(rows.size(), twin.rows.size());

        for (size_t k = 0; k < rows.size(); ++k) {
            const Row& row = *rows[k];
            const TwinRow& t = twin.rows[k];
            const QString where = QStringLiteral("XML row %1 (%2)")
                                      .arg(k + 1)
                                      .arg(QLatin1String(statusName(t.status)));
            // Checked before the values, since a wrong status would mean that the two lists are
            // out of step and the value messages would mislead.
            QCOMPARE(row.status(), t.status);
            compareValues(g, twin, row.values(), t.values, where);
            // The failure inside compareValues ended only that function. Without this return the
            // loop would go on and pile further failures on the first one.
            if (QTest::currentTestFailed()) return;

            // A modified row has two sets of values. values() gives the current ones, already
            // compared above, and originalValues() those from before the change.
            if (row.status() == RowStatus::Modified) {
                compareValues(g, twin, row.originalValues(), t.original,
                              where + QStringLiteral(" original"));
                if (QTest::currentTestFailed()) return;
            } else {
                // For other rows the list must be empty. A deleted row thus has its last values in
                // values(), where the comparison above found them.
                QVERIFY(row.originalValues().empty());
            }
            // One flag per column for modified and new rows, and empty for the rest, so the mask
            // must not be indexed before the status or its size is known.
            const ColumnMask changed = row.changed();
            if (row.status() == RowStatus::Modified || row.status() == RowStatus::New) {
                QCOMPARE(changed.size(), g.columns.size());
                // Checked in both directions: a column flagged here but not listed in the XML
                // fails just as one listed but not flagged. This tells a column set to NULL from
                // one that was never touched, which look alike by value.
                for (size_t c = 0; c < g.columns.size(); ++c)
                    QVERIFY2(changed[c] == t.changed.contains(g.columns[c].name),
                             qPrintable(QStringLiteral("%1: column %2 changed is %3")
                                            .arg(where, g.columns[c].name)
                                            .arg(changed[c])));
            } else {
                // Unchanged and deleted rows carry no change, and they show it by an empty mask
                // instead of one filled with false.
                QVERIFY(changed.empty());
            }
        }
    }

    // A few values per file checked by hand against the hex dumps, so that the comparison
    // above does not rest on the XML and its text forms alone.
    void keyValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("original");
        // Storing a Value in a test table works only while the type is known to Qt's meta-type
        // system, and the type here must match the one in QFETCH exactly.
        QTest::addColumn<Value>("expected");
        QTest::addColumn<int>("changed");

        // Fields are file, row, column, original, value, changed. In fuzz__multi_changes row 2,
        // column 3 goes from 10001234 to 10011234, which at scale 4 is 1000.1234 to 1001.1234, and
        // its flag is 1. Column 2 of the same row keeps 100 and has flag 0. A Currency counts
        // ten-thousandths, so 12345600 is 1234.56.
        const Key keys[] = {
            // Columns of a new row set to NULL are carried by the change as forced nulls; an
            // empty text is a value.
            {"generated__nulls", 0, 1, false, kNull, 1},
            {"generated__nulls", 0, 2, false, kNull, 1},
            {"generated__nulls", 1, 1, false, text(u""), 1},
            {"generated__nulls", 1, 2, false, i(0), 1},
            {"generated__types_basic", 0, 1, false, Value(true), 1},
            {"generated__types_basic", 0, 2, false, Value(Currency{12345600}), 1},
            {"generated__types_basic", 0, 3, false, Value(3.14159), 1},
            {"generated__types_basic", 0, 4, false, Value(OleDate{36925.17020833334}), 1},
            {"generated__types_basic", 1, 0, false, i(-2), 1},
            {"generated__types_basic", 1, 1, false, Value(false), 1},
            {"generated__types_basic", 1, 2, false, Value(Currency{-78900}), 1},
            {"generated__types_basic", 1, 3, false, Value(-0.25), 1},
            {"generated__strings_korean_ansi", 1, 1, false, ansi("\xC7\xD1\xB1\xDB"), 1},
            {"generated__strings_korean_unicode", 2, 1, false, text(u"홍길동"), 1},
            {"generated__binary", 0, 1, false, hexBytes("000102ff"), 1},
            {"generated__binary", 0, 2, false, hexBytes("deadbeef00102030"), 1},
            // Deleted rows come first; the modified row keeps both versions.
            {"exhaustive__flat_Integer_states", 0, 0, false, i(2), -1},
            {"exhaustive__flat_Integer_states", 0, 1, false, i(-1), -1},
            {"exhaustive__flat_Integer_states", 1, 0, false, i(1), 0},
            {"exhaustive__flat_Integer_states", 1, 1, false, i(1), 1},
            {"exhaustive__flat_Integer_states", 1, 1, true, i(-2147483647), -1},
            {"exhaustive__flat_Integer_states", 2, 1, false, i(0), -1},
            {"exhaustive__flat_Integer_states", 3, 1, false, i(2147483647), 1},
            {"exhaustive__flat_VarWChar_null_states", 0, 1, false, kNull, -1},
            {"exhaustive__flat_VarWChar_null_states", 1, 1, true, text(u""), -1},
            {"exhaustive__flat_VarWChar_null_states", 1, 1, false, kNull, 1},
            {"exhaustive__flat_VarWChar_null_states", 3, 1, false, kNull, 1},
            // Fixed-length text keeps its padding.
            {"exhaustive__flat_Char_states", 1, 1, true, ansi("            "), -1},
            {"exhaustive__flat_Char_states", 1, 1, false, ansi("twelve-char "), 1},
            {"exhaustive__flat_WChar_boundaries", 2, 1, false, text(u"fixed       "), -1},
            {"exhaustive__flat_WChar_boundaries", 5, 1, false, kNull, -1},
            {"exhaustive__flat_BSTR_boundaries", 0, 1, false, text(u""), -1},
            {"exhaustive__flat_BSTR_boundaries", 3, 1, false, text(u"한글"), -1},
            {"exhaustive__flat_LongVarChar_boundaries", 5, 1, false, kNull, -1},
            {"exhaustive__flat_Numeric_boundaries", 0, 1, false, numeric(18, 4, true, 9223375808),
             -1},
            {"exhaustive__flat_Numeric_boundaries", 2, 1, false, numeric(18, 4, false, 0), -1},
            {"exhaustive__flat_Decimal_boundaries", 0, 1, false, decimal(4, true, 9223375808), -1},
            {"exhaustive__flat_Decimal_boundaries", 4, 1, false, decimal(4, false, 9223375807), -1},
            {"exhaustive__flat_DBTimeStamp_boundaries", 0, 1, false,
             Value(DbTimestamp{1899, 12, 30, 0, 0, 0, 0}), -1},
            {"exhaustive__flat_DBTimeStamp_boundaries", 3, 1, false,
             Value(DbTimestamp{2026, 6, 12, 14, 30, 15, 0}), -1},
            {"exhaustive__flat_GUID_boundaries", 3, 1, false,
             guid("67452301ab89efcd0123456789abcdef"), -1},
            // Fixed columns of 256 bytes or more: whole values behind a 4-byte prefix.
            {"fuzz__large_fixed_fields", 0, 1, false, ansi(QByteArray(300, 'D')), -1},
            {"fuzz__large_fixed_fields", 2, 1, false, kNull, -1},
            {"fuzz__large_fixed_fields", 3, 2, false, Value(QString(300, QChar(0x20AC))), 1},
            {"fuzz__text_escapes", 1, 1, true,
             ansi("row=1|phase=0|\"dq\"|'sq'|<&>|tab\tcr\rlf\nend"), -1},
            {"fuzz__multi_changes", 1, 0, false, i(5), -1},
            {"fuzz__multi_changes", 1, 6, false, kNull, -1},
            {"fuzz__multi_changes", 2, 2, false, i(100), 0},
            {"fuzz__multi_changes", 2, 3, true, numeric(18, 4, false, 10001234), -1},
            {"fuzz__multi_changes", 2, 3, false, numeric(18, 4, false, 10011234), 1},
            {"fuzz__multi_changes", 2, 5, false, hexBytes("0101dead"), 1},
            {"fuzz__multi_changes", 6, 1, false, kNull, 1},
            {"fuzz__multi_changes", 6, 4, false, Value(DbTimestamp{2007, 11, 11, 10, 21, 21, 0}),
             1},
            {"fuzz__wide_0016", 0, 1, false, u(200), -1},
            {"fuzz__wide_0016", 0, 2, false, Value(DbTime{2, 6, 0}), -1},
            {"fuzz__wide_0016", 0, 4, false, i(200), -1},
            {"fuzz__wide_0016", 0, 9, false, kNull, -1},
            {"fuzz__wide_0016", 0, 13, false, Value(DbDate{2002, 3, 3}), -1},
            {"fuzz__wide_0016", 1, 5, false, Value(1.225), 1},
            {"fuzz__wide_0016", 1, 9, true, Value(false), -1},
            {"fuzz__wide_0016", 1, 9, false, kNull, 1},
            {"fuzz__wide_0016", 1, 10, false, kNull, 0},
            {"fuzz__wide_0016", 4, 4, false, kNull, 1},
            {"fuzz__wide_0016", 4, 15, false, kNull, 1},
            {"fuzz__wide_0016", 4, 12, false, i(502), 1},
            {"fuzz__doc_nullable_attr_matrix", 0, 3, false, i(12), -1},
            {"fuzz__doc_nullable_attr_matrix", 1, 8, false, text(u"delta"), -1},
            {"fuzz__doc_number_varnumeric", 0, 1, false,
             varNumeric(5, 1, QByteArray::fromHex("3930")), -1},
            {"fuzz__doc_number_varnumeric", 0, 3, false,
             varNumeric(9, 3, QByteArray::fromHex("15cd5b07")), -1},
            {"fuzz__doc_number_varnumeric", 1, 0, false, i(2), -1},
            {"fuzz__doc_number_varnumeric", 1, 2, false, kNull, -1},
            // VARIANT slots are kept whole, the garbage in their padding included.
            {"variant__variant_integer", 1, 1, true, variant("030013007ce5130001000080ec873573"),
             -1},
            {"variant__variant_integer", 1, 1, false, variant("0300030008e8130001000000bd323073"),
             1},
        };
        // The suffix keeps the tags apart where both versions of one field are checked:
        // "exhaustive__flat_Integer_states 1/1" and the same with " original".
        for (const Key& k : keys)
            QTest::addRow("%s %d/%d%s", k.file, k.row, k.column, k.original ? " original" : "")
                << QString::fromLatin1(k.file) << k.row << k.column << k.original << k.value
                << k.changed;
    }
    void keyValues() {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, original);
        QFETCH(Value, expected);
        QFETCH(int, changed);

        const Result<TableGram> r = readSample(sample(name));
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        const TableGram& g = r.value();
        // A row missing from the decoded table ends the test here instead of causing a read past
        // the end of the vector.
        QVERIFY(size_t(row) < g.rows.size());
        const Row& rw = g.rows[size_t(row)];
        // For a row that is not modified originalValues() is empty, so a key that asks for the
        // original of such a row fails at the next check instead of reading out of range.
        const std::vector<Value> values = original ? rw.originalValues() : rw.values();
        QVERIFY(size_t(column) < values.size());
        // Compares the typed values themselves and not a text form, so a wrong kind, scale or
        // padding byte is not hidden by formatting.
        QCOMPARE(values[size_t(column)], expected);
        // With -1 the mask is left alone, which is needed for the rows that have none. Otherwise
        // the size is tested before the flag is read.
        if (changed >= 0) {
            QVERIFY(size_t(column) < rw.changed().size());
            QCOMPARE(bool(rw.changed()[size_t(column)]), bool(changed));
        }
    }

    // STR bytes are decoded with the code page the file is read with.
    void narrowText() {
        const Result<TableGram> r =
            readSample(sample(QStringLiteral("generated__strings_korean_ansi")));
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        const TableGram& g = r.value();
        // The file has the statuses "NNN", so index 2 is its third row. Columns 1 and 2 are both
        // Str, and the expected characters come out only if the bytes are decoded as 949.
        QCOMPARE(g.text(g.rows[2].value(1)), QStringLiteral("홍길동"));
        QCOMPARE(g.text(g.rows[2].value(2)), QStringLiteral("끝값"));
    }

    // Handed out in runs of any size, on one thread and on several, the rows are those of the
    // whole read: runs of a row each end at every kind of row (deleted, changed, unchanged,
    // new) and before the final token. (Several threads start anew for each read, so they
    // read runs of fewer sizes.)
    void runsOfEverySize_data() { addFlatSamples(false); }
    void runsOfEverySize() {
        QFETCH(QString, name);
        const Sample& s = sample(name);
        const QByteArray bytes = testsupport::sampleBytes(name);
        // The read in one piece is the reference, so this test shows that reading in runs agrees
        // with it. Whether the values themselves are right is the matter of the tests above.
        const Result<TableGram> whole = read(bytes, ReadOptions{s.codePage});
        QVERIFY2(whole.ok(), qPrintable(testsupport::failure(whole)));
        // The bytes from the first row to the end of the file. At this size a single run can take
        // everything, so larger sizes would add nothing.
        const qsizetype rowBytes = bytes.size() - testsupport::rowsOffset(bytes);
        // Returns an empty string when both outcomes agree, otherwise the difference with the run
        // size and thread count in front, as the loops below try many combinations under one test
        // row.
        const auto diff = [&](int threads, qsizetype runBytes) {
            const QString d = testsupport::outcomeDiff(
                testsupport::readByRuns(bytes, threads, runBytes, s.codePage), whole);
            return d.isEmpty() ? d
                               : QStringLiteral("runs of %1 bytes on %2 threads: %3")
                                     .arg(runBytes)
                                     .arg(threads)
                                     .arg(d);
        };
        // Goes through each size in steps of one byte, so that the end of a run falls at all the
        // different places the rows allow.
        for (qsizetype runBytes = 1; runBytes <= rowBytes; ++runBytes) {
            const QString d = diff(1, runBytes);
            QVERIFY2(d.isEmpty(), qPrintable(d));
        }
        // The sizes grow as 1, 2, 3, 5, 8, 13. std::exchange hands the old next to runBytes and
        // stores the sum, which was computed before runBytes changed: from 1 and 2 come 2 and 3,
        // then 3 and 5.
        for (qsizetype runBytes = 1, next = 2; runBytes <= rowBytes;
             runBytes = std::exchange(next, runBytes + next)) {
            const QString d = diff(3, runBytes);
            QVERIFY2(d.isEmpty(), qPrintable(d));
        }
    }

    // Read and written again, every file ADO wrote comes back byte for byte, also when its
    // rows are read and written a few at a time; narrow text survives also when it is read
    // with a code page that cannot decode it.
    void resave_data() {
        // Name and code page are separate from the row tag, because one file can appear with more
        // than one code page.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<bool>("inRuns");
        QTest::addColumn<testsupport::Feed>("feed");
        // Adds three rows for each file: in one piece, in runs, and in runs encoded apart. The
        // feed in the first row is a filler, since resave() does not look at it unless inRuns is
        // set.
        const auto add = [](const QString& tag, const QString& name, int codePage) {
            QTest::newRow(qPrintable(tag)) << name << codePage << false << testsupport::Feed::Rows;
            QTest::newRow(qPrintable(tag + QStringLiteral(", in runs")))
                << name << codePage << true << testsupport::Feed::Rows;
            QTest::newRow(qPrintable(tag + QStringLiteral(", in runs encoded apart")))
                << name << codePage << true << testsupport::Feed::Encoded;
        };
        for (const Sample& s : flatSamples())
            add(QString::fromLatin1(s.name), QString::fromLatin1(s.name), s.codePage);
        // These two rows differ from the loop's in reading with a page other than the sample's
        // own. The output can match only if the stored bytes are kept as they are and not decoded
        // and encoded again.
        add(QStringLiteral("generated__strings_korean_ansi read as 1252"),
            QStringLiteral("generated__strings_korean_ansi"), 1252);
        add(QStringLiteral("exhaustive__flat_LongVarChar_boundaries read as 936"),
            QStringLiteral("exhaustive__flat_LongVarChar_boundaries"), 936);
    }
    void resave() {
        QFETCH(QString, name);
        QFETCH(int, codePage);
        QFETCH(bool, inRuns);
        QFETCH(testsupport::Feed, feed);
        const QByteArray original = testsupport::sampleBytes(name);
        // Runs of a row or two: every row boundary falls between runs somewhere.
        const Result<TableGram> r = inRuns ? testsupport::readByRuns(original, 3, 16, codePage)
                                           : read(original, ReadOptions{codePage});
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        // Written the same way as it was read, so the rows with inRuns set test reading and
        // writing in runs together, and the others the plain pair of calls.
        const Result<QByteArray> w =
            inRuns ? testsupport::writeByRuns(r.value(), 2, feed) : write(r.value());
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        const QByteArray& again = w.value();
        // Serves the message only. The scan stops at the end of the shorter array, so if one is
        // the beginning of the other, the reported position is the shorter length.
        qsizetype diff = 0;
        while (diff < original.size() && diff < again.size() && original[diff] == again[diff])
            ++diff;
        // The verdict rests on comparing the complete arrays, so missing or surplus bytes at the
        // end fail too. The position is printed in hex to be looked up in a dump, the two lengths
        // in decimal.
        QVERIFY2(
            again == original,
            qPrintable(QStringLiteral("first difference at byte 0x%1 (%2 bytes written, %3 read)")
                           .arg(diff, 0, 16)
                           .arg(again.size())
                           .arg(original.size())));
    }

    // Chaptered files are refused at the DBTYPE of their first chapter column.
    void hierarchical_data() {
        QTest::addColumn<QString>("name");
        // Byte position in the file at which the read must give up. It belongs to these exact
        // files, so a sample saved again with other column names or order needs a new number.
        QTest::addColumn<qint64>("offset");
        QTest::newRow("orders with pending changes")
            << QStringLiteral("shape__orders_pending_changes_shape") << qint64(0x2F9);
        // Its hidden key column (ordinal 5, IsVisible 0) comes after both chapter columns.
        QTest::newRow("products with two relations")
            << QStringLiteral("shape__products_real_float_relation_shape") << qint64(0x2BB);
    }
    void hierarchical() {
        QFETCH(QString, name);
        QFETCH(qint64, offset);
        // No code page is given, because the read has to end among the column descriptors, before
        // any narrow text in the rows would need one.
        const Result<TableGram> r = readFile(testsupport::samplePath(name));
        QVERIFY(!r.ok());
        // Code and offset are checked together, so a read that fails for another reason or at
        // another place does not count as the expected refusal.
        QCOMPARE(r.error().code, ErrorCode::Hierarchical);
        QCOMPARE(r.error().offset, offset);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a class with Q_OBJECT defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestAdtgSamples)
#include "tst_adtg_samples.moc"
