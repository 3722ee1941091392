// SQLite: its own API on the driver's handle, one prepared statement for all the rows.
#include "db/bulkinsert_backends.h"

#include "adtg/threads.h"
#include "db/convert_detail.h"
#include "db/parallel.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QStringEncoder>
#include <QStringList>
#include <QTime>

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace db::bulk {

#ifdef REPORTPACK_BULK_SQLITE

namespace {

using Kind = adtg::Value::Kind;

// A value as bind() hands it to SQLite, made ready ahead of the statement: conversions done
// (or the failure of one, given when its row is reached), a text's UTF-8 in its part's buffer.
struct Ready {
    enum class As : quint8 { Null, Int, Double, Text, Blob, Failed };
    As as = As::Null;
    quint8 part = 0;
    qint64 integer = 0;
    double real = 0;
    size_t offset = 0;  // of a text's UTF-8 in the part's buffer
    qsizetype size = 0;
    QByteArray blob;
    std::exception_ptr failure;
};

// Binds every value the way the QSQLITE driver binds the QVariant toSqlValue makes of it
// (integers and doubles as such, blobs as blobs, dates and times as the text it writes, anything
// else as its text), so that rows sent in bulk read back exactly as rows sent through Qt. A value
// that already is of its column's type binds straight from the row, which stores the same; text
// goes in as UTF-8, the database's own encoding.
class SqliteSender : public Sender {
public:
    SqliteSender(sqlite3* db, const Target& target) : db_(db), t_(target) {}

    // The statement is stepped on this thread alone, a run behind: while it steps the run
    // before, the values of this one are made ready on all cores, each part of the rows with a
    // buffer of its own for their texts. What a run holds when ready needs none of its rows.
    void add(const std::vector<const adtg::Row*>& rows, qint64 first) override {
        if (!stmt_) prepare();
        Batch& coming = batches_[stepping_ ? 1 - *stepping_ : 0];
        // Whatever the stepping throws, the making ends first: it writes into the batch.
        adtg::Aside<void> making = adtg::runAside([&] { makeReady(coming, rows, first); });
        if (stepping_) step(batches_[*stepping_]);
        making.get();
        stepping_ = size_t(&coming - batches_);
    }

    void finish(qint64 total) override {
        if (stepping_) step(batches_[*stepping_]);
        stepping_.reset();
        // The statement goes now: a statement left prepared would hold the table for the
        // connection's next ones (a drop, say).
        stmt_.reset();
        reportRest(total);
    }

private:
    void prepare() {
        QStringList marks;
        for (size_t k = 0; k < t_.columns.size(); ++k) marks << QStringLiteral("?");
        const QByteArray sql = QStringLiteral("insert into %1 (%2) values (%3)")
                                   .arg(t_.quoted, t_.nameList, marks.join(QLatin1String(", ")))
                                   .toUtf8();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw tableError(t_.table, QString::fromUtf8(sqlite3_errmsg(db_)));
        }
        stmt_ = std::make_unique<sqliteapi::Statement>(raw);
    }

    // A run of rows made ready to bind.
    struct Batch {
        std::vector<Ready> ready;  // the cells, row after row
        std::vector<std::vector<char>> texts = std::vector<std::vector<char>>(8);
        size_t rows = 0;
        qint64 first = 0;
    };

    void makeReady(Batch& b, const std::vector<const adtg::Row*>& rows, qint64 first) const {
        const size_t n = t_.columns.size();
        b.rows = rows.size();
        b.first = first;
        if (b.ready.size() < rows.size() * n) b.ready.resize(rows.size() * n);
        const size_t parts = std::clamp<size_t>(rows.size() / 256, 1, b.texts.size());
        inParts(parts, 1, [&](size_t from, size_t to) {
            QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
            for (size_t p = from; p < to; ++p) {
                Part part{b.texts[p], quint8(p), utf8};
                part.texts.clear();
                for (size_t r = rows.size() * p / parts; r < rows.size() * (p + 1) / parts; ++r)
                    for (size_t k = 0; k < n; ++k)
                        makeReady(b.ready[r * n + k], rows[r]->value(t_.columns[k].index),
                                  t_.columns[k], first + qint64(r) + 1, part);
            }
        });
    }

    void step(Batch& b) {
        sqlite3_stmt* const st = stmt_->get();
        const size_t n = t_.columns.size();
        for (size_t r = 0; r < b.rows; ++r) {
            const qint64 row = b.first + qint64(r) + 1;
            for (size_t k = 0; k < n; ++k) {
                const int rc = bind(st, int(k) + 1, b.ready[r * n + k], b.texts);
                if (rc != SQLITE_OK)
                    throw rowError(errnum::DatabaseError, t_.table, row,
                                   QString::fromUtf8(sqlite3_errmsg(db_)));
            }
            if (sqlite3_step(st) != SQLITE_DONE) {
                const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
                sqlite3_reset(st);
                throw rowError(errnum::DatabaseError, t_.table, row, why);
            }
            sqlite3_reset(st);
            reportSent(row);
        }
        // What a blob shares with its row goes with it.
        for (Ready& x : b.ready)
            if (x.as == Ready::As::Blob) x.blob = QByteArray();
        b.rows = 0;
    }

    struct Part {
        std::vector<char>& texts;
        quint8 index;
        QStringEncoder& utf8;
    };

    static void text(Ready& x, QStringView s, Part& part) {
        x.as = Ready::As::Text;
        x.part = part.index;
        x.offset = part.texts.size();
        part.texts.resize(x.offset + size_t(part.utf8.requiredSpace(s.size())));
        char* const begin = part.texts.data() + x.offset;
        x.size = part.utf8.appendToBuffer(begin, s) - begin;
        part.texts.resize(x.offset + size_t(x.size));
    }
    static void blob(Ready& x, const QByteArray& b) {
        x.as = Ready::As::Blob;
        x.blob = b;
    }
    static void integer(Ready& x, qint64 i) {
        x.as = Ready::As::Int;
        x.integer = i;
    }
    static void real(Ready& x, double d) {
        x.as = Ready::As::Double;
        x.real = d;
    }

    void makeReady(Ready& x, const adtg::Value& v, const BulkColumn& c, qint64 row,
                   Part& part) const {
        x.as = Ready::As::Null;
        x.failure = nullptr;
        if (v.isNull()) return;
        if (convertdetail::keptAsIs(v, *c.column)) {
            switch (v.kind()) {
                case Kind::Int:
                    return integer(x, *v.get<qint64>());
                case Kind::Double:
                    return real(x, *v.get<double>());
                case Kind::Float: {
                    // As toSqlValue has it: the double its shortest text names.
                    const float f = *v.get<float>();
                    return real(x, std::isfinite(f) ? convertdetail::doubleOfText(f) : double(f));
                }
                case Kind::Bool:
                    return integer(x, *v.get<bool>() ? 1 : 0);
                case Kind::Text:
                    return text(x, *v.get<QString>(), part);
                case Kind::Bytes:
                    return blob(x, *v.get<QByteArray>());
                default:
                    break;
            }
        }
        QVariant q;
        try {
            q = sendValue(v, c, t_.codePage, t_.table, row, false);
        } catch (...) {
            x.as = Ready::As::Failed;
            x.failure = std::current_exception();
            return;
        }
        if (isNullBind(q)) return;
        switch (q.typeId()) {
            case QMetaType::QByteArray:
                return blob(x, *static_cast<const QByteArray*>(q.constData()));
            case QMetaType::Int:
            case QMetaType::Bool:
                return integer(x, q.toInt());
            case QMetaType::Double:
                return real(x, q.toDouble());
            case QMetaType::UInt:
            case QMetaType::LongLong:
                return integer(x, q.toLongLong());
            case QMetaType::QDateTime:
                return text(x, q.toDateTime().toString(Qt::ISODateWithMs), part);
            case QMetaType::QTime:
                return text(x, q.toTime().toString(u"hh:mm:ss.zzz"), part);
            case QMetaType::QString:
                return text(x, *static_cast<const QString*>(q.constData()), part);
            default:
                return text(x, q.toString(), part);
        }
    }

    static int bind(sqlite3_stmt* st, int p, const Ready& x,
                    const std::vector<std::vector<char>>& texts) {
        switch (x.as) {
            case Ready::As::Null:
                return sqlite3_bind_null(st, p);
            case Ready::As::Int:
                return sqlite3_bind_int64(st, p, x.integer);
            case Ready::As::Double:
                return sqlite3_bind_double(st, p, x.real);
            case Ready::As::Text:
                // Never a null pointer, which would bind NULL: the empty text stays text.
                return sqlite3_bind_text(st, p, x.size == 0 ? "" : texts[x.part].data() + x.offset,
                                         int(x.size), SQLITE_STATIC);
            case Ready::As::Blob:
                // As for texts: empty bytes stay empty bytes.
                return sqlite3_bind_blob(st, p, x.blob.isNull() ? "" : x.blob.constData(),
                                         int(x.blob.size()), SQLITE_STATIC);
            case Ready::As::Failed:
                std::rethrow_exception(x.failure);
        }
        return SQLITE_MISUSE;
    }

    sqlite3* db_;
    const Target& t_;
    std::unique_ptr<sqliteapi::Statement> stmt_;
    Batch batches_[2];
    std::optional<size_t> stepping_;  // the batch made ready and not yet stepped
};

}  // namespace

#endif  // REPORTPACK_BULK_SQLITE

std::unique_ptr<Sender> sqliteSender(Connection& connection, const Target& target) {
#ifdef REPORTPACK_BULK_SQLITE
    if (sqlite3* h = sqliteapi::handle(connection.database()))
        return std::make_unique<SqliteSender>(h, target);
#endif
    Q_UNUSED(connection);
    Q_UNUSED(target);
    return nullptr;
}

}  // namespace db::bulk
