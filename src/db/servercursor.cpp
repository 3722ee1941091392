#include "db/servercursor.h"

#include "db/connection.h"

#include <atomic>

namespace db {

bool readsWholeResults(const Connection& connection) {
    return connection.backend() == Connection::Backend::ODBC &&
           connection.dialect() == Connection::Dialect::PostgreSQL;
}

namespace {

// A name no other cursor of the process has, so that a cursor may be read while another is.
QString newCursorName() {
    static std::atomic<quint64> next{0};
    return QStringLiteral("reportpack_rows_%1").arg(++next);
}

}  // namespace

ServerCursor::ServerCursor(Connection& connection, const QString& select)
    : connection_(connection),
      name_(newCursorName()),
      fetch_(QStringLiteral("fetch forward %1 from %2").arg(kBatchRows).arg(name_)) {
    if (connection_.transactionDepth() == 0) {
        connection_.beginTransaction();
        ownTransaction_ = true;
    }
    try {
        connection_.execute(
            QStringLiteral("declare %1 no scroll cursor for %2").arg(name_, select));
    } catch (...) {
        if (ownTransaction_) {
            try {
                connection_.rollback();
            } catch (...) {
            }
        }
        throw;
    }
    open_ = true;
}

ServerCursor::~ServerCursor() {
    if (!open_) return;
    try {
        if (ownTransaction_)
            connection_.rollback();  // the cursor goes with it
        else
            connection_.execute(QStringLiteral("close %1").arg(name_));
    } catch (...) {
        // A transaction the server has ended already: the cursor went with it.
    }
}

void ServerCursor::finish() {
    // A commit that fails leaves the transaction to the destructor's rollback.
    if (ownTransaction_)
        connection_.commit();
    else
        connection_.execute(QStringLiteral("close %1").arg(name_));
    open_ = false;
}

}  // namespace db
