#include "db/bulkselect_backends.h"

#include "adtg/textblocks.h"

#include "db/convert.h"
#include "db/error.h"

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif

namespace db::bulkselect {

#ifdef REPORTPACK_BULK_SQLITE

namespace {

const QString kSource = QStringLiteral("Recordset");
const QString kFetchFailed = QStringLiteral("%1 Unable to fetch row");

// Each value as SQLite stores it (integer, real, blob, text; text in a binary column as its
// UTF-8 bytes), then made the value of its column. Text is read as the UTF-8 the database
// holds, without SQLite making a UTF-16 copy first.
adtg::Value cell(sqlite3_stmt* st, int i, const adtg::Column& column, const QString& table,
                 qint64 row, adtg::RunTexts& texts) {
    adtg::Value v;
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            return v;
        case SQLITE_INTEGER:
            v = adtg::Value(qint64(sqlite3_column_int64(st, i)));
            break;
        case SQLITE_FLOAT:
            v = adtg::Value(sqlite3_column_double(st, i));
            break;
        case SQLITE_BLOB: {
            // An empty blob has no address: it is still empty bytes, not null ones.
            const void* blob = sqlite3_column_blob(st, i);
            const int bytes = sqlite3_column_bytes(st, i);
            v = adtg::Value(texts.narrow(static_cast<const uchar*>(blob), bytes));
            break;
        }
        default: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            const int bytes = sqlite3_column_bytes(st, i);
            v = column.type == adtg::dbtype::Bytes
                    ? adtg::Value(texts.narrow(reinterpret_cast<const uchar*>(text), bytes))
                    : adtg::Value(texts.utf8(text, bytes));
            break;
        }
    }
    fromDatabaseInPlace(v, column, table, row);
    return v;
}

}  // namespace

bool selectSqlite(Connection& connection, const QString& sql, const QString& table,
                  const DescribeColumns& describe, const RowSink& sink) {
    sqlite3* db = sqliteapi::handle(connection.database());
    if (!db) return false;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK ||
        !raw) {
        sqlite3_finalize(raw);
        return false;
    }
    // Finalized however the reading ends, which also ends the statement's read of the file.
    const sqliteapi::Statement stmt(raw);

    const int n = sqlite3_column_count(raw);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(raw, i)).remove(QLatin1Char('"'));
    const std::vector<adtg::Column>* columns = describe(names);
    if (!columns || columns->size() != size_t(n)) return false;

    // The rows and their texts are laid in shared blocks, a run's in a few allocations.
    adtg::Row::Arena arena;
    adtg::RunTexts texts;
    Runs runs(sink);
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW)
            throw SysError(errnum::DatabaseError,
                           kFetchFailed.arg(QString::fromUtf8(sqlite3_errmsg(db))), kSource);
        const qint64 number = runs.number();
        const size_t cells = size_t(n);
        adtg::Row::Builder row{cells, cells, &arena};
        for (int i = 0; i < n; ++i)
            row.add(cell(raw, i, (*columns)[size_t(i)], table, number, texts));
        runs.add(row.finish(adtg::RowStatus::Unchanged));
    }
    runs.finish();
    return true;
}

#else

bool selectSqlite(Connection&, const QString&, const QString&, const DescribeColumns&,
                  const RowSink&) {
    return false;
}

#endif  // REPORTPACK_BULK_SQLITE

}  // namespace db::bulkselect
