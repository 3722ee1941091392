// TableGrams built in memory, written and read back: every persistable type, the length-prefix
// boundaries, nulls, the four row kinds, provider metadata, and the writer's refusals.
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>

using namespace adtg;
using testsupport::describe;

// QtTest carries test data through the meta-type system, and Column is used as a data column in
// fixedLengthPadding_data() and writerErrors_data(). The macro has to stand at global scope,
// before those uses are compiled.
Q_DECLARE_METATYPE(adtg::Column)

namespace {

// Without the Nullable bit a column owns no place in a row's presence bitmap, and the writer
// refuses a null in it with ValueMismatch.
constexpr quint32 kNotNull = colflag::Write | colflag::FixedLength;
// FixedLength makes the writer pad short text and binary to the column's size, so test values that
// must compare equal after reading have to fill that size themselves.
constexpr quint32 kFixed = colflag::Write | colflag::FixedLength | colflag::Nullable;
// With FixedLength absent, a value keeps its own length and is stored behind a length prefix.
constexpr quint32 kVariable = colflag::Write | colflag::Nullable;
// Adds Long to the variable form; the long and unlimited text and binary cases use it.
constexpr quint32 kLong = colflag::Write | colflag::Nullable | colflag::Long;

// Sets the plain descriptor fields and leaves the rest at Column's defaults. Tests that need
// base-table metadata, a hidden column or kept descriptor fields assign them on the returned
// object.
Column column(const QString& name, quint16 type, quint32 size, quint32 flags, quint32 precision = 0,
              qint32 scale = 0) {
    Column c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.flags = flags;
    c.precision = precision;
    c.scale = scale;
    return c;
}

// Sets values and status and nothing else. A modified row also needs setOriginal() and
// setChanged(), and a new row needs setChanged(), which callers do on the result.
Row row(std::vector<Value> values, RowStatus status = RowStatus::Unchanged) {
    return Row(std::move(values), status);
}

// Wraps bytes as they are, with no code page involved. A literal passed here ends at its first
// NUL, as with the QByteArray constructor for C strings.
Value ansi(const QByteArray& bytes) {
    return Value(AnsiText{bytes});
}

// Takes the 16 bytes in stored order, not in the grouped notation of a printed GUID. The copy is
// bounded by the source alone, so the hex must not give more bytes than the array holds.
Value guid(const char* storedHex) {
    Guid g;
    const QByteArray b = QByteArray::fromHex(storedHex);
    std::copy(b.cbegin(), b.cend(), g.bytes.begin());
    return Value(g);
}

// Takes the whole slot in stored order, so a test can also fix the bytes that its value does not
// use and see them come back. As in guid(), the hex must not be longer than the array.
Value variant(const char* storedHex) {
    RawVariant v;
    const QByteArray b = QByteArray::fromHex(storedHex);
    std::copy(b.cbegin(), b.cend(), v.bytes.begin());
    return Value(v);
}

// The magnitude is given in stored byte order and may be shorter than the array: bytes past the
// end of the hex keep what the default constructor left there.
Value numeric(quint8 precision, quint8 scale, bool negative, const char* magnitudeHex) {
    Numeric n;
    n.precision = precision;
    n.scale = scale;
    // The sign byte runs opposite to a negative flag: 1 stands for positive and 0 for negative.
    n.sign = negative ? 0 : 1;
    const QByteArray m = QByteArray::fromHex(magnitudeHex);
    std::copy(m.cbegin(), m.cend(), n.magnitude.begin());
    return Value(n);
}

// Gives repeatable binary data: 3, 10, 17 and so on, modulo 256. Since 7 is odd, 256 bytes in a
// row hold each byte value once, so a pattern of 1000 bytes also contains 0x00 and 0xFF.
QByteArray pattern(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype k = 0; k < n; ++k) b[k] = char(k * 7 + 3);
    return b;
}

// One column of each persistable type and form, with values at the edges of its range.
struct TypeCase {
    // Names the data row in everyType_data().
    const char* tag;
    Column column;
    // Must hold at least one value, because mixedRows() and everyTypeInOneRow() pick one by an
    // index modulo the size of this list.
    std::vector<Value> values;
};

// The list is built on the first call and shared from then on, so callers may keep references into
// it. Its order matters: mixedRows() and everyTypeInOneRow() address columns by position, such as
// 1 and 3 for the null cases, so a new case belongs at the end.
const std::vector<TypeCase>& typeCases() {
    using L = std::numeric_limits<qint64>;
    // Values in fixed text and binary columns fill the column exactly, for instance five letters
    // and seven spaces in STR_FIXED of size 12. A shorter one would be padded on writing and no
    // longer equal what is read back.
    static const std::vector<TypeCase> cases = {
        {"I1", column("I1", dbtype::I1, 1, kFixed), {Value(-128), Value(127)}},
        {"I2", column("I2", dbtype::I2, 2, kFixed), {Value(-32768), Value(32767)}},
        {"I4",
         column("I4", dbtype::I4, 4, kFixed),
         {Value(qint64(-2147483647 - 1)), Value(2147483647)}},
        {"I8", column("I8", dbtype::I8, 8, kFixed), {Value(L::min()), Value(L::max())}},
        {"UI1", column("UI1", dbtype::UI1, 1, kFixed), {Value(quint64(0)), Value(quint64(255))}},
        {"UI2", column("UI2", dbtype::UI2, 2, kFixed), {Value(quint64(65535))}},
        {"UI4", column("UI4", dbtype::UI4, 4, kFixed), {Value(quint64(4294967295u))}},
        {"UI8",
         column("UI8", dbtype::UI8, 8, kFixed),
         {Value(std::numeric_limits<quint64>::max())}},
        {"R4",
         column("R4", dbtype::R4, 4, kFixed),
         {Value(-1.5f), Value(std::numeric_limits<float>::max()),
          Value(std::numeric_limits<float>::denorm_min())}},
        {"R8",
         column("R8", dbtype::R8, 8, kFixed),
         {Value(3.141592653589793), Value(-1e308),
          Value(std::numeric_limits<double>::denorm_min())}},
        {"CY",
         column("CY", dbtype::CY, 8, kFixed),
         {Value(Currency{L::min()}), Value(Currency{12345678})}},
        {"DATE",
         column("DATE", dbtype::Date, 8, kFixed),
         {Value(OleDate{36925.17020833334}), Value(OleDate{-1.25})}},
        {"BOOL", column("BOOL", dbtype::Bool, 2, kFixed), {Value(true), Value(false)}},
        // The widest magnitude, and a value that came through XML (VT_DECIMAL in the reserved
        // word, its own scale).
        {"DECIMAL",
         column("DECIMAL", dbtype::Decimal, 16, kFixed, 29, 4),
         {Value(Decimal{0, 28, 0x80, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF}),
          Value(Decimal{14, 2, 0, 0, 300025})}},
        {"NUMERIC",
         column("NUMERIC", dbtype::Numeric, 19, kFixed, 38, 10),
         {numeric(38, 10, true, "ffffffff3f228a097ac4865aa84c3b4b"),
          numeric(18, 4, false, "3930")}},
        {"VARNUMERIC",
         column("VARNUMERIC", dbtype::VarNumeric, 19, kVariable, 255, 255),
         {Value(VarNumeric{5, 1, 1, QByteArray::fromHex("3930")}),
          Value(VarNumeric{38, -3, 0, QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10")})}},
        {"GUID",
         column("GUID", dbtype::Guid, 16, kFixed),
         {guid("67452301ab89efcd0123456789abcdef"), guid("ffffffffffffffffffffffffffffffff")}},
        {"BYTES fixed",
         column("BYTES_FIXED", dbtype::Bytes, 4, kFixed),
         {Value(QByteArray::fromHex("000102ff"))}},
        {"BYTES variable",
         column("BYTES_VAR", dbtype::Bytes, 64, kVariable),
         {Value(QByteArray::fromHex("deadbeef")), Value(QByteArray(""))}},
        {"BYTES long",
         column("BYTES_LONG", dbtype::Bytes, 2147483647, kLong),
         {Value(pattern(1000))}},
        // Bytes that no code page decodes survive, since STR values keep their bytes.
        {"STR variable",
         column("STR_VAR", dbtype::Str, 80, kVariable),
         {ansi("plain"), ansi(""), ansi("\xFF\xFE\x80\x81")}},
        {"STR fixed", column("STR_FIXED", dbtype::Str, 12, kFixed), {ansi("fixed       ")}},
        {"STR long", column("STR_LONG", dbtype::Str, 4000, kLong), {ansi(pattern(3000))}},
        {"WSTR variable",
         column("WSTR_VAR", dbtype::WStr, 80, kVariable),
         {Value(QStringLiteral("hello 中文")), Value(QString::fromUtf8("")),
          Value(QStringLiteral("😀🎉 non-BMP"))}},
        {"WSTR fixed",
         column("WSTR_FIXED", dbtype::WStr, 12, kFixed),
         {Value(QStringLiteral("twelve-char ")),
          Value(QStringLiteral("固定长度的十二个字符文本"))}},
        {"WSTR long",
         column("WSTR_LONG", dbtype::WStr, 1073741823, kLong),
         {Value(QStringLiteral("报表 line ").repeated(500))}},
        {"WSTR unlimited",
         column("WSTR_UNLIMITED", dbtype::WStr, kUnlimited, kLong),
         {Value(QStringLiteral("한글 unlimited")), Value(QStringLiteral("x").repeated(70000))}},
        {"BSTR",
         column("BSTR", dbtype::BSTR, kUnlimited, kLong),
         {Value(QStringLiteral("a BSTR value"))}},
        {"DBDATE",
         column("DBDATE", dbtype::DbDate, 6, kFixed),
         {Value(DbDate{2026, 6, 12}), Value(DbDate{-44, 3, 15})}},
        {"DBTIME",
         column("DBTIME", dbtype::DbTime, 6, kFixed),
         {Value(DbTime{23, 59, 59}), Value(DbTime{0, 0, 0})}},
        {"DBTIMESTAMP",
         column("DBTIMESTAMP", dbtype::DbTimestamp, 16, kFixed),
         {Value(DbTimestamp{2026, 6, 12, 14, 30, 15, 123000000}),
          Value(DbTimestamp{1, 1, 1, 0, 0, 0, 999999999})}},
        {"FILETIME",
         column("FILETIME", dbtype::FileTime, 8, kFixed),
         {Value(FileTime{132223104000000000}), Value(FileTime{0})}},
        // VARIANT slots keep their padding bytes; VT_I4, VT_R8, VT_DECIMAL, VT_EMPTY.
        {"VARIANT",
         column("VARIANT", dbtype::Variant, 16, kFixed),
         {variant("03000300c4e51300ffffffffbd323073"), variant("050000000000000000000000000010c0"),
          variant("0e000280000000003930000000000000"),
          variant("00000000000000000000000000000000")}},
    };
    return cases;
}

// The differences between two columns, or an empty text.
QString columnDiff(const Column& a, const Column& e) {
    // Differences are collected instead of stopping at the first, so one failure message shows how
    // far a descriptor is off. In the messages the column read back comes first and the expected
    // one second.
    QStringList d;
    if (a.name != e.name) d << QStringLiteral("name '%1' vs '%2'").arg(a.name, e.name);
    if (a.type != e.type) d << QStringLiteral("type %1 vs %2").arg(a.type).arg(e.type);
    if (a.size != e.size) d << QStringLiteral("size %1 vs %2").arg(a.size).arg(e.size);
    if (a.precision != e.precision || a.scale != e.scale) d << QStringLiteral("precision/scale");
    // Flags are printed in hexadecimal, where single bits can be told apart.
    if (a.flags != e.flags)
        d << QStringLiteral("flags %1 vs %2").arg(a.flags, 0, 16).arg(e.flags, 0, 16);
    if (a.visible != e.visible) d << QStringLiteral("visible");
    // These five fields are reported under one label, so the message does not say which of them
    // differs.
    if (a.baseTable != e.baseTable || a.baseColumnOrdinal != e.baseColumnOrdinal ||
        a.baseColumnName != e.baseColumnName || a.baseCatalog != e.baseCatalog ||
        a.baseSchema != e.baseSchema)
        d << QStringLiteral("base-table metadata");
    if (a.autoIncrement != e.autoIncrement) d << QStringLiteral("autoIncrement");
    // The opaque fields are descriptor content that is carried along as presence bits and raw
    // bytes. Comparing them shows that reading does not drop what has no field of its own.
    if (a.opaquePresence != e.opaquePresence ||
        a.opaqueBeforeAutoIncrement != e.opaqueBeforeAutoIncrement ||
        a.opaqueAfterAutoIncrement != e.opaqueAfterAutoIncrement || a.trailing != e.trailing)
        d << QStringLiteral("kept descriptor fields");
    return d.join(QStringLiteral(", "));
}

// Returns the first difference, with columns counted from 1, or an empty text when the lists are
// equal.
QString valuesDiff(const std::vector<Value>& a, const std::vector<Value>& e) {
    // The sizes are settled first because the loop indexes both lists by the length of the first.
    if (a.size() != e.size()) return QStringLiteral("%1 values vs %2").arg(a.size()).arg(e.size());
    for (size_t c = 0; c < a.size(); ++c)
        if (!(a[c] == e[c]))
            return QStringLiteral("column %1: %2 vs %3")
                .arg(c + 1)
                .arg(describe(a[c]), describe(e[c]));
    return {};
}

// Compares status, current values, original values and changed columns in that order and stops at
// the first difference. Status leads because a row of another kind would differ in the later parts
// as well, and those messages would mislead.
QString rowDiff(const Row& a, const Row& e) {
    if (a.status() != e.status())
        return QStringLiteral("status %1 vs %2")
            .arg(QLatin1String(statusName(a.status())), QLatin1String(statusName(e.status())));
    if (QString d = valuesDiff(a.values(), e.values()); !d.isEmpty()) return d;
    // For rows that carry no originals both lists are empty and this passes.
    if (QString d = valuesDiff(a.originalValues(), e.originalValues()); !d.isEmpty())
        return QStringLiteral("original ") + d;
    // The mask is compared as well because values cannot tell a column that was assigned its own
    // value from one that was left alone.
    if (a.changed() != e.changed()) return QStringLiteral("changed columns differ");
    return {};
}

// Writes, reads back and compares columns, tables and rows (rows in `expectedOrder` of the
// input's indexes, since deleted rows are written first and new rows last).
void roundTrip(const TableGram& g, const std::vector<size_t>& expectedOrder = {}) {
    // A failing check in this helper returns from roundTrip() and not from the test that called
    // it. The failure is recorded, but the caller goes on, so tests that inspect bytes afterwards
    // write the gram again and check that result themselves.
    const Result<QByteArray> w = write(g);
    QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
    // The file holds no code page, so the gram's own is handed to the reader.
    const Result<TableGram> r = read(w.value(), ReadOptions{g.codePage});
    QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
    const TableGram& back = r.value();

    // Comes before the loop, which indexes both column lists by the expected size.
    QCOMPARE(back.columns.size(), g.columns.size());
    for (size_t c = 0; c < g.columns.size(); ++c) {
        const QString d = columnDiff(back.columns[c], g.columns[c]);
        QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("column %1: %2").arg(c + 1).arg(d)));
    }
    QCOMPARE(back.tables.size(), g.tables.size());
    for (size_t t = 0; t < g.tables.size(); ++t) {
        const BaseTable& a = back.tables[t];
        const BaseTable& e = g.tables[t];
        QCOMPARE(a.ordinal, e.ordinal);
        QCOMPARE(a.originalName, e.originalName);
        QCOMPARE(a.updateName, e.updateName);
        QCOMPARE(a.columnCount, e.columnCount);
        QCOMPARE(a.keyColumns, e.keyColumns);
    }
    QCOMPARE(back.rows.size(), g.rows.size());
    for (size_t k = 0; k < g.rows.size(); ++k) {
        // An empty order means that rows come back as they stand. Otherwise it needs one index per
        // row: element k is the input row expected at position k of the output.
        const Row& e = g.rows[expectedOrder.empty() ? k : expectedOrder[k]];
        const QString d = rowDiff(back.rows[k], e);
        QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("row %1: %2").arg(k + 1).arg(d)));
    }
    // What was read is written again as the same bytes.
    const Result<QByteArray> again = write(back);
    QVERIFY2(again.ok(), qPrintable(testsupport::failure(again)));
    // The rows in `back` already stand in written order, so the second write moves nothing, and a
    // byte that reading lost or changed would show here even where the comparisons above do not
    // look.
    QVERIFY(again.value() == w.value());
}

// Result-descriptor fields at their fixed offsets: token 03 follows the 37 bytes of header and
// handler options, and its body starts with a GUID and three single bytes.
constexpr qsizetype kVisibleColumnsAt = 0x3B;
// Counts hidden columns too. It follows the visible count after two bytes, both being 16-bit
// numbers: providerMetadata() finds 3 at the first and 4 here.
constexpr qsizetype kTotalColumnsAt = 0x3D;
// The number of base tables, read as a 16-bit value.
constexpr qsizetype kTableCountAt = 0x41;
// A 32-bit count that leaves out deleted rows: rowStatuses() writes six rows, two of them deleted,
// and finds 4 here.
constexpr qsizetype kRowCountAt = 0x45;

// Makes one unchanged row per value. The code page matters when text goes into a STR column, where
// the writer has to encode it.
TableGram singleColumn(const Column& c, const std::vector<Value>& values, int codePage = 936) {
    TableGram g;
    g.codePage = codePage;
    g.columns = {c};
    for (const Value& v : values) g.rows.push_back(row({v}));
    return g;
}

// `count` rows of every type in turn, of every kind in turn: unchanged, modified (every other
// column carried, one of them to null), new (one column forced to null, one never assigned),
// deleted, and all null.
TableGram mixedRows(size_t count) {
    TableGram g;
    for (const TypeCase& t : typeCases()) g.columns.push_back(t.column);
    const size_t n = g.columns.size();
    for (size_t r = 0; r < count; ++r) {
        std::vector<Value> values;
        // Value lists differ in length, so the columns run through them at their own pace: a list
        // of two gives its second value in rows 1, 3 and 5, a list of three in rows 1, 4 and 7.
        for (const TypeCase& t : typeCases()) values.push_back(t.values[r % t.values.size()]);
        Row row(values);
        ColumnMask changed;
        // Row kinds repeat every five rows and value lists hold one to four entries, so after 60
        // rows each value has met each kind. Remainder 0 has no case and leaves the row unchanged.
        switch (r % 5) {
            case 1:
                row.setStatus(RowStatus::Modified);
                // The originals equal the new values, so columns outside the mask agree with what
                // the reader takes from the original row.
                row.setOriginal(values);
                changed.assign(n, false);
                // Starting at r % 2 switches between odd and even columns: row 1 carries columns
                // 1, 3, 5, and row 6 carries 0, 2, 4.
                for (size_t c = r % 2; c < n; c += 2) changed[c] = true;
                row.setChanged(changed);
                // Column r % 2 is the first one in the mask just set, which makes this a carried
                // change to null. The same null in a column outside the mask would have no place
                // in the written row.
                row.set(r % 2, Value());
                break;
            case 2:
                row.setStatus(RowStatus::New);
                changed.assign(n, true);
                // Column 3 is left out of the mask and set to null below: never assigned. Column 1
                // stays in the mask with a null, which is a forced null. The two are stored
                // differently and must stay distinct.
                changed[3] = false;
                row.setChanged(changed);
                row.set(1, Value());
                row.set(3, Value());
                break;
            case 3:
                row.setStatus(RowStatus::Deleted);
                break;
            case 4:
                // Null in each column; this works because the type cases are all nullable.
                row.setValues(std::vector<Value>(n));
                break;
        }
        g.rows.push_back(std::move(row));
    }
    return g;
}

}  // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data fills the table for
// the slot it is named after, which then runs once per row. Most tests build a TableGram and hand
// it to roundTrip(); those about the layout also look at single bytes, found through
// testsupport::rowsOffset() or the fixed offsets above.
class TestAdtgRoundTrip : public QObject {
    Q_OBJECT

private slots:
    // Each type beside a key column: its edge values and a null.
    void everyType_data() {
        // The index is passed instead of the case itself, so TypeCase needs no meta-type;
        // everyType() looks the case up in the shared list.
        QTest::addColumn<int>("index");
        for (size_t k = 0; k < typeCases().size(); ++k) QTest::newRow(typeCases()[k].tag) << int(k);
    }
    void everyType() {
        QFETCH(int, index);
        const TypeCase& t = typeCases()[size_t(index)];
        TableGram g;
        // The key column is not nullable and has a known value in each row, so the null row still
        // stores data, and a wrongly sized value in the tested column would shift the key that
        // follows it.
        g.columns = {column(QStringLiteral("ID"), dbtype::I4, 4, kNotNull), t.column};
        qint64 id = 1;
        for (const Value& v : t.values) g.rows.push_back(row({Value(id++), v}));
        // The loop has already advanced the id, so this last row gets the next free one.
        g.rows.push_back(row({Value(id), Value()}));
        roundTrip(g);
    }

    // All of them side by side (more than eight nullable columns, two-byte update maps), in
    // rows of every kind.
    void everyTypeInOneRow() {
        TableGram g;
        for (const TypeCase& t : typeCases()) g.columns.push_back(t.column);
        const size_t n = g.columns.size();
        for (size_t k = 0; k < 3; ++k) {
            std::vector<Value> values;
            for (const TypeCase& t : typeCases()) values.push_back(t.values[k % t.values.size()]);
            g.rows.push_back(row(values));
        }
        // One row with nothing but nulls, so no column contributes any data to it.
        g.rows.push_back(row(std::vector<Value>(n)));

        // Current values come from row 0 and originals from row 1, so a column with two or more
        // test values differs between the two and a mix-up would show.
        Row changed = g.rows[0];
        changed.setStatus(RowStatus::Modified);
        changed.setOriginal(g.rows[1].values());
        ColumnMask mask;
        mask.assign(n, false);
        for (size_t c = 0; c < n; c += 2) mask[c] = true;
        changed.setChanged(mask);
        // Columns outside the mask are not carried as changes; reading fills them from the
        // original values. They are set to those here, or the comparison would expect values that
        // were never written.
        for (size_t c = 0; c < n; ++c)
            if (!changed.isChanged(c)) changed.set(c, changed.original(c));
        changed.set(4, Value());  // a change to NULL
        g.rows.push_back(changed);

        Row added = g.rows[2];
        added.setStatus(RowStatus::New);
        // The mask is reused with all columns set, and column 3 is then taken out on the row
        // itself. Columns 1 and 3 both end as null, but column 1 is marked as assigned and column
        // 3 is not.
        mask.assign(n, true);
        added.setChanged(mask);
        added.set(1, Value());       // forced null
        added.setChanged(3, false);  // never assigned
        added.set(3, Value());
        g.rows.push_back(added);

        Row gone = g.rows[1];
        gone.setStatus(RowStatus::Deleted);
        g.rows.push_back(gone);

        // Input row 6 is the deleted one and comes back first. Rows 0 to 4 keep their order, and
        // row 5, the new one, comes back last.
        roundTrip(g, {6, 0, 1, 2, 3, 4, 5});
    }

    // A text repeated from the row before in its column is read as the same string, which the
    // rows then share; any other text, an empty one or one in another column is its own.
    void repeatedTexts() {
        const QString a = QStringLiteral("报表");
        const QString b = QStringLiteral("报表x");
        TableGram g;
        g.columns = {column(QStringLiteral("W1"), dbtype::WStr, 10, kVariable),
                     column(QStringLiteral("W2"), dbtype::WStr, 10, kVariable),
                     column(QStringLiteral("N"), dbtype::Str, 10, kVariable)};
        // Row by row: 1 repeats W1 of row 0 while its W2 equals the W1 beside it, 2 puts an empty
        // text into W1, 3 has the old W1 text again and a null in W2, 5 repeats row 4 in full, and
        // 6 changes only the last letter of N.
        const std::vector<std::vector<Value>> rows = {
            {Value(a), Value(b), ansi("ab")},
            {Value(a), Value(a), ansi("ab")},
            {Value(QString()), Value(a), ansi("")},
            {Value(a), Value(), ansi("ab")},
            {Value(b), Value(b), ansi("abc")},
            {Value(b), Value(b), ansi("abc")},
            {Value(QStringLiteral("")), Value(b), ansi("abd")}};
        for (const auto& values : rows) g.rows.push_back(row(values));
        roundTrip(g);

        // roundTrip() keeps its result to itself, so the gram is written and read again here to
        // look at the strings that were read.
        const Result<QByteArray> w = write(g);
        QVERIFY(w.ok());
        const Result<TableGram> r = read(w.value());
        QVERIFY(r.ok());
        // Yields a pointer to the string inside the gram that was read, not to a copy, so the
        // addresses of its characters can be compared.
        const auto text = [&r](size_t row, size_t col) {
            return r.value().rows[row].value(col).get<QString>();
        };
        // Compares addresses, not characters: equal addresses mean that both rows refer to one
        // string.
        QCOMPARE(text(1, 0)->constData(), text(0, 0)->constData());
        QCOMPARE(text(5, 1)->constData(), text(4, 1)->constData());
        QVERIFY(text(1, 1)->constData() != text(1, 0)->constData());  // same text, other column
        QVERIFY(text(3, 0)->constData() != text(1, 0)->constData());  // an empty one between
        QCOMPARE(r.value().rows[4].value(2).get<AnsiText>()->bytes.constData(),
                 r.value().rows[5].value(2).get<AnsiText>()->bytes.constData());

        // Cut into runs of a row each, every row is decoded on its own and shares nothing.
        const Result<TableGram> runs = testsupport::readInRuns(w.value());
        QVERIFY(runs.ok());
        QVERIFY(runs.value().rows[1].value(0).get<QString>()->constData() !=
                runs.value().rows[0].value(0).get<QString>()->constData());
    }

    // A row section cut into runs and decoded on several threads reads as it does on one, from
    // bytes and from a file (whose rows then also straddle the window it is read through), also
    // when the runs are handed out one at a time.
    void rowsInRuns_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("runBytes");
        // With a limit of one byte a run is full as soon as it holds a row, which gives the
        // largest number of runs.
        QTest::newRow("2 threads, a row each") << 2 << 1;
        QTest::newRow("3 threads, runs of 5000 bytes") << 3 << 5000;
        QTest::newRow("8 threads, runs of 200 KB") << 8 << 200000;
        QTest::newRow("more threads than runs") << 16 << 1000000;
        QTest::newRow("runs longer than half the rows") << 4 << 100000000;
    }
    void rowsInRuns() {
        QFETCH(int, threads);
        QFETCH(int, runBytes);
        const Result<QByteArray> w = write(mixedRows(300));
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        // The size has to exceed 2 x 1048576 = 2097152 bytes, or the settings in the table would
        // not cut it up: runs of 200000 bytes then number around ten or more, and runs of 1000000
        // bytes at least two.
        QVERIFY(w.value().size() > 2 * (1 << 20));
        // The single-threaded read is the reference that the other ways of reading are compared
        // with.
        ReadOptions one;
        one.threads = 1;
        const Result<TableGram> expected = read(w.value(), one);
        QVERIFY2(expected.ok(), qPrintable(testsupport::failure(expected)));
        QCOMPARE(expected.value().rows.size(), size_t(300));

        ReadOptions runs;
        runs.threads = threads;
        runs.runBytes = runBytes;
        // outcomeDiff() returns an empty text when two results agree, so a failure prints the
        // difference itself.
        QCOMPARE(testsupport::outcomeDiff(read(w.value(), runs), expected), QString());
        QCOMPARE(testsupport::outcomeDiff(testsupport::readByRuns(w.value(), runs), expected),
                 QString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.adtg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(w.value()) == w.value().size());
        // Closing writes out what QFile still buffers; the reads below open the file again by its
        // path.
        f.close();
        QCOMPARE(testsupport::outcomeDiff(readFile(path, runs), expected), QString());
        QCOMPARE(testsupport::outcomeDiff(testsupport::readFileByRuns(path, runs), expected),
                 QString());
        // The same run size with one thread, so runs are also handed out one at a time without any
        // parallel decoding.
        runs.threads = 1;
        QCOMPARE(testsupport::outcomeDiff(testsupport::readFileByRuns(path, runs), expected),
                 QString());
    }

    // Rows written a run at a time give write()'s bytes, whatever order their kinds come in:
    // rows that come after ones ADO writes later (a deleted row after a kept one, a kept row
    // after a new one) are put in their place at the end.
    void writeInRuns_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("runRows");
        QTest::addColumn<testsupport::Feed>("feed");
        for (const char* order : {"ADO's", "mixed", "reversed"}) {
            // Runs of one row, of seven and of the whole gram. Seven does not divide 300, so the
            // last run is a short one of 6 rows, and since the kinds repeat every five rows the
            // runs begin with different kinds.
            for (const int runRows : {1, 7, 300}) {
                // Each order and run size is fed twice, once as plain rows and once as runs
                // encoded apart, and both must give the same file.
                QTest::addRow("%s order, runs of %d rows", order, runRows)
                    << QString::fromLatin1(order) << runRows << testsupport::Feed::Rows;
                QTest::addRow("%s order, runs of %d rows encoded apart", order, runRows)
                    << QString::fromLatin1(order) << runRows << testsupport::Feed::Encoded;
            }
        }
    }
    void writeInRuns() {
        QFETCH(QString, order);
        QFETCH(int, runRows);
        QFETCH(testsupport::Feed, feed);
        // Every kind of row in turn, more than a megabyte of them (the writer's chunk).
        TableGram g = mixedRows(300);
        // Reading back what write() produced is how the rows get into ADO's order. The order named
        // "mixed" takes neither branch and keeps the rotation that mixedRows() builds.
        if (order == QLatin1String("ADO's")) {
            const Result<TableGram> r = read(write(g).value());
            QVERIFY(r.ok());
            g = r.value();
        } else if (order == QLatin1String("reversed")) {
            // New rows then tend to come before the deleted and kept ones of their group of five,
            // which is the opposite of the order in the file.
            std::reverse(g.rows.begin(), g.rows.end());
        }
        // Made from the reordered gram, because the order of rows within a kind is kept and so
        // shows in the bytes.
        const Result<QByteArray> expected = write(g);
        QVERIFY2(expected.ok(), qPrintable(testsupport::failure(expected)));
        QVERIFY(expected.value().size() > 2 * (1 << 20));
        const Result<QByteArray> w = testsupport::writeByRuns(g, size_t(runRows), feed);
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        QVERIFY(w.value() == expected.value());
    }

    // One bit per nullable column, first at 0x80; the unused trailing bits are 1.
    void presenceBitmap_data() {
        QTest::addColumn<int>("nullable");
        QTest::addColumn<QList<int>>("nulls");
        QTest::addColumn<QByteArray>("bitmap");
        QTest::newRow("10 columns, none null") << 10 << QList<int>{} << QByteArray::fromHex("ffff");
        // Index 1 clears 0x40 in the first byte: ff becomes bf. Index 9 is the second bit of the
        // second byte and clears 0x40 there as well.
        QTest::newRow("10 columns, 2nd and 10th null")
            << 10 << QList<int>{1, 9} << QByteArray::fromHex("bfbf");
        // Ten cleared bits empty the first byte and take 0x80 and 0x40 from the second, whose six
        // unused bits stay 1: 3f.
        QTest::newRow("10 columns, all null")
            << 10 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << QByteArray::fromHex("003f");
        // Eight columns fill one byte exactly, and the last of them owns bit 0x01; no second byte
        // follows.
        QTest::newRow("8 columns, last null") << 8 << QList<int>{7} << QByteArray::fromHex("fe");
        // The ninth column opens a second byte at 0x80, so a null there gives 7f while the first
        // byte stays ff.
        QTest::newRow("9 columns, 9th null") << 9 << QList<int>{8} << QByteArray::fromHex("ff7f");
    }
    void presenceBitmap() {
        QFETCH(int, nullable);
        QFETCH(QList<int>, nulls);
        QFETCH(QByteArray, bitmap);
        TableGram g;
        // A not-null column owns no bit.
        g.columns.push_back(column(QStringLiteral("KEY"), dbtype::I4, 4, kNotNull));
        std::vector<Value> values{Value(7)};
        for (int c = 0; c < nullable; ++c) {
            g.columns.push_back(column(QStringLiteral("N%1").arg(c), dbtype::I4, 4, kFixed));
            // The position serves as the value, so a value read into the wrong column would differ
            // from the expected one.
            values.push_back(nulls.contains(c) ? Value() : Value(c));
        }
        g.rows.push_back(row(values));
        const Result<QByteArray> w = write(g);
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        const qsizetype at = testsupport::rowsOffset(w.value());
        // The first row starts with token 07, and its bitmap follows directly.
        QCOMPARE(quint8(w.value()[at]), quint8(0x07));
        // Looks at as many bytes as are expected; a bitmap of another length would move the values
        // behind it and fail in roundTrip(). Comparing as hex keeps a failure readable.
        QCOMPARE(w.value().mid(at + 1, bitmap.size()).toHex(), bitmap.toHex());
        roundTrip(g);
    }

    // The prefix a value gets is chosen on the column's capacity in bytes: none for fixed
    // columns below 256 bytes, one byte below 256, else four.
    void prefixBoundary_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("length");  // of the value, in characters for WSTR
        QTest::addColumn<int>("prefix");
        // 127 characters are 254 bytes, the largest WSTR capacity that still fits a one-byte
        // prefix.
        QTest::newRow("WSTR 127 variable, full") << int(dbtype::WStr) << 127 << false << 127 << 1;
        QTest::newRow("WSTR 127 fixed") << int(dbtype::WStr) << 127 << true << 127 << 0;
        // 128 characters are 256 bytes, one past what a single byte can count, so the prefix grows
        // to four.
        QTest::newRow("WSTR 128 variable, full") << int(dbtype::WStr) << 128 << false << 128 << 4;
        // A value of one character still gets four bytes of prefix, since the column's capacity
        // decides and not the value's length.
        QTest::newRow("WSTR 128 variable, short") << int(dbtype::WStr) << 128 << false << 1 << 4;
        QTest::newRow("WSTR 128 fixed") << int(dbtype::WStr) << 128 << true << 128 << 4;
        QTest::newRow("WSTR 220 variable") << int(dbtype::WStr) << 220 << false << 220 << 4;
        // STR and BYTES sizes are counted in bytes, so their limit lies between 255 and 256 and
        // not between 127 and 128.
        QTest::newRow("STR 255 variable, full") << int(dbtype::Str) << 255 << false << 255 << 1;
        QTest::newRow("STR 255 variable, empty") << int(dbtype::Str) << 255 << false << 0 << 1;
        QTest::newRow("STR 255 fixed") << int(dbtype::Str) << 255 << true << 255 << 0;
        QTest::newRow("STR 256 variable, full") << int(dbtype::Str) << 256 << false << 256 << 4;
        QTest::newRow("STR 256 fixed") << int(dbtype::Str) << 256 << true << 256 << 4;
        QTest::newRow("BYTES 255 variable") << int(dbtype::Bytes) << 255 << false << 255 << 1;
        QTest::newRow("BYTES 255 fixed") << int(dbtype::Bytes) << 255 << true << 255 << 0;
        QTest::newRow("BYTES 256 variable") << int(dbtype::Bytes) << 256 << false << 256 << 4;
        QTest::newRow("BYTES 256 fixed") << int(dbtype::Bytes) << 256 << true << 256 << 4;
    }
    void prefixBoundary() {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(bool, fixed);
        QFETCH(int, length);
        QFETCH(int, prefix);
        const bool wide = type == dbtype::WStr;
        Value v;
        if (wide)
            v = Value(QStringLiteral("字").repeated(length));
        else if (type == dbtype::Str)
            v = ansi(QByteArray(length, 'a'));
        else
            v = Value(pattern(length));
        // Neither form has the Nullable flag, which keeps a bitmap out of the size computed below.
        const Column c = column(QStringLiteral("V"), quint16(type), quint32(size),
                                fixed ? kNotNull : colflag::Write);
        const TableGram g = singleColumn(c, {v});
        const Result<QByteArray> w = write(g);
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        const QByteArray& bytes = w.value();

        // 07, the prefix, the value's bytes, 0F: the column is not nullable, so no bitmap.
        const qsizetype at = testsupport::rowsOffset(bytes);
        // The character used for WSTR is a single UTF-16 code unit, so its length in bytes is
        // twice the count.
        const qsizetype data = wide ? 2 * qsizetype(length) : length;
        // A fixed column takes up its whole capacity, a variable one just the value's own bytes.
        const qsizetype stored = fixed ? (wide ? 2 * size : size) : data;
        QCOMPARE(quint8(bytes[at]), quint8(0x07));
        // For WSTR 128 with one character: 1 for the token, 4 for the prefix, 2 for the text and 1
        // for the end token, 8 bytes after the descriptors.
        QCOMPARE(bytes.size(), at + 1 + prefix + stored + 1);
        // The prefix counts bytes and not characters: 254 for the full WSTR 127 column. A
        // four-byte prefix is little-endian.
        if (prefix == 1) QCOMPARE(qsizetype(quint8(bytes[at + 1])), stored);
        if (prefix == 4)
            QCOMPARE(qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at + 1)), stored);
        roundTrip(g);
    }

    // A shorter value in a fixed-length column is padded: text with spaces, binary with zeros;
    // the padding is part of the value read back.
    void fixedLengthPadding_data() {
        QTest::addColumn<Column>("column");
        QTest::addColumn<Value>("written");
        QTest::addColumn<Value>("read");
        QTest::newRow("WSTR 5") << column(QStringLiteral("W"), dbtype::WStr, 5, kFixed)
                                << Value(QStringLiteral("ab")) << Value(QStringLiteral("ab   "));
        // 200 characters are 400 bytes, so this fixed column is both padded and prefixed: one
        // character plus 199 spaces.
        QTest::newRow("WSTR 200, prefixed")
            << column(QStringLiteral("W"), dbtype::WStr, 200, kFixed) << Value(QStringLiteral("表"))
            << Value(QStringLiteral("表") + QString(199, u' '));
        QTest::newRow("STR 5") << column(QStringLiteral("S"), dbtype::Str, 5, kFixed) << ansi("ab")
                               << ansi("ab   ");
        // Padding is counted after encoding: the one character takes two bytes in code page 936,
        // which leaves three of the five for spaces. The value comes back as bytes, not as a
        // QString.
        QTest::newRow("STR 5 from text") << column(QStringLiteral("S"), dbtype::Str, 5, kFixed)
                                         << Value(QStringLiteral("中")) << ansi("\xD6\xD0   ");
        QTest::newRow("BYTES 4") << column(QStringLiteral("B"), dbtype::Bytes, 4, kFixed)
                                 << Value(QByteArray::fromHex("01"))
                                 << Value(QByteArray::fromHex("01000000"));
    }
    void fixedLengthPadding() {
        // The local names `column` and `read` hide the helper and the library function in this
        // method, which is why the call below is spelled adtg::read.
        QFETCH(Column, column);
        QFETCH(Value, written);
        QFETCH(Value, read);
        const Result<QByteArray> w = write(singleColumn(column, {written}));
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        const Result<TableGram> r = adtg::read(w.value());
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        QCOMPARE(r.value().rows.at(0).value(0), read);
    }

    // Text written to a STR column is encoded in the gram's code page and read back as those
    // bytes; the file does not record the code page.
    void narrowText_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("decoded");
        // The expected bytes are split into two literals because a hex escape takes in all hex
        // digits after it: without the break, A, B and C would become part of the last escape.
        QTest::newRow("936 CJK") << 936 << false << QStringLiteral("报表ABC")
                                 << QByteArray(
                                        "\xB1\xA8\xB1\xED"
                                        "ABC")
                                 << QStringLiteral("报表ABC");
        // The column holds 8 bytes, not 8 characters: two characters take four of them, and four
        // spaces fill the rest.
        QTest::newRow("936 CJK fixed")
            << 936 << true << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4    ")
            << QStringLiteral("中文    ");
        QTest::newRow("949 Hangul") << 949 << false << QStringLiteral("한글")
                                    << QByteArray("\xC7\xD1\xB1\xDB") << QStringLiteral("한글");
        QTest::newRow("1252 Latin") << 1252 << false << QStringLiteral("café")
                                    << QByteArray("caf\xE9") << QStringLiteral("café");
    }
    void narrowText() {
        QFETCH(int, codePage);
        QFETCH(bool, fixed);
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QFETCH(QString, decoded);
        const Column c = column(QStringLiteral("S"), dbtype::Str, 8, fixed ? kFixed : kVariable);
        const Result<QByteArray> w = write(singleColumn(c, {Value(text)}, codePage));
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        // Searches the whole output for the encoded bytes, so a wrong encoding is caught even if
        // writer and reader made the same mistake.
        QVERIFY(w.value().contains(stored));
        const Result<TableGram> r = read(w.value(), ReadOptions{codePage});
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        const TableGram& g = r.value();
        // The stored value stays bytes. Decoding happens in text(), with the code page that was
        // given to read().
        QCOMPARE(g.rows.at(0).value(0), ansi(stored));
        QCOMPARE(g.text(g.rows[0].value(0)), decoded);
    }

    // Columns without rows: the descriptors and then the final token at once.
    void zeroRows() {
        TableGram g;
        g.columns = {column(QStringLiteral("ID"), dbtype::I4, 4, kNotNull),
                     column(QStringLiteral("NAME"), dbtype::WStr, 40, kVariable)};
        const Result<QByteArray> w = write(g);
        QVERIFY2(w.ok(), qPrintable(testsupport::failure(w)));
        const QByteArray& bytes = w.value();
        // With no rows the row section begins at the final token, which is the last byte.
        QCOMPARE(testsupport::rowsOffset(bytes), bytes.size() - 1);
        QCOMPARE(quint8(bytes.back()), quint8(0x0F));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + kRowCountAt), 0u);
        roundTrip(g);
        // ADO writes exactly these bytes for the same two fields appended in memory.
        QCOMPARE(bytes, testsupport::sampleBytes(QStringLiteral("generated__empty")));
    }

    // Rows of all four kinds go out as ADO orders them: deleted rows first, then unchanged and
    // modified rows as they stand, then new rows.
    void rowStatuses() {
        TableGram g;
        g.columns = {column(QStringLiteral("ID"), dbtype::I4, 4, kNotNull),
                     column(QStringLiteral("NAME"), dbtype::WStr, 40, kVariable),
                     column(QStringLiteral("N"), dbtype::I4, 4, kFixed)};
        g.rows.push_back(row({Value(1), Value(QStringLiteral("one")), Value(10)}));

        Row modified =
            row({Value(2), Value(QStringLiteral("two, changed")), Value()}, RowStatus::Modified);
        // The row changes NAME and turns N from 20 into null, so the originals are needed to get
        // the old values back.
        modified.setOriginal({Value(2), Value(QStringLiteral("two")), Value(20)});
        modified.setChanged({true, true, true});  // ID assigned its own value: still carried
        g.rows.push_back(modified);

        g.rows.push_back(
            row({Value(3), Value(QStringLiteral("three")), Value(30)}, RowStatus::Deleted));

        // NAME and N are both null in memory; the mask set next is what separates the forced null
        // from the column that was never assigned.
        Row added = row({Value(4), Value(), Value()}, RowStatus::New);
        added.setChanged({true, true, false});  // NAME forced to null, N never assigned
        g.rows.push_back(added);

        g.rows.push_back(row({Value(5), Value(), Value(50)}, RowStatus::Deleted));
        // An empty text is not a null: it is present in the bitmap with length 0, and must not
        // come back as null.
        g.rows.push_back(row({Value(6), Value(QString::fromUtf8("")), Value(60)}));

        // Positions refer to the rows as added above: the deleted rows 2 and 4 lead in their own
        // order, then 0, 1 and 5, and the new row 3 comes last.
        roundTrip(g, {2, 4, 0, 1, 5, 3});

        const Result<QByteArray> w = write(g);
        QVERIFY(w.ok());
        // Six rows are written, but the two deleted ones are not counted. In the bytes checked
        // next, columns take bits from 0x80 down: ID is 80 in the first map, NAME is 40 in the
        // second, and N is in neither.
        QCOMPARE(qFromLittleEndian<quint32>(w.value().constData() + kRowCountAt), 4u);
        // The new row last: UpdateMap ID, ForceNullMap NAME, ID's value, then the end.
        QVERIFY(w.value().endsWith(QByteArray::fromHex("0d8040040000000f")));
    }

    // Base-table metadata of a provider's columns, a hidden key column and descriptor fields
    // we do not model all come back as they went out.
    void providerMetadata() {
        TableGram g;
        g.context = TableGram::defaultContext(30);
        BaseTable t;
        t.ordinal = 1;
        t.originalName = QStringLiteral("\"archive\".\"dbo\".\"report_index\"");
        t.updateName = QStringLiteral("report_index");
        // The table supplies report_name, amount and the hidden report_id. The label column has no
        // base table and is not counted.
        t.columnCount = 3;
        t.keyColumns = {4};  // the recordset ordinal of the hidden key
        g.tables.push_back(t);

        Column name = column(QStringLiteral("report_name"), dbtype::WStr, 50, 0x68, 255, 255);
        name.baseTable = 1;
        name.baseColumnOrdinal = 1;
        name.baseColumnName = QStringLiteral("rpt_name");
        name.baseCatalog = QStringLiteral("archive");
        name.baseSchema = QStringLiteral("dbo");
        Column amount = column(QStringLiteral("amount"), dbtype::Numeric, 19, 0x78, 9, 2);
        amount.baseTable = 1;
        amount.baseColumnOrdinal = 2;
        amount.baseColumnName = QStringLiteral("amount");
        amount.baseCatalog = QStringLiteral("archive");
        // The presence bits have to agree with the bytes set below: two fields are marked and two
        // values of four bytes each are supplied, one on each side of the auto-increment field.
        amount.opaquePresence = 0x008008;  // CollatingSequence and OctetLength
        amount.opaqueBeforeAutoIncrement = QByteArray::fromHex("09040000");
        amount.opaqueAfterAutoIncrement = QByteArray::fromHex("13000000");
        Column key = column(QStringLiteral("report_id"), dbtype::I4, 4, 0x8018, 10, 255);
        key.baseTable = 1;
        key.baseColumnOrdinal = 3;
        key.baseColumnName = QStringLiteral("report_id");
        key.autoIncrement = true;
        // Hidden, but still a full column: it has a value in each row and is included in the total
        // count.
        key.visible = false;
        Column computed = column(QStringLiteral("label"), dbtype::WStr, 20, kVariable);
        // No value at all, which is not the same as false: the difference between a missing
        // property and one that says no has to survive the file.
        computed.autoIncrement = std::nullopt;
        // The key stands fourth, which is the ordinal that t.keyColumns names; moving it means
        // changing that number too.
        g.columns = {name, amount, computed, key};
        g.rows.push_back(row(
            {Value(QStringLiteral("月报")), numeric(9, 2, false, "39300000"), Value(), Value(7)}));

        roundTrip(g);
        const Result<QByteArray> w = write(g);
        QVERIFY(w.ok());
        QCOMPARE(testsupport::u16At(w.value(), kVisibleColumnsAt), quint16(3));
        QCOMPARE(testsupport::u16At(w.value(), kTotalColumnsAt), quint16(4));
        QCOMPARE(testsupport::u16At(w.value(), kTableCountAt), quint16(1));
    }

    // What the writer refuses, with the code that says why.
    void writerErrors_data() {
        QTest::addColumn<Column>("column");
        QTest::addColumn<Value>("value");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<ErrorCode>("code");
        // These three columns are shared by several rows below. They are nullable, so the refusals
        // come from the value and not from a missing null flag.
        const Column i4 = column(QStringLiteral("I"), dbtype::I4, 4, kFixed);
        const Column w5 = column(QStringLiteral("W"), dbtype::WStr, 5, kVariable);
        const Column s4 = column(QStringLiteral("S"), dbtype::Str, 4, kVariable);
        QTest::newRow("text into I4")
            << i4 << Value(QStringLiteral("1")) << 936 << ErrorCode::ValueMismatch;
        QTest::newRow("integer into WSTR") << w5 << Value(1) << 936 << ErrorCode::ValueMismatch;
        QTest::newRow("binary into STR")
            << s4 << Value(QByteArray("ab")) << 936 << ErrorCode::ValueMismatch;
        // A value of the wrong kind is refused and not converted, even where a conversion would be
        // possible.
        QTest::newRow("double into CY") << column(QStringLiteral("C"), dbtype::CY, 8, kFixed)
                                        << Value(1.5) << 936 << ErrorCode::ValueMismatch;
        QTest::newRow("text into VARIANT")
            << column(QStringLiteral("V"), dbtype::Variant, 16, kFixed)
            << Value(QStringLiteral("x")) << 936 << ErrorCode::ValueMismatch;
        // Reported as ValueMismatch, the same code as for a value of the wrong type.
        QTest::newRow("null into a not-null column")
            << column(QStringLiteral("I"), dbtype::I4, 4, kNotNull) << Value() << 936
            << ErrorCode::ValueMismatch;
        QTest::newRow("300 into I1") << column(QStringLiteral("I"), dbtype::I1, 1, kFixed)
                                     << Value(300) << 936 << ErrorCode::ValueOutOfRange;
        QTest::newRow("-1 into UI4") << column(QStringLiteral("U"), dbtype::UI4, 4, kFixed)
                                     << Value(-1) << 936 << ErrorCode::ValueOutOfRange;
        // 2^63 is one more than the largest signed 64-bit integer, so it must be refused and not
        // wrap to a negative number.
        QTest::newRow("2^63 into I8")
            << column(QStringLiteral("I"), dbtype::I8, 8, kFixed) << Value(quint64(1) << 63) << 936
            << ErrorCode::ValueOutOfRange;
        // The largest float is about 3.4e38, so 1e39 is an ordinary double that would become
        // infinity.
        QTest::newRow("1e39 into R4") << column(QStringLiteral("R"), dbtype::R4, 4, kFixed)
                                      << Value(1e39) << 936 << ErrorCode::ValueOutOfRange;
        QTest::newRow("6 characters into WSTR 5")
            << w5 << Value(QStringLiteral("abcdef")) << 936 << ErrorCode::ValueTooLong;
        // A fixed column pads what is too short but does not cut what is too long.
        QTest::newRow("6 characters into fixed WSTR 5")
            << column(QStringLiteral("W"), dbtype::WStr, 5, kFixed)
            << Value(QStringLiteral("abcdef")) << 936 << ErrorCode::ValueTooLong;
        // Three emoji are six UTF-16 code units.
        QTest::newRow("3 emoji into WSTR 5")
            << w5 << Value(QStringLiteral("😀😀😀")) << 936 << ErrorCode::ValueTooLong;
        // Three characters are six bytes in code page 936.
        QTest::newRow("3 CJK characters into STR 4")
            << s4 << Value(QStringLiteral("中文字")) << 936 << ErrorCode::ValueTooLong;
        QTest::newRow("5 bytes into STR 4")
            << s4 << ansi("abcde") << 936 << ErrorCode::ValueTooLong;
        QTest::newRow("5 bytes into fixed BYTES 4")
            << column(QStringLiteral("B"), dbtype::Bytes, 4, kFixed) << Value(QByteArray("abcde"))
            << 936 << ErrorCode::ValueTooLong;
        // Precision, scale and sign take one byte each, and the magnitude adds six: 3 + 6 = 9, one
        // more than the column holds.
        QTest::newRow("VARNUMERIC of 9 bytes into 8")
            << column(QStringLiteral("N"), dbtype::VarNumeric, 8, kVariable)
            << Value(VarNumeric{12, 0, 1, QByteArray::fromHex("010203040506")}) << 936
            << ErrorCode::ValueTooLong;
        // The emoji has no code in this code page. The writer reports that instead of putting a
        // replacement character in its place.
        QTest::newRow("emoji into STR, 936")
            << s4 << Value(QStringLiteral("😀")) << 936 << ErrorCode::Unencodable;
        QTest::newRow("Hangul into STR, 1252")
            << s4 << Value(QStringLiteral("한")) << 1252 << ErrorCode::Unencodable;
        // The value is null, so nothing would have to be encoded: the column's type alone is
        // enough for the refusal.
        QTest::newRow("IDISPATCH column") << column(QStringLiteral("D"), 9, 4, kFixed) << Value()
                                          << 936 << ErrorCode::UnsupportedType;
    }
    void writerErrors() {
        QFETCH(Column, column);
        QFETCH(Value, value);
        QFETCH(int, codePage);
        QFETCH(ErrorCode, code);
        const TableGram g = singleColumn(column, {value}, codePage);
        const Result<QByteArray> w = write(g);
        QVERIFY(!w.ok());
        QCOMPARE(w.error().code, code);
        QVERIFY(!w.error().message.isEmpty());
        // Written a run at a time, the same refusal.
        for (const testsupport::Feed feed : {testsupport::Feed::Rows, testsupport::Feed::Encoded}) {
            const Result<QByteArray> inRuns = testsupport::writeByRuns(g, 1, feed);
            QVERIFY(!inRuns.ok());
            QCOMPARE(inRuns.error().code, code);
            // The messages are compared too, so an error has to describe the same place whether
            // the row came in one call or in a run.
            QCOMPARE(inRuns.error().message, w.error().message);
        }
    }

    // A file is written only where none exists, and reads back as it was written.
    void files() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("报表.RDA"));
        const TableGram g =
            singleColumn(column(QStringLiteral("NAME"), dbtype::WStr, 40, kVariable),
                         {Value(QStringLiteral("first"))});
        const Status saved = writeFile(g, path);
        QVERIFY2(saved.ok(), qPrintable(testsupport::failure(saved)));

        const Result<TableGram> r = readFile(path);
        QVERIFY2(r.ok(), qPrintable(testsupport::failure(r)));
        QCOMPARE(r.value().rows.at(0).value(0), Value(QStringLiteral("first")));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Kept to show later that the refused write left the existing file untouched, not merely
        // that it reported an error.
        const QByteArray before = file.readAll();
        file.close();
        const TableGram other = singleColumn(g.columns[0], {Value(QStringLiteral("second"))});
        // The second gram holds another text, so an overwrite would change the bytes compared
        // below.
        const Status again = writeFile(other, path);
        QVERIFY(!again.ok());
        QCOMPARE(again.error().code, ErrorCode::FileExists);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);

        // A missing file comes back as an error result with code Io, not as an empty gram.
        const Result<TableGram> missing = readFile(dir.filePath(QStringLiteral("missing.RDA")));
        QVERIFY(!missing.ok());
        QCOMPARE(missing.error().code, ErrorCode::Io);
    }

    // A file written a run at a time takes its name once it is finished, and never another
    // file's: until then, and after anything that stops it, nothing stands at its name (or what
    // stood there before), and nothing is left beside it.
    void filesInRuns() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Hidden entries are listed as well, so a temporary file cannot go unnoticed under a
        // dotted name.
        const auto entries = [&dir] {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QString path = dir.filePath(QStringLiteral("报表.RDD"));
        const TableGram g = mixedRows(20);
        // The span refers to the rows inside g, which must stay alive and unchanged while runs are
        // appended from it.
        const std::span<const Row> rows(g.rows);
        {
            // This writer goes out of scope without finish(), and its destructor is what has to
            // remove the temporary file.
            RowWriter unfinished;
            QVERIFY(unfinished.create(g, path).ok());
            QVERIFY(unfinished.append(rows.first(10)).ok());
            QCOMPARE(entries().size(), 1);  // under its temporary name
            QVERIFY(!QFile::exists(path));
        }
        QCOMPARE(entries(), QStringList());

        RowWriter writer;
        QVERIFY(writer.create(g, path).ok());
        // The 20 rows go in as two runs of ten, with deleted and new rows in both, so the writer
        // has to gather the kinds across runs.
        QVERIFY(writer.append(rows.first(10)).ok());
        QVERIFY(writer.append(rows.subspan(10)).ok());
        QVERIFY(writer.finish().ok());
        QCOMPARE(entries(), QStringList{QStringLiteral("报表.RDD")});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The comparison is with write() in memory: the file must hold the same bytes, whatever
        // the number of runs.
        QVERIFY(file.readAll() == write(g).value());
        file.close();

        // A name that is already taken is refused at create(), before any row has been appended.
        RowWriter again;
        const Status exists = again.create(g, path);
        QVERIFY(!exists.ok());
        QCOMPARE(exists.error().code, ErrorCode::FileExists);

        const QString late = dir.filePath(QStringLiteral("late.RDD"));
        // Here the name is still free at create() and gets taken before finish(), so the check at
        // the start cannot catch it and finish() has to look again.
        RowWriter raced;
        QVERIFY(raced.create(g, late).ok());
        QVERIFY(raced.append(rows).ok());
        QFile other(late);
        // Plays the other program that creates a file at the target name while rows are still
        // being written. The text is 7 bytes long, which confirms the complete write.
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("keep me") == 7);
        other.close();
        const Status replaced = raced.finish();
        QVERIFY(!replaced.ok());
        QCOMPARE(replaced.error().code, ErrorCode::FileExists);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("keep me"));
        // `raced` still exists at this point, so the failed finish() itself must have removed the
        // temporary file. The names compare in the order of QDir's default sorting by name.
        QCOMPARE(entries(), (QStringList{QStringLiteral("late.RDD"), QStringLiteral("报表.RDD")}));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because a class with Q_OBJECT that is defined in a .cpp file has no header through which
// its meta-object code would be compiled.
QTEST_GUILESS_MAIN(TestAdtgRoundTrip)
#include "tst_adtg_roundtrip.moc"
