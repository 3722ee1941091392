// The one way a value enters an SQL text: a string literal with every single quote doubled.
// On SQLite, on PostgreSQL with standard_conforming_strings on and on MariaDB with
// NO_BACKSLASH_ESCAPES in its SQL mode (the session insists on both, see Connection::open) that
// is the whole of the quoting rule, so nothing a value holds can change what a statement does.
#pragma once

#include <QString>

namespace db {

inline QString sqlLiteral(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : value) {
        if (c == QLatin1Char('\'')) out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

}  // namespace db
