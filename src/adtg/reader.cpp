// TableGram reader. The input is untrusted: every length and count is held against the bytes
// that remain before anything is allocated, and every fault names the offset where it lies.
#include "adtg/codec.h"

#include "adtg/codepage.h"
#include "adtg/format.h"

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
#include <thread>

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
    // `path` names the file again for threads that read parts of it on their own.
    Window(QIODevice* device, qint64 total, QString path)
        : total_(total), device_(device), path_(std::move(path)) {}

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

    // Starts the window again at input offset `offset` (a file only).
    void restart(qint64 offset) {
        if (!device_->seek(offset))
            fail(ErrorCode::Io,
                 QStringLiteral("reading the file failed: %1").arg(device_->errorString()), offset);
        buffer_.clear();
        data_ = nullptr;
        size_ = 0;
        origin_ = offset;
    }

    // Input bytes for a thread of its own: in place for bytes in memory, else read through a
    // handle of its own on the file.
    class Part {
    public:
        explicit Part(const Window& window) : window_(window) {}

        // The n input bytes from `offset`, which the caller knows to be there; valid until
        // the next call.
        const uchar* at(qint64 offset, qsizetype n) {
            if (window_.inMemory()) return window_.data_ + offset;
            if (!file_.isOpen()) {
                file_.setFileName(window_.path_);
                if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    fail(ErrorCode::Io,
                         QStringLiteral("reading the file failed: %1").arg(file_.errorString()),
                         offset);
            }
            bytes_.resize(n);
            if (!file_.seek(offset) || file_.read(bytes_.data(), n) != n)
                fail(ErrorCode::Io,
                     QStringLiteral("reading the file failed: %1").arg(file_.errorString()),
                     offset);
            return reinterpret_cast<const uchar*>(bytes_.constData());
        }

    private:
        const Window& window_;
        QFile file_;
        QByteArray bytes_;
    };

private:
    static constexpr qsizetype kChunk = 1 << 20;
    const uchar* data_ = nullptr;
    qsizetype size_ = 0;
    qint64 origin_ = 0;  // input offset of data_[0]
    qint64 total_ = 0;
    QIODevice* device_ = nullptr;
    QByteArray buffer_;
    QString path_;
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

    // Moves a cursor over the whole input to input offset `offset`, which lies inside it.
    void seek(qint64 offset) {
        if (window_->inMemory()) {
            pos_ = qsizetype(offset);
            return;
        }
        window_->restart(offset);
        base_ = window_->data();
        pos_ = 0;
        end_ = window_->size();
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
    // that the row's bytes are there: the run's decoder checks everything.
    qsizetype rowLength(const uchar* p, qsizetype n, qint64 rest) const {
        const uchar* const start = p;
        const uchar* const end = p + n;
        const qint64 beyond = rest - n;  // input bytes after the view
        if (p == end) return 0;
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
                if (const int r = pass(p, end, beyond, i); r != 1) return r;
            }
            if (p == end) return 0;  // an update or a delete token may follow
            if (*p == token::DeleteRow) return p + 1 - start;
            if (*p != token::UpdateRow) return p - start;
            ++p;
        } else if (kind != token::InsertRow) {
            return -1;
        }
        if (end - p < 2 * mapBytes) return 0;
        const uchar* update = p;
        p += 2 * mapBytes;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!bitmapBit(update, i)) continue;
            if (const int r = pass(p, end, beyond, i); r != 1) return r;
        }
        return p - start;
    }

private:
    // Steps over the value of column i: 1 where it lies in view, else rowLength's answer.
    int pass(const uchar*& p, const uchar* end, qint64 beyond, size_t i) const {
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
    explicit RowBudget(qint64 limit) : limit_(limit) {}
    void add(qint64 bytes) {
        if (limit_ > 0 && used_.fetch_add(bytes, std::memory_order_relaxed) + bytes > limit_)
            fail(ErrorCode::TooLarge,
                 QStringLiteral("the rows would take more than %1 MB of memory, more than the "
                                "rows of a file of this size can need")
                     .arg(limit_ / 1000000),
                 -1);
    }

private:
    const qint64 limit_;  // 0: no bound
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

    // The row that begins with `kind` (an original or a new row, already read).
    Row row(quint8 kind) {
        Row r = decode(kind);
        counted_ += qint64(sizeof(Row) + r.heapBytes());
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
        Row::Builder row(n, layout_.presentCount(bitmap));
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
            if (isUpdate) {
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
    QString wideText(size_t i, const uchar* p, qsizetype n) {
        QString& last = lastWide_[i];
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            if (n > 0 && last.size() * 2 == n && std::memcmp(last.constData(), p, size_t(n)) == 0)
                return last;
        }
        last = Cursor::utf16(p, n / 2);
        return last;
    }
    QByteArray narrowText(size_t i, const uchar* p, qsizetype n) {
        QByteArray& last = lastNarrow_[i];
        if (n > 0 && last.size() == n && std::memcmp(last.constData(), p, size_t(n)) == 0)
            return last;
        last = QByteArray(reinterpret_cast<const char*>(p), n);
        return last;
    }

    Value variable(size_t i) {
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
                return Value(wideText(i, in_.take(n, "text"), n));
            case dbtype::Str:
                return Value(AnsiText{narrowText(i, in_.take(n, "text"), n)});
            case dbtype::Bytes:
                return Value(in_.bytes(n, "binary value"));
            case dbtype::VarNumeric: {
                if (n < kVarNumericHead)
                    fail(ErrorCode::BadSize,
                         QStringLiteral("VARNUMERIC value of %1 bytes in column \"%2\"")
                             .arg(n)
                             .arg(col.name),
                         at);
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
};

class Reader {
    // The reading itself takes some memory besides the rows (the file's window, the row list,
    // rows in flight on other threads): the rows get the rest of 4 times the file and 64 MB.
    static constexpr qint64 kRowMemorySlack = qint64(40) * 1000 * 1000;

public:
    Reader(Window& window, const ReadOptions& options)
        : window_(window),
          in_(&window),
          threads_(options.threads > 0 ? options.threads : defaultThreads()),
          runBytes_(std::max<qsizetype>(1, options.runBytes)),
          budget_(options.rowMemoryLimit >= 0 ? options.rowMemoryLimit
                                              : 4 * window.total() + kRowMemorySlack) {
        gram_.codePage = options.codePage;
    }

    // Decoding rows is mostly allocation and memory traffic; beyond a few threads they only
    // wait for each other.
    static int defaultThreads() {
        return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    }

    TableGram run() {
        if (!codePageAvailable(gram_.codePage))
            fail(ErrorCode::BadCodePage,
                 QStringLiteral("code page %1 is not available on this system").arg(gram_.codePage),
                 -1);
        header();
        handlerOptions();
        resultDescriptor();
        metadata();
        rows();
        return std::move(gram_);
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
        layout_.emplace(gram_.columns);
    }

    void rows() {
        // The row list is sized once for as many rows as the remaining bytes can hold at most,
        // so that it never grows by copying (which needs up to three times its size for a
        // moment), and the rows of a file whose rows are as short as they can be take what
        // they need and no more. Memory that is reserved and not filled is address space, not
        // memory in use. The descriptor's row count is no help: a file may give any number.
        const quint64 most = quint64(in_.remaining()) / quint64(layout_->shortestRow);
        bool reserved = true;
        try {
            gram_.rows.reserve(size_t(std::min<quint64>(most, gram_.rows.max_size())));
        } catch (const std::bad_alloc&) {
            // No address space that large: the list grows as the rows come, on one thread.
            reserved = false;
        }
        if (reserved && threads_ > 1 && in_.remaining() / 2 >= runBytes_) leadingRuns();

        RowDecoder decoder(*layout_, in_, budget_);
        for (;;) {
            in_.need(1, ErrorCode::Truncated, "row token");
            const qsizetype at = in_.pos();
            const quint8 kind = in_.u8("row token");
            switch (kind) {
                case token::OriginalRow:
                case token::InsertRow:
                    gram_.rows.push_back(decoder.row(kind));
                    break;
                case token::Done:
                    if (!in_.atEnd())
                        fail(ErrorCode::TrailingBytes,
                             QStringLiteral("%1 bytes follow the end of the recordset")
                                 .arg(in_.remaining()),
                             in_.pos());
                    return;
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
    }

    // Whole rows of about runBytes_ bytes each, and the place of their first row in the list.
    struct Run {
        qint64 begin = 0;
        qint64 end = 0;
        size_t firstRow = 0;
        size_t rowCount = 0;
        std::exception_ptr failure;
    };

    // Decodes the rows of a large row section on several threads. This thread cuts the section
    // into runs by the lengths of the values alone, makes room for each run's rows in the row
    // list and hands the run on as soon as it is found; the others (and this one, once the
    // cutting is done) decode whole runs, each into its own place in the list, so that no row
    // is ever moved or stands in memory twice. The rest (the last, shorter run, the end token,
    // and whatever the cutting could not get over) is left to the sequential loop, so a fault
    // there is found and reported as it always is; a fault inside a run is reported if no
    // earlier run has one.
    void leadingRuns() {
        std::deque<Run> runs;  // a deque: a run stays where it is while others are added
        std::mutex mutex;
        std::condition_variable more;
        bool cut = false;
        size_t next = 0;
        std::atomic<bool> failed{false};
        // The list has room for every row the input can hold, so it never moves while the
        // runs are decoded into it.
        Row* const list = gram_.rows.data();

        auto work = [&] {
            Window::Part part(window_);
            for (;;) {
                Run* run = nullptr;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    more.wait(lock, [&] { return next < runs.size() || cut; });
                    if (next == runs.size() || failed) return;
                    run = &runs[next++];
                }
                try {
                    decodeRun(*run, part, list);
                } catch (...) {
                    run->failure = std::current_exception();
                    failed = true;
                }
            }
        };
        std::vector<std::thread> helpers;
        try {
            while (int(helpers.size()) + 1 < threads_) helpers.emplace_back(work);
        } catch (...) {
            // Fewer threads, not fewer rows.
        }
        // Whatever happens here, the helpers are told that no more runs come, and joined.
        const auto finish = [&] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                cut = true;
            }
            more.notify_all();
            work();
            for (std::thread& t : helpers) t.join();
            helpers.clear();
        };

        qint64 begin = in_.pos();
        size_t count = 0;
        try {
            while (!failed) {
                const qsizetype length =
                    layout_->rowLength(in_.here(), in_.visible(), in_.remaining());
                if (length < 0) break;
                if (length == 0) {
                    // Not all of the row is in view: widen the view, up to the rest of the
                    // input; what is not a whole row even then is left to the loop.
                    const qint64 rest = in_.remaining();
                    if (in_.visible() >= rest) break;
                    in_.need(std::min<qint64>(rest, 2 * in_.visible() + 1), ErrorCode::Truncated,
                             "row");
                    continue;
                }
                if (gram_.rows.size() + count == gram_.rows.capacity()) break;
                in_.take(length, "row");
                ++count;
                if (in_.pos() - begin >= runBytes_) {
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        const size_t first = gram_.rows.size();
                        gram_.rows.resize(first + count);
                        runs.push_back(Run{begin, in_.pos(), first, count, {}});
                    }
                    more.notify_one();
                    begin = in_.pos();
                    count = 0;
                }
            }
        } catch (const Fault&) {
        } catch (...) {
            finish();
            throw;
        }
        finish();
        for (const Run& run : runs)
            if (run.failure) std::rethrow_exception(run.failure);
        in_.seek(begin);
    }

    void decodeRun(Run& run, Window::Part& part, Row* list) {
        const qsizetype size = qsizetype(run.end - run.begin);
        Cursor in = Cursor::span(part.at(run.begin, size), size, run.begin);
        RowDecoder decoder(*layout_, in, budget_);
        Row* const rows = list + run.firstRow;
        for (size_t r = 0; r < run.rowCount; ++r) rows[r] = decoder.row(in.u8("row token"));
    }

    Window& window_;
    Cursor in_;
    int threads_ = 1;
    qsizetype runBytes_ = 0;
    RowBudget budget_;
    TableGram gram_;
    std::optional<RowLayout> layout_;
    quint16 totalColumns_ = 0;
    quint16 tableCount_ = 0;
};

}  // namespace

Result<TableGram> read(QByteArrayView bytes, const ReadOptions& options) {
    try {
        Window window(bytes);
        return Reader(window, options).run();
    } catch (const Fault& f) {
        return f.error;
    }
}

Result<TableGram> readFile(const QString& path, const ReadOptions& options) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Error{ErrorCode::Io, file.errorString(), -1};
    try {
        Window window(&file, file.size(), path);
        return Reader(window, options).run();
    } catch (const Fault& f) {
        return f.error;
    }
}

}  // namespace adtg
