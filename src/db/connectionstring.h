// Connection strings as text: the masking of the secrets they hold, wherever a string or a part
// of one may be shown, and the attributes of an ODBC connection string.
//
// The masking works on the text itself and never needs it to parse: a string with a port that
// is no number, a blank in its host, a raw "@" in its password or a scheme we do not know is
// shown as masked as a good one, and so is a message that quotes such a string.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace db {

// `text` with every secret it may hold masked:
// - the password of a URI's user-info ("scheme://user:password@host", any scheme in any letter
//   case) is removed, the user-info running to the LAST "@" before the line ends or another
//   URI begins (a raw "@" in a password is read as part of it; an "@" meant for a later part
//   of a URI is written %40);
// - the value of every key that ends in "password", "passwd" or "pwd", in any letter case and
//   also percent-encoded, followed by "=": conninfo keywords, query parameters, ODBC attributes,
//   environment assignments. A braced value ({...}, where "}}" is a literal "}") becomes {***},
//   a quoted one '***' or "***", any other *** (it runs to the next ";", or within a query to
//   the next "&", "#" or blank, else to the end of the line).
// An empty password is left as it is: it hides nothing. Masking a masked text changes nothing.
QString redactSecrets(const QString& text);

// Whether a connection string carries a password, that is whether redactSecrets would mask
// anything in it. A key with an empty value carries none; a SQLite string names a file and
// carries none.
bool carriesPassword(const QString& connectionString);

// Whether an ODBC attribute or a URI query parameter of this name holds a secret: its name,
// trimmed, ends in "password", "passwd" or "pwd" in any letter case (PWD, Password,
// SSLPassword ...).
bool isSecretKey(QStringView key);

// One attribute of an ODBC connection string "key=value;key=value...". A value in braces runs to
// the first "}" that is not doubled; "}}" inside the braces stands for one "}", and ";" and "="
// inside them are taken literally. A brace that is never closed takes the rest of the string.
struct OdbcAttribute {
    QString key;      // trimmed
    QString value;    // braces taken off and "}}" read as "}"; an unbraced value as written
    qsizetype begin;  // where "key=value" begins in the string
    qsizetype end;    // where it ends: at the ";" that follows it, or the string's end
};
QList<OdbcAttribute> odbcAttributes(QStringView odbc);

// Where the braced value that opens at text[open] ("{") ends: just after its closing "}", or
// text.size() when it is not closed.
qsizetype odbcBracedEnd(QStringView text, qsizetype open);

// The non-empty values of the attributes of an ODBC string whose key holds a secret.
QStringList odbcSecrets(QStringView odbc);

// The ODBC string without the attributes whose key holds a secret; every other attribute kept
// as written.
QString odbcWithoutSecrets(QStringView odbc);

}  // namespace db
