// SQLite: its own API on the driver's handle, one prepared statement for all the rows.
#include "db/bulkinsert_backends.h"

#include "db/convert_detail.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QStringList>
#include <QStringEncoder>
#include <QTime>

#ifdef REPORTPACK_BULK_SQLITE
#include "db/sqliteapi.h"
#endif

#include <cmath>

namespace db::bulk {

#ifdef REPORTPACK_BULK_SQLITE

namespace {

using Kind = adtg::Value::Kind;

// Binds every value the way the QSQLITE driver binds the QVariant toSqlValue makes of it
// (integers and doubles as such, blobs as blobs, dates and times as the text it writes, anything
// else as its text), so that rows sent in bulk read back exactly as rows sent through Qt. A value
// that already is of its column's type binds straight from the row, which stores the same; text
// goes in as UTF-8, the database's own encoding.
class SqliteSender : public Sender {
public:
    SqliteSender(sqlite3* db, const Target& target)
        : db_(db), t_(target), held_(target.columns.size()), text_(target.columns.size()) {}

    void add(const std::vector<const adtg::Row*>& rows, qint64 first) override {
        if (!stmt_) prepare();
        sqlite3_stmt* const st = stmt_->get();
        const size_t n = t_.columns.size();
        for (size_t r = 0; r < rows.size(); ++r) {
            const qint64 row = first + qint64(r) + 1;
            for (size_t k = 0; k < n; ++k) {
                const int rc = bind(st, k, rows[r]->value(t_.columns[k].index), row);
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
    }

    void finish(qint64 total) override {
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

    int bindText(sqlite3_stmt* st, size_t k, QStringView s) {
        QByteArray& b = text_[k];
        const qsizetype need = utf8_.requiredSpace(s.size());
        if (b.size() < need) b.resize(need);
        char* end = utf8_.appendToBuffer(b.data(), s);
        return sqlite3_bind_text(st, int(k) + 1, b.constData(), int(end - b.constData()),
                                 SQLITE_STATIC);
    }

    int bindBytes(sqlite3_stmt* st, size_t k, const QByteArray& b) {
        // A null pointer would bind NULL: empty bytes stay empty bytes.
        return sqlite3_bind_blob(st, int(k) + 1, b.isNull() ? "" : b.constData(), int(b.size()),
                                 SQLITE_STATIC);
    }

    int bind(sqlite3_stmt* st, size_t k, const adtg::Value& v, qint64 row) {
        const int p = int(k) + 1;
        if (v.isNull()) return sqlite3_bind_null(st, p);
        const BulkColumn& c = t_.columns[k];
        if (convertdetail::keptAsIs(v, *c.column)) {
            switch (v.kind()) {
                case Kind::Int:
                    return sqlite3_bind_int64(st, p, *v.get<qint64>());
                case Kind::Double:
                    return sqlite3_bind_double(st, p, *v.get<double>());
                case Kind::Float: {
                    // As toSqlValue has it: the double its shortest text names.
                    const float f = *v.get<float>();
                    return sqlite3_bind_double(
                        st, p, std::isfinite(f) ? convertdetail::doubleOfText(f) : double(f));
                }
                case Kind::Bool:
                    return sqlite3_bind_int(st, p, *v.get<bool>() ? 1 : 0);
                case Kind::Text:
                    return bindText(st, k, *v.get<QString>());
                case Kind::Bytes:
                    return bindBytes(st, k, *v.get<QByteArray>());
                default:
                    break;
            }
        }
        QVariant& q = held_[k];
        q = sendValue(v, c, t_.codePage, t_.table, row, false);
        if (isNullBind(q)) return sqlite3_bind_null(st, p);
        switch (q.typeId()) {
            case QMetaType::QByteArray:
                return bindBytes(st, k, *static_cast<const QByteArray*>(q.constData()));
            case QMetaType::Int:
            case QMetaType::Bool:
                return sqlite3_bind_int(st, p, q.toInt());
            case QMetaType::Double:
                return sqlite3_bind_double(st, p, q.toDouble());
            case QMetaType::UInt:
            case QMetaType::LongLong:
                return sqlite3_bind_int64(st, p, q.toLongLong());
            case QMetaType::QDateTime:
                return bindText(st, k, q.toDateTime().toString(Qt::ISODateWithMs));
            case QMetaType::QTime:
                return bindText(st, k, q.toTime().toString(u"hh:mm:ss.zzz"));
            case QMetaType::QString:
                return bindText(st, k, *static_cast<const QString*>(q.constData()));
            default:
                return bindText(st, k, q.toString());
        }
    }

    sqlite3* db_;
    const Target& t_;
    std::unique_ptr<sqliteapi::Statement> stmt_;
    std::vector<QVariant> held_;    // what a blob binding points into, until the step
    std::vector<QByteArray> text_;  // UTF-8 of each text binding, reused row after row
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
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
