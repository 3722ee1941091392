/*
 * Inserts rows into one table through a sender chosen once, when the inserter is built. The
 * constructor quotes the names, stores them in a target that the sender keeps by reference, and
 * asks for a sender made for the connection's back end. Where there is none, or the insert names
 * no columns, a statement prepared through Qt takes one row at a time. Calls to add() pass each
 * run on with the count of rows sent before it, which numbers rows in errors and progress, and
 * finish() closes the insert after the last run. The helpers at the top turn values into bindable
 * variants and failures into errors that name the table.
 */
#include "db/bulkinsert.h"

#include "db/bulkinsert_backends.h"
#include "db/convert.h"
#include "db/progress.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>

#include <optional>

namespace db {

namespace bulk {

namespace {

// The texts of the bulk insert. Errors surface through UpdateBatch and carry its source.
const QString kSource = QStringLiteral("Recordset");
const QString kRowText = QStringLiteral("table %1, row %2: %3");
const QString kTableText = QStringLiteral("table %1: %2");
const QString kUnknownError = QStringLiteral("unknown database error");

}  // namespace

SysError rowError(qint32 number, const QString& table, qint64 row, const QString& text) {
    return SysError(number, kRowText.arg(table).arg(row).arg(text), kSource);
}

SysError tableError(const QString& table, const QString& text) {
    return SysError(errnum::DatabaseError, kTableText.arg(table, text), kSource);
}

// Text of nothing but white space counts as empty too, so an error always has a reason to show.
QString orUnknown(QString text) {
    text = text.trimmed();
    return text.isEmpty() ? kUnknownError : text;
}

// Expects to be called for every row, with a count that grows by one: a jump over a multiple would
// lose that batch. If a batch were 100 rows, 250 rows would give two reports here and one of 50
// from reportRest().
void reportSent(qint64 sent) {
    if (sent % progress::kRowsPerReport == 0) progress::rowsWritten(progress::kRowsPerReport);
}
void reportRest(qint64 total) {
    if (const qint64 rest = total % progress::kRowsPerReport) progress::rowsWritten(rest);
}

// In Qt 6 QVariant::isNull() does not ask the value inside, so a variant holding a null QString
// passes the first test and needs the switch.
bool isNullBind(const QVariant& q) {
    if (!q.isValid() || q.isNull()) return true;
    switch (q.typeId()) {
        case QMetaType::QString:
            return static_cast<const QString*>(q.constData())->isNull();
        case QMetaType::QByteArray:
            return static_cast<const QByteArray*>(q.constData())->isNull();
        case QMetaType::QDate:
            return static_cast<const QDate*>(q.constData())->isNull();
        case QMetaType::QTime:
            return static_cast<const QTime*>(q.constData())->isNull();
        case QMetaType::QDateTime:
            return static_cast<const QDateTime*>(q.constData())->isNull();
        default:
            return false;
    }
}

QVariant sendValue(const adtg::Value& v, const BulkColumn& c, int codePage, const QString& table,
                   qint64 row, bool typedNull) {
    if (v.isNull() && !typedNull) return QVariant();
    QVariant q;
    try {
        q = toSqlValue(v, *c.column, codePage);
    } catch (const SysError& e) {
        throw rowError(e.number(), table, row, e.description());
    }
    // A typed null leaves before the two lines below, which would otherwise turn a null text or
    // byte array into an empty value.
    if (v.isNull()) return q;
    if (q.typeId() == QMetaType::QString && isNullBind(q)) return QVariant(QStringLiteral(""));
    if (q.typeId() == QMetaType::QByteArray && isNullBind(q)) return QVariant(QByteArray(""));
    return q;
}

namespace {

const QString kInsertDefaults = QStringLiteral("insert into %1 default values");
const QString kInsertEmptyRow = QStringLiteral("insert into %1 () values ()");
const QString kInsertValues = QStringLiteral("insert into %1 (%2) values (%3)");

// Any driver: one prepared statement through Qt, a row at a time.
class PreparedSender : public Sender {
public:
    PreparedSender(const QSqlDatabase& db, const Target& target, QString sql)
        : target_(target), query_(db), sql_(std::move(sql)) {}

    void add(const std::vector<const adtg::Row*>& rows, qint64 first) override {
        // Prepared with the first rows, so a statement the database refuses surfaces from add()
        // and not from the constructor, as an error of the table since no row is at fault yet.
        if (!prepared_) {
            if (!query_.prepare(sql_))
                throw tableError(target_.table, orUnknown(query_.lastError().text()));
            prepared_ = true;
        }
        const std::vector<BulkColumn>& columns = target_.columns;
        for (size_t r = 0; r < rows.size(); ++r) {
            // With 500 rows sent by earlier runs, the first row of this one is number 501.
            const qint64 row = first + qint64(r) + 1;
            // Binds by position, so the columns must keep the order of the question marks. Without
            // columns nothing is bound, and each execution adds a row of defaults.
            for (size_t k = 0; k < columns.size(); ++k)
                query_.bindValue(int(k), sendValue(rows[r]->value(columns[k].index), columns[k],
                                                   target_.codePage, target_.table, row, true));
            if (!query_.exec())
                throw rowError(errnum::DatabaseError, target_.table, row,
                               orUnknown(query_.lastError().text()));
            reportSent(row);
        }
    }

    void finish(qint64 total) override { reportRest(total); }

private:
    const Target& target_;
    QSqlQuery query_;
    QString sql_;
    bool prepared_ = false;
};

}  // namespace

}  // namespace bulk

// The sender refers to the target, so it is declared after it and destroyed before it.
struct BulkInserter::Impl {
    bulk::Target target;
    std::unique_ptr<bulk::Sender> sender;
    qint64 sent = 0;
};

BulkInserter::BulkInserter(Connection& connection, const QString& table,
                           std::vector<BulkColumn> columns, int codePage)
    : impl_(new Impl) {
    using namespace bulk;
    const QSqlDatabase db = connection.database();
    const QSqlDriver* driver = db.driver();
    Target& t = impl_->target;
    t.table = table;
    t.quoted = driver->escapeIdentifier(table, QSqlDriver::TableName);
    t.columns = std::move(columns);
    t.codePage = codePage;
    // Settled before the back ends are asked, since a list of values with no columns needs a
    // statement of its own.
    if (t.columns.empty()) {
        // MariaDB spells a row of defaults its own way.
        impl_->sender = std::make_unique<PreparedSender>(
            db, t,
            (connection.dialect() == Connection::Dialect::MariaDB ? kInsertEmptyRow
                                                                  : kInsertDefaults)
                .arg(t.quoted));
        return;
    }
    QStringList names;
    QStringList marks;
    for (const BulkColumn& c : t.columns) {
        names << driver->escapeIdentifier(c.name, QSqlDriver::FieldName);
        marks << QStringLiteral("?");
    }
    t.nameList = names.join(QLatin1String(", "));
    switch (connection.backend()) {
        case Connection::Backend::SQLite:
            impl_->sender = sqliteSender(connection, t);
            break;
        case Connection::Backend::PostgreSQL:
            impl_->sender = postgresSender(connection, t);
            break;
        case Connection::Backend::MariaDB:
            impl_->sender = mariadbSender(connection, t);
            break;
        // Other databases behind ODBC leave the sender empty and get the prepared statement below.
        case Connection::Backend::ODBC:
            if (connection.dialect() == Connection::Dialect::MariaDB)
                impl_->sender = odbcMultiRowSender(connection, t);
            break;
    }
    if (!impl_->sender)
        impl_->sender = std::make_unique<PreparedSender>(
            db, t, kInsertValues.arg(t.quoted, t.nameList, marks.join(QLatin1String(", "))));
}

// Defined here, where Impl is a complete type, as the unique_ptr needs to delete it.
BulkInserter::~BulkInserter() = default;

void BulkInserter::add(const std::vector<const adtg::Row*>& rows) {
    if (rows.empty()) return;
    impl_->sender->add(rows, impl_->sent);
    // Counted only once the sender has returned, so a run that throws does not move the numbering.
    impl_->sent += qint64(rows.size());
}

// With no rows added the sender has opened nothing, and there is nothing to close.
void BulkInserter::finish() {
    if (impl_->sent > 0) impl_->sender->finish(impl_->sent);
}

void bulkInsert(Connection& connection, const QString& table,
                const std::vector<BulkColumn>& columns, const std::vector<const adtg::Row*>& rows,
                int codePage) {
    if (rows.empty()) return;
    BulkInserter inserter(connection, table, columns, codePage);
    inserter.add(rows);
    inserter.finish();
}

}  // namespace db
