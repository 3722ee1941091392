// The adapter every statement of the transfer engine passes through before it runs, and the
// rewrite of the statements written once for every database (the archive scripts, the demo
// data) into a dialect that spells a thing otherwise.
#pragma once

#include "db/connection.h"

#include <QString>

#include <functional>

namespace db {

class SqlAdapter {
public:
    // The statement to run in place of `sql`. The engine's statements are plain SQL that every
    // database we know reads alike (SQLite, PostgreSQL and MariaDB, directly or through ODBC:
    // single-quoted literals, unquoted names, no type names), so it comes back unchanged; a
    // rewrite for a database that reads one of them otherwise belongs here and nowhere else.
    QString AdaptSql(const QString& sql) const;

    // Sees every statement as it is adapted, before it runs; the tests count and inspect the
    // engine's statements with it. None by default.
    using Observer = std::function<void(const QString& sql)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // A statement of a script written for every database as `dialect` reads it. MariaDB has no
    // type blob to cast to: cast(x as blob), with which the scripts spell bytes, becomes
    // cast(x as binary), the same bytes. Quoted text, quoted names and comments are left as
    // they are; other dialects get the statement unchanged.
    static QString forDialect(const QString& sql, Connection::Dialect dialect);

private:
    Observer observer_;
};

}  // namespace db
