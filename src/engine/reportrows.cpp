#include "engine/reportrows.h"

#include "engine/sha256.h"

#include "adtg/threads.h"
#include "db/catalog.h"
#include "db/error.h"
#include "db/parallel.h"
#include "db/sqltext.h"
#include "db/textrows.h"
#include "state/package.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

namespace {

// What QString::toDouble makes of a cell, without its cost for the cells a table mostly holds:
// plain decimal numbers, and words that cannot be one. Anything else (text beyond ASCII, "inf",
// a number too large) it is asked. Sorting a plan's rows asks this of two cells in every
// comparison.
double cellNumber(const QString& s, bool* ok) {
    const QChar* p = s.constData();
    const QChar* end = p + s.size();
    for (const QChar* c = p; c < end; ++c)
        if (c->unicode() >= 0x80) return s.toDouble(ok);
    const auto space = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (p < end && space(*p)) ++p;
    while (end > p && space(end[-1])) --end;
    *ok = false;
    if (p == end) return 0;
    const char16_t first = p->unicode();
    const bool digit = first >= u'0' && first <= u'9';
    if (!digit && first != u'+' && first != u'-' && first != u'.' && first != u'i' &&
        first != u'I' && first != u'n' && first != u'N')
        return 0;
    // Sign, digits with at most one point among or after them, an exponent: as strtod reads it.
    char plain[64];
    const qsizetype length = end - p;
    if (length >= qsizetype(sizeof plain)) return s.toDouble(ok);
    qsizetype n = 0;
    const QChar* c = p;
    if (*c == u'+' || *c == u'-') plain[n++] = char(c++->unicode());
    qsizetype digits = 0;
    bool point = false;
    for (; c < end; ++c) {
        const char16_t u = c->unicode();
        if (u >= u'0' && u <= u'9') {
            ++digits;
        } else if (u == u'.' && !point) {
            point = true;
        } else {
            break;
        }
        plain[n++] = char(u);
    }
    if (digits == 0) return s.toDouble(ok);
    if (c < end && (*c == u'e' || *c == u'E')) {
        plain[n++] = 'e';
        ++c;
        if (c < end && (*c == u'+' || *c == u'-')) plain[n++] = char(c++->unicode());
        qsizetype exponent = 0;
        for (; c < end && c->unicode() >= u'0' && c->unicode() <= u'9'; ++c, ++exponent)
            plain[n++] = char(c->unicode());
        if (exponent == 0) return s.toDouble(ok);
    }
    if (c != end) return s.toDouble(ok);
    // from_chars takes no plus sign; the value is the same without it.
    const char* from = plain[0] == '+' ? plain + 1 : plain;
    double value = 0;
    const auto [stop, ec] = std::from_chars(from, plain + n, value);
    if (ec != std::errc() || stop != plain + n) return s.toDouble(ok);
    *ok = true;
    return value;
}

// Cells in the order a person reads a key: null first, then numbers by value, then other text;
// so item 2 comes before item 10.
bool cellLess(const Cell& a, const Cell& b) {
    if (!a || !b) return !a && b;
    // Equal cells are equal numbers or equal text alike.
    if (*a == *b) return false;
    bool aNumber = false;
    bool bNumber = false;
    const double x = cellNumber(*a, &aNumber);
    const double y = cellNumber(*b, &bNumber);
    if (aNumber != bNumber) return aNumber;
    if (aNumber && x != y) return x < y;
    return *a < *b;
}

struct RowLess {
    bool operator()(const CellRow& a, const CellRow& b) const { return rowLess(a, b); }
};

// Timestamps are read as the server prints them: the PostgreSQL and ODBC drivers hand them over
// as date-times of whole milliseconds, which would hide a change of a microsecond. SQLite keeps
// them as text already. On MariaDB floating-point columns are read as doubles, which print
// every digit they hold.
QString selectRows(db::Connection& connection, const QString& table, const QString& reportId) {
    QString columns = QStringLiteral("*");
    if (connection.backend() != db::Connection::Backend::SQLite) {
        const QSqlRecord record = db::tableRecord(connection, table);
        QStringList list;
        bool printed = false;
        for (int i = 0; i < record.count(); ++i) {
            const QString name = connection.database().driver()->escapeIdentifier(
                record.fieldName(i), QSqlDriver::FieldName);
            const int type = record.field(i).metaType().id();
            const bool timestamp = type == QMetaType::QDateTime;
            // MariaDB prints a float with six digits: as a double it reads as it is held.
            const bool floating = connection.dialect() == db::Connection::Dialect::MariaDB &&
                                  (type == QMetaType::Float || type == QMetaType::Double);
            if (timestamp)
                list << QStringLiteral("cast(%1 as varchar(64)) as %1").arg(name);
            else if (floating)
                list << QStringLiteral("cast(%1 as double) as %1").arg(name);
            else
                list << name;
            printed = printed || timestamp || floating;
        }
        if (printed) columns = list.join(QStringLiteral(", "));
    }
    return QStringLiteral("select %1 from %2 where report_id = %3")
        .arg(columns, table, db::sqlLiteral(reportId));
}

// A row as the checksum reads it, cell by cell: each cell's length ahead of its text, so that
// no two rows read alike; null apart from every text. Into a QByteArray, or a std::string where
// rows are made by the hundred thousand: its append is a bound check and a copy.
template <class Text>
void addCellText(Text& row, QByteArrayView utf8) {
    char length[24];
    const auto [stop, ec] = std::to_chars(length, length + sizeof length - 1, utf8.size());
    *stop = ':';
    row.append(length, size_t(stop + 1 - length));
    row.append(utf8.data(), size_t(utf8.size()));
}
template <class Text>
void addNullCell(Text& row) {
    row.append("N;", 2);
}

QByteArray rowDigest(const CellRow& row) {
    QByteArray text;
    for (const Cell& cell : row) {
        if (cell)
            addCellText(text, cell->toUtf8());
        else
            addNullCell(text);
    }
    Sha256 hash;
    hash.add(text);
    return hash.result();
}

// The table's columns and its row digests, summed up; `inOrder(add)` hands each digest to add()
// in sorted order, so that the same rows in any order give the same checksum.
template <class InOrder>
QString summedUp(const QStringList& columns, InOrder inOrder) {
    Sha256 sum;
    sum.add(columns.join(QLatin1Char(',')).toUtf8() + '\n');
    inOrder([&sum](QByteArrayView digest) { sum.add(digest); });
    return QString::fromLatin1(sum.result().toHex());
}

QString tableChecksum(const QStringList& columns, std::vector<QByteArray>& digests) {
    std::sort(digests.begin(), digests.end());
    return summedUp(columns, [&digests](const auto& add) {
        for (const QByteArray& d : digests) add(d);
    });
}

// Rows read before a batch goes to be digested: small enough that the two batches' buffers,
// reused from batch to batch, stay a few hundred kilobytes that are touched once.
constexpr size_t kDigestBatch = 2048;

// Row digests, given in any order and handed back sorted, in memory up to a bound and beyond
// it in sorted runs on disk that are merged at the end: a table of any size is summed up in
// the same memory.
class DigestSort {
public:
    static constexpr qsizetype kDigest = Sha256::kSize;
    // The room for all it holds is taken at once (the pages only as they are written), so that
    // the digests are never copied to a larger block as they come.
    DigestSort() { held_.reserve(kHeld); }
    void add(QByteArrayView digest) {
        held_.emplace_back();
        std::memcpy(held_.back().data(), digest.data(), kDigest);
        if (held_.size() == kHeld) spill();
    }
    void inOrder(const std::function<void(QByteArrayView)>& each) {
        sortHeld();
        if (runs_.empty()) {
            for (const Digest& d : held_) each(view(d));
            return;
        }
        spill();
        // One cursor per run, read through a small buffer each.
        struct Cursor {
            QTemporaryFile* file;
            std::vector<Digest> buffer;
            size_t at = 0;
            bool next() {
                if (++at < buffer.size()) return true;
                buffer.resize(kBuffered);
                const qint64 got =
                    file->read(reinterpret_cast<char*>(buffer.data()), qint64(kBuffered) * kDigest);
                if (got < 0) throw db::SysError(db::errnum::PathFileAccess, file->errorString());
                buffer.resize(size_t(got / kDigest));
                at = 0;
                return !buffer.empty();
            }
        };
        std::vector<Cursor> cursors;
        for (const auto& run : runs_) {
            run->seek(0);
            Cursor c{run.get(), {}, 0};
            c.at = c.buffer.size();  // the first next() fills the buffer
            if (c.next()) cursors.push_back(std::move(c));
        }
        const auto later = [](const Cursor* a, const Cursor* b) {
            return b->buffer[b->at] < a->buffer[a->at];
        };
        std::vector<Cursor*> heap;
        for (Cursor& c : cursors) heap.push_back(&c);
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            Cursor* c = heap.back();
            each(view(c->buffer[c->at]));
            if (c->next())
                std::push_heap(heap.begin(), heap.end(), later);
            else
                heap.pop_back();
        }
    }

private:
    // Moved as a whole, where std::array's swap goes byte by byte.
    struct Digest {
        std::array<unsigned char, kDigest> bytes;
        unsigned char* data() { return bytes.data(); }
        const unsigned char* data() const { return bytes.data(); }
        bool operator<(const Digest& other) const {
            return std::memcmp(bytes.data(), other.bytes.data(), kDigest) < 0;
        }
    };
    static constexpr size_t kHeld = size_t(1) << 18;  // 8 MB of digests
    static constexpr size_t kBuffered = size_t(1) << 12;
    static QByteArrayView view(const Digest& d) {
        return QByteArrayView(reinterpret_cast<const char*>(d.data()), kDigest);
    }
    // Sorts what is held on all cores: parts alone, then merged two by two.
    void sortHeld() {
        std::vector<std::pair<size_t, size_t>> parts;
        std::mutex partsDone;
        db::inParts(held_.size(), 16384, [this, &parts, &partsDone](size_t begin, size_t end) {
            std::sort(held_.begin() + qsizetype(begin), held_.begin() + qsizetype(end));
            const std::lock_guard lock(partsDone);
            parts.emplace_back(begin, end);
        });
        std::sort(parts.begin(), parts.end());
        while (parts.size() > 1) {
            std::vector<std::pair<size_t, size_t>> merged((parts.size() + 1) / 2);
            db::inParts(merged.size(), 1, [this, &parts, &merged](size_t from, size_t to) {
                for (size_t m = from; m < to; ++m) {
                    if (2 * m + 1 == parts.size()) {
                        merged[m] = parts[2 * m];
                        continue;
                    }
                    const auto [begin, middle] = parts[2 * m];
                    const size_t end = parts[2 * m + 1].second;
                    std::inplace_merge(held_.begin() + qsizetype(begin),
                                       held_.begin() + qsizetype(middle),
                                       held_.begin() + qsizetype(end));
                    merged[m] = {begin, end};
                }
            });
            parts = std::move(merged);
        }
    }
    void spill() {
        sortHeld();
        auto file = std::make_unique<QTemporaryFile>();
        const qint64 bytes = qint64(held_.size()) * kDigest;
        if (!file->open() ||
            file->write(reinterpret_cast<const char*>(held_.data()), bytes) != bytes)
            throw db::SysError(
                db::errnum::PathFileAccess,
                QStringLiteral("cannot keep the rows' digests: %1").arg(file->errorString()));
        runs_.push_back(std::move(file));
        held_.clear();
    }
    std::vector<Digest> held_;
    std::vector<std::unique_ptr<QTemporaryFile>> runs_;
};

}  // namespace

bool rowLess(const CellRow& a, const CellRow& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), cellLess);
}

QSqlQuery runQuery(db::Connection& connection, const QString& sql) {
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw db::SysError(db::errnum::DatabaseError, q.lastError().text());
    return q;
}

QString rowChangeWord(RowChange change) {
    switch (change) {
        case RowChange::Insert:
            return QStringLiteral("insert");
        case RowChange::Delete:
            return QStringLiteral("delete");
        case RowChange::Changed:
            return QStringLiteral("changed");
        case RowChange::Unchanged:
            break;
    }
    return QStringLiteral("unchanged");
}

std::vector<TableRows> reportRows(db::Connection& connection, const QString& reportId) {
    std::vector<TableRows> tables;
    for (const state::PackageFile& file : state::kPackageFiles) {
        TableRows t;
        t.table = QLatin1String(file.table);
        // Read as the digest reads them: each cell as QSqlQuery's value of it prints, without a
        // QVariant a cell on the way.
        db::selectText(
            connection, selectRows(connection, t.table, reportId),
            [&t](const QStringList& names) {
                for (const QString& name : names) t.columns << name.toLower();
            },
            [&t](const std::vector<db::TextCell>& cells) {
                CellRow row;
                row.reserve(cells.size());
                for (const db::TextCell& cell : cells)
                    row.push_back(cell.null ? Cell() : Cell(QString::fromUtf8(db::printed(cell))));
                t.rows.push_back(std::move(row));
            });
        std::sort(t.rows.begin(), t.rows.end(), RowLess());
        tables.push_back(std::move(t));
    }
    return tables;
}

QStringList primaryKey(db::Connection& connection, const QString& table) {
    QStringList key;
    const QSqlIndex index = db::tablePrimaryKey(connection, table);
    for (int i = 0; i < index.count(); ++i) key << index.fieldName(i).toLower();
    return key;
}

TableDiff compareRows(const TableRows& before, const TableRows& after, const QStringList& key) {
    TableDiff diff;
    diff.table = before.table.isEmpty() ? after.table : before.table;
    diff.columns = before.columns.isEmpty() ? after.columns : before.columns;

    // The key's columns; a key column the rows lack makes the key useless.
    std::vector<int> keyColumns;
    for (const QString& column : key) {
        const qsizetype at = diff.columns.indexOf(column);
        if (at < 0) {
            keyColumns.clear();
            break;
        }
        keyColumns.push_back(int(at));
    }
    if (keyColumns.empty() || before.columns != after.columns) {
        // As multisets: equal rows pair off, the rest are inserted or deleted.
        std::map<CellRow, qint64, RowLess> count;
        for (const CellRow& row : before.rows) ++count[row];
        for (const CellRow& row : after.rows) {
            auto found = count.find(row);
            if (found != count.end() && found->second > 0) {
                --found->second;
                ++diff.unchanged;
            } else {
                diff.rows.push_back({RowChange::Insert, {}, row, {}});
                ++diff.inserted;
            }
        }
        for (const auto& [row, left] : count)
            for (qint64 n = 0; n < left; ++n) {
                diff.rows.push_back({RowChange::Delete, row, {}, {}});
                ++diff.deleted;
            }
        std::stable_sort(diff.rows.begin(), diff.rows.end(),
                         [](const RowDiff& a, const RowDiff& b) {
                             return (a.before.empty() ? a.after : a.before) <
                                    (b.before.empty() ? b.after : b.before);
                         });
        return diff;
    }

    diff.key = key;
    const auto keyOf = [&keyColumns](const CellRow& row) {
        CellRow k;
        for (const int c : keyColumns) k.push_back(row[size_t(c)]);
        return k;
    };
    std::map<CellRow, const CellRow*, RowLess> old;
    for (const CellRow& row : before.rows) old.emplace(keyOf(row), &row);
    std::map<CellRow, const CellRow*, RowLess> now;
    for (const CellRow& row : after.rows) now.emplace(keyOf(row), &row);
    auto o = old.begin();
    auto n = now.begin();
    while (o != old.end() || n != now.end()) {
        if (n == now.end() || (o != old.end() && RowLess()(o->first, n->first))) {
            diff.rows.push_back({RowChange::Delete, *o->second, {}, {}});
            ++diff.deleted;
            ++o;
        } else if (o == old.end() || RowLess()(n->first, o->first)) {
            diff.rows.push_back({RowChange::Insert, {}, *n->second, {}});
            ++diff.inserted;
            ++n;
        } else {
            const CellRow& a = *o->second;
            const CellRow& b = *n->second;
            std::vector<int> changed;
            for (size_t c = 0; c < a.size() && c < b.size(); ++c)
                if (a[c] != b[c]) changed.push_back(int(c));
            if (changed.empty()) {
                ++diff.unchanged;
            } else {
                diff.rows.push_back({RowChange::Changed, a, b, std::move(changed)});
                ++diff.changed;
            }
            ++o;
            ++n;
        }
    }
    return diff;
}

namespace {

// The cells of many rows, a batch at a time, each batch digested as rowDigest reads its rows on
// all cores while the rows of the next are read. The reading thread only copies each cell as it
// comes, a tag and its bytes or its double; printing the doubles and the lengths is left to the
// digesting threads.
class DigestBatches {
public:
    explicit DigestBatches(DigestSort& digests) : digests_(digests) {}
    DigestBatches(const DigestBatches&) = delete;
    DigestBatches& operator=(const DigestBatches&) = delete;
    void add(const std::vector<db::TextCell>& cells) {
        Bytes& to = reading_.cells;
        for (const db::TextCell& cell : cells) {
            if (cell.null) {
                *to.room(1) = kNull;
            } else if (cell.real) {
                char* p = to.room(1 + sizeof(double));
                *p = kDouble;
                std::memcpy(p + 1, &*cell.real, sizeof(double));
            } else {
                const qsizetype size = cell.text.size();
                char* p = to.room(1 + sizeof size + size_t(size));
                *p = kText;
                std::memcpy(p + 1, &size, sizeof size);
                if (size) std::memcpy(p + 1 + sizeof size, cell.text.data(), size_t(size));
            }
        }
        reading_.ends.push_back(to.size());
        if (reading_.ends.size() == kDigestBatch) send();
    }

    // Waits for every batch's digests to be in the sort.
    void finish() {
        if (!reading_.ends.empty()) send();
        if (pending_.valid()) pending_.get();
    }

private:
    static constexpr char kNull = 'N';
    static constexpr char kText = 'T';
    static constexpr char kDouble = 'D';

    // Bytes appended without QByteArray's checks and bookkeeping on each call.
    class Bytes {
    public:
        // n bytes more at the end, to be written.
        char* room(size_t n) {
            if (size_ + n > capacity_) grow(n);
            char* p = data_.get() + size_;
            size_ += n;
            return p;
        }
        const char* data() const { return data_.get(); }
        size_t size() const { return size_; }
        void clear() { size_ = 0; }

    private:
        void grow(size_t n) {
            const size_t capacity = std::max({capacity_ * 2, size_ + n, size_t(1) << 20});
            auto data = std::make_unique_for_overwrite<char[]>(capacity);
            if (size_) std::memcpy(data.get(), data_.get(), size_);
            data_ = std::move(data);
            capacity_ = capacity;
        }

        std::unique_ptr<char[]> data_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    struct Batch {
        Bytes cells;
        std::vector<size_t> ends;
        std::vector<Sha256::Digest> made;
    };

    // A row's cells as rowDigest reads them.
    static void rowText(const char* p, const char* end, std::string& text) {
        text.clear();
        while (p != end) {
            const char tag = *p++;
            if (tag == kNull) {
                addNullCell(text);
            } else if (tag == kDouble) {
                double d;
                std::memcpy(&d, p, sizeof d);
                p += sizeof d;
                addCellText(text, db::printDouble(d));
            } else {
                qsizetype size;
                std::memcpy(&size, p, sizeof size);
                p += sizeof size;
                addCellText(text, QByteArrayView(p, size));
                p += size;
            }
        }
    }

    void send() {
        if (pending_.valid()) pending_.get();  // gives its failure, if it failed
        std::swap(reading_, digesting_);
        reading_.cells.clear();
        reading_.ends.clear();
        pending_ = adtg::runAside([this] {
            Batch& b = digesting_;
            b.made.resize(b.ends.size());
            db::inParts(b.ends.size(), 512, [&b](size_t begin, size_t end) {
                Sha256 hash;
                std::string text;
                for (size_t r = begin; r < end; ++r) {
                    const size_t from = r == 0 ? 0 : b.ends[r - 1];
                    rowText(b.cells.data() + from, b.cells.data() + b.ends[r], text);
                    hash.add(QByteArrayView(text.data(), qsizetype(text.size())));
                    b.made[r] = hash.digest();
                }
            });
            for (const auto& d : b.made)
                digests_.add(QByteArrayView(d.data(), DigestSort::kDigest));
        });
    }

    DigestSort& digests_;
    Batch reading_;
    Batch digesting_;
    // Last, so that it goes first: what is on its way is waited for, its batch and the sort
    // being ours.
    adtg::Aside<void> pending_;
};

}  // namespace

RowsChecksum rowsChecksum(db::Connection& connection, const QString& reportId) {
    RowsChecksum sums;
    for (size_t k = 0; k < state::kPackageFiles.size(); ++k) {
        QStringList columns;
        DigestSort digests;
        {
            DigestBatches batches(digests);
            db::selectText(
                connection,
                selectRows(connection, QLatin1String(state::kPackageFiles[k].table), reportId),
                [&columns](const QStringList& names) {
                    for (const QString& name : names) columns << name.toLower();
                },
                [&batches](const std::vector<db::TextCell>& cells) { batches.add(cells); });
            batches.finish();
        }
        sums[k] = summedUp(columns, [&digests](const auto& add) { digests.inOrder(add); });
    }
    return sums;
}

RowsChecksum rowsChecksum(const std::vector<TableRows>& tables) {
    RowsChecksum sums;
    for (size_t k = 0; k < tables.size() && k < sums.size(); ++k) {
        std::vector<QByteArray> digests;
        for (const CellRow& row : tables[k].rows) digests.push_back(rowDigest(row));
        sums[k] = tableChecksum(tables[k].columns, digests);
    }
    return sums;
}

}  // namespace engine
