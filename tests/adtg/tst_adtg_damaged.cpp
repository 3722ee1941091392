// Damaged input: real sample bytes cut short or patched at known offsets must fail cleanly,
// with the code that names the fault and the offset where it lies. Each is also read with its
// rows cut into runs, decoded on one thread and on several and handed out a run at a time,
// which must fail (or not) in the same way.
#include "testsupport.h"

#include <QtTest>

using namespace adtg;

namespace {

struct Patch {
    qsizetype at;
    QByteArray bytes;  // written over the sample from `at`; past the end they are appended
};

struct Damage {
    const char* tag;
    const char* sample;
    std::vector<Patch> patches;
    ErrorCode code;
    qint64 offset;
};

QByteArray patched(const char* sample, const std::vector<Patch>& patches) {
    QByteArray bytes = testsupport::sampleBytes(QLatin1String(sample));
    for (const Patch& p : patches) {
        if (p.at + p.bytes.size() > bytes.size()) bytes.resize(p.at + p.bytes.size());
        bytes.replace(p.at, p.bytes.size(), p.bytes);
    }
    return bytes;
}

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// Most cases patch one of two samples. exhaustive__flat_Integer_states (410 bytes) is the file
// that docs/adtg-format.md takes apart byte by byte: descriptors up to 0x167, its deleted,
// changed, unchanged and new rows from 0x168, 0F at 0x199. generated__empty (347 bytes) is the
// same file up to 0x131 but for its row count (0 at 0x45); its second column NAME starts at
// 0x132 (ordinal 0x138, DBTYPE 0x144, flags 0x152), and its 0F stands at 0x15A.
const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        // The header.
        {"first byte not 01", "generated__empty", {{0, hex("02")}}, ErrorCode::NotAdtg, 0},
        {"header size 08", "generated__empty", {{1, hex("08")}}, ErrorCode::NotAdtg, 1},
        {"signature TX!", "generated__empty", {{3, "X"}}, ErrorCode::NotAdtg, 3},
        {"version 1.0", "generated__empty", {{5, hex("01")}}, ErrorCode::UnsupportedHeader, 5},
        {"version 0.1", "generated__empty", {{6, hex("01")}}, ErrorCode::UnsupportedHeader, 6},
        {"byte order 01", "generated__empty", {{7, hex("01")}}, ErrorCode::UnsupportedHeader, 7},
        {"Unicode flag 01", "generated__empty", {{8, hex("01")}}, ErrorCode::UnsupportedHeader, 8},

        // Token sizes and the counts inside token bodies.
        {"result descriptor where the handler options belong",
         "generated__empty",
         {{0x09, hex("03")}},
         ErrorCode::BadToken,
         0x09},
        {"handler options size past the end",
         "generated__empty",
         {{0x0A, hex("ffff")}},
         ErrorCode::Truncated,
         0x0C},
        {"result descriptor size past the end",
         "generated__empty",
         {{0x26, hex("ffff")}},
         ErrorCode::Truncated,
         0x28},
        {"last column descriptor size past the end",
         "generated__empty",
         {{0x133, hex("ffff")}},
         ErrorCode::Truncated,
         0x135},
        // A body of 16 bytes ends inside MaxLength.
        {"column descriptor too short for its fields",
         "generated__empty",
         {{0x10F, hex("1000")}},
         ErrorCode::BadSize,
         0x11E},
        {"column name LPS of 65535 characters",
         "generated__empty",
         {{0x116, hex("ffff")}},
         ErrorCode::BadSize,
         0x118},
        {"handler URL LPS of 32767 characters",
         "generated__empty",
         {{0x1D, hex("ff7f")}},
         ErrorCode::BadSize,
         0x1F},
        // The seven real properties end the body at 0x8F; the eighth id does not fit.
        {"65535 properties in the result descriptor",
         "generated__empty",
         {{0x5B, hex("ffff")}},
         ErrorCode::BadSize,
         0x8F},
        {"property value of 65535 bytes",
         "generated__empty",
         {{0x61, hex("ffff")}},
         ErrorCode::BadSize,
         0x63},
        {"third property set in the context",
         "generated__empty",
         {{0x92, hex("0300")}},
         ErrorCode::BadSize,
         0x10E},

        // Counts and ordinals that disagree with each other.
        {"result descriptor counts 3 columns for 2",
         "generated__empty",
         {{0x3D, hex("0300")}},
         ErrorCode::BadStructure,
         0x15A},
        {"result descriptor counts 1 column for 2",
         "generated__empty",
         {{0x3D, hex("0100")}},
         ErrorCode::BadStructure,
         0x132},
        {"result descriptor counts a table that is missing",
         "generated__empty",
         {{0x41, hex("0100")}},
         ErrorCode::BadStructure,
         0x15A},
        {"second column with ordinal 3",
         "generated__empty",
         {{0x138, hex("0300")}},
         ErrorCode::BadStructure,
         0x138},

        // Types a recordset file cannot hold, and chapters.
        {"DBTYPE 0 EMPTY",
         "generated__empty",
         {{0x11C, hex("0000")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"DBTYPE 9 IDISPATCH",
         "generated__empty",
         {{0x11C, hex("0900")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"DBTYPE 10 ERROR",
         "generated__empty",
         {{0x11C, hex("0a00")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"DBTYPE 13 IUNKNOWN",
         "generated__empty",
         {{0x11C, hex("0d00")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"DBTYPE 132 UDT",
         "generated__empty",
         {{0x11C, hex("8400")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"DBTYPE 138 PROPVARIANT",
         "generated__empty",
         {{0x11C, hex("8a00")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"DBTYPE 0x2003 array of I4",
         "generated__empty",
         {{0x11C, hex("0320")}},
         ErrorCode::UnsupportedType,
         0x11C},
        {"chapter column type",
         "generated__empty",
         {{0x144, hex("8800")}},
         ErrorCode::Hierarchical,
         0x144},
        {"chapter flag on a text column",
         "generated__empty",
         {{0x152, hex("2420")}},
         ErrorCode::Hierarchical,
         0x144},
        {"nested result descriptor",
         "generated__empty",
         {{0x8F, hex("03")}},
         ErrorCode::Hierarchical,
         0x8F},
        // IsSearchable's width is not settled; a reserved bit has none at all.
        {"IsSearchable presence bit",
         "generated__empty",
         {{0x113, hex("20")}},
         ErrorCode::UnsupportedField,
         0x111},
        {"reserved presence bit",
         "generated__empty",
         {{0x111, hex("88")}},
         ErrorCode::UnsupportedField,
         0x111},

        // Row tokens.
        {"unknown token in place of a row",
         "exhaustive__flat_Integer_states",
         {{0x168, hex("42")}},
         ErrorCode::BadToken,
         0x168},
        {"update without its original row",
         "exhaustive__flat_Integer_states",
         {{0x168, hex("0a")}},
         ErrorCode::BadToken,
         0x168},
        {"delete without its original row",
         "exhaustive__flat_Integer_states",
         {{0x168, hex("0c")}},
         ErrorCode::BadToken,
         0x168},
        {"child row token in a flat file",
         "exhaustive__flat_Integer_states",
         {{0x184, hex("87")}},
         ErrorCode::BadToken,
         0x184},
        {"unknown token in place of the final 0F",
         "exhaustive__flat_Integer_states",
         {{0x199, hex("0b")}},
         ErrorCode::BadToken,
         0x199},
        {"column both updated and forced to null",
         "exhaustive__flat_Integer_states",
         {{0x17F, hex("40")}},
         ErrorCode::BadStructure,
         0x17E},

        // Values.
        {"4-byte prefix 0x7FFFFFFF in an unlimited column",
         "exhaustive__flat_BSTR_boundaries",
         {{0x16E, hex("ffffff7f")}},
         ErrorCode::Truncated,
         0x172},
        {"4-byte prefix 0x7FFFFFFF in a 4000-byte column",
         "exhaustive__flat_LongVarChar_boundaries",
         {{0x16E, hex("ffffff7f")}},
         ErrorCode::BadSize,
         0x16E},
        {"4-byte prefix 0xFFFFFFFF in a 4000-byte column",
         "exhaustive__flat_LongVarChar_boundaries",
         {{0x16E, hex("ffffffff")}},
         ErrorCode::BadSize,
         0x16E},
        {"1-byte prefix 255 in a WSTR 80 column",
         "fuzz__multi_changes",
         {{0x24E, hex("ff")}},
         ErrorCode::BadSize,
         0x24E},
        {"odd byte count of wide text",
         "exhaustive__flat_BSTR_boundaries",
         {{0x178, hex("15000000")}},
         ErrorCode::BadSize,
         0x178},
        {"VARNUMERIC of 2 bytes",
         "fuzz__doc_number_varnumeric",
         {{0x1DE, hex("02")}},
         ErrorCode::BadSize,
         0x1DE},
        {"VARIANT of VT_BSTR",
         "variant__variant_integer",
         {{0x16E, hex("0800")}},
         ErrorCode::UnsupportedType,
         0x16E},
        {"VARIANT of VT_ARRAY|VT_I4",
         "variant__variant_integer",
         {{0x16E, hex("0320")}},
         ErrorCode::UnsupportedType,
         0x16E},

        // Bytes after the final 0F.
        {"a zero byte after the end",
         "generated__empty",
         {{0x15B, hex("00")}},
         ErrorCode::TrailingBytes,
         0x15B},
        {"a second 0F",
         "exhaustive__flat_Integer_states",
         {{0x19A, hex("0f")}},
         ErrorCode::TrailingBytes,
         0x19A},
    };
    return list;
}

}  // namespace

class TestAdtgDamaged : public QObject {
    Q_OBJECT

private slots:
    void patchedSample_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ErrorCode>("code");
        QTest::addColumn<qint64>("offset");
        for (const Damage& d : damages())
            QTest::newRow(d.tag) << patched(d.sample, d.patches) << d.code << d.offset;
    }
    void patchedSample() {
        QFETCH(QByteArray, bytes);
        QFETCH(ErrorCode, code);
        QFETCH(qint64, offset);
        const Result<TableGram> r = read(bytes);
        QCOMPARE(testsupport::runsDiff(bytes, r), QString());
        QVERIFY(!r.ok());
        QVERIFY2(r.error().code == code, qPrintable(testsupport::describe(r.error())));
        QCOMPARE(r.error().offset, offset);
        QVERIFY(!r.error().message.isEmpty());
    }

    // Nothing a recordset can come from, and what is plainly not a TableGram.
    void notATableGram_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("empty") << QByteArray() << ErrorCode::Empty;
        QTest::newRow("one byte") << hex("01") << ErrorCode::Empty;
        QTest::newRow("four bytes of a header") << hex("01075447") << ErrorCode::Empty;
        QTest::newRow("four other bytes") << QByteArray("abcd") << ErrorCode::Empty;
        QTest::newRow("XML recordset")
            << QByteArray("<xml xmlns:s='uuid:BDC6E3F0'>") << ErrorCode::NotAdtg;
        QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF<xml/>") << ErrorCode::NotAdtg;
    }
    void notATableGram() {
        QFETCH(QByteArray, bytes);
        QFETCH(ErrorCode, code);
        const Result<TableGram> r = read(bytes);
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, code);
        QCOMPARE(r.error().offset, qint64(0));
    }

    // The fault of a file cut short lies where the field that did not fit begins (for a token
    // whose size runs past the end: where its body begins).
    void truncatedAt_data() {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("length");
        QTest::addColumn<qint64>("offset");
        const QString empty = QStringLiteral("generated__empty");
        const QString states = QStringLiteral("exhaustive__flat_Integer_states");
        const QString longText = QStringLiteral("exhaustive__flat_LongVarChar_boundaries");
        QTest::newRow("header cut after the signature") << empty << 5 << qint64(2);
        QTest::newRow("header only") << empty << 9 << qint64(9);
        QTest::newRow("token 02 without its size") << empty << 10 << qint64(10);
        QTest::newRow("half a size field") << empty << 11 << qint64(10);
        QTest::newRow("handler options cut") << empty << 20 << qint64(0x0C);
        QTest::newRow("result descriptor cut in its GUID") << empty << 0x37 << qint64(0x28);
        QTest::newRow("column descriptor cut") << empty << 0x120 << qint64(0x111);
        QTest::newRow("no final 0F") << empty << 0x15A << qint64(0x15A);
        QTest::newRow("row token without its bitmap") << states << 0x169 << qint64(0x169);
        QTest::newRow("I4 value cut") << states << 0x170 << qint64(0x16E);
        QTest::newRow("row without the token after it") << states << 0x172 << qint64(0x172);
        QTest::newRow("update without its maps") << states << 0x17E << qint64(0x17E);
        QTest::newRow("update without its force-null map") << states << 0x17F << qint64(0x17F);
        QTest::newRow("updated value cut") << states << 0x182 << qint64(0x180);
        QTest::newRow("rows without the final 0F") << states << 0x199 << qint64(0x199);
        QTest::newRow("4-byte prefix cut") << longText << 0x170 << qint64(0x16E);
        QTest::newRow("long text cut") << longText << 0x200 << qint64(0x172);
    }
    void truncatedAt() {
        QFETCH(QString, sample);
        QFETCH(int, length);
        QFETCH(qint64, offset);
        const QByteArray bytes = testsupport::sampleBytes(sample).left(length);
        const Result<TableGram> r = read(bytes);
        QCOMPARE(testsupport::runsDiff(bytes, r), QString());
        QVERIFY(!r.ok());
        QVERIFY2(r.error().code == ErrorCode::Truncated,
                 qPrintable(testsupport::describe(r.error())));
        QCOMPARE(r.error().offset, offset);
    }

    // Every prefix of these files fails as truncated (or empty), at an offset inside it.
    void everyTruncation_data() {
        QTest::addColumn<QString>("sample");
        for (const char* s : {"generated__empty", "exhaustive__flat_Integer_states",
                              "fuzz__multi_changes", "fuzz__wide_0016", "fuzz__large_fixed_fields",
                              "fuzz__doc_number_varnumeric", "variant__variant_integer"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void everyTruncation() {
        QFETCH(QString, sample);
        const QByteArray bytes = testsupport::sampleBytes(sample);
        for (qsizetype n = 0; n < bytes.size(); ++n) {
            const QByteArrayView prefix(bytes.constData(), n);
            const Result<TableGram> r = read(prefix);
            const QString runs = testsupport::runsDiff(prefix, r);
            QVERIFY2(runs.isEmpty(),
                     qPrintable(QStringLiteral("prefix of %1 bytes in runs: %2").arg(n).arg(runs)));
            QVERIFY2(!r.ok(),
                     qPrintable(QStringLiteral("a prefix of %1 bytes was accepted").arg(n)));
            const Error& e = r.error();
            const ErrorCode want = n <= 4 ? ErrorCode::Empty : ErrorCode::Truncated;
            QVERIFY2(
                e.code == want && e.offset >= 0 && e.offset <= n,
                qPrintable(
                    QStringLiteral("prefix of %1 bytes: %2").arg(n).arg(testsupport::describe(e))));
        }
    }

    // Any single byte overwritten: the reader never crashes and never names an offset outside
    // the input; what it accepts, the writer can write.
    void everyByteOverwritten_data() {
        QTest::addColumn<int>("fill");
        QTest::newRow("00") << 0x00;
        QTest::newRow("7F") << 0x7F;
        QTest::newRow("FF") << 0xFF;
    }
    void everyByteOverwritten() {
        QFETCH(int, fill);
        const QByteArray original = testsupport::sampleBytes(QStringLiteral("fuzz__multi_changes"));
        for (qsizetype at = 0; at < original.size(); ++at) {
            QByteArray bytes = original;
            bytes[at] = char(fill);
            const Result<TableGram> r = read(bytes);
            const QString runs = testsupport::runsDiff(bytes, r);
            QVERIFY2(runs.isEmpty(),
                     qPrintable(QStringLiteral("byte 0x%1 in runs: %2").arg(at, 0, 16).arg(runs)));
            if (r.ok()) {
                const Result<QByteArray> written = write(r.value());
                // The message is made only for a failure: a written file has no error to name.
                if (!written.ok())
                    QFAIL(qPrintable(QStringLiteral("byte 0x%1 read, not written: %2")
                                         .arg(at, 0, 16)
                                         .arg(testsupport::describe(written.error()))));
                continue;
            }
            QVERIFY2(r.error().offset >= 0 && r.error().offset <= bytes.size(),
                     qPrintable(QStringLiteral("byte 0x%1: %2")
                                    .arg(at, 0, 16)
                                    .arg(testsupport::describe(r.error()))));
        }
    }

    void unknownCodePage() {
        const Result<TableGram> r =
            read(testsupport::sampleBytes(QStringLiteral("generated__strings_korean_ansi")),
                 ReadOptions{12345});
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, ErrorCode::BadCodePage);
    }
};

QTEST_GUILESS_MAIN(TestAdtgDamaged)
#include "tst_adtg_damaged.moc"
