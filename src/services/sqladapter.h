// The adapter every statement of the transfer engine passes through before it runs.
#pragma once

#include <QString>

namespace services {

class SqlAdapter {
public:
    // The statement to run in place of `sql`. Our drivers (SQLite, PostgreSQL, ODBC) accept
    // the engine's statements as built, so it comes back unchanged; a dialect rewrite for
    // another database belongs here and nowhere else.
    QString AdaptSql(const QString& sql) const;
};

}  // namespace services
