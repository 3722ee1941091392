#include "db/bulkselect_backends.h"

#include "adtg/textblocks.h"

#include "adtg/threads.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/parallel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif

namespace db::bulkselect {

#ifdef REPORTPACK_BULK_SQLITE

namespace {

const QString kSource = QStringLiteral("Recordset");
const QString kFetchFailed = QStringLiteral("%1 Unable to fetch row");

// A value as SQLite stores it (integer, real, blob, text), copied as the statement steps: its
// bytes are SQLite's only until the next step.
struct Stored {
    int type = SQLITE_NULL;
    int size = 0;       // of a blob's or a text's bytes
    qint64 number = 0;  // the integer, the real's bits, or where the bytes begin
};

// Rows as they were stepped, before they are made rows: all the work the statement's own
// thread does.
struct SteppedRows {
    std::vector<Stored> cells;  // row after row
    std::vector<char> bytes;
    size_t rows = 0;
    qint64 first = 0;  // how many rows came before these

    void clear(qint64 nextFirst) {
        cells.clear();
        bytes.clear();
        rows = 0;
        first = nextFirst;
    }
};

// A run of rows is handed on at this many rows or bytes of values, whichever comes first.
constexpr size_t kRunRows = Runs::kRows;
constexpr size_t kRunBytes = Runs::kBytes;

void step(sqlite3_stmt* st, int n, SteppedRows& to) {
    for (int i = 0; i < n; ++i) {
        Stored c;
        c.type = sqlite3_column_type(st, i);
        switch (c.type) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                c.number = sqlite3_column_int64(st, i);
                break;
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(st, i);
                std::memcpy(&c.number, &d, sizeof d);
                break;
            }
            default: {
                // Text is taken as the UTF-8 the database holds, without SQLite making a UTF-16
                // copy first; an empty blob has no address but is still empty bytes.
                const char* p = c.type == SQLITE_BLOB
                                    ? static_cast<const char*>(sqlite3_column_blob(st, i))
                                    : reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                c.size = sqlite3_column_bytes(st, i);
                c.number = qint64(to.bytes.size());
                if (c.size > 0) to.bytes.insert(to.bytes.end(), p, p + c.size);
                break;
            }
        }
        to.cells.push_back(c);
    }
    ++to.rows;
}

// Each value made the value of its column: text in a binary column as its UTF-8 bytes.
adtg::Value cell(const Stored& c, const char* bytes, const adtg::Column& column,
                 const QString& table, qint64 row, adtg::RunTexts& texts) {
    adtg::Value v;
    switch (c.type) {
        case SQLITE_NULL:
            return v;
        case SQLITE_INTEGER:
            v = adtg::Value(c.number);
            break;
        case SQLITE_FLOAT: {
            double d;
            std::memcpy(&d, &c.number, sizeof d);
            v = adtg::Value(d);
            break;
        }
        case SQLITE_BLOB:
            v = adtg::Value(texts.narrow(reinterpret_cast<const uchar*>(bytes + c.number), c.size));
            break;
        default:
            v = column.type == adtg::dbtype::Bytes
                    ? adtg::Value(
                          texts.narrow(reinterpret_cast<const uchar*>(bytes + c.number), c.size))
                    : adtg::Value(texts.utf8(bytes + c.number, c.size));
            break;
    }
    fromDatabaseInPlace(v, column, table, row);
    return v;
}

// Makes stepped rows into rows on all cores, each part of them with blocks of its own for the
// rows and their texts; the first row whose value does not convert is the one reported.
class RowMaker {
public:
    RowMaker(const std::vector<adtg::Column>& columns, const QString& table)
        : columns_(columns), table_(table) {}

    std::vector<adtg::Row> make(const SteppedRows& in) {
        const size_t n = columns_.size();
        std::vector<adtg::Row> rows(in.rows);
        std::vector<std::exception_ptr> failures(parts_.size());
        const size_t parts = std::clamp<size_t>(in.rows / 256, 1, parts_.size());
        inParts(parts, 1, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p) {
                Part& part = parts_[p];
                const size_t end = in.rows * (p + 1) / parts;
                for (size_t r = in.rows * p / parts; r < end; ++r) {
                    try {
                        adtg::Row::Builder row{n, n, &part.arena};
                        const Stored* c = in.cells.data() + r * n;
                        for (size_t k = 0; k < n; ++k)
                            row.add(cell(c[k], in.bytes.data(), columns_[k], table_,
                                         in.first + qint64(r) + 1, part.texts));
                        rows[r] = row.finish(adtg::RowStatus::Unchanged);
                    } catch (...) {
                        failures[p] = std::current_exception();
                        break;
                    }
                }
            }
        });
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);  // the parts are in row order
        return rows;
    }

private:
    struct Part {
        adtg::Row::Arena arena;
        adtg::RunTexts texts;
    };
    const std::vector<adtg::Column>& columns_;
    const QString& table_;
    std::array<Part, 8> parts_;
};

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

    // The statement steps on this thread, a run ahead of the rows being made of the run before
    // on the others; the runs go to the sink from here, in order.
    RowMaker maker(*columns, table);
    SteppedRows stepped[2];
    int filling = 0;
    adtg::Aside<std::vector<adtg::Row>> making;
    const auto handMade = [&] {
        if (!making.valid()) return;
        std::vector<adtg::Row> rows = making.get();
        sink(rows);
    };
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW)
            throw SysError(errnum::DatabaseError,
                           kFetchFailed.arg(QString::fromUtf8(sqlite3_errmsg(db))), kSource);
        SteppedRows& to = stepped[filling];
        step(raw, n, to);
        if (to.rows < kRunRows && to.bytes.size() + to.cells.size() * sizeof(Stored) < kRunBytes)
            continue;
        handMade();
        making = adtg::runAside([&maker, &to] { return maker.make(to); });
        filling = 1 - filling;
        stepped[filling].clear(to.first + qint64(to.rows));
    }
    handMade();
    if (stepped[filling].rows > 0) {
        std::vector<adtg::Row> rows = maker.make(stepped[filling]);
        sink(rows);
    }
    return true;
}

#else

bool selectSqlite(Connection&, const QString&, const QString&, const DescribeColumns&,
                  const RowSink&) {
    return false;
}

#endif  // REPORTPACK_BULK_SQLITE

}  // namespace db::bulkselect
