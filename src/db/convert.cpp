// Values between the package files, the recordset and the SQL drivers: the one conversion of a
// value into a column's type, the assignments built on it (convertForColumn, convertInPlace,
// keepInPlace), and how a failure reads. The converters it picks live by area beside it:
// convert_number.cpp (exact numbers through convert_decimal.cpp), convert_datetime.cpp,
// convert_text.cpp; what the drivers hand over and take is convert_driver.cpp, the columns of
// declared types convert_declared.cpp. Where ADO's own rules leave room, each area's file says
// what we do.
#include "db/convert.h"

#include "db/convert_detail.h"
#include "db/error.h"

#include <limits>
#include <optional>
#include <utility>

namespace db::convertdetail {

// ---- how a failure reads ----

namespace {

// The value as a message shows it.
QString shownText(const Value& v, int codePage) {
    QString s;
    switch (v.kind()) {
        case Kind::Text:
            s = *v.get<QString>();
            break;
        case Kind::AnsiText:
            s = adtg::decodeNarrow(v.get<adtg::AnsiText>()->bytes, codePage);
            break;
        case Kind::Bool:
            s = *v.get<bool>() ? kTrueText : kFalseText;
            break;
        case Kind::Int:
            s = QString::number(*v.get<qint64>());
            break;
        case Kind::UInt:
            s = QString::number(*v.get<quint64>());
            break;
        case Kind::Float:
            s = plainText(*v.get<float>());
            break;
        case Kind::Double:
            s = plainText(*v.get<double>());
            break;
        case Kind::Currency:
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            s = v.decimalText();
            break;
        case Kind::Date:
        case Kind::DbDate:
        case Kind::DbTime:
        case Kind::DbTimestamp:
        case Kind::FileTime:
            s = dateTimeText(v);
            break;
        case Kind::Guid:
            s = adtg::guidText(*v.get<adtg::Guid>());
            break;
        case Kind::Bytes:
            s = QLatin1String("0x") + adtg::hexText(v.get<QByteArray>()->left(kShownLength / 2));
            break;
        case Kind::Variant: {
            const auto inner = v.unwrapped();
            s = inner ? shownText(*inner, codePage) : QStringLiteral("VARIANT");
            break;
        }
        case Kind::Null:
            break;
    }
    if (s.size() > kShownLength) s = s.left(kShownLength) + QStringLiteral("...");
    return s;
}

[[noreturn]] void fail(const Target& t, qint32 number) {
    const QLatin1String form = number == errnum::Overflow ? kOverflowText : kTypeMismatchText;
    QString text =
        form.arg(shownText(t.given, t.codePage), t.column.name, adtg::typeName(t.column));
    if (t.table && !t.table->isEmpty()) text += kOfTableText.arg(*t.table);
    if (t.row > 0) text += kRowText.arg(QString::number(t.row));
    throw SysError(number, text);
}

}  // namespace

[[noreturn]] void mismatch(const Target& t) {
    fail(t, errnum::TypeMismatch);
}

[[noreturn]] void overflow(const Target& t) {
    fail(t, errnum::Overflow);
}

// ---- the one conversion ----

Value convert(const Value& given, const Target& t) {
    if (given.isNull() || keptAsIs(given, t.column)) return given;
    const quint16 type = t.column.type;
    std::optional<Value> inner;
    if (given.kind() == Kind::Variant && type != dbtype::Variant) {
        inner = given.unwrapped();
        if (!inner) mismatch(t);
        if (inner->isNull()) return Value::null();
    }
    const Value& v = inner ? *inner : given;
    switch (type) {
        case dbtype::I1:
            return toSigned(v, t, std::numeric_limits<qint8>::min(),
                            std::numeric_limits<qint8>::max());
        case dbtype::I2:
            return toSigned(v, t, std::numeric_limits<qint16>::min(),
                            std::numeric_limits<qint16>::max());
        case dbtype::I4:
            return toSigned(v, t, std::numeric_limits<qint32>::min(),
                            std::numeric_limits<qint32>::max());
        case dbtype::I8:
            return toSigned(v, t, std::numeric_limits<qint64>::min(),
                            std::numeric_limits<qint64>::max());
        case dbtype::UI1:
            return toUnsigned(v, t, std::numeric_limits<quint8>::max());
        case dbtype::UI2:
            return toUnsigned(v, t, std::numeric_limits<quint16>::max());
        case dbtype::UI4:
            return toUnsigned(v, t, std::numeric_limits<quint32>::max());
        case dbtype::UI8:
            return toUnsigned(v, t, std::numeric_limits<quint64>::max());
        case dbtype::R4:
            return toFloating<float>(v, t);
        case dbtype::R8:
            return toFloating<double>(v, t);
        case dbtype::CY:
            return toCurrency(v, t);
        case dbtype::Decimal:
            return toDecimal(v, t);
        case dbtype::Numeric:
            return toNumeric(v, t);
        case dbtype::VarNumeric:
            return toVarNumeric(v, t);
        case dbtype::Bool:
            return toBool(v, t);
        case dbtype::Date:
            return toOleDate(v, t);
        case dbtype::DbDate:
            return toDbDate(v, t);
        case dbtype::DbTime:
            return toDbTime(v, t);
        case dbtype::DbTimestamp:
            return toDbTimestamp(v, t);
        case dbtype::FileTime:
            return toFileTime(v, t);
        case dbtype::Guid:
            return toGuid(v, t);
        case dbtype::Bytes:
            return toBytes(v, t);
        case dbtype::Str:
            return toNarrowText(v, t);
        case dbtype::WStr:
        case dbtype::BSTR:
            return toWideText(v, t);
        case dbtype::Variant:
            return toVariant(v, t);
        default:
            mismatch(t);
    }
}

}  // namespace db::convertdetail

namespace db {

using namespace convertdetail;

adtg::Value convertForColumn(const adtg::Value& v, const adtg::Column& column, int codePage,
                             const QString& table, qint64 row) {
    return padFixedText(convert(v, Target{column, codePage, &table, row, v}), column);
}

bool keepInPlace(adtg::Value& v, const adtg::Column& column) {
    if (v.isNull()) return true;
    if (!keptAsIs(v, column)) return false;
    if (column.type == dbtype::WStr && column.isFixedLength())
        v = padFixedText(std::move(v), column);
    return true;
}

void convertInPlace(adtg::Value& v, const adtg::Column& column, int codePage, const QString& table,
                    qint64 row) {
    if (!keepInPlace(v, column))
        v = convertForColumn(std::as_const(v), column, codePage, table, row);
}

}  // namespace db
