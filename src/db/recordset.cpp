#include "db/recordset.h"

#include "adtg/codec.h"
#include "adtg/threads.h"
#include "db/bulkinsert.h"
#include "db/bulkselect.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/parallel.h"
#include "db/progress.h"
#include "db/sqltext.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace db {

namespace {

const QString kSource = QStringLiteral("Recordset");

// A column of the base table as its catalog describes it.
struct CatalogColumn {
    QString name;
    QString declaredType;
    bool nullable = true;
    bool key = false;
};

// The single table after "from" in the selects the system runs.
QString baseTableOf(const QString& sql) {
    static const QRegularExpression from(
        QStringLiteral(R"(\bfrom\s+("[^"]+"|`[^`]+`|\[[^\]]+\]|[A-Za-z_][\w.$]*))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(sql);
    if (!m.hasMatch()) return QString();
    QString t = m.captured(1);
    if (t.size() >= 2 && (t.front() == QLatin1Char('"') || t.front() == QLatin1Char('`') ||
                          t.front() == QLatin1Char('[')))
        t = t.mid(1, t.size() - 2);
    return t;
}

const QString kNotWhenOpen = QStringLiteral("Operation is not allowed when the object is open.");
const QString kForwardOnly =
    QStringLiteral("Rowset does not support fetching backward (the recordset is forward-only).");
const QString kStreamPending =
    QStringLiteral("rows of another recordset are still to be sent by UpdateBatch");

// A package file that cannot be read, in the words of the recordset's errors.
SysError fileError(const QString& fileName, const adtg::Error& e) {
    if (e.code == adtg::ErrorCode::Io)
        return SysError(errnum::DatabaseError,
                        QStringLiteral("cannot open %1: %2").arg(fileName, e.message), kSource);
    return SysError(
        errnum::DatabaseError,
        QStringLiteral("Recordset cannot be created from %1: %2").arg(fileName, e.toString()),
        kSource);
}

// A package file that cannot be written.
SysError saveError(const QString& fileName, const adtg::Error& e) {
    switch (e.code) {
        case adtg::ErrorCode::FileExists:
            return SysError(errnum::FileAlreadyExists,
                            QStringLiteral("File already exists: %1").arg(fileName), kSource);
        case adtg::ErrorCode::Io:
            return SysError(errnum::PathFileAccess,
                            QStringLiteral("cannot write %1: %2").arg(fileName, e.message),
                            kSource);
        default:
            return SysError(errnum::DatabaseError,
                            QStringLiteral("cannot save %1: %2").arg(fileName, e.message), kSource);
    }
}

SysError columnNotFound(const QString& what) {
    return SysError(errnum::ColumnNotFound,
                    QStringLiteral("Item cannot be found in the collection corresponding to the "
                                   "requested name or ordinal (%1).")
                        .arg(what),
                    kSource);
}

// A forward-only file is decoded ahead on this many threads, in runs of about this many bytes:
// enough to keep ahead of any database's insert, and each thread holds two runs on their way,
// which is memory.
constexpr int kStreamThreads = 4;
constexpr qsizetype kStreamRunBytes = qsizetype(512) << 10;

std::unique_ptr<adtg::RowReader> streamReader(int codePage) {
    adtg::ReadOptions options;
    options.codePage = codePage;
    options.threads = kStreamThreads;
    options.runBytes = kStreamRunBytes;
    return std::make_unique<adtg::RowReader>(options);
}

// Rows of a select that goes through QSqlQuery are handed on in runs of this many.
constexpr size_t kQueryRun = 4096;

QString driverText(const QSqlError& e) {
    const QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t;
}

std::vector<CatalogColumn> sqliteCatalog(const QSqlDatabase& db, const QString& table) {
    std::vector<CatalogColumn> cols;
    QSqlQuery q(db);
    const QString t = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(t))) return cols;
    while (q.next()) {
        CatalogColumn c;
        c.name = q.value(1).toString();
        c.declaredType = q.value(2).toString();
        c.nullable = q.value(3).toInt() == 0;
        c.key = q.value(5).toInt() > 0;
        cols.push_back(c);
    }
    return cols;
}

std::vector<CatalogColumn> postgresCatalog(const QSqlDatabase& db, const QString& table) {
    std::vector<CatalogColumn> cols;
    QSqlQuery q(db);
    const QString sql = QStringLiteral(
        "select a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
        "exists (select 1 from pg_index i where i.indrelid = a.attrelid and i.indisprimary "
        "and a.attnum = any(i.indkey)) "
        "from pg_attribute a where a.attrelid = to_regclass(%1) and a.attnum > 0 "
        "and not a.attisdropped order by a.attnum");
    if (!q.exec(sql.arg(sqlLiteral(table)))) return cols;
    while (q.next()) {
        CatalogColumn c;
        c.name = q.value(0).toString();
        c.declaredType = q.value(1).toString();
        c.nullable = !q.value(2).toBool();
        c.key = q.value(3).toBool();
        cols.push_back(c);
    }
    return cols;
}

// MariaDB's catalog gives each column's type as its CREATE TABLE spells it ("tinyint(1)",
// "decimal(7,2)", "datetime(6)", "int(10) unsigned"), through QMYSQL and ODBC alike.
std::vector<CatalogColumn> mariadbCatalog(const QSqlDatabase& db, const QString& table) {
    std::vector<CatalogColumn> cols;
    QSqlQuery q(db);
    const QString sql = QStringLiteral(
        "select column_name, column_type, is_nullable, column_key from information_schema.columns "
        "where table_schema = database() and table_name = %1 order by ordinal_position");
    if (!q.exec(sql.arg(sqlLiteral(table)))) return cols;
    while (q.next()) {
        CatalogColumn c;
        c.name = q.value(0).toString();
        c.declaredType = q.value(1).toString();
        c.nullable = q.value(2).toString() == QLatin1String("YES");
        c.key = q.value(3).toString() == QLatin1String("PRI");
        cols.push_back(c);
    }
    return cols;
}

// ODBC may front any database: its catalog calls (SQLColumns, SQLPrimaryKeys) stand behind
// QSqlDatabase::record and primaryIndex; the SQL type codes become declared types.
std::vector<CatalogColumn> odbcCatalog(const QSqlDatabase& db, const QString& table) {
    std::vector<CatalogColumn> cols;
    const QSqlRecord rec = db.record(table);
    const QSqlIndex pk = db.primaryIndex(table);
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        CatalogColumn c;
        c.name = f.name();
        const qsizetype len = f.length();
        const int prec = f.precision();
        switch (f.typeID()) {
            case 1:   // SQL_CHAR
            case -8:  // SQL_WCHAR
                c.declaredType = QStringLiteral("char(%1)").arg(len);
                break;
            case 12:  // SQL_VARCHAR
            case -9:  // SQL_WVARCHAR
                c.declaredType = len > 0 && len < 1073741823
                                     ? QStringLiteral("varchar(%1)").arg(len)
                                     : QStringLiteral("text");
                break;
            case -1:   // SQL_LONGVARCHAR
            case -10:  // SQL_WLONGVARCHAR
                c.declaredType = QStringLiteral("text");
                break;
            case 2:  // SQL_NUMERIC
            case 3:  // SQL_DECIMAL
                c.declaredType = QStringLiteral("numeric(%1,%2)").arg(len).arg(qMax(prec, 0));
                break;
            case 5:
                c.declaredType = QStringLiteral("smallint");
                break;
            case 4:
                c.declaredType = QStringLiteral("integer");
                break;
            case -5:
                c.declaredType = QStringLiteral("bigint");
                break;
            case 7:
                c.declaredType = QStringLiteral("real");
                break;
            case 6:
            case 8:
                c.declaredType = QStringLiteral("double precision");
                break;
            case -7:
                c.declaredType = QStringLiteral("boolean");
                break;
            case 9:
            case 91:
                c.declaredType = QStringLiteral("date");
                break;
            case 10:
            case 92:
                c.declaredType = QStringLiteral("time");
                break;
            case 11:
            case 93:
                c.declaredType = QStringLiteral("timestamp");
                break;
            case -2:
            case -3:
            case -4:
                c.declaredType = QStringLiteral("bytea");
                break;
            default:
                c.declaredType = QStringLiteral("text");
                break;
        }
        c.nullable = f.requiredStatus() != QSqlField::Required;
        c.key = pk.contains(f.name());
        cols.push_back(c);
    }
    return cols;
}

// The declared type of a result column that has no base column (an expression).
QString declaredTypeOf(QMetaType type) {
    switch (type.id()) {
        case QMetaType::Bool:
            return QStringLiteral("boolean");
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
            return QStringLiteral("integer");
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return QStringLiteral("bigint");
        case QMetaType::Double:
            return QStringLiteral("double precision");
        case QMetaType::Float:
            return QStringLiteral("real");
        case QMetaType::QDate:
            return QStringLiteral("date");
        case QMetaType::QTime:
            return QStringLiteral("time");
        case QMetaType::QDateTime:
            return QStringLiteral("timestamp");
        case QMetaType::QByteArray:
            return QStringLiteral("bytea");
        default:
            return QStringLiteral("text");
    }
}

// Runs `sql` on the connection: its columns described into `gram` (columns and base table)
// before the first rows, as the catalog of the base table describes them, and the rows handed
// to `sink` a run at a time.
void runSelect(const QString& sql, Connection& connection, adtg::TableGram& gram,
               const RowSink& sink) {
    const QSqlDatabase db = connection.database();

    gram.context = adtg::TableGram::defaultContext(30);  // ADO's command timeout
    const QString table = baseTableOf(sql);
    std::vector<CatalogColumn> catalog;
    if (!table.isEmpty()) {
        switch (connection.backend()) {
            case Connection::Backend::SQLite:
                catalog = sqliteCatalog(db, table);
                break;
            case Connection::Backend::PostgreSQL:
                catalog = postgresCatalog(db, table);
                break;
            case Connection::Backend::MariaDB:
                catalog = mariadbCatalog(db, table);
                break;
            case Connection::Backend::ODBC:
                catalog = connection.dialect() == Connection::Dialect::MariaDB
                              ? mariadbCatalog(db, table)
                              : odbcCatalog(db, table);
                break;
        }
    }
    std::map<QString, size_t> byName;
    for (size_t i = 0; i < catalog.size(); ++i) byName.emplace(catalog[i].name.toLower(), i);

    adtg::BaseTable base;
    base.ordinal = 1;
    base.originalName = table;
    base.updateName = table;
    std::vector<std::pair<size_t, quint16>> keys;  // catalog position, recordset ordinal
    // The result's columns: as the catalog describes them where the base table has them, else
    // by the type the driver reports.
    const auto describe = [&](const QStringList& names, const std::vector<QMetaType>& types) {
        for (int i = 0; i < names.size(); ++i) {
            adtg::Column col;
            const auto it = byName.find(names[i].toLower());
            if (it != byName.end()) {
                const CatalogColumn& cc = catalog[it->second];
                switch (connection.dialect()) {
                    case Connection::Dialect::SQLite:
                        col = columnForSqliteType(cc.declaredType, cc.nullable, cc.key);
                        break;
                    case Connection::Dialect::MariaDB:
                        col = columnForMariadbType(cc.declaredType, cc.nullable, cc.key);
                        break;
                    case Connection::Dialect::PostgreSQL:
                    case Connection::Dialect::Other:
                        col = columnForDeclaredType(cc.declaredType, cc.nullable, cc.key);
                        break;
                }
                col.baseTable = base.ordinal;
                col.baseColumnOrdinal = ++base.columnCount;
                col.baseColumnName = cc.name;
                if (cc.key) keys.emplace_back(it->second, quint16(i + 1));
            } else {
                col = columnForDeclaredType(declaredTypeOf(types[size_t(i)]), true, false);
            }
            col.name = names[i];
            gram.columns.push_back(std::move(col));
        }
        std::sort(keys.begin(), keys.end());
        for (const auto& k : keys) base.keyColumns.push_back(k.second);
        if (base.columnCount > 0) gram.tables.push_back(base);
    };

    // Where the back end allows, the rows come without QSqlQuery; only a select whose columns
    // all belong to the base table goes that way, since the others take the driver's types.
    const bool inRuns = selectInRuns(
        connection, sql, table,
        [&](const QStringList& names) {
            for (const QString& name : names)
                if (!byName.count(name.toLower()))
                    return static_cast<std::vector<adtg::Column>*>(nullptr);
            describe(names, {});
            return &gram.columns;
        },
        sink);
    if (inRuns) return;

    // The catalog was read first: a forward-only result of the select must be read to its
    // end before the connection runs anything else.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.exec(sql)) throw SysError(errnum::DatabaseError, driverText(q.lastError()), kSource);
    const QSqlRecord rec = q.record();
    QStringList names;
    std::vector<QMetaType> types;
    for (int i = 0; i < rec.count(); ++i) {
        names << rec.field(i).name();
        types.push_back(rec.field(i).metaType());
    }
    describe(names, types);
    const size_t n = gram.columns.size();
    std::vector<adtg::Row> rows;
    qint64 number = 0;
    while (q.next()) {
        std::vector<adtg::Value> values;
        values.reserve(n);
        ++number;
        for (size_t i = 0; i < n; ++i)
            values.push_back(fromSqlValue(q.value(int(i)), gram.columns[i], table, number));
        rows.emplace_back(std::move(values));
        if (rows.size() == kQueryRun) {
            sink(rows);
            rows.clear();
        }
    }
    if (q.lastError().isValid())
        throw SysError(errnum::DatabaseError, driverText(q.lastError()), kSource);
    if (!rows.empty()) sink(rows);
}

}  // namespace

// ---- Field ----

QString Field::name() const {
    return rs_->gram_.columns[size_t(column_)].name;
}

const adtg::Column& Field::column() const {
    return rs_->gram_.columns[size_t(column_)];
}

const adtg::Value& Field::value() const {
    return rs_->currentRow().value(size_t(column_));
}

void Field::setValue(const adtg::Value& v) {
    adtg::Row& row = rs_->currentRow();
    const adtg::Value converted =
        convertForColumn(v, column(), rs_->gram_.codePage, rs_->tableForErrors(), rs_->rowNumber());
    rs_->assignTo(row, size_t(column_), converted);
}

// ---- Recordset ----

void Recordset::requireOpen(const char* operation) const {
    if (!open_)
        throw SysError(errnum::ObjectClosed,
                       QStringLiteral("Operation is not allowed when the object is closed (%1).")
                           .arg(QLatin1String(operation)),
                       kSource);
}

adtg::Row& Recordset::currentRow() {
    requireOpen("Field.Value");
    if (reader_) fetchRun();
    if (pos_ >= view_.size())
        throw SysError(errnum::NoCurrentRecord,
                       QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                      "deleted."),
                       kSource);
    return gram_.rows[view_[pos_]];
}

qint64 Recordset::rowNumber() const {
    return passed_ + qint64(pos_) + 1;
}

void Recordset::reset() {
    gram_ = adtg::TableGram();
    visible_.clear();
    view_.clear();
    pos_ = 0;
    open_ = false;
    connection_.reset();
    baseTable_.clear();
    fileName_.clear();
    filePath_.clear();
    fetchedRows_ = 0;
    reader_.reset();
    device_.reset();
    readerDone_ = false;
    moved_ = false;
    passed_ = 0;
    pendingSql_.clear();
    assignments_.clear();
    saved_ = false;
    stream_ = nullptr;
}

void Recordset::close() {
    reset();
}

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

void Recordset::openFile(const QString& fileName, int codePage, int cursorType) {
    if (open_) throw SysError(errnum::InvalidArgument, kNotWhenOpen, kSource);
    if (cursorType == adOpenForwardOnly) {
        auto reader = streamReader(codePage);
        const adtg::Status opened = reader->openFile(fileName);
        if (!opened) throw fileError(fileName, opened.error());
        openReader(std::move(reader), fileName);
        return;
    }
    adtg::ReadOptions options;
    options.codePage = codePage;
    adtg::Result<adtg::TableGram> read = adtg::readFile(fileName, options);
    if (!read) throw fileError(fileName, read.error());
    adopt(std::move(read).value(), fileName);
}

void Recordset::openFile(const std::shared_ptr<QIODevice>& file, const QString& fileName,
                         int codePage, int cursorType) {
    if (open_) throw SysError(errnum::InvalidArgument, kNotWhenOpen, kSource);
    if (cursorType == adOpenForwardOnly) {
        auto reader = streamReader(codePage);
        const adtg::Status opened = reader->open(file.get());
        if (!opened) throw fileError(fileName, opened.error());
        device_ = file;
        openReader(std::move(reader), fileName);
        return;
    }
    const adtg::Error unreadable{adtg::ErrorCode::Io, file->errorString(), -1};
    if (!file->seek(0)) throw fileError(fileName, unreadable);
    const QByteArray bytes = file->readAll();
    if (bytes.size() != file->size()) throw fileError(fileName, unreadable);
    adtg::ReadOptions options;
    options.codePage = codePage;
    adtg::Result<adtg::TableGram> read = adtg::read(bytes, options);
    if (!read) throw fileError(fileName, read.error());
    adopt(std::move(read).value(), fileName);
}

void Recordset::adopt(adtg::TableGram gram, const QString& fileName) {
    gram_ = std::move(gram);
    fileName_ = QFileInfo(fileName).fileName();
    filePath_ = fileName;
    for (size_t i = 0; i < gram_.columns.size(); ++i)
        if (gram_.columns[i].visible) visible_.push_back(int(i));
    for (size_t i = 0; i < gram_.rows.size(); ++i)
        if (gram_.rows[i].status() != adtg::RowStatus::Deleted) view_.push_back(i);
    fetchedRows_ = gram_.rows.size();
    open_ = true;
    progress::rowsRead(qint64(gram_.rows.size()));
}

void Recordset::openReader(std::unique_ptr<adtg::RowReader> reader, const QString& fileName) {
    gram_ = reader->header();
    gram_.rows.clear();
    fileName_ = QFileInfo(fileName).fileName();
    filePath_ = fileName;
    for (size_t i = 0; i < gram_.columns.size(); ++i)
        if (gram_.columns[i].visible) visible_.push_back(int(i));
    reader_ = std::move(reader);
    open_ = true;
}

void Recordset::readFieldOnly(int index) {
    // The reader itself changes nothing once it has begun.
    if (!reader_ || index < 0 || size_t(index) >= visible_.size()) return;
    const size_t column = size_t(visible_[size_t(index)]);
    reader_->decodeOnly({&column, 1});
}

// Once the current run is passed, the next one that holds a row of the view becomes current;
// false at the end of the file.
bool Recordset::fetchRun() {
    while (pos_ >= view_.size()) {
        if (readerDone_) return false;
        passed_ += qint64(view_.size());
        gram_.rows.clear();
        view_.clear();
        pos_ = 0;
        adtg::Result<adtg::RowRun*> next = reader_->next();
        if (!next) throw fileError(filePath_, next.error());
        adtg::RowRun* run = next.value();
        if (!run) {
            readerDone_ = true;
            return false;
        }
        progress::rowsRead(qint64(run->rows.size()));
        gram_.rows = std::move(run->rows);
        run->rows.clear();
        for (size_t i = 0; i < gram_.rows.size(); ++i)
            if (gram_.rows[i].status() != adtg::RowStatus::Deleted) view_.push_back(i);
    }
    return true;
}

// A row handed out keeps the values of the visible columns only.
void Recordset::keepVisibleOnly(adtg::Row& row) const {
    std::vector<adtg::Value> all = row.takeValues();
    std::vector<adtg::Value> values;
    values.reserve(visible_.size());
    for (int c : visible_) values.push_back(std::move(all[size_t(c)]));
    row.setValues(std::move(values));
}

// The rows of the current run from the current one on, with the values of the visible columns
// only; the recordset moves past them. Empty at the end.
std::vector<adtg::Row> Recordset::takeRun() {
    std::vector<adtg::Row> rows;
    if (!fetchRun()) return rows;
    const bool allVisible = visible_.size() == gram_.columns.size();
    rows.reserve(view_.size() - pos_);
    for (; pos_ < view_.size(); ++pos_) {
        adtg::Row& row = gram_.rows[view_[pos_]];
        if (!allVisible) keepVisibleOnly(row);
        rows.push_back(std::move(row));
    }
    moved_ = true;
    return rows;
}

void Recordset::requireStart(const char* operation) const {
    if (moved_ || saved_)
        throw SysError(errnum::InvalidArgument,
                       kForwardOnly + QStringLiteral(" (%1)").arg(QLatin1String(operation)),
                       kSource);
}

void Recordset::open(const QString& sql, const ConnectionPtr& connection, int cursorType, int,
                     int) {
    if (open_) throw SysError(errnum::InvalidArgument, kNotWhenOpen, kSource);
    if (!connection)
        throw SysError(errnum::InvalidArgument, QStringLiteral("no connection to open on"),
                       kSource);
    if (cursorType == adOpenForwardOnly) {
        pendingSql_ = sql;
        baseTable_ = baseTableOf(sql);
        connection_ = connection;
        open_ = true;
        return;
    }
    load(sql, connection);
    connection_ = connection;
}

void Recordset::open(const QString& sql, const QString& connectionString, int, int, int) {
    if (open_) throw SysError(errnum::InvalidArgument, kNotWhenOpen, kSource);
    // A connection of its own, closed again when the rows are in.
    const ConnectionPtr own = Connection::open(connectionString);
    load(sql, own);
}

void Recordset::load(const QString& sql, const ConnectionPtr& connection) {
    adtg::TableGram gram;
    runSelect(sql, *connection, gram, [&gram](std::vector<adtg::Row>& rows) {
        if (gram.rows.empty()) {
            gram.rows = std::move(rows);
        } else {
            gram.rows.reserve(gram.rows.size() + rows.size());
            std::move(rows.begin(), rows.end(), std::back_inserter(gram.rows));
        }
    });
    const size_t n = gram.columns.size();

    gram_ = std::move(gram);
    visible_.clear();
    view_.clear();
    for (size_t i = 0; i < n; ++i) visible_.push_back(int(i));
    for (size_t i = 0; i < gram_.rows.size(); ++i) view_.push_back(i);
    fetchedRows_ = gram_.rows.size();
    pos_ = 0;
    baseTable_ = baseTableOf(sql);
    open_ = true;
    progress::rowsRead(qint64(gram_.rows.size()));
}

qint64 Recordset::recordCount() const {
    requireOpen("RecordCount");
    return passed_ + qint64(view_.size());
}

void Recordset::moveFirst() {
    requireOpen("MoveFirst");
    if (forwardOnly()) {
        requireStart("MoveFirst");
        return;
    }
    pos_ = 0;
}

void Recordset::moveNext() {
    requireOpen("MoveNext");
    if (reader_) {
        fetchRun();
        moved_ = true;
    }
    if (pos_ >= view_.size())
        throw SysError(errnum::NoCurrentRecord,
                       QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                      "deleted."),
                       kSource);
    ++pos_;
}

// A forward-only file reads on as far as the question needs; what it reads is the same rows
// whoever asks, so the answer is the recordset's own.
bool Recordset::eof() const {
    requireOpen("EOF");
    if (reader_) return !const_cast<Recordset*>(this)->fetchRun();
    return pos_ >= view_.size();
}

bool Recordset::bof() const {
    requireOpen("BOF");
    if (reader_) return !moved_ && eof();
    return view_.empty();
}

void Recordset::addNew() {
    requireOpen("AddNew");
    if (stream_ || forwardOnly()) throw SysError(errnum::InvalidArgument, kStreamPending, kSource);
    adtg::Row row(gram_.columns.size());
    row.setStatus(adtg::RowStatus::New);
    adtg::ColumnMask none;
    none.assign(gram_.columns.size(), false);
    row.setChanged(std::move(none));
    gram_.rows.push_back(std::move(row));
    view_.push_back(gram_.rows.size() - 1);
    pos_ = view_.size() - 1;
}

void Recordset::addNewRows(std::vector<adtg::Row> rows) {
    requireOpen("AddNew");
    if (stream_ || forwardOnly()) throw SysError(errnum::InvalidArgument, kStreamPending, kSource);
    for (const adtg::Row& row : rows)
        if (row.size() > visible_.size()) throw columnNotFound(QString::number(visible_.size()));
    const size_t first = gram_.rows.size();
    const size_t count = rows.size();
    if (first == 0) {
        gram_.rows = std::move(rows);  // the rows are kept where they are
    } else {
        gram_.rows.reserve(first + count);
        std::move(rows.begin(), rows.end(), std::back_inserter(gram_.rows));
    }
    const size_t firstInView = view_.size();
    view_.reserve(firstInView + count);
    for (size_t r = first; r < gram_.rows.size(); ++r) view_.push_back(r);

    // What fits as it is is placed on all cores; a row with a value that must be converted
    // goes on from that value in row order, so that the first failure is the one reported and
    // the rows after it are not added.
    struct Left {
        size_t row = 0;
        size_t from = 0;
        size_t given = 0;
    };
    std::vector<Left> left;  // only the rows with a value to convert: most have none
    std::mutex leftMutex;
    inParts(count, 4096, [&](size_t begin, size_t end) {
        std::vector<Left> part;
        for (size_t j = begin; j < end; ++j) {
            adtg::Row& row = gram_.rows[first + j];
            const size_t given = row.size();
            const size_t from = placeNew(row);
            if (from != given) part.push_back({j, from, given});
        }
        const std::lock_guard<std::mutex> lock(leftMutex);
        left.insert(left.end(), part.begin(), part.end());
    });
    std::sort(left.begin(), left.end(), [](const Left& a, const Left& b) { return a.row < b.row; });
    for (const Left& l : left) {
        pos_ = firstInView + l.row;
        try {
            convertNew(gram_.rows[first + l.row], l.from, l.given, rowNumber());
        } catch (...) {
            gram_.rows.resize(first + l.row + 1);
            view_.shrink(firstInView + l.row + 1);
            throw;
        }
    }
    if (count > 0) pos_ = view_.size() - 1;
}

// A row given with the values of the first visible columns becomes a new row: its values at
// their columns, in column order, each marked as assigned as long as it fits its column as it
// is. Gives the position among the given values of the first that must be converted (the
// count given when none must). Touches nothing but `row`.
size_t Recordset::placeNew(adtg::Row& row) const {
    const size_t n = gram_.columns.size();
    const size_t given = row.size();
    std::vector<adtg::Value> values(n);
    std::vector<adtg::Value> gave = row.takeValues();
    for (size_t k = 0; k < given; ++k) values[size_t(visible_[k])] = std::move(gave[k]);
    adtg::ColumnMask changed;
    changed.assign(n, false);
    size_t k = 0;
    for (; k < given; ++k) {
        const size_t c = size_t(visible_[k]);
        if (!keepInPlace(values[c], gram_.columns[c])) break;
        changed.set(c);
    }
    row = adtg::Row::fromValues(values, adtg::RowStatus::New, {}, changed);
    return k;
}

// Converts the given values of a placed row from the k-th on, as an assignment converts them.
// A failure leaves that column and the later ones null and unassigned.
void Recordset::convertNew(adtg::Row& row, size_t k, size_t given, qint64 number) {
    try {
        for (; k < given; ++k) {
            const size_t c = size_t(visible_[k]);
            adtg::Value v = row.take(c);
            convertInPlace(v, gram_.columns[c], gram_.codePage, tableForErrors(), number);
            row.set(c, std::move(v));
            row.setChanged(c);
        }
    } catch (...) {
        for (; k < given; ++k) row.set(size_t(visible_[k]), adtg::Value());
        throw;
    }
}

void Recordset::addNewRows(Recordset& source) {
    requireOpen("AddNew");
    source.requireOpen("Rows");
    if (stream_ || forwardOnly()) throw SysError(errnum::InvalidArgument, kStreamPending, kSource);
    if (!source.reader_)
        throw SysError(errnum::InvalidArgument,
                       QStringLiteral("rows are streamed from a forward-only file only"), kSource);
    stream_ = &source;
}

void Recordset::assignAll(const QString& fieldName, const adtg::Value& value) {
    requireOpen("Fields");
    if (!pendingSql_.isEmpty()) {
        requireStart("Fields");
        assignments_.emplace_back(fieldName, value);
        return;
    }
    if (reader_) throw SysError(errnum::InvalidArgument, kForwardOnly, kSource);
    if (recordCount() == 0) return;
    moveFirst();
    while (!eof()) {
        field(fieldName).setValue(value);
        moveNext();
    }
}

// What an assignment does to a fetched row: it becomes a changed one that keeps its original
// values, and the column counts as changed.
void Recordset::assignTo(adtg::Row& row, size_t column, const adtg::Value& converted) const {
    const size_t n = gram_.columns.size();
    if (row.status() == adtg::RowStatus::Unchanged) {
        row.setStatus(adtg::RowStatus::Modified);
        row.keepOriginal();
    }
    adtg::ColumnMask changed = row.changed();
    if (changed.size() != n) {
        changed.assign(n, false);
        row.setChanged(std::move(changed));
    }
    row.set(column, converted);
    row.setChanged(column);
}

std::vector<adtg::Row> Recordset::takeRows() {
    requireOpen("Rows");
    if (forwardOnly()) throw SysError(errnum::InvalidArgument, kForwardOnly, kSource);
    std::vector<adtg::Row> rows;
    const bool allVisible = visible_.size() == gram_.columns.size();
    if (allVisible && view_.size() == gram_.rows.size()) {
        rows.swap(gram_.rows);
    } else {
        rows.reserve(view_.size());
        for (size_t k = 0; k < view_.size(); ++k) {
            adtg::Row& row = gram_.rows[view_[k]];
            if (!allVisible) keepVisibleOnly(row);
            rows.push_back(std::move(row));
        }
        gram_.rows.clear();
    }
    view_.clear();
    pos_ = 0;
    fetchedRows_ = 0;
    return rows;
}

Field Recordset::field(int index) {
    requireOpen("Fields");
    if (index < 0 || index >= fieldCount()) throw columnNotFound(QString::number(index));
    return Field(this, visible_[size_t(index)]);
}

Field Recordset::field(const QString& name) {
    requireOpen("Fields");
    for (int c : visible_)
        if (gram_.columns[size_t(c)].name.compare(name, Qt::CaseInsensitive) == 0)
            return Field(this, c);
    throw columnNotFound(name);
}

void Recordset::updateBatch(int) {
    requireOpen("UpdateBatch");
    for (size_t i = 0; i < fetchedRows_; ++i)
        if (gram_.rows[i].status() != adtg::RowStatus::Unchanged)
            throw SysError(errnum::InvalidArgument,
                           QStringLiteral("changes to fetched rows are kept in memory and cannot "
                                          "be sent (row %1)")
                               .arg(i + 1),
                           kSource);
    if (fetchedRows_ == gram_.rows.size() && !stream_) return;
    if (!connection_ || baseTable_.isEmpty())
        throw SysError(errnum::InvalidArgument,
                       QStringLiteral("the recordset has no base table to send its rows to"),
                       kSource);

    Connection& conn = *connection_;
    const size_t n = gram_.columns.size();
    auto assignedOf = [n](const adtg::Row& row) {
        adtg::ColumnMask assigned = row.changed();
        if (assigned.size() != n) assigned.resize(n, false);
        return assigned;
    };

    conn.beginTransaction();
    try {
        // Rows go in their order; each run of rows that assign the same columns is one bulk
        // insert (in practice every row assigns the same).
        size_t r = fetchedRows_;
        while (r < gram_.rows.size()) {
            const adtg::ColumnMask assigned = assignedOf(gram_.rows[r]);
            std::vector<BulkColumn> columns;
            for (size_t i = 0; i < n; ++i) {
                const adtg::Column& c = gram_.columns[i];
                if (assigned[i]) columns.push_back({c.baseColumnName.value_or(c.name), &c, i});
            }
            std::vector<const adtg::Row*> rows;
            for (; r < gram_.rows.size() && assignedOf(gram_.rows[r]) == assigned; ++r)
                rows.push_back(&gram_.rows[r]);
            bulkInsert(conn, baseTable_, columns, rows, gram_.codePage);
        }
        if (stream_) {
            Recordset* source = stream_;
            stream_ = nullptr;
            sendStream(conn, *source);
        }
        conn.commit();
    } catch (...) {
        stream_ = nullptr;
        // The failure is what the caller must hear of: a rollback that fails as well (the
        // server dropped the connection, and the transaction with it) does not take its place.
        try {
            conn.rollback();
        } catch (const SysError&) {
        }
        throw;
    }
    for (size_t r = fetchedRows_; r < gram_.rows.size(); ++r) {
        gram_.rows[r].setStatus(adtg::RowStatus::Unchanged);
        gram_.rows[r].setChanged(adtg::ColumnMask());
    }
    fetchedRows_ = gram_.rows.size();
}

void Recordset::save(const QString& fileName, int persistFormat) {
    requireOpen("Save");
    if (persistFormat != adPersistADTG)
        throw SysError(errnum::InvalidArgument,
                       QStringLiteral("persist format %1 is not supported").arg(persistFormat),
                       kSource);
    if (reader_) throw SysError(errnum::InvalidArgument, kForwardOnly, kSource);
    if (!pendingSql_.isEmpty()) {
        requireStart("Save");
        saveSelect(fileName);
        return;
    }
    const adtg::Status st = adtg::writeFile(gram_, fileName);
    if (!st) throw saveError(fileName, st.error());
    progress::rowsWritten(qint64(gram_.rows.size()));
}

// The select of a forward-only recordset, run into the file: each run of rows from the server
// takes the assignments and is encoded on a thread of its own while the next run is read, and
// the encoded runs go to the file in order.
void Recordset::saveSelect(const QString& fileName) {
    saved_ = true;
    adtg::RowWriter writer;
    bool started = false;
    const auto start = [&] {
        visible_.clear();
        for (size_t i = 0; i < gram_.columns.size(); ++i) visible_.push_back(int(i));
        const adtg::Status st = writer.create(gram_, fileName);
        if (!st) throw saveError(fileName, st.error());
        started = true;
    };
    // Each assignment's column and value, converted when the first row comes.
    struct Assigned {
        size_t column;
        adtg::Value value;
    };
    std::vector<Assigned> assigned;

    // Runs on their way: rows and their bytes, oldest first.
    struct Encoding {
        std::vector<adtg::Row> rows;
        adtg::RowWriter::Encoded bytes;
        // Last, so that it goes first: an encoder still at work ends before what it reads.
        adtg::Aside<adtg::Status> done;
    };
    constexpr size_t kInFlight = 4;
    std::deque<std::unique_ptr<Encoding>> inFlight;
    const auto writeOldest = [&] {
        std::unique_ptr<Encoding> e = std::move(inFlight.front());
        inFlight.pop_front();
        adtg::Status st = e->done.get();
        if (st) st = writer.append(e->bytes);
        if (!st) throw saveError(fileName, st.error());
        progress::rowsWritten(qint64(e->rows.size()));
    };
    qint64 written = 0;
    runSelect(pendingSql_, *connection_, gram_, [&](std::vector<adtg::Row>& rows) {
        progress::rowsRead(qint64(rows.size()));
        if (!started) start();
        if (assigned.size() != assignments_.size()) {
            for (const auto& [name, value] : assignments_) {
                const Field f = field(name);
                assigned.push_back(
                    {size_t(f.column_), convertForColumn(value, f.column(), gram_.codePage,
                                                         tableForErrors(), written + 1)});
            }
        }
        for (adtg::Row& row : rows)
            for (const Assigned& a : assigned) assignTo(row, a.column, a.value);
        auto e = std::make_unique<Encoding>();
        e->rows = std::move(rows);
        Encoding* job = e.get();
        const qint64 first = written;
        job->done = adtg::runAside(
            [&writer, job, first] { return writer.encode(job->rows, first, job->bytes); });
        inFlight.push_back(std::move(e));
        written += qint64(job->rows.size());
        if (inFlight.size() >= kInFlight) writeOldest();
    });
    if (!started) start();
    while (!inFlight.empty()) writeOldest();
    const adtg::Status st = writer.finish();
    if (!st) throw saveError(fileName, st.error());
    passed_ = written;
}

// The rows of the stream, a run at a time: placed and converted as addNewRows does, on all
// cores and a run ahead of the insert, which sends them through one insert for as long as the
// rows assign the same columns. The first row that fails, in row order, is the one reported.
void Recordset::sendStream(Connection& conn, Recordset& source) {
    struct Placed {
        std::vector<adtg::Row> rows;
        std::exception_ptr failure;
    };
    const auto place = [this](std::vector<adtg::Row> rows, qint64 before) {
        Placed p;
        p.rows = std::move(rows);
        for (const adtg::Row& row : p.rows)
            if (row.size() > visible_.size()) {
                p.failure =
                    std::make_exception_ptr(columnNotFound(QString::number(visible_.size())));
                return p;
            }
        std::vector<std::pair<size_t, std::exception_ptr>> failures;
        std::mutex failuresMutex;
        inParts(p.rows.size(), 2048, [&](size_t begin, size_t end) {
            for (size_t j = begin; j < end; ++j) {
                adtg::Row& row = p.rows[j];
                const size_t given = row.size();
                const size_t from = placeNew(row);
                if (from == given) continue;
                try {
                    convertNew(row, from, given, before + qint64(j) + 1);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(failuresMutex);
                    failures.emplace_back(j, std::current_exception());
                    return;
                }
            }
        });
        if (!failures.empty())
            p.failure =
                std::min_element(failures.begin(), failures.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; })
                    ->second;
        return p;
    };

    const size_t n = gram_.columns.size();
    std::optional<BulkInserter> inserter;
    adtg::ColumnMask inserting;
    qint64 before = qint64(view_.size());  // rows numbered ahead of the stream's
    std::vector<adtg::Row> first = source.takeRun();
    if (first.empty()) return;
    adtg::Aside<Placed> pending = adtg::runAside(place, std::move(first), before);
    while (pending.valid()) {
        Placed p = pending.get();
        if (p.failure) std::rethrow_exception(p.failure);
        const qint64 after = before + qint64(p.rows.size());
        std::vector<adtg::Row> coming = source.takeRun();
        if (!coming.empty()) pending = adtg::runAside(place, std::move(coming), after);

        const std::vector<adtg::Row>& rows = p.rows;
        size_t r = 0;
        while (r < rows.size()) {
            adtg::ColumnMask assigned = rows[r].changed();
            if (assigned.size() != n) assigned.resize(n, false);
            if (!inserter || assigned != inserting) {
                if (inserter) inserter->finish();
                std::vector<BulkColumn> columns;
                for (size_t i = 0; i < n; ++i) {
                    const adtg::Column& c = gram_.columns[i];
                    if (assigned[i]) columns.push_back({c.baseColumnName.value_or(c.name), &c, i});
                }
                inserter.reset();
                inserter.emplace(conn, baseTable_, std::move(columns), gram_.codePage);
                inserting = assigned;
            }
            std::vector<const adtg::Row*> same;
            same.reserve(rows.size() - r);
            const auto assignsTheSame = [&inserting, n](const adtg::Row& row) {
                for (size_t i = 0; i < n; ++i)
                    if (row.isChanged(i) != bool(inserting[i])) return false;
                return true;
            };
            for (; r < rows.size() && assignsTheSame(rows[r]); ++r) same.push_back(&rows[r]);
            inserter->add(same);
        }
        before = after;
    }
    if (inserter) inserter->finish();
}

}  // namespace db
