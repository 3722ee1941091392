/*
 * Cuts a script into statements in one pass over its characters, then executes them in order
 * inside one transaction. The line noted for each statement during the split lets a failure point
 * back into the script.
 */
#include "db/sqlscript.h"

#include "db/error.h"
#include "db/sqladapter.h"

namespace db {

std::vector<ScriptStatement> splitScript(const QString& script) {
    std::vector<ScriptStatement> out;
    QString current;
    int line = 1;
    int startLine = 0;  // 0: no text of the current statement yet
    QChar quote;        // the open quote, null outside quotes
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (c == QLatin1Char('\n')) ++line;
        if (!quote.isNull()) {
            current += c;
            if (c == quote) quote = QChar();  // a doubled quote opens again at once
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < script.size() && script.at(i + 1) == c) {
            while (i + 1 < script.size() && script.at(i + 1) != QLatin1Char('\n')) ++i;
            continue;
        }
        if (c == QLatin1Char(';')) {
            // Only blanks and comments since the last semicolon leave startLine at 0, so ";;" adds
            // no empty statement.
            if (startLine) out.push_back({startLine, current.trimmed()});
            current.clear();
            startLine = 0;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) quote = c;
        if (!startLine && !c.isSpace()) startLine = line;
        if (startLine) current += c;
    }
    // The last statement may lack its semicolon.
    if (startLine) out.push_back({startLine, current.trimmed()});
    return out;
}

void runScript(Connection& connection, const QString& script, const QString& origin) {
    const std::vector<ScriptStatement> statements = splitScript(script);
    connection.beginTransaction();
    try {
        for (const ScriptStatement& s : statements) {
            try {
                connection.execute(SqlAdapter::forDialect(s.text, connection.dialect()));
            } catch (const SysError& e) {
                // Number and source are kept; the outer handler then rolls back.
                throw SysError(
                    e.number(),
                    QStringLiteral("%1:%2: %3").arg(origin).arg(s.line).arg(e.description()),
                    e.source());
            }
        }
        connection.commit();
    } catch (...) {
        // The statement's failure is the one reported, also when the rollback fails after it.
        try {
            connection.rollback();
        } catch (const SysError&) {
        }
        throw;
    }
}

}  // namespace db
