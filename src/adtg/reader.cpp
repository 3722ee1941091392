// TableGram reader. The input is untrusted: every length and count is held against the bytes
// that remain before anything is allocated, and every fault names the offset where it lies.
#include "adtg/codec.h"

#include "adtg/codepage.h"
#include "adtg/format.h"
#include "adtg/textblocks.h"
#include "adtg/threads.h"

#include <QFile>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace adtg {

namespace {

// Thrown inside the reader only; read() turns it into the Error of its Result.
struct Fault {
    Error error;
};

[[noreturn]] void fail(ErrorCode code, QString message, qint64 offset) {
    throw Fault{Error{code, std::move(message), offset}};
}

// The part of the input the reader can see at once: all of it for bytes in memory; for a file a
// sliding window that keeps what is not consumed yet and reads on when more is needed, so
// that a large file never stands in memory beside the rows decoded from it.
class Window {
public:
    explicit Window(QByteArrayView all)
        : data_(reinterpret_cast<const uchar*>(all.data())),
          size_(all.size()),
          total_(all.size()) {}
    Window(QIODevice* device, qint64 total) : total_(total), device_(device) {}

    const uchar* data() const { return data_; }
    qsizetype size() const { return size_; }
    qint64 origin() const { return origin_; }
    qint64 total() const { return total_; }

    // Makes n bytes from `pos` visible; `pos` is rebased when the window moves. The caller has
    // checked that the input holds them.
    void ensure(qsizetype& pos, qsizetype n) {
        if (size_ - pos >= n) return;
        if (!device_) return;
        const qsizetype keep = size_ - pos;
        const qint64 left = total_ - origin_ - size_;
        const qsizetype want = qsizetype(qMin<qint64>(left, qMax<qsizetype>(n - keep, kChunk)));
        if (pos > 0) {
            std::memmove(buffer_.data(), buffer_.constData() + pos, size_t(keep));
            origin_ += pos;
            pos = 0;
        }
        buffer_.resize(keep + want);
        const qint64 got = device_->read(buffer_.data() + keep, want);
        if (got != want)
            fail(ErrorCode::Io,
                 QStringLiteral("reading the file failed: %1").arg(device_->errorString()),
                 origin_ + keep);
        data_ = reinterpret_cast<const uchar*>(buffer_.constData());
        size_ = buffer_.size();
    }

    bool inMemory() const { return device_ == nullptr; }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    const uchar* data_ = nullptr;
    qsizetype size_ = 0;
    qint64 origin_ = 0;  // input offset of data_[0]
    qint64 total_ = 0;
    QIODevice* device_ = nullptr;
    QByteArray buffer_;
};

// A read position inside the input (`window` set) or inside one token body (a frame, which the
// window keeps whole while it is read). Offsets it reports are offsets in the input.
class Cursor {
public:
    explicit Cursor(Window* window)
        : window_(window), base_(window->data()), end_(window->size()) {}

    // A cursor over `size` bytes at input offset `origin` that stand for the input there: what
    // runs past them is reported as running past the end of the file.
    static Cursor span(const uchar* base, qsizetype size, qint64 origin) {
        return Cursor(base, 0, size, origin);
    }

    qint64 pos() const { return origin() + pos_; }
    // Bytes left: to the end of the input, or of the frame.
    qint64 remaining() const {
        return window_ ? window_->total() - window_->origin() - pos_ : end_ - pos_;
    }
    bool atEnd() const { return remaining() <= 0; }
    const uchar* here() const { return base_ + pos_; }
    // Bytes from here that are in view (a window may hold fewer than remain).
    qsizetype visible() const { return end_ - pos_; }

    // Fails with `code` at the current offset unless n more bytes lie inside the input (or
    // frame), and makes them visible.
    void need(qint64 n, ErrorCode code, const char* what) {
        // Bytes already visible lie inside the input (or frame): the common case is one test.
        if (n >= 0 && end_ - pos_ >= n) return;
        if (n < 0 || remaining() < n)
            fail(code,
                 QStringLiteral("%1 runs past the end of %2").arg(QLatin1String(what), frame_),
                 pos());
        if (window_ && end_ - pos_ < n) {
            window_->ensure(pos_, qsizetype(n));
            base_ = window_->data();
            end_ = window_->size();
        }
    }

    quint8 peek() {
        need(1, code_, "token");
        return base_[pos_];
    }
    quint8 u8(const char* what) {
        need(1, code_, what);
        return base_[pos_++];
    }
    quint16 u16(const char* what) {
        need(2, code_, what);
        const quint16 v = qFromLittleEndian<quint16>(base_ + pos_);
        pos_ += 2;
        return v;
    }
    quint32 u32(const char* what) {
        need(4, code_, what);
        const quint32 v = qFromLittleEndian<quint32>(base_ + pos_);
        pos_ += 4;
        return v;
    }
    quint64 u64(const char* what) {
        need(8, code_, what);
        const quint64 v = qFromLittleEndian<quint64>(base_ + pos_);
        pos_ += 8;
        return v;
    }
    // The next n bytes; valid until the next read from this cursor.
    const uchar* take(qsizetype n, const char* what) {
        need(n, code_, what);
        const uchar* p = base_ + pos_;
        pos_ += n;
        return p;
    }
    QByteArray bytes(qsizetype n, const char* what) {
        const uchar* p = take(n, what);
        return QByteArray(reinterpret_cast<const char*>(p), n);
    }
    bool variantBool(const char* what) { return u16(what) != kVariantFalse; }

    // LENGTH-PREFIXED-STRING: u16 count of UTF-16 code units, then the units.
    QString lps(const char* what) {
        const quint16 n = u16(what);
        if (remaining() < qint64(n) * 2)
            fail(code_,
                 QStringLiteral("%1 runs past the end of %2").arg(QLatin1String(what), frame_),
                 pos());
        return utf16(take(qsizetype(n) * 2, what), n);
    }

    static QString utf16(const uchar* p, qsizetype units) {
        QString s(units, Qt::Uninitialized);
        std::memcpy(s.data(), p, size_t(units) * 2);
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
            for (QChar& c : s) c = QChar(qFromLittleEndian(c.unicode()));
        }
        return s;
    }

    // A sub-cursor over the next n bytes (a token body); what runs past it is BadSize, not
    // Truncated, since the file itself went on. The parent must not be read while it lives.
    Cursor frame(qsizetype n, QString name) {
        need(n, ErrorCode::Truncated, "token body");
        Cursor c(base_, pos_, pos_ + n, origin());
        c.code_ = ErrorCode::BadSize;
        c.frame_ = std::move(name);
        pos_ += n;
        return c;
    }

private:
    Cursor(const uchar* base, qsizetype pos, qsizetype end, qint64 origin)
        : base_(base), pos_(pos), end_(end), origin_(origin) {}
    qint64 origin() const { return window_ ? window_->origin() : origin_; }

    Window* window_ = nullptr;
    const uchar* base_;
    qsizetype pos_ = 0;
    qsizetype end_;
    qint64 origin_ = 0;  // frames: input offset of base_[0]
    ErrorCode code_ = ErrorCode::Truncated;
    QString frame_ = QStringLiteral("the file");
};

// Property sets (result descriptor and context): walked only to prove that they fit.
void walkPropertySets(Cursor c) {
    const quint16 sets = c.u16("property-set count");
    for (quint16 s = 0; s < sets; ++s) {
        c.take(kGuidSize, "property-set GUID");
        const quint16 props = c.u16("property count");
        for (quint16 p = 0; p < props; ++p) {
            c.u32("property id");
            const quint16 size = c.u16("property size");
            c.take(size, "property value");
        }
    }
}

bool isSupportedVartype(quint16 vt) {
    switch (vt) {
        case vartype::Empty:
        case vartype::Null:
        case vartype::I2:
        case vartype::I4:
        case vartype::R4:
        case vartype::R8:
        case vartype::CY:
        case vartype::Date:
        case vartype::Bool:
        case vartype::Decimal:
        case vartype::I1:
        case vartype::UI1:
        case vartype::UI2:
        case vartype::UI4:
        case vartype::I8:
        case vartype::UI8:
        case vartype::Int:
        case vartype::UInt:
            return true;
        default:
            return false;
    }
}

// What every row of a file is read with, fixed once its columns are known.
struct RowLayout {
    const std::vector<Column>& columns;
    std::vector<int> prefix;  // length-prefix width of each variable-length column
    std::vector<int> width;   // bytes of each fixed-size column, 0 for the others
    std::vector<quint64> capacity;
    std::vector<char> hasPresenceBit;
    qsizetype presenceBytes = 0;
    qsizetype mapBytes = 0;
    // The fewest bytes a row can take: an original row of nulls where the columns allow them
    // and the shortest values elsewhere, or a new row that assigns nothing.
    qint64 shortestRow = 1;
    size_t nullableCount = 0;
    // Columns whose values are stepped over, with the same checks, and read as null: for a
    // reader that needs a few columns of every row.
    std::vector<char> skipped;

    // Values an original row with this presence bitmap holds.
    size_t presentCount(const uchar* bitmap) const {
        size_t present = columns.size() - nullableCount;
        for (size_t byte = 0; byte < nullableCount / 8; ++byte)
            present += size_t(std::popcount(unsigned(bitmap[byte])));
        if (const size_t rest = nullableCount % 8)  // the unused bits may be anything
            present +=
                size_t(std::popcount(unsigned(bitmap[nullableCount / 8] & bitmapLeading(rest))));
        return present;
    }

    explicit RowLayout(const std::vector<Column>& cols) : columns(cols) {
        size_t nullable = 0;
        for (const Column& col : cols) {
            prefix.push_back(col.prefixWidth());
            width.push_back(fixedWidth(col.type));
            capacity.push_back(col.capacity());
            hasPresenceBit.push_back(col.hasPresenceBit());
            if (col.hasPresenceBit()) ++nullable;
        }
        presenceBytes = bitmapBytes(nullable);
        mapBytes = bitmapBytes(cols.size());
        nullableCount = nullable;
        skipped.assign(cols.size(), 0);
        quint64 original = 1 + quint64(presenceBytes);
        for (size_t i = 0; i < cols.size(); ++i) {
            if (hasPresenceBit[i]) continue;
            original += width[i] > 0    ? quint64(width[i])
                        : prefix[i] > 0 ? quint64(prefix[i])
                                        : capacity[i];
        }
        shortestRow =
            qint64(std::max<quint64>(1, std::min<quint64>(original, 1 + 2 * quint64(mapBytes))));
    }

    // The length of the row at `p` by the lengths of its values alone, so that the row
    // section can be cut into runs of whole rows: 0 where the row does not lie wholly within
    // the `n` bytes in view (or the bytes cannot tell where it ends), -1 where no row begins or
    // a value runs past the `rest` bytes that the input holds from `p`. It proves no more than
    // that the row's bytes are there: the run's decoder checks everything. `decoded` grows by
    // about the memory the row takes once decoded (its values, and the text and bytes they
    // hold), so that a run of small values is cut before it takes much more than its bytes.
    qsizetype rowLength(const uchar* p, qsizetype n, qint64 rest, quint64& decoded) const {
        const uchar* const start = p;
        const uchar* const end = p + n;
        const qint64 beyond = rest - n;  // input bytes after the view
        if (p == end) return 0;
        quint64 memory = sizeof(Row) + kBlockBytes;
        const quint8 kind = *p++;
        if (kind == token::OriginalRow) {
            if (end - p < presenceBytes) return 0;
            const uchar* bits = p;
            p += presenceBytes;
            size_t bit = 0;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (hasPresenceBit[i]) {
                    const bool present = bitmapBit(bits, bit);
                    ++bit;
                    if (!present) continue;
                }
                if (const int r = pass(p, end, beyond, i, memory); r != 1) return r;
            }
            if (p == end) return 0;  // an update or a delete token may follow
            if (*p == token::DeleteRow) {
                decoded += memory;
                return p + 1 - start;
            }
            if (*p != token::UpdateRow) {
                decoded += memory;
                return p - start;
            }
            ++p;
            memory *= 2;  // the values before the change are kept beside the new ones
        } else if (kind != token::InsertRow) {
            return -1;
        }
        if (end - p < 2 * mapBytes) return 0;
        const uchar* update = p;
        p += 2 * mapBytes;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!bitmapBit(update, i)) continue;
            if (const int r = pass(p, end, beyond, i, memory); r != 1) return r;
        }
        decoded += memory;
        return p - start;
    }

private:
    // A row's block beyond its values, and what one allocation costs beside its bytes.
    static constexpr quint64 kBlockBytes = 64;
    static constexpr quint64 kAllocationBytes = 32;

    // Steps over the value of column i: 1 where it lies in view, else rowLength's answer.
    int pass(const uchar*& p, const uchar* end, qint64 beyond, size_t i, quint64& memory) const {
        memory += sizeof(Value);
        quint64 length = quint64(width[i]);
        if (length == 0) {
            length = capacity[i];
            if (prefix[i] == kShortPrefix) {
                if (p == end) return 0;
                length = *p++;
            } else if (prefix[i] == kLongPrefix) {
                if (end - p < kLongPrefix) return 0;
                length = qFromLittleEndian<quint32>(p);
                p += kLongPrefix;
            }
        }
        const quint64 inView = quint64(end - p);
        if (length > inView) return length - inView > quint64(beyond) ? -1 : 0;
        if (width[i] == 0) memory += length + kAllocationBytes;
        p += length;
        return 1;
    }
};

// The memory the decoded rows may take, shared by every thread that decodes them: a file can
// spend a bit on a value that takes tens of bytes once decoded, so a file made for it could
// otherwise make the reader take the machine's memory. A decoder counts what its rows hold and
// adds it to the whole in steps, so that threads rarely meet here.
class RowBudget {
public:
    // Before any row is decoded; 0: no bound.
    void setLimit(qint64 limit) { limit_ = limit; }
    void add(qint64 bytes) {
        if (limit_ > 0 && used_.fetch_add(bytes, std::memory_order_relaxed) + bytes > limit_)
            fail(ErrorCode::TooLarge,
                 QStringLiteral("the rows would take more than %1 MB of memory, more than the "
                                "rows of a file of this size can need")
                     .arg(limit_ / 1000000),
                 -1);
    }

private:
    qint64 limit_ = 0;  // 0: no bound
    std::atomic<qint64> used_{0};
};

// Decodes rows from one cursor. Each thread that decodes rows has its own.
class RowDecoder {
public:
    RowDecoder(const RowLayout& layout, Cursor& in, RowBudget& budget)
        : layout_(layout),
          in_(in),
          budget_(budget),
          current_(layout.columns.size()),
          lastWide_(layout.columns.size()),
          lastNarrow_(layout.columns.size()) {}

    // The row that begins with `kind` (an original or a new row, already read); `memory` grows
    // by what it takes.
    Row row(quint8 kind, qint64& memory) {
        Row r = decode(kind);
        const qint64 bytes = qint64(sizeof(Row) + r.heapBytes());
        memory += bytes;
        counted_ += bytes;
        if (counted_ >= kBudgetStep) {
            budget_.add(counted_);
            counted_ = 0;
        }
        return r;
    }

private:
    static constexpr qint64 kBudgetStep = qint64(1) << 18;

    Row decode(quint8 kind) {
        if (kind == token::InsertRow) {
            updateRow(true);
            return Row::fromValues(current_, RowStatus::New, {}, changed_);
        }
        Row original = originalRow();
        if (!in_.atEnd() && in_.peek() == token::UpdateRow) {
            in_.u8("update token");
            original.valueRefs(refs_);
            for (size_t i = 0; i < current_.size(); ++i) current_[i] = *refs_[i];
            updateRow(false);
            return Row::fromChange(std::move(original), current_, RowStatus::Modified, changed_);
        }
        if (!in_.atEnd() && in_.peek() == token::DeleteRow) {
            in_.u8("delete token");
            original.setStatus(RowStatus::Deleted);
        }
        return original;
    }

    // Each value goes straight into the row: the presence bitmap tells how many there are.
    Row originalRow() {
        // Copied: reading the values may move the window under the bytes.
        const uchar* bits = in_.take(layout_.presenceBytes, "presence bitmap");
        bitmap_.assign(bits, bits + layout_.presenceBytes);
        const uchar* bitmap = bitmap_.data();
        const size_t n = layout_.columns.size();
        Row::Builder row(n, layout_.presentCount(bitmap), &rows_);
        size_t bit = 0;
        for (size_t i = 0; i < n; ++i) {
            if (layout_.hasPresenceBit[i]) {
                const bool present = bitmapBit(bitmap, bit);
                ++bit;
                if (!present) {
                    row.addNull();
                    continue;
                }
            }
            if (layout_.skipped[i]) {
                skip(i);
                row.addNull();
                continue;
            }
            row.add(value(i));
        }
        return row.finish(RowStatus::Unchanged);
    }

    // Lays the update over current_ (which holds what Row::fromValues left of the row before,
    // or a modified row's values before the change) and sets changed_; a new row (`fresh`) is
    // null where the update does not reach.
    void updateRow(bool fresh) {
        const qsizetype mapsAt = in_.pos();
        const uchar* updateMap = in_.take(layout_.mapBytes, "update map");
        maps_.assign(updateMap, updateMap + layout_.mapBytes);
        const uchar* nullMap = in_.take(layout_.mapBytes, "force-null map");
        maps_.insert(maps_.end(), nullMap, nullMap + layout_.mapBytes);
        const uchar* update = maps_.data();
        const uchar* forceNull = maps_.data() + layout_.mapBytes;
        const size_t n = layout_.columns.size();
        changed_.assign(n, false);
        for (size_t i = 0; i < n; ++i) {
            const bool isUpdate = bitmapBit(update, i);
            const bool isNull = bitmapBit(forceNull, i);
            if (isUpdate && isNull)
                fail(ErrorCode::BadStructure,
                     QStringLiteral("column %1 is both updated and forced to null").arg(i + 1),
                     mapsAt);
            if (isUpdate && layout_.skipped[i]) {
                skip(i);
                current_[i] = Value();
                changed_.set(i);
            } else if (isUpdate) {
                current_[i] = value(i);
                changed_.set(i);
            } else if (isNull) {
                current_[i] = Value();
                changed_.set(i);
            } else if (fresh && !current_[i].isNull()) {
                current_[i] = Value();
            }
        }
    }

    Value value(size_t i) {
        const Column& col = layout_.columns[i];
        switch (col.type) {
            case dbtype::I1:
                return Value(qint64(qint8(in_.u8("I1 value"))));
            case dbtype::I2:
                return Value(qint64(qint16(in_.u16("I2 value"))));
            case dbtype::I4:
                return Value(qint64(qint32(in_.u32("I4 value"))));
            case dbtype::I8:
                return Value(qint64(in_.u64("I8 value")));
            case dbtype::UI1:
                return Value(quint64(in_.u8("UI1 value")));
            case dbtype::UI2:
                return Value(quint64(in_.u16("UI2 value")));
            case dbtype::UI4:
                return Value(quint64(in_.u32("UI4 value")));
            case dbtype::UI8:
                return Value(quint64(in_.u64("UI8 value")));
            case dbtype::R4: {
                const quint32 bits = in_.u32("R4 value");
                float f;
                std::memcpy(&f, &bits, 4);
                return Value(f);
            }
            case dbtype::R8:
                return Value(asDouble(in_.u64("R8 value")));
            case dbtype::CY:
                return Value(Currency{qint64(in_.u64("CY value"))});
            case dbtype::Date:
                return Value(OleDate{asDouble(in_.u64("DATE value"))});
            case dbtype::Bool:
                return Value(in_.u16("BOOL value") != kVariantFalse);
            case dbtype::Decimal: {
                Decimal d;
                d.reserved = in_.u16("DECIMAL value");
                d.scale = in_.u8("DECIMAL value");
                d.sign = in_.u8("DECIMAL value");
                d.hi = in_.u32("DECIMAL value");
                d.lo = in_.u64("DECIMAL value");
                return Value(d);
            }
            case dbtype::Numeric: {
                Numeric n;
                n.precision = in_.u8("NUMERIC value");
                n.scale = in_.u8("NUMERIC value");
                n.sign = in_.u8("NUMERIC value");
                std::memcpy(n.magnitude.data(), in_.take(kNumericMagnitude, "NUMERIC value"),
                            kNumericMagnitude);
                return Value(n);
            }
            case dbtype::DbDate: {
                DbDate d;
                d.year = qint16(in_.u16("DBDATE value"));
                d.month = in_.u16("DBDATE value");
                d.day = in_.u16("DBDATE value");
                return Value(d);
            }
            case dbtype::DbTime: {
                DbTime t;
                t.hour = in_.u16("DBTIME value");
                t.minute = in_.u16("DBTIME value");
                t.second = in_.u16("DBTIME value");
                return Value(t);
            }
            case dbtype::DbTimestamp: {
                DbTimestamp t;
                t.year = qint16(in_.u16("DBTIMESTAMP value"));
                t.month = in_.u16("DBTIMESTAMP value");
                t.day = in_.u16("DBTIMESTAMP value");
                t.hour = in_.u16("DBTIMESTAMP value");
                t.minute = in_.u16("DBTIMESTAMP value");
                t.second = in_.u16("DBTIMESTAMP value");
                t.fraction = in_.u32("DBTIMESTAMP value");
                return Value(t);
            }
            case dbtype::FileTime:
                return Value(FileTime{in_.u64("FILETIME value")});
            case dbtype::Guid: {
                Guid g;
                std::memcpy(g.bytes.data(), in_.take(kGuidSize, "GUID value"), kGuidSize);
                return Value(g);
            }
            case dbtype::Variant: {
                const qsizetype at = in_.pos();
                RawVariant v;
                std::memcpy(v.bytes.data(), in_.take(kVariantSize, "VARIANT value"), kVariantSize);
                if (!isSupportedVartype(v.vartype()))
                    fail(ErrorCode::UnsupportedType,
                         QStringLiteral("VARIANT of type %1 in column \"%2\" cannot be persisted")
                             .arg(v.vartype())
                             .arg(col.name),
                         at);
                return Value(v);
            }
            default:
                return variable(i);
        }
    }

    // A text equal to the one before it in the same column shares that one's string: the
    // rows of a package repeat their report id, and often fonts and flags, in every row.
    // Other texts are laid side by side in the decoder's blocks (see RunTexts).
    QString wideText(size_t i, const uchar* p, qsizetype n) {
        QString& last = lastWide_[i];
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            if (n > 0 && last.size() * 2 == n && std::memcmp(last.constData(), p, size_t(n)) == 0)
                return last;
        }
        last = texts_.wide(p, n / 2);
        return last;
    }
    QByteArray narrowText(size_t i, const uchar* p, qsizetype n) {
        QByteArray& last = lastNarrow_[i];
        if (n > 0 && last.size() == n && std::memcmp(last.constData(), p, size_t(n)) == 0)
            return last;
        last = texts_.narrow(p, n);
        return last;
    }

    // Steps over the value of column i with every check value(i) makes, building none of it.
    void skip(size_t i) {
        if (layout_.width[i] > 0)
            (void)value(i);  // held in place: nothing to spare
        else
            (void)variable(i, false);
    }

    // The value of a variable-length column i; with `build` false only its checks, and null.
    Value variable(size_t i, bool build = true) {
        const Column& col = layout_.columns[i];
        const qsizetype at = in_.pos();
        quint64 length = 0;
        switch (layout_.prefix[i]) {
            case kNoPrefix:
                length = col.capacity();
                break;
            case kShortPrefix:
                length = in_.u8("length prefix");
                break;
            default:
                length = in_.u32("length prefix");
                break;
        }
        // Fixed-length values are padded to the full capacity, also behind a prefix; a
        // shorter one would grow on the way out.
        if (layout_.prefix[i] != kNoPrefix && col.isFixedLength() && length != col.capacity())
            fail(ErrorCode::BadSize,
                 QStringLiteral("a value of %1 bytes in fixed-length column \"%2\" of %3 bytes")
                     .arg(length)
                     .arg(col.name)
                     .arg(col.capacity()),
                 at);
        if (length > col.capacity())
            fail(ErrorCode::BadSize,
                 QStringLiteral("a value of %1 bytes in column \"%2\", which holds at most %3")
                     .arg(length)
                     .arg(col.name)
                     .arg(col.capacity()),
                 at);
        if (quint64(in_.remaining()) < length)
            fail(
                ErrorCode::Truncated,
                QStringLiteral("a value of %1 bytes in column \"%2\" runs past the end of the file")
                    .arg(length)
                    .arg(col.name),
                in_.pos());
        const qsizetype n = qsizetype(length);
        switch (col.type) {
            case dbtype::WStr:
            case dbtype::BSTR:
                if (n % 2)
                    fail(ErrorCode::BadSize,
                         QStringLiteral("odd byte length %1 of wide text in column \"%2\"")
                             .arg(n)
                             .arg(col.name),
                         at);
                if (!build) break;
                return Value(wideText(i, in_.take(n, "text"), n));
            case dbtype::Str:
                if (!build) break;
                return Value(AnsiText{narrowText(i, in_.take(n, "text"), n)});
            case dbtype::Bytes:
                if (!build) break;
                return Value(texts_.narrow(in_.take(n, "binary value"), n));
            case dbtype::VarNumeric: {
                if (n < kVarNumericHead)
                    fail(ErrorCode::BadSize,
                         QStringLiteral("VARNUMERIC value of %1 bytes in column \"%2\"")
                             .arg(n)
                             .arg(col.name),
                         at);
                if (!build) break;
                VarNumeric v;
                v.precision = in_.u8("VARNUMERIC value");
                v.scale = qint8(in_.u8("VARNUMERIC value"));
                v.sign = in_.u8("VARNUMERIC value");
                v.magnitude = in_.bytes(n - kVarNumericHead, "VARNUMERIC value");
                return Value(std::move(v));
            }
            default:
                Q_UNREACHABLE();
        }
        in_.take(n, "value");
        return Value();
    }

    static double asDouble(quint64 bits) {
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    const RowLayout& layout_;
    Cursor& in_;
    RowBudget& budget_;
    qint64 counted_ = 0;  // not yet added to the budget
    std::vector<uchar> bitmap_;
    std::vector<uchar> maps_;
    std::vector<Value> current_;  // a changed or new row being read
    std::vector<const Value*> refs_;
    ColumnMask changed_;
    std::vector<QString> lastWide_;  // per column: the text last read, see wideText
    std::vector<QByteArray> lastNarrow_;
    // Where the rows' blocks and their texts are laid (see Row::Arena and RunTexts); what
    // the rows hold of them outlives the decoder.
    Row::Arena rows_;
    RunTexts texts_;
};

// The descriptors of a TableGram, read from the header to the first row token (or the final
// token), where it leaves the cursor.
class Descriptors {
public:
    Descriptors(Cursor& in, TableGram& gram) : in_(in), gram_(gram) {}

    void run() {
        if (!codePageAvailable(gram_.codePage))
            fail(ErrorCode::BadCodePage,
                 QStringLiteral("code page %1 is not available on this system").arg(gram_.codePage),
                 -1);
        header();
        handlerOptions();
        resultDescriptor();
        metadata();
    }

private:
    void expectToken(quint8 id, const char* what) {
        in_.need(1, ErrorCode::Truncated, what);
        if (in_.peek() != id)
            fail(ErrorCode::BadToken,
                 QStringLiteral("expected %1 (token %2), found byte %3")
                     .arg(QLatin1String(what))
                     .arg(id, 2, 16, QLatin1Char('0'))
                     .arg(in_.peek(), 2, 16, QLatin1Char('0')),
                 in_.pos());
        in_.u8(what);
    }

    void header() {
        const qint64 total = in_.remaining();
        if (total <= kEmptyStreamMost)
            fail(ErrorCode::Empty,
                 QStringLiteral("the stream is empty or too short to hold a recordset"), 0);
        in_.need(kSignatureSize, ErrorCode::Truncated, "header");
        if (const qsizetype i = signatureMismatch(in_.here(), kSignatureSize); i < kSignatureSize)
            fail(ErrorCode::NotAdtg,
                 QStringLiteral("not an ADTG recordset file (bad header signature)"), i);
        if (total < kHeaderSize)
            fail(ErrorCode::Truncated, QStringLiteral("the header runs past the end of the file"),
                 kHeaderBodyAt);
        const uchar* h = in_.take(kHeaderSize, "header");
        const bool major = h[kMajorVersionAt] == kHeader[kMajorVersionAt];
        if (!major || h[kMinorVersionAt] != kHeader[kMinorVersionAt])
            fail(ErrorCode::UnsupportedHeader,
                 QStringLiteral("unsupported TableGram version %1.%2")
                     .arg(h[kMajorVersionAt])
                     .arg(h[kMinorVersionAt]),
                 major ? kMinorVersionAt : kMajorVersionAt);
        if (h[kByteOrderAt] != kHeader[kByteOrderAt])
            fail(ErrorCode::UnsupportedHeader,
                 QStringLiteral("big-endian TableGrams are not supported"), kByteOrderAt);
        if (h[kUnicodeNarrowTextAt] != kHeader[kUnicodeNarrowTextAt])
            fail(ErrorCode::UnsupportedHeader,
                 QStringLiteral("TableGrams with Unicode narrow text are not supported"),
                 kUnicodeNarrowTextAt);
    }

    Cursor body(quint8 id, const char* what) {
        expectToken(id, what);
        const quint16 size = in_.u16("token size");
        return in_.frame(size, QLatin1String(what));
    }

    void handlerOptions() {
        Cursor c = body(token::HandlerOptions, "handler options");
        gram_.handlerOptions =
            QByteArray(reinterpret_cast<const char*>(c.here()), qsizetype(c.remaining()));
        c.take(kGuidSize, "handler GUID");
        c.u8("update TableGram type");
        c.lps("original URL");
        c.lps("update URL");
        c.lps("friendly name");
        c.u16("async options");
    }

    void resultDescriptor() {
        Cursor c = body(token::ResultDescriptor, "result descriptor");
        ResultDescriptor& r = gram_.result;
        std::memcpy(r.guid.data(), c.take(kGuidSize, "descriptor GUID"), kGuidSize);
        r.resultInfo = c.u8("result info");
        r.cursorModel = c.u8("cursor model");
        r.normalization = c.u8("normalization");
        c.u16("visible column count");
        totalColumns_ = c.u16("total column count");
        r.computedColumns = c.u16("computed column count");
        tableCount_ = c.u16("table count");
        r.orderByColumns = c.u16("ORDER BY column count");
        c.u32("row count");  // a writer's word only: the rows are counted as they are read
        r.propertySets =
            QByteArray(reinterpret_cast<const char*>(c.here()), qsizetype(c.remaining()));
        if (!c.atEnd()) walkPropertySets(c);
    }

    void metadata() {
        bool haveContext = false;
        for (;;) {
            in_.need(1, ErrorCode::Truncated, "token");
            const qsizetype at = in_.pos();
            switch (in_.peek()) {
                case token::RecordsetContext: {
                    if (haveContext)
                        fail(ErrorCode::BadToken, QStringLiteral("a second recordset context"), at);
                    haveContext = true;
                    Cursor c = body(token::RecordsetContext, "recordset context");
                    gram_.context =
                        QByteArray(reinterpret_cast<const char*>(c.here()), c.remaining());
                    walkPropertySets(c);
                    break;
                }
                case token::TableDescriptor:
                    table();
                    break;
                case token::ColumnDescriptor:
                    column();
                    break;
                case token::ResultDescriptor:  // of a child recordset
                    fail(ErrorCode::Hierarchical,
                         QStringLiteral("hierarchical (chaptered) recordsets are not supported"),
                         at);
                case token::OriginalRow:
                case token::InsertRow:
                case token::Done:
                    finishMetadata(at);
                    return;
                default:
                    fail(ErrorCode::BadToken,
                         QStringLiteral("unexpected token %1 among the descriptors")
                             .arg(in_.peek(), 2, 16, QLatin1Char('0')),
                         at);
            }
        }
    }

    void table() {
        Cursor c = body(token::TableDescriptor, "table descriptor");
        BaseTable t;
        t.ordinal = c.u16("table ordinal");
        t.originalName = c.lps("original table name");
        t.updateName = c.lps("update table name");
        t.codePage = c.u16("table code page");
        t.columnCount = c.u16("table column count");
        const quint16 keys = c.u16("key column count");
        c.need(qsizetype(keys) * 2, ErrorCode::BadSize, "key column ordinals");
        t.keyColumns.reserve(keys);
        for (quint16 k = 0; k < keys; ++k) t.keyColumns.push_back(c.u16("key column ordinal"));
        t.trailing = c.bytes(c.remaining(), "table descriptor");
        gram_.tables.push_back(std::move(t));
    }

    void column() {
        const qsizetype at = in_.pos();
        Cursor c = body(token::ColumnDescriptor, "column descriptor");
        if (gram_.columns.size() >= totalColumns_)
            fail(ErrorCode::BadStructure,
                 QStringLiteral("more column descriptors than the %1 the result descriptor counts")
                     .arg(totalColumns_),
                 at);
        const qsizetype mapAt = c.pos();
        const quint32 map = colfield::readMap(c.take(colfield::MapSize, "presence map"));
        // Every writer names its columns; a nameless column could not be written back as read.
        if (!(map & colfield::Name))
            fail(ErrorCode::UnsupportedField, QStringLiteral("a column descriptor without a name"),
                 mapAt);
        if (map & (colfield::Reserved | colfield::Searchable))
            fail(ErrorCode::UnsupportedField,
                 QStringLiteral("column descriptor fields of unknown width (presence map %1)")
                     .arg(map, 6, 16, QLatin1Char('0')),
                 mapAt);

        Column col;
        const qsizetype ordinalAt = c.pos();
        const quint16 ordinal = c.u16("column ordinal");
        if (ordinal != gram_.columns.size() + 1)
            fail(ErrorCode::BadStructure,
                 QStringLiteral("column ordinal %1 where %2 was due")
                     .arg(ordinal)
                     .arg(gram_.columns.size() + 1),
                 ordinalAt);
        col.name = c.lps("column name");
        if (map & colfield::BaseTable) col.baseTable = c.u16("base table ordinal");
        if (map & colfield::BaseColumnOrdinal) col.baseColumnOrdinal = c.u16("base column ordinal");
        if (map & colfield::BaseColumnName) col.baseColumnName = c.lps("base column name");
        const qsizetype typeAt = c.pos();
        col.type = c.u16("DBTYPE");
        col.size = c.u32("column size");
        col.precision = c.u32("precision");
        col.scale = qint32(c.u32("scale"));
        col.flags = c.u32("column flags");
        checkType(col, typeAt);
        // A fixed-length text or binary column of size 0 would take no bytes in a row, so a
        // few bytes of input could claim any number of values.
        if (isVariableLength(col.type) && (col.flags & colflag::FixedLength) && col.size == 0)
            fail(ErrorCode::BadStructure,
                 QStringLiteral("fixed-length column \"%1\" of size 0").arg(col.name), typeAt);
        if (map & colfield::Catalog) col.baseCatalog = c.lps("base catalog name");
        if (map & colfield::Schema) col.baseSchema = c.lps("base schema name");

        col.opaqueBeforeAutoIncrement = c.bytes(
            colfield::opaqueWidth(map & colfield::BeforeAutoIncrement), "column descriptor fields");
        col.autoIncrement = std::nullopt;
        if (map & colfield::AutoIncrement) col.autoIncrement = c.variantBool("IsAutoIncrement");
        col.opaqueAfterAutoIncrement = c.bytes(
            colfield::opaqueWidth(map & colfield::AfterAutoIncrement), "column descriptor fields");
        col.visible = c.variantBool("IsVisible");
        col.trailing = c.bytes(c.remaining(), "column descriptor");
        col.opaquePresence = map & colfield::Opaque;
        gram_.columns.push_back(std::move(col));
    }

    void checkType(const Column& col, qsizetype at) {
        if (col.type == dbtype::Chapter || (col.flags & colflag::Chapter))
            fail(ErrorCode::Hierarchical,
                 QStringLiteral("column \"%1\" is a chapter: hierarchical (chaptered) recordsets "
                                "are not supported")
                     .arg(col.name),
                 at);
        if (fixedWidth(col.type) == 0 && !isVariableLength(col.type))
            fail(
                ErrorCode::UnsupportedType,
                QStringLiteral("column \"%1\" has type %2 (%3), which a recordset file cannot hold")
                    .arg(col.name)
                    .arg(col.type)
                    .arg(QLatin1String(typeName(col.type))),
                at);
    }

    void finishMetadata(qsizetype at) {
        if (gram_.columns.size() != totalColumns_)
            fail(ErrorCode::BadStructure,
                 QStringLiteral("the result descriptor counts %1 columns but %2 are described")
                     .arg(totalColumns_)
                     .arg(gram_.columns.size()),
                 at);
        if (gram_.tables.size() != tableCount_)
            fail(ErrorCode::BadStructure,
                 QStringLiteral("the result descriptor counts %1 tables but %2 are described")
                     .arg(tableCount_)
                     .arg(gram_.tables.size()),
                 at);
    }

    Cursor& in_;
    TableGram& gram_;
    quint16 totalColumns_ = 0;
    quint16 tableCount_ = 0;
};

// Decoding rows is mostly allocation and memory traffic; beyond a few threads they only wait
// for each other.
int defaultThreads() {
    return int(std::clamp(hardwareThreads(), 1u, 8u));
}

}  // namespace

// The rows are read in runs. On one thread the caller's next() decodes each run from the input
// itself. On more, a thread of the reader's cuts the row section into runs of whole rows by
// the lengths of the values alone (RowLayout::rowLength), copies each run's bytes and queues
// it; the decoding threads take the queued runs in turn, decode and prepare them, and next()
// hands them out in file order. What the cutting cannot get over (the final token, a damaged
// row, a row that does not end where the input does) is decoded in order on the cutting
// thread, so that a fault is found and reported as it is on one thread; a fault inside a run
// is reported when that run's turn comes. At most two runs a thread are on their way at once.
struct RowReader::Impl {
    // The reading itself takes some memory besides the rows (the file's window, the row list,
    // runs in flight): the rows get the rest of 4 times the file and 64 MB.
    static constexpr qint64 kRowMemorySlack = qint64(40) * 1000 * 1000;

    // A run on its way: the bytes of its rows, then its rows.
    struct Slot {
        RowRun run;
        qint64 begin = 0;  // input offset of its bytes
        QByteArray bytes;  // its bytes, copied from a file
        const uchar* data = nullptr;
        qsizetype size = 0;
        size_t count = 0;      // rows in its bytes
        bool decoded = false;  // its rows are there already (decoded in order)
        bool last = false;     // nothing follows it: the final token was read, or a fault
        bool ready = false;
        std::exception_ptr failure;
    };

    explicit Impl(const ReadOptions& o)
        : threads(o.threads > 0 ? o.threads : defaultThreads()),
          runBytes(std::max<qsizetype>(1, o.runBytes)) {
        header.codePage = o.codePage;
    }
    ~Impl() { stop(); }

    // Reads the descriptors of bytes in memory or of the file; a fault is thrown.
    void openBytes(QByteArrayView bytes) {
        opening();
        window.emplace(bytes);
        descriptors();
    }
    void openFile(const QString& path) {
        opening();
        file.emplace(path);
        if (!file->open(QIODevice::ReadOnly)) fail(ErrorCode::Io, file->errorString(), -1);
        window.emplace(&*file, file->size());
        descriptors();
    }
    void openDevice(QIODevice* device) {
        opening();
        if (!device->isReadable() || !device->seek(0))
            fail(ErrorCode::Io, device->errorString(), -1);
        window.emplace(device, device->size());
        descriptors();
    }
    void opening() const {
        if (window) fail(ErrorCode::BadStructure, QStringLiteral("the reader is open already"), -1);
    }
    void descriptors() {
        in.emplace(&*window);
        Descriptors(*in, header).run();
        layout.emplace(header.columns);
    }

    // read() and readFile(): the rows are kept, and counted against the bound.
    void keepRows(qint64 limit) {
        budget.setLimit(limit >= 0 ? limit : 4 * window->total() + kRowMemorySlack);
    }

    // The whole read: every run's rows in one list.
    TableGram readAll() {
        // The list is sized once for as many rows as the remaining bytes can hold at most, so
        // that it never grows by copying (which needs up to three times its size for a moment),
        // and the rows of a file whose rows are as short as they can be take what they need and
        // no more. Memory that is reserved and not filled is address space, not memory in use.
        // The descriptor's row count is no help: a file may give any number.
        std::vector<Row> rows;
        const quint64 most = quint64(in->remaining()) / quint64(layout->shortestRow);
        try {
            rows.reserve(size_t(std::min<quint64>(most, rows.max_size())));
        } catch (const std::bad_alloc&) {
            // No address space that large: the list grows as the rows come.
        }
        while (RowRun* run = next().value())
            for (Row& row : run->rows) rows.push_back(std::move(row));
        TableGram gram = std::move(header);
        gram.rows = std::move(rows);
        return gram;
    }

    // The most memory the rows of a run may take once decoded.
    qint64 runMemory() const { return 4 * qint64(runBytes) + (qint64(1) << 16); }

    // Faults are thrown.
    Result<RowRun*> next() {
        if (failure) std::rethrow_exception(failure);
        if (finished) return static_cast<RowRun*>(nullptr);
        if (!window) fail(ErrorCode::BadStructure, QStringLiteral("the reader is not open"), -1);
        if (!started) start();
        try {
            if (producer.joinable() || !workers.empty()) return queued();
            return inOrder();
        } catch (...) {
            failure = std::current_exception();
            stop();
            throw;
        }
    }

    void start() {
        started = true;
        if (threads > 1 && in->remaining() / 2 >= runBytes) {
            try {
                // The cutting thread is one of them.
                for (int i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
                producer = Thread([this] { cut(); });
                return;
            } catch (...) {
                // No threads to be had: the rows are read on this one.
                stop();
            }
        }
        decoder.emplace(*layout, *in, budget);
    }

    // One thread: the next run decoded here and now.
    RowRun* inOrder() {
        current.first = rowsInOrder;
        current.rows.clear();
        if (decodeInOrder(*decoder, current.rows)) finished = true;
        rowsInOrder += qint64(current.rows.size());
        if (current.rows.empty() && finished) return nullptr;
        if (prepare) prepare(current);
        return &current;
    }

    // Decodes rows from the input in order into `rows` until the run is full; true once the
    // final token has been read (and nothing follows it).
    bool decodeInOrder(RowDecoder& d, std::vector<Row>& rows) {
        const qint64 begin = in->pos();
        qint64 memory = 0;
        while (in->pos() - begin < runBytes && memory < runMemory()) {
            in->need(1, ErrorCode::Truncated, "row token");
            const qsizetype at = in->pos();
            const quint8 kind = in->u8("row token");
            switch (kind) {
                case token::OriginalRow:
                case token::InsertRow:
                    rows.push_back(d.row(kind, memory));
                    break;
                case token::Done:
                    if (!in->atEnd())
                        fail(ErrorCode::TrailingBytes,
                             QStringLiteral("%1 bytes follow the end of the recordset")
                                 .arg(in->remaining()),
                             in->pos());
                    return true;
                case token::ChildRow:
                case token::ChildOriginalRow:
                case token::ChildUpdateRow:
                case token::ChildDeleteRow:
                case token::ChildInsertRow:
                    fail(ErrorCode::BadToken,
                         QStringLiteral("child row token %1 in a flat recordset")
                             .arg(kind, 2, 16, QLatin1Char('0')),
                         at);
                default:
                    fail(ErrorCode::BadToken,
                         QStringLiteral("unknown row token %1").arg(kind, 2, 16, QLatin1Char('0')),
                         at);
            }
        }
        return false;
    }

    // --- more threads ---------------------------------------------------------------------

    // The cutting thread.
    void cut() {
        try {
            cutRuns();
            // The rest in order, here: the final token, or the row the cutting could not get
            // over and what follows it.
            RowDecoder d(*layout, *in, budget);
            for (bool last = false; !last;) {
                std::unique_ptr<Slot> slot = take();
                if (!slot) return;
                try {
                    last = decodeInOrder(d, slot->run.rows);
                } catch (...) {
                    slot->failure = std::current_exception();
                    last = true;
                }
                slot->decoded = true;
                slot->last = last;
                push(std::move(slot));
            }
        } catch (...) {
            // No memory for a slot, or to queue it.
            stopWith(std::current_exception());
        }
    }

    void cutRuns() {
        const bool copy = !window->inMemory();
        std::unique_ptr<Slot> slot;
        quint64 decoded = 0;
        const auto send = [&] {
            if (!copy) {
                slot->size = qsizetype(in->pos() - slot->begin);
                slot->data = in->here() - slot->size;
            } else {
                slot->data = reinterpret_cast<const uchar*>(slot->bytes.constData());
                slot->size = slot->bytes.size();
            }
            push(std::move(slot));
            decoded = 0;
        };
        try {
            for (;;) {
                if (!slot) {
                    slot = take();
                    if (!slot) return;
                    slot->begin = in->pos();
                }
                const qsizetype length =
                    layout->rowLength(in->here(), in->visible(), in->remaining(), decoded);
                if (length < 0) break;
                if (length == 0) {
                    // Not all of the row is in view: widen the view, up to the rest of the
                    // input; what is not a whole row even then is left to the decoding in order.
                    const qint64 rest = in->remaining();
                    if (in->visible() >= rest) break;
                    in->need(std::min<qint64>(rest, 2 * in->visible() + 1), ErrorCode::Truncated,
                             "row");
                    continue;
                }
                const uchar* row = in->take(length, "row");
                if (copy) slot->bytes.append(reinterpret_cast<const char*>(row), length);
                ++slot->count;
                if (in->pos() - slot->begin >= runBytes || qint64(decoded) >= runMemory()) send();
            }
        } catch (const Fault&) {
            // The window could not be widened (the file cut short under us): in order it is.
        }
        if (slot && slot->count > 0) send();
        if (slot) give(std::move(slot));
    }

    // A free slot, once fewer than the most runs are on their way; nullptr when stopped.
    std::unique_ptr<Slot> take() {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [&] { return stopping || queue.size() < maxInFlight(); });
        if (stopping) return nullptr;
        std::unique_ptr<Slot> slot;
        if (!spare.empty()) {
            slot = std::move(spare.back());
            spare.pop_back();
        } else {
            lock.unlock();
            slot = std::make_unique<Slot>();
            lock.lock();
        }
        slot->run.first = queuedRows;
        return slot;
    }

    size_t maxInFlight() const { return 2 * size_t(threads); }

    void push(std::unique_ptr<Slot> slot) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            queuedRows += qint64(slot->decoded ? slot->run.rows.size() : slot->count);
            queue.push_back(std::move(slot));
        }
        more.notify_one();
    }

    // A slot back for another run; what prepare left in it stays, to be used again.
    void give(std::unique_ptr<Slot> slot) {
        slot->run.rows.clear();
        slot->bytes.resize(0);
        slot->data = nullptr;
        slot->size = slot->count = 0;
        slot->decoded = slot->last = slot->ready = false;
        slot->failure = nullptr;
        const std::lock_guard<std::mutex> lock(mutex);
        if (spare.size() < maxInFlight()) spare.push_back(std::move(slot));
    }

    // A decoding thread.
    void work() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                more.wait(lock,
                          [&] { return stopping || nextWork < popped + qint64(queue.size()); });
                if (stopping) return;
                slot = queue[size_t(nextWork++ - popped)].get();
            }
            if (!slot->failure) {
                try {
                    if (!slot->decoded) decodeRun(*slot);
                    if (prepare) prepare(slot->run);
                } catch (...) {
                    slot->failure = std::current_exception();
                }
            }
            bool first = false;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                slot->ready = true;
                first = slot == queue.front().get();
            }
            // next() waits for the first run alone.
            if (first) done.notify_one();
        }
    }

    void decodeRun(Slot& slot) {
        Cursor c = Cursor::span(slot.data, slot.size, slot.begin);
        RowDecoder d(*layout, c, budget);
        qint64 memory = 0;
        slot.run.rows.reserve(slot.count);
        for (size_t r = 0; r < slot.count; ++r)
            slot.run.rows.push_back(d.row(c.u8("row token"), memory));
    }

    // More threads: the next run in file order, once it is decoded and prepared.
    RowRun* queued() {
        if (handedOut) give(std::move(handedOut));
        std::unique_ptr<Slot> slot;
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return (!queue.empty() && queue.front()->ready) || stopping; });
            if (queue.empty() || !queue.front()->ready) {
                if (stopFailure) std::rethrow_exception(stopFailure);
                fail(ErrorCode::BadStructure, QStringLiteral("the reader was stopped"), -1);
            }
            slot = std::move(queue.front());
            queue.pop_front();
            ++popped;
            // The cutting, which is quicker than the rest, goes on once half the room is free:
            // it is not woken for every run.
            wake = queue.size() == maxInFlight() / 2;
        }
        if (wake) room.notify_one();
        if (slot->failure) std::rethrow_exception(slot->failure);
        if (slot->last) {
            finished = true;
            stop();
            if (slot->run.rows.empty()) return nullptr;
        }
        handedOut = std::move(slot);
        return &handedOut->run;
    }

    // Stops the threads, with a failure for next() where they could not go on.
    void stopWith(std::exception_ptr e) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopFailure = e;
            stopping = true;
        }
        room.notify_all();
        more.notify_all();
        done.notify_all();
    }

    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        room.notify_all();
        more.notify_all();
        done.notify_all();
        if (producer.joinable()) producer.join();
        for (Thread& t : workers) t.join();
        workers.clear();
    }

    int threads = 1;
    qsizetype runBytes = 0;
    std::optional<Window> window;
    std::optional<Cursor> in;
    TableGram header;
    std::optional<RowLayout> layout;
    RowBudget budget;
    std::function<void(RowRun&)> prepare;
    bool started = false;
    bool finished = false;
    std::exception_ptr failure;  // given again by every later next()

    // One thread.
    std::optional<RowDecoder> decoder;
    RowRun current;
    qint64 rowsInOrder = 0;

    // More threads: the runs on their way in file order, the first `popped` of all that came
    // handed out, from `nextWork` on not yet taken by a decoding thread.
    std::mutex mutex;
    std::condition_variable room;  // a run was handed out: the cutting may go on
    std::condition_variable more;  // a run was queued
    std::condition_variable done;  // a run is ready
    std::deque<std::unique_ptr<Slot>> queue;
    std::vector<std::unique_ptr<Slot>> spare;
    std::unique_ptr<Slot> handedOut;
    qint64 popped = 0;
    qint64 nextWork = 0;
    qint64 queuedRows = 0;
    bool stopping = false;
    std::exception_ptr stopFailure;
    Thread producer;
    std::vector<Thread> workers;
    std::optional<QFile> file;
};

RowReader::RowReader(const ReadOptions& options) : impl_(std::make_unique<Impl>(options)) {}

RowReader::~RowReader() = default;

Status RowReader::openFile(const QString& path) {
    try {
        impl_->openFile(path);
        return Done{};
    } catch (const Fault& f) {
        return f.error;
    }
}

Status RowReader::open(QByteArrayView bytes) {
    try {
        impl_->openBytes(bytes);
        return Done{};
    } catch (const Fault& f) {
        return f.error;
    }
}

Status RowReader::open(QIODevice* device) {
    try {
        impl_->openDevice(device);
        return Done{};
    } catch (const Fault& f) {
        return f.error;
    }
}

const TableGram& RowReader::header() const {
    return impl_->header;
}

void RowReader::setPrepare(std::function<void(RowRun&)> prepare) {
    impl_->prepare = std::move(prepare);
}

void RowReader::decodeOnly(std::span<const size_t> columns) {
    Impl& d = *impl_;
    if (!d.layout || d.started) return;
    d.layout->skipped.assign(d.header.columns.size(), 1);
    for (const size_t c : columns)
        if (c < d.layout->skipped.size()) d.layout->skipped[c] = 0;
}

Result<RowRun*> RowReader::next() {
    try {
        return impl_->next();
    } catch (const Fault& f) {
        return f.error;
    }
}

Result<TableGram> read(QByteArrayView bytes, const ReadOptions& options) {
    try {
        RowReader::Impl r(options);
        r.openBytes(bytes);
        r.keepRows(options.rowMemoryLimit);
        return r.readAll();
    } catch (const Fault& f) {
        return f.error;
    }
}

Result<TableGram> readFile(const QString& path, const ReadOptions& options) {
    try {
        RowReader::Impl r(options);
        r.openFile(path);
        r.keepRows(options.rowMemoryLimit);
        return r.readAll();
    } catch (const Fault& f) {
        return f.error;
    }
}

}  // namespace adtg
