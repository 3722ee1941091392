// Text forms and VARIANT wrapping of codec values.
#include "adtg/value.h"

#include <QTest>

#include <cmath>
#include <limits>

using adtg::Value;

Q_DECLARE_METATYPE(adtg::Value)

namespace {

adtg::RawVariant rawVariant(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    Q_ASSERT(bytes.size() == 16);
    adtg::RawVariant v;
    std::copy(bytes.cbegin(), bytes.cend(), v.bytes.begin());
    return v;
}

Value decimal(quint8 scale, bool negative, quint32 hi, quint64 lo) {
    adtg::Decimal d;
    d.scale = scale;
    d.sign = negative ? 0x80 : 0;
    d.hi = hi;
    d.lo = lo;
    return Value(d);
}

Value numeric(quint8 scale, bool negative, const char* magnitudeHex) {
    adtg::Numeric n;
    n.precision = 38;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    const QByteArray m = QByteArray::fromHex(magnitudeHex);
    std::copy(m.cbegin(), m.cend(), n.magnitude.begin());
    return Value(n);
}

Value varNumeric(qint8 scale, bool negative, const char* magnitudeHex) {
    return Value(
        adtg::VarNumeric{38, scale, quint8(negative ? 0 : 1), QByteArray::fromHex(magnitudeHex)});
}

Value oleDate(double days) {
    return Value(adtg::OleDate{days});
}

constexpr double kMs = 1.0 / 86400000.0;  // one millisecond in OLE days

}  // namespace

class TestAdtgValue : public QObject {
    Q_OBJECT

private slots:
    void decimalText_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("expected");
        const qint64 cyMin = std::numeric_limits<qint64>::min();
        const qint64 cyMax = std::numeric_limits<qint64>::max();
        QTest::newRow("cy zero") << Value(adtg::Currency{0}) << "0.0000";
        QTest::newRow("cy") << Value(adtg::Currency{12345600}) << "1234.5600";
        QTest::newRow("cy small negative") << Value(adtg::Currency{-100}) << "-0.0100";
        QTest::newRow("cy half") << Value(adtg::Currency{5000}) << "0.5000";
        QTest::newRow("cy min") << Value(adtg::Currency{cyMin}) << "-922337203685477.5808";
        QTest::newRow("cy max") << Value(adtg::Currency{cyMax}) << "922337203685477.5807";
        QTest::newRow("decimal zero") << decimal(0, false, 0, 0) << "0";
        QTest::newRow("decimal negative zero") << decimal(2, true, 0, 0) << "0.00";
        QTest::newRow("decimal negative") << decimal(4, true, 0, 12345) << "-1.2345";
        QTest::newRow("decimal below one") << decimal(5, false, 0, 1) << "0.00001";
        QTest::newRow("decimal 96-bit max")
            << decimal(0, false, 0xFFFFFFFF, ~0ull) << "79228162514264337593543950335";
        QTest::newRow("decimal 96-bit max, scale 28")
            << decimal(28, true, 0xFFFFFFFF, ~0ull) << "-7.9228162514264337593543950335";
        QTest::newRow("decimal 10^9") << decimal(0, false, 0, 1000000000) << "1000000000";
        QTest::newRow("decimal 10^18+1")
            << decimal(0, false, 0, 1000000000000000001ull) << "1000000000000000001";
        QTest::newRow("numeric 128-bit max")
            << numeric(0, false, "ffffffffffffffffffffffffffffffff")
            << "340282366920938463463374607431768211455";
        QTest::newRow("numeric 2^64")
            << numeric(0, false, "00000000000000000100000000000000") << "18446744073709551616";
        QTest::newRow("numeric negative") << numeric(4, true, "c08bc12502") << "-922337.5808";
        QTest::newRow("numeric negative zero") << numeric(4, true, "") << "0.0000";
        QTest::newRow("varnumeric") << varNumeric(1, false, "3930") << "1234.5";
        QTest::newRow("varnumeric negative scale") << varNumeric(-3, false, "07") << "7000";
        QTest::newRow("varnumeric negative, negative scale")
            << varNumeric(-2, true, "05") << "-500";
        QTest::newRow("varnumeric zero, negative scale") << varNumeric(-2, true, "00") << "0";
        QTest::newRow("varnumeric empty magnitude") << varNumeric(0, false, "") << "0";
        QTest::newRow("varnumeric 10^40, 17 bytes")
            << varNumeric(40, false, "000000000061f5b9abbfa45cc3f129631d")
            << "1.0000000000000000000000000000000000000000";
        QTest::newRow("not a decimal kind") << Value(qint64(5)) << "";
    }

    void decimalText() {
        QFETCH(Value, value);
        QFETCH(QString, expected);
        QCOMPARE(value.decimalText(), expected);
    }

    void isoText_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ole epoch") << oleDate(0) << "1899-12-30T00:00:00";
        QTest::newRow("ole date from a file")
            << oleDate(36925.17020833334) << "2001-02-03T04:05:06";
        QTest::newRow("ole milliseconds") << oleDate(0.5 + 123 * kMs) << "1899-12-30T12:00:00.123";
        QTest::newRow("ole rounds down") << oleDate(0.5 + 1.4 * kMs) << "1899-12-30T12:00:00.001";
        QTest::newRow("ole rounds up") << oleDate(0.5 + 1.6 * kMs) << "1899-12-30T12:00:00.002";
        QTest::newRow("ole negative day, time forward") << oleDate(-1.25) << "1899-12-29T06:00:00";
        QTest::newRow("ole negative fraction only") << oleDate(-0.5) << "1899-12-30T12:00:00";
        QTest::newRow("ole carry into next day") << oleDate(1 - 0.4 * kMs) << "1899-12-31T00:00:00";
        QTest::newRow("ole carry on a negative day")
            << oleDate(-2 + 0.4 * kMs) << "1899-12-30T00:00:00";
        QTest::newRow("ole earliest") << oleDate(-657434) << "0100-01-01T00:00:00";
        QTest::newRow("ole last millisecond")
            << oleDate(2958465 + 86399999 * kMs) << "9999-12-31T23:59:59.999";
        QTest::newRow("ole five-digit year") << oleDate(2958466) << "10000-01-01T00:00:00";
        QTest::newRow("ole year zero") << oleDate(-693959) << "0000-01-01T00:00:00";
        QTest::newRow("ole negative year") << oleDate(-693960) << "-0001-12-31T00:00:00";
        QTest::newRow("ole leap day") << oleDate(36585) << "2000-02-29T00:00:00";
        QTest::newRow("ole nan") << oleDate(std::nan("")) << "";
        QTest::newRow("filetime epoch") << Value(adtg::FileTime{0}) << "1601-01-01T00:00:00";
        QTest::newRow("filetime one tick")
            << Value(adtg::FileTime{1}) << "1601-01-01T00:00:00.0000001";
        QTest::newRow("filetime") << Value(adtg::FileTime{126256467061234567ull})
                                  << "2001-02-03T04:05:06.1234567";
        QTest::newRow("filetime, largest signed")
            << Value(adtg::FileTime{0x7FFFFFFFFFFFFFFFull}) << "30828-09-14T02:48:05.4775807";
        QTest::newRow("timestamp ms")
            << Value(adtg::DbTimestamp{2026, 6, 12, 14, 30, 15, 123000000})
            << "2026-06-12T14:30:15.123";
        QTest::newRow("timestamp ns") << Value(adtg::DbTimestamp{1999, 12, 31, 23, 59, 58, 1})
                                      << "1999-12-31T23:59:58.000000001";
        QTest::newRow("timestamp whole")
            << Value(adtg::DbTimestamp{38, 1, 19, 3, 14, 7, 0}) << "0038-01-19T03:14:07";
        QTest::newRow("dbdate") << Value(adtg::DbDate{1999, 12, 31}) << "1999-12-31";
        QTest::newRow("dbdate short year") << Value(adtg::DbDate{5, 1, 2}) << "0005-01-02";
        QTest::newRow("dbtime") << Value(adtg::DbTime{23, 59, 58}) << "23:59:58";
        QTest::newRow("not a date kind") << Value(1.5) << "";
    }

    void isoText() {
        QFETCH(Value, value);
        QFETCH(QString, expected);
        QCOMPARE(adtg::isoText(value), expected);
    }

    void hexAndGuidText() {
        QCOMPARE(adtg::hexText(QByteArray::fromHex("00ff10ab")), QStringLiteral("00ff10ab"));
        QCOMPARE(adtg::hexText({}), QString());
        adtg::Guid g;
        const QByteArray stored = QByteArray::fromHex("67452301ab89efcd0123456789abcdef");
        std::copy(stored.cbegin(), stored.cend(), g.bytes.begin());
        QCOMPARE(adtg::guidText(g), QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
    }

    void unwrapped_data() {
        QTest::addColumn<Value>("variant");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<Value>("expected");
        const auto row = [](const char* name, const char* hex, const Value& expected) {
            QTest::newRow(name) << Value(rawVariant(hex)) << true << expected;
        };
        // Padding bytes 2-7 (and unused value bytes) carry garbage in real files.
        row("empty", "0000c4e51300ffffffffffffffffffff", Value::null());
        row("null", "0100000000000000bd323073bd323073", Value::null());
        row("i4 with garbage", "03000300c4e51300ffffffffbd323073", Value(qint64(-1)));
        row("int", "16000000000000000100008000000000", Value(qint64(-2147483647)));
        row("i2", "020000000000000000800000ffffffff", Value(qint64(-32768)));
        row("i1", "1000000000000000ff00000000000000", Value(qint64(-1)));
        row("i8", "14000000000000000000000000000080", Value(std::numeric_limits<qint64>::min()));
        row("ui1", "1100000000000000ff00000000000000", Value(quint64(255)));
        row("ui2", "1200000000000000ffff000000000000", Value(quint64(65535)));
        row("ui4", "1300000000000000ffffffff00000000", Value(quint64(4294967295u)));
        row("uint", "1700000000000000feffffff00000000", Value(quint64(4294967294u)));
        row("ui8", "1500000000000000ffffffffffffffff", Value(~quint64(0)));
        row("r4", "04000000000000000000c03f00000000", Value(1.5f));
        row("r8", "05000000000000000000000000000440", Value(2.5));
        row("cy", "060000000000000050bac3ffffffffff", Value(adtg::Currency{-3950000}));
        row("date", "07000000000000003333333333f3e240", Value(adtg::OleDate{38809.6}));
        row("bool true", "0b00000000000000ffff000000000000", Value(true));
        row("bool false", "0b000000000000000000ffffffffffff", Value(false));
        row("decimal", "0e000200000000003930000000000000", decimal(2, false, 0, 12345));
        row("decimal negative, high word", "0e000080010000000200000000000000",
            decimal(0, true, 1, 2));
        const auto refused = [](const char* name, const char* hex) {
            QTest::newRow(name) << Value(rawVariant(hex)) << false << Value();
        };
        refused("bstr", "08000000000000000000000000000000");
        refused("error", "0a000000000000000000000000000000");
        refused("array of i4", "03200000000000000000000000000000");
        refused("byref i4", "03400000000000000000000000000000");
        QTest::newRow("not a variant")
            << Value(QStringLiteral("x")) << true << Value(QStringLiteral("x"));
    }

    void unwrapped() {
        QFETCH(Value, variant);
        QFETCH(bool, supported);
        QFETCH(Value, expected);
        const std::optional<Value> inner = variant.unwrapped();
        QCOMPARE(inner.has_value(), supported);
        if (supported) QCOMPARE(*inner, expected);
    }

    void variantRoundTrip_data() {
        QTest::addColumn<Value>("value");
        QTest::newRow("null") << Value::null();
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("int") << Value(qint64(-7));
        QTest::newRow("int beyond 32 bits") << Value(qint64(1) << 40);
        QTest::newRow("int min") << Value(std::numeric_limits<qint64>::min());
        QTest::newRow("uint") << Value(quint64(7));
        QTest::newRow("uint beyond 32 bits") << Value(~quint64(0));
        QTest::newRow("float") << Value(0.1f);
        QTest::newRow("double") << Value(-0.1);
        QTest::newRow("currency") << Value(adtg::Currency{-12345600});
        QTest::newRow("date") << oleDate(-1.25);
        QTest::newRow("decimal") << decimal(28, true, 0xFFFFFFFF, ~0ull);
    }

    void variantRoundTrip() {
        QFETCH(Value, value);
        const std::optional<Value> wrapped = Value::variantOf(value);
        QVERIFY(wrapped);
        QCOMPARE(wrapped->kind(), Value::Kind::Variant);
        QCOMPARE(wrapped->unwrapped(), std::optional<Value>(value));
    }

    // The bytes ADO lays out: VARTYPE, zeroed padding, the value from byte 8 (for DECIMAL the
    // whole 16 bytes with the VARTYPE in its reserved word).
    void variantLayout_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("i4") << Value(qint64(-1)) << QByteArray("0300000000000000ffffffff00000000");
        QTest::newRow("bool") << Value(true) << QByteArray("0b00000000000000ffff000000000000");
        QTest::newRow("r8") << Value(2.5) << QByteArray("05000000000000000000000000000440");
        QTest::newRow("decimal") << decimal(2, true, 1, 12345)
                                 << QByteArray("0e000280010000003930000000000000");
    }

    void variantLayout() {
        QFETCH(Value, value);
        QFETCH(QByteArray, hex);
        const std::optional<Value> wrapped = Value::variantOf(value);
        QVERIFY(wrapped);
        QCOMPARE(*wrapped, Value(rawVariant(hex.constData())));
    }

    void variantOfRefuses_data() {
        QTest::addColumn<Value>("value");
        QTest::newRow("text") << Value(QStringLiteral("1"));
        QTest::newRow("bytes") << Value(QByteArray("\x01", 1));
        QTest::newRow("dbdate") << Value(adtg::DbDate{2000, 1, 1});
        QTest::newRow("numeric") << numeric(0, false, "01");
        QTest::newRow("guid") << Value(adtg::Guid{});
    }

    void variantOfRefuses() {
        QFETCH(Value, value);
        QVERIFY(!Value::variantOf(value));
    }

    void parseNumeric_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");  // decimal text, empty when refused
        QTest::newRow("plain") << "123.45" << 5 << 2 << "123.45";
        QTest::newRow("trimmed, signed") << " -123.4500\t" << 9 << 4 << "-123.4500";
        QTest::newRow("plus, padded scale") << "+1" << 3 << 2 << "1.00";
        QTest::newRow("half rounds up") << "0.005" << 5 << 2 << "0.01";
        QTest::newRow("negative half rounds away") << "-0.005" << 5 << 2 << "-0.01";
        QTest::newRow("below half rounds down") << "0.0049" << 5 << 2 << "0.00";
        QTest::newRow("rounds to zero, sign dropped") << "-0.004" << 5 << 2 << "0.00";
        QTest::newRow("negative zero") << "-0" << 1 << 0 << "0";
        QTest::newRow("rounding carries") << "999.994" << 5 << 2 << "999.99";
        QTest::newRow("rounding overflows precision") << "999.995" << 5 << 2 << "";
        QTest::newRow("too many digits") << "1234.5" << 5 << 2 << "";
        QTest::newRow("leading zeros do not count") << "00012.3" << 3 << 1 << "12.3";
        QTest::newRow("no whole part") << ".5" << 2 << 1 << "0.5";
        QTest::newRow("no fraction digits") << "5." << 2 << 0 << "5";
        QTest::newRow("38 digits") << QString(38, u'9') << 38 << 0 << QString(38, u'9');
        QTest::newRow("38 digits with scale") << "12345678901234567890.123456789012345678" << 38
                                              << 18 << "12345678901234567890.123456789012345678";
        QTest::newRow("39 digits") << QString(39, u'9') << 38 << 0 << "";
        QTest::newRow("precision beyond 38") << "1" << 39 << 0 << "";
        QTest::newRow("exponent") << "1e5" << 10 << 0 << "";
        QTest::newRow("empty") << "" << 10 << 0 << "";
        QTest::newRow("blank") << "   " << 10 << 0 << "";
        QTest::newRow("sign only") << "-" << 10 << 0 << "";
        QTest::newRow("point only") << "." << 10 << 0 << "";
        QTest::newRow("two points") << "1.2.3" << 10 << 2 << "";
        QTest::newRow("inner space") << "1 2" << 10 << 0 << "";
        QTest::newRow("two signs") << "--1" << 10 << 0 << "";
        QTest::newRow("letters") << "12abc" << 10 << 0 << "";
        QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661\u0662") << 10 << 0 << "";
    }

    void parseNumeric() {
        QFETCH(QString, text);
        QFETCH(int, precision);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        const std::optional<adtg::Numeric> n =
            Value::parseNumeric(text, quint8(precision), quint8(scale));
        QCOMPARE(n.has_value(), !expected.isEmpty());
        if (!n) return;
        QCOMPARE(int(n->precision), precision);
        QCOMPARE(int(n->scale), scale);
        QCOMPARE(n->sign, quint8(expected.startsWith(u'-') ? 0 : 1));
        QCOMPARE(Value(*n).decimalText(), expected);
    }
};

QTEST_APPLESS_MAIN(TestAdtgValue)
#include "tst_adtg_value.moc"
