// SQLite's own API on the handle of a QSQLITE connection, for the bulk paths that go around
// QSqlQuery. Include only where REPORTPACK_BULK_SQLITE is defined: the library linked must be
// the very one the Qt plugin uses.
#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace db::sqliteapi {

// The driver's handle; nullptr when the driver holds none (or SQLite lives inside the plugin).
inline sqlite3* handle(const QSqlDatabase& db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

// A prepared statement, finalized when it goes.
class Statement {
public:
    explicit Statement(sqlite3_stmt* s) : s_(s) {}
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

}  // namespace db::sqliteapi
