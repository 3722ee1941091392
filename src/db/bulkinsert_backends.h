// Inside the bulk insert: what the back ends' senders share (bulkinsert.cpp) and how each is
// made (bulkinsert_sqlite.cpp, bulkinsert_postgres.cpp, bulkinsert_multirow.cpp). A sender
// holds one insert open (a prepared statement, a COPY) from its first rows to finish().
#pragma once

#include "adtg/tablegram.h"
#include "db/bulkinsert.h"
#include "db/error.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace db::bulk {

// The table and its columns, as the inserter was made for them.
struct Target {
    QString table;                    // as the caller names it, for the errors
    QString quoted;                   // as the driver quotes it, for the statements
    QString nameList;                 // the columns, quoted and joined
    std::vector<BulkColumn> columns;  // what each row gives, in the order of nameList
    int codePage = 0;
};

class Sender {
public:
    virtual ~Sender() = default;
    // Sends `rows`, the first of which is row `first` + 1 of the insert (for the errors).
    virtual void add(const std::vector<const adtg::Row*>& rows, qint64 first) = 0;
    // Everything sent is in the table, or this throws; `total` rows were added in all.
    virtual void finish(qint64 total) = 0;
};

// The back ends' senders, working on the handle the connection's driver holds; nullptr where
// it holds none of that kind (another driver, a plugin with its own copy of the library), and
// then rows go through Qt's prepared statement.
std::unique_ptr<Sender> sqliteSender(Connection& connection, const Target& target);
std::unique_ptr<Sender> postgresSender(Connection& connection, const Target& target);
std::unique_ptr<Sender> mariadbSender(Connection& connection, const Target& target);
std::unique_ptr<Sender> odbcMultiRowSender(Connection& connection, const Target& target);

// ---- shared by the senders ----

SysError rowError(qint32 number, const QString& table, qint64 row, const QString& text);
SysError tableError(const QString& table, const QString& text);
QString orUnknown(QString text);

// Whether a bound value stands for NULL, decided as Qt's drivers decide it: an invalid variant,
// or a null string, byte array, date or time inside one.
bool isNullBind(const QVariant& q);

// What a row sends for one column: the value as an insert binds it (toSqlValue), a value that
// does not convert reported as the row's error. Whether it is NULL is the value's own business:
// an empty text that arrives as a null QString is still the empty text, so that a NOT NULL text
// column takes it. `typedNull` asks for the null of the column's type (drivers that bind
// parameters need it); otherwise a null is an invalid variant.
QVariant sendValue(const adtg::Value& v, const BulkColumn& c, int codePage, const QString& table,
                   qint64 row, bool typedNull);

// The progress of a row-by-row insert, a batch at a time: after the `sent`-th row, when it
// ends a batch, and the rows of the last part batch once all `total` are in.
void reportSent(qint64 sent);
void reportRest(qint64 total);

}  // namespace db::bulk
