// Text, bytes, GUID and VARIANT columns: the text form of every value that has one, measured
// against the column's size, STR in the code page, a GUID read from its text, and any value
// wrapped in a VARIANT.
//
// Where ADO's own rules leave room, this is what we do:
// - Numbers as text: plain decimal notation, never an exponent; R4 and R8 in the shortest form
//   that reads back to the same value; NUMERIC and DECIMAL with their scale ("12.30"); CY
//   without trailing zeros ("12.3", as VB prints a Currency). BOOL as text is "True"/"False".
// - Text longer than a column's size: excess trailing blanks are cut (SQL's rule for character
//   columns, which fixed-length values from other files often carry); any other excess is an
//   overflow. Padding a fixed-length value is the file writer's job, not ours.
// - Text into a STR column is encoded in the code page; a character the code page cannot
//   represent is a type mismatch rather than a silent "?".
#include "db/convert_detail.h"

#include "adtg/codepage.h"

#include <QUuid>

#include <optional>
#include <utility>

namespace db::convertdetail {

namespace {

QString trimmedCurrencyText(const Value& v) {
    QString s = v.decimalText();
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

// The value as text; nullopt for bytes and whatever else has no text.
std::optional<QString> textOf(const Value& v, int codePage) {
    switch (v.kind()) {
        case Kind::Text:
        case Kind::AnsiText:
            return sourceText(v, codePage);
        case Kind::Bool:
            return QString(*v.get<bool>() ? kTrueText : kFalseText);
        case Kind::Int:
            return QString::number(*v.get<qint64>());
        case Kind::UInt:
            return QString::number(*v.get<quint64>());
        case Kind::Float:
            return plainText(*v.get<float>());
        case Kind::Double:
            return plainText(*v.get<double>());
        case Kind::Currency:
            return trimmedCurrencyText(v);
        case Kind::Decimal:
        case Kind::Numeric:
        case Kind::VarNumeric:
            return v.decimalText();
        case Kind::Date:
        case Kind::DbDate:
        case Kind::DbTime:
        case Kind::DbTimestamp:
        case Kind::FileTime:
            return dateTimeText(v);
        case Kind::Guid:
            return adtg::guidText(*v.get<adtg::Guid>());
        default:
            return std::nullopt;
    }
}

// Cuts what is beyond `limit` when it is all blanks; false when something else is there.
template <class S, class C>
bool fitLength(S& s, quint64 limit, C blank) {
    if (quint64(s.size()) <= limit) return true;
    for (qsizetype i = qsizetype(limit); i < s.size(); ++i)
        if (s[i] != blank) return false;
    s.truncate(qsizetype(limit));
    return true;
}

}  // namespace

Value toWideText(const Value& v, const Target& t) {
    const quint32 size = t.column.size;
    const bool limited = size != 0 && size != adtg::kUnlimited;
    auto text = textOf(v, t.codePage);
    if (!text) mismatch(t);
    if (limited && !fitLength(*text, size, QLatin1Char(' '))) overflow(t);
    return Value(std::move(*text));
}

Value toNarrowText(const Value& v, const Target& t) {
    const quint64 limit = t.column.size != 0 ? t.column.capacity() : adtg::kUnlimited;
    QByteArray bytes;
    if (const auto* a = v.get<adtg::AnsiText>()) {
        bytes = a->bytes;
    } else {
        const auto text = textOf(v, t.codePage);
        if (!text) mismatch(t);
        auto encoded = adtg::encodeNarrow(*text, t.codePage);
        if (!encoded) mismatch(t);
        bytes = std::move(*encoded);
    }
    if (!fitLength(bytes, limit, ' ')) overflow(t);
    return Value(adtg::AnsiText{std::move(bytes)});
}

Value toBytes(const Value& v, const Target& t) {
    // Bytes that fit were kept.
    if (!v.get<QByteArray>()) mismatch(t);
    overflow(t);
}

Value toGuid(const Value& v, const Target& t) {
    if (v.kind() == Kind::Guid) return v;
    const auto text = sourceText(v, t.codePage);
    if (!text) mismatch(t);
    const QString trimmed = text->trimmed();
    const QUuid u = QUuid::fromString(trimmed);
    if (u.isNull()) {
        QString digits = trimmed;
        digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        if (digits != QString(32, QLatin1Char('0'))) mismatch(t);
    }
    adtg::Guid g;
    for (int i = 0; i < 4; ++i) g.bytes[size_t(i)] = quint8(u.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[size_t(4 + i)] = quint8(u.data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[size_t(6 + i)] = quint8(u.data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) g.bytes[size_t(8 + i)] = u.data4[i];
    return Value(g);
}

Value toVariant(const Value& v, const Target& t) {
    if (v.kind() == Kind::Variant) return v;
    std::optional<Value> wrapped = Value::variantOf(v);
    if (!wrapped) {
        // Dates of the other kinds travel in a VARIANT as a DATE.
        switch (v.kind()) {
            case Kind::DbDate:
            case Kind::DbTime:
            case Kind::DbTimestamp:
            case Kind::FileTime:
                wrapped = Value::variantOf(toOleDate(v, t));
                break;
            default:
                break;
        }
    }
    if (!wrapped) mismatch(t);
    return *wrapped;
}

}  // namespace db::convertdetail
