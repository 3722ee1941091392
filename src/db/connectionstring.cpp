#include "db/connectionstring.h"

#include <QRegularExpression>

#include <optional>

namespace db {

namespace {

const QString kMask = QStringLiteral("***");
const char* const kSecretWords[] = {"password", "passwd", "pwd"};

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

qsizetype endOfLine(const QString& text, qsizetype from) {
    while (from < text.size() && !isLineBreak(text.at(from))) ++from;
    return from;
}

// A key that holds a secret, as a pattern: each letter in either case or percent-encoded, since
// libpq decodes the names of a URI's query parameters before it reads them.
QString secretKeyPattern() {
    QStringList words;
    for (const char* word : kSecretWords) {
        QString pattern;
        for (const char* c = word; *c; ++c) {
            const int lower = *c;
            const int upper = lower - 0x20;
            pattern += QStringLiteral("(?:[%1%2]|%[%3%4][%5%6])")
                           .arg(QChar(lower))
                           .arg(QChar(upper))
                           .arg(lower >> 4, 0, 16)
                           .arg(upper >> 4, 0, 16)
                           .arg(QString::number(lower & 0xF, 16).toLower())
                           .arg(QString::number(lower & 0xF, 16).toUpper());
        }
        words << pattern;
    }
    return QStringLiteral("(?:%1)").arg(words.join(QLatin1Char('|')));
}

struct Braced {
    qsizetype end;  // just after the closing brace, or the end of the text
    bool closed;
};

Braced bracedValue(QStringView text, qsizetype open) {
    qsizetype i = open + 1;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('}')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}')) {
                i += 2;  // a literal "}"
                continue;
            }
            return {i + 1, true};
        }
        ++i;
    }
    return {text.size(), false};
}

// The end of a quoted value that opens at text[open], backslash escapes included; the end of
// the text when the quote is not closed.
qsizetype quotedEnd(QStringView text, qsizetype open) {
    const QChar quote = text.at(open);
    qsizetype i = open + 1;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (text.at(i) == quote) return i + 1;
        ++i;
    }
    return text.size();
}

struct Masked {
    qsizetype end;  // where the value ends
    QString mask;   // what stands in its place
};

// The secret value that begins at `begin` and may run at most to `lineEnd`; nullopt when it is
// empty. `inQuery`: the key is a URI query parameter.
std::optional<Masked> secretValue(const QString& text, qsizetype begin, qsizetype lineEnd,
                                  bool inQuery) {
    if (begin >= lineEnd) return std::nullopt;
    const QStringView line = QStringView(text).first(lineEnd);
    const QChar c = text.at(begin);
    if (c == QLatin1Char('{')) {
        const qsizetype end = bracedValue(line, begin).end;
        if (end == begin + 2 && text.at(begin + 1) == QLatin1Char('}')) return std::nullopt;
        return Masked{end, QLatin1Char('{') + kMask + QLatin1Char('}')};
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        const qsizetype end = quotedEnd(line, begin);
        if (end == begin + 2) return std::nullopt;
        return Masked{end, c + kMask + c};
    }
    qsizetype end = begin;
    while (end < lineEnd) {
        const QChar d = text.at(end);
        const bool stops = inQuery ? (d == QLatin1Char('&') || d == QLatin1Char('#') ||
                                      d == QLatin1Char(' ') || d == QLatin1Char('\t'))
                                   : d == QLatin1Char(';');
        if (stops) break;
        ++end;
    }
    if (end == begin) return std::nullopt;
    return Masked{end, kMask};
}

QString maskKeyValues(const QString& text) {
    static const QRegularExpression key(secretKeyPattern() + QStringLiteral("[ \\t]*=[ \\t]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = key.match(text, from);
        if (!m.hasMatch()) break;
        const qsizetype keyBegin = m.capturedStart();
        const qsizetype valueBegin = m.capturedEnd();
        const bool inQuery = keyBegin > 0 && (text.at(keyBegin - 1) == QLatin1Char('?') ||
                                              text.at(keyBegin - 1) == QLatin1Char('&'));
        const auto value = secretValue(text, valueBegin, endOfLine(text, valueBegin), inQuery);
        if (!value) {
            from = valueBegin;
            continue;
        }
        out += QStringView(text).sliced(copied, valueBegin - copied);
        out += value->mask;
        copied = from = value->end;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

// The user-info of a URI runs to the last "@" before the next URI or the end of the line:
// whatever lies between the first ":" and that "@" is the password. Reading to the last "@"
// keeps a password whole that holds a raw "@"; stopping at the next URI keeps a message that
// quotes a string and then the form it should have had ("postgresql://[user@]host...") apart.
QString removeUserInfoPasswords(const QString& text) {
    static const QRegularExpression scheme(
        QStringLiteral(R"((?<![A-Za-z0-9+.\-])[A-Za-z][A-Za-z0-9+.\-]*://)"));
    QList<std::pair<qsizetype, qsizetype>> uris;
    for (auto it = scheme.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        uris.append({m.capturedStart(), m.capturedEnd()});
    }
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < uris.size(); ++i) {
        const qsizetype userInfo = uris[i].second;
        if (uris[i].first < copied) continue;  // inside a password already removed
        qsizetype limit = endOfLine(text, userInfo);
        if (i + 1 < uris.size()) limit = qMin(limit, uris[i + 1].first);
        if (limit <= userInfo) continue;
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), limit - 1);
        if (at < userInfo) continue;
        const qsizetype colon = text.indexOf(QLatin1Char(':'), userInfo);
        if (colon < 0 || colon + 1 >= at) continue;  // no password, or an empty one
        out += QStringView(text).sliced(copied, colon - copied);
        copied = at;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

}  // namespace

QString redactSecrets(const QString& text) {
    // Keys first: a query parameter's value may hold an "@" that the user-info must not reach.
    return removeUserInfoPasswords(maskKeyValues(text));
}

bool carriesPassword(const QString& connectionString) {
    if (connectionString.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) return false;
    return redactSecrets(connectionString) != connectionString;
}

bool isSecretKey(QStringView key) {
    const QStringView k = key.trimmed();
    for (const char* word : kSecretWords)
        if (k.endsWith(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

qsizetype odbcBracedEnd(QStringView text, qsizetype open) {
    return bracedValue(text, open).end;
}

QList<OdbcAttribute> odbcAttributes(QStringView odbc) {
    QList<OdbcAttribute> attributes;
    const qsizetype n = odbc.size();
    const auto nextSemicolon = [&](qsizetype from) {
        const qsizetype at = odbc.indexOf(QLatin1Char(';'), from);
        return at < 0 ? n : at;
    };
    qsizetype i = 0;
    while (i < n) {
        qsizetype k = i;
        while (k < n && odbc.at(k) != QLatin1Char('=') && odbc.at(k) != QLatin1Char(';')) ++k;
        OdbcAttribute a{odbc.sliced(i, k - i).trimmed().toString(), QString(), i, k};
        if (k == n || odbc.at(k) == QLatin1Char(';')) {
            // A key without a value.
            if (!a.key.isEmpty()) attributes.append(a);
            i = k + 1;
            continue;
        }
        qsizetype v = k + 1;
        while (v < n && (odbc.at(v) == QLatin1Char(' ') || odbc.at(v) == QLatin1Char('\t'))) ++v;
        if (v < n && odbc.at(v) == QLatin1Char('{')) {
            const Braced b = bracedValue(odbc, v);
            const qsizetype inner = (b.closed ? b.end - 1 : b.end) - (v + 1);
            a.value = odbc.sliced(v + 1, inner).toString();
            a.value.replace(QLatin1String("}}"), QLatin1String("}"));
            a.end = nextSemicolon(b.end);
        } else {
            a.end = nextSemicolon(k + 1);
            a.value = odbc.sliced(k + 1, a.end - (k + 1)).toString();
        }
        attributes.append(a);
        i = a.end + 1;
    }
    return attributes;
}

QStringList odbcSecrets(QStringView odbc) {
    QStringList secrets;
    for (const OdbcAttribute& a : odbcAttributes(odbc))
        if (isSecretKey(a.key) && !a.value.isEmpty()) secrets << a.value;
    return secrets;
}

QString odbcWithoutSecrets(QStringView odbc) {
    QStringList kept;
    for (const OdbcAttribute& a : odbcAttributes(odbc))
        if (!isSecretKey(a.key)) kept << odbc.sliced(a.begin, a.end - a.begin).toString();
    return kept.join(QLatin1Char(';')).trimmed();
}

}  // namespace db
