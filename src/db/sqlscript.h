// Running an SQL script (the archive schema, the demo data, the shipped package's source)
// statement by statement on one connection.
#pragma once

#include "db/connection.h"

#include <QString>

#include <vector>

namespace db {

struct ScriptStatement {
    int line;  // the line the statement begins on
    QString text;
};

// The statements of a script. Statements end with a semicolon; "--" comments run to the end
// of their line; semicolons and dashes inside quotes belong to the statement.
std::vector<ScriptStatement> splitScript(const QString& script);

// Runs every statement in one transaction, so that a script that fails leaves nothing behind
// (MariaDB commits each statement that creates a table at once: a schema script there is not
// undone). Each statement is read as the connection's dialect needs it (SqlAdapter::forDialect).
// Throws SysError whose description names `origin`, the line and the driver's text.
void runScript(Connection& connection, const QString& script, const QString& origin);

}  // namespace db
