// JSON is written by hand: 64-bit integers must print exactly, keys keep their order and
// floating-point numbers print in their shortest exact form, none of which QJsonDocument does.
#include "cli/json_dump.h"

#include "adtg/dbtype.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cli {

namespace {

using adtg::Value;

// UTF-8 of `text` as QString::toUtf8() gives it (a lone surrogate becomes '?'), written
// straight into `out`: a dump writes millions of texts.
void appendUtf8(QByteArray& out, QStringView text) {
    // Grows `out` for the worst case, three bytes per UTF-16 unit, so the loop needs no bounds
    // checks; a surrogate pair takes four bytes for its two units. The write pointer is taken
    // after the resize, which may move the buffer.
    const qsizetype at = out.size();
    out.resize(at + text.size() * 3);
    uchar* d = reinterpret_cast<uchar*>(out.data()) + at;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t c = *p++;
        // For example U+4E2D takes the three-byte branch and becomes E4 B8 AD.
        if (c < 0x80) {
            *d++ = uchar(c);
        } else if (c < 0x800) {
            *d++ = uchar(0xC0 | (c >> 6));
            *d++ = uchar(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *d++ = uchar(0xE0 | (c >> 12));
            *d++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *d++ = uchar(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
            // D83D DE00 joins to U+1F600 and becomes F0 9F 98 80. The test for `end` comes before
            // the read of *p, so a high surrogate in last place falls through to '?'.
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            *d++ = uchar(0xF0 | (u >> 18));
            *d++ = uchar(0x80 | ((u >> 12) & 0x3F));
            *d++ = uchar(0x80 | ((u >> 6) & 0x3F));
            *d++ = uchar(0x80 | (u & 0x3F));
        } else {
            *d++ = '?';
        }
    }
    // Cuts off the part of the worst-case space that was not used.
    out.resize(d - reinterpret_cast<uchar*>(out.data()));
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass for
// control characters. Every byte of a multi-byte UTF-8 character is in that range, so a match is
// always a whole ASCII character.
bool needsEscape(char c) {
    return c == '"' || c == '\\' || quint8(c) < 0x20;
}

// Writes the text unescaped first and rewrites it only from the first character that needs an
// escape. With a"b the buffer holds "a"b, the tail "b is copied and cut off, and it goes back as
// \"b before the closing quote.
void appendString(QByteArray& out, QStringView text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const qsizetype at = out.size();
    appendUtf8(out, text);
    // Texts that need an escape are few: the others stand as they were written.
    const char* first = std::find_if(out.cbegin() + at, out.cend(), needsEscape);
    if (first == out.cend()) {
        out += '"';
        return;
    }
    // The tail must be copied before truncate(), since it lies in the same buffer that the loop
    // then appends to.
    const QByteArray utf8 = out.mid(first - out.cbegin());
    out.truncate(first - out.cbegin());
    for (const char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (quint8(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[quint8(c) >> 4];
                    out += kHex[quint8(c) & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void appendString(QByteArray& out, const char* latin1) {
    appendString(out, QString::fromLatin1(latin1));
}

template <class T>
void appendInteger(QByteArray& out, T v) {
    // 20 characters are the most a 64-bit integer needs, either the minus sign and 19 digits or 20
    // digits unsigned, so to_chars() cannot run out of room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

// Shortest text that reads back to the same value of type T; JSON has no NaN or infinities,
// so those become strings.
template <class T>
void appendFloat(QByteArray& out, T v) {
    if (std::isnan(v)) {
        appendString(out, "NaN");
    } else if (std::isinf(v)) {
        appendString(out, v > 0 ? "Infinity" : "-Infinity");
    } else {
        char buf[64];
        // The overload for T matters: the float 0.1 prints as 0.1, but widened to double first it
        // would print as 0.10000000149011612. to_chars() ignores the locale, so the decimal
        // separator stays a point as JSON demands.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr - buf);
    }
}

// Appends exactly one JSON value. Each case dereferences get<T>() unchecked, so the type must
// match the kind. There is no default: a kind without a case would append nothing and leave a gap
// in the array.
void appendValue(QByteArray& out, const Value& v, const adtg::TableGram& gram) {
    switch (v.kind()) {
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::Bool:
            out += *v.get<bool>() ? "true" : "false";
            break;
        case Value::Kind::Int:
            appendInteger(out, *v.get<qint64>());
            break;
        case Value::Kind::UInt:
            appendInteger(out, *v.get<quint64>());
            break;
        case Value::Kind::Float:
            appendFloat(out, *v.get<float>());
            break;
        case Value::Kind::Double:
            appendFloat(out, *v.get<double>());
            break;
        case Value::Kind::Currency:
        case Value::Kind::Decimal:
        case Value::Kind::Numeric:
        case Value::Kind::VarNumeric:
            // Goes out as a string, because many JSON readers turn a number into a double and
            // would round the digits.
            appendString(out, v.decimalText());
            break;
        // A string when isoText() has a form for it, otherwise the day count as a bare number;
        // readers must expect both.
        case Value::Kind::Date:
            // A DATE too far out for any calendar still shows what the file holds.
            if (const QString iso = adtg::isoText(v); !iso.isEmpty())
                appendString(out, iso);
            else
                appendFloat(out, v.get<adtg::OleDate>()->days);
            break;
        case Value::Kind::DbDate:
        case Value::Kind::DbTime:
        case Value::Kind::DbTimestamp:
        case Value::Kind::FileTime:
            appendString(out, adtg::isoText(v));
            break;
        case Value::Kind::Guid:
            appendString(out, adtg::guidText(*v.get<adtg::Guid>()));
            break;
        case Value::Kind::Bytes:
            appendString(out, adtg::hexText(*v.get<QByteArray>()));
            break;
        case Value::Kind::AnsiText:
            // Narrow text is the one kind here that needs `gram` itself; the Variant case merely
            // passes it on.
            appendString(out, gram.text(v));
            break;
        case Value::Kind::Text:
            appendString(out, *v.get<QString>());
            break;
        case Value::Kind::Variant:
            // The inner value is written as if it stood alone, so the output does not show that it
            // came in a variant.
            if (const auto inner = v.unwrapped()) {
                appendValue(out, *inner, gram);
            } else {
                // A subtype we cannot read: its bytes, rather than a value it does not have.
                const auto& raw = v.get<adtg::RawVariant>()->bytes;
                appendString(out,
                             adtg::hexText(QByteArray(reinterpret_cast<const char*>(raw.data()),
                                                      qsizetype(raw.size()))));
            }
            break;
    }
}

// `get` maps an index to a value, so current and original values share this loop. A count of 0
// gives [].
template <class Get>
void appendValues(QByteArray& out, size_t n, Get get, const adtg::TableGram& gram) {
    out += '[';
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        appendValue(out, get(i), gram);
    }
    out += ']';
}

void appendColumn(QByteArray& out, const adtg::Column& c) {
    out += "{\"name\":";
    appendString(out, c.name);
    out += ",\"type\":" + QByteArray::number(c.type);
    out += ",\"typeName\":";
    appendString(out, adtg::typeName(c));
    out += ",\"size\":" + QByteArray::number(c.size);
    out += ",\"precision\":" + QByteArray::number(c.precision);
    out += ",\"scale\":" + QByteArray::number(c.scale);
    out += ",\"flags\":" + QByteArray::number(c.flags);
    out += ",\"nullable\":";
    out += c.isNullable() ? "true" : "false";
    out += '}';
}

}  // namespace

void appendJsonRow(QByteArray& out, const adtg::Row& row, const adtg::TableGram& gram) {
    out += "{\"status\":";
    appendString(out, adtg::statusName(row.status()));
    out += ",\"values\":";
    // The return type of the lambda is spelled out because a lambda without one returns by value,
    // which would copy each Value.
    appendValues(
        out, row.size(), [&row](size_t i) -> const Value& { return row.value(i); }, gram);
    // For any other status the key "original" is absent rather than null. The array has its own
    // length, originalSize().
    if (row.status() == adtg::RowStatus::Modified) {
        out += ",\"original\":";
        appendValues(
            out, row.originalSize(), [&row](size_t i) -> const Value& { return row.original(i); },
            gram);
    }
    out += '}';
}

// Leaves the "rows" array and the outer object open. The caller adds the rows with
// appendJsonRow(), puts the commas between them itself and ends with kTableGramJsonTail, as
// tableGramJson() does.
QByteArray tableGramJsonHead(const adtg::TableGram& gram) {
    QByteArray out = "{\"columns\":[";
    for (size_t i = 0; i < gram.columns.size(); ++i) {
        if (i > 0) out += ',';
        appendColumn(out, gram.columns[i]);
    }
    out += "],\"rows\":[";
    return out;
}

// Builds the whole document in memory; a large table can instead be written row by row from the
// same pieces.
QByteArray tableGramJson(const adtg::TableGram& gram) {
    QByteArray out = tableGramJsonHead(gram);
    for (size_t i = 0; i < gram.rows.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonRow(out, gram.rows[i], gram);
    }
    out += kTableGramJsonTail;
    return out;
}

void appendJsonString(QByteArray& out, const QString& text) {
    appendString(out, text);
}

// An empty text that is present gives "", unlike in appendJsonTextOrNull(), where empty means
// null.
void appendJsonOptional(QByteArray& out, const std::optional<QString>& text) {
    if (text)
        appendString(out, *text);
    else
        out += "null";
}

void appendJsonTextOrNull(QByteArray& out, const QString& text) {
    appendJsonOptional(out, text.isEmpty() ? std::nullopt : std::optional(text));
}

void appendJsonValue(QByteArray& out, const adtg::Value& value, const adtg::TableGram& gram) {
    appendValue(out, value, gram);
}

// Text is returned directly rather than through appendValue(), whose escapes would stay behind
// when the quotes are removed: a"b would come back as a\"b. A null value and an empty text both
// give an empty string.
QString plainValueText(const adtg::Value& value, const adtg::TableGram& gram) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return QString();
        case Value::Kind::AnsiText:
        case Value::Kind::Text:
            return gram.text(value);
        case Value::Kind::Variant:
            // Recursion lets a text inside a variant take the direct way above. A variant that
            // cannot be unwrapped goes on below and comes out as hex.
            if (const auto inner = value.unwrapped()) return plainValueText(*inner, gram);
            break;
        default:
            break;
    }
    // What is left prints as a number, or as a string that holds nothing to escape (digits,
    // dates, hex, a GUID): without its quotes it is the text.
    QByteArray json;
    appendValue(json, value, gram);
    // "Infinity" loses its quotes, while 42 has none and stays as it is. The size test keeps a
    // single quote character from counting as both ends.
    if (json.size() >= 2 && json.startsWith('"') && json.endsWith('"'))
        json = json.mid(1, json.size() - 2);
    return QString::fromUtf8(json);
}

}  // namespace cli
