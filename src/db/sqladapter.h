// The adapter every statement of the transfer engine passes through before it runs.
#pragma once

#include <QString>

#include <functional>

namespace db {

class SqlAdapter {
public:
    // The statement to run in place of `sql`. Our drivers (SQLite, PostgreSQL, ODBC) accept
    // the engine's statements as built, so it comes back unchanged; a dialect rewrite for
    // another database belongs here and nowhere else.
    QString AdaptSql(const QString& sql) const;

    // Sees every statement as it is adapted, before it runs; the tests count and inspect the
    // engine's statements with it. None by default.
    using Observer = std::function<void(const QString& sql)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

private:
    Observer observer_;
};

}  // namespace db
