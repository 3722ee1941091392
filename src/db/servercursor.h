// A select read through a cursor of the server's, a batch of rows at a time. PostgreSQL's ODBC
// driver reads the whole result of a select into its own memory before it hands over the first
// row (unless told otherwise for the whole connection), so that the rows of a large report
// would stand in memory at once; a cursor keeps them on the server, and the driver holds one
// batch.
#pragma once

#include <QString>

namespace db {

class Connection;

// Whether selects on `connection` that read many rows go through a ServerCursor.
bool readsWholeResults(const Connection& connection);

class ServerCursor {
public:
    // Rows a fetch() brings: under a megabyte for the rows of a package, and a few hundred
    // megabytes at most should every row hold a text of a hundred thousand characters.
    static constexpr int kBatchRows = 1000;

    // Declares the cursor for `select`, in a transaction of its own where none is open (a
    // cursor lives in a transaction). Throws SysError.
    ServerCursor(Connection& connection, const QString& select);
    // A cursor not finished is closed, and its own transaction rolled back: whatever stopped the
    // reading leaves the connection, and the caller's transaction, as they were.
    ~ServerCursor();
    ServerCursor(const ServerCursor&) = delete;
    ServerCursor& operator=(const ServerCursor&) = delete;

    // The statement that brings the next batch; one that brings fewer rows than kBatchRows is
    // the last.
    const QString& fetch() const { return fetch_; }

    // Closes the cursor and ends its own transaction. Throws SysError.
    void finish();

private:
    Connection& connection_;
    QString name_;
    QString fetch_;
    bool ownTransaction_ = false;
    bool open_ = false;
};

}  // namespace db
