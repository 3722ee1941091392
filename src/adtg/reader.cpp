// TableGram reader. The input is untrusted: every length and count is held against the bytes
// that remain before anything is allocated, and every fault names the offset where it lies.
#include "adtg/codec.h"

#include "adtg/codepage.h"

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

// Presence-map bits of the column descriptor (three bytes read as one big-endian number).
namespace presence {
constexpr quint32 Name = 0x800000;
constexpr quint32 BaseTable = 0x400000;
constexpr quint32 BaseColumnOrdinal = 0x200000;
constexpr quint32 BaseColumnName = 0x100000;
constexpr quint32 Catalog = 0x020000;
constexpr quint32 Schema = 0x010000;
constexpr quint32 CollatingSequence = 0x008000;
constexpr quint32 ComputeMode = 0x004000;
constexpr quint32 DateTimePrecision = 0x002000;
constexpr quint32 VariantDefault = 0x001000;
constexpr quint32 AutoIncrement = 0x000100;
constexpr quint32 CaseSensitive = 0x000080;
constexpr quint32 Multivalued = 0x000040;
constexpr quint32 Searchable = 0x000020;
constexpr quint32 Unique = 0x000010;
constexpr quint32 OctetLength = 0x000008;
constexpr quint32 CalculationInfo = 0x000004;
constexpr quint32 Reserved = 0x0C0E03;
}  // namespace presence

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
    bool variantBool(const char* what) { return u16(what) != 0; }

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
        c.take(16, "property-set GUID");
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
        case 0:   // EMPTY
        case 1:   // NULL
        case 2:   // I2
        case 3:   // I4
        case 4:   // R4
        case 5:   // R8
        case 6:   // CY
        case 7:   // DATE
        case 11:  // BOOL
        case 14:  // DECIMAL
        case 16:  // I1
        case 17:  // UI1
        case 18:  // UI2
        case 19:  // UI4
        case 20:  // I8
        case 21:  // UI8
        case 22:  // INT
        case 23:  // UINT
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
                size_t(std::popcount(unsigned(bitmap[nullableCount / 8] & (0xFF00 >> rest))));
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
        presenceBytes = qsizetype((nullable + 7) / 8);
        mapBytes = qsizetype((cols.size() + 7) / 8);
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
        const quint8 token = *p++;
        if (token == 0x07) {
            if (end - p < presenceBytes) return 0;
            const uchar* bits = p;
            p += presenceBytes;
            size_t bit = 0;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (hasPresenceBit[i]) {
                    const bool present = bits[bit / 8] & (0x80 >> (bit % 8));
                    ++bit;
                    if (!present) continue;
                }
                if (const int r = pass(p, end, beyond, i); r != 1) return r;
            }
            if (p == end) return 0;  // an update or a delete token may follow
            if (*p == 0x0C) return p + 1 - start;
            if (*p != 0x0A) return p - start;
            ++p;
        } else if (token != 0x0D) {
            return -1;
        }
        if (end - p < 2 * mapBytes) return 0;
        const uchar* update = p;
        p += 2 * mapBytes;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!(update[i / 8] & (0x80 >> (i % 8)))) continue;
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
            if (prefix[i] == 1) {
                if (p == end) return 0;
                length = *p++;
            } else if (prefix[i] == 4) {
                if (end - p < 4) return 0;
                length = qFromLittleEndian<quint32>(p);
                p += 4;
            }
        }
        const quint64 inView = quint64(end - p);
        if (length > inView) return length - inView > quint64(beyond) ? -1 : 0;
        p += length;
        return 1;
    }
};

// Decodes rows from one cursor. Each thread that decodes rows has its own.
class RowDecoder {
public:
    RowDecoder(const RowLayout& layout, Cursor& in)
        : layout_(layout),
          in_(in),
          current_(layout.columns.size()),
          lastWide_(layout.columns.size()),
          lastNarrow_(layout.columns.size()) {}

    // The row that begins with `token` (07 or 0D, already read).
    Row row(quint8 token) {
        if (token == 0x0D) {
            updateRow(true);
            return Row::fromValues(current_, RowStatus::New, {}, changed_);
        }
        Row original = originalRow();
        if (!in_.atEnd() && in_.peek() == 0x0A) {
            in_.u8("update token");
            original.valueRefs(refs_);
            for (size_t i = 0; i < current_.size(); ++i) current_[i] = *refs_[i];
            updateRow(false);
            return Row::fromChange(std::move(original), current_, RowStatus::Modified, changed_);
        }
        if (!in_.atEnd() && in_.peek() == 0x0C) {
            in_.u8("delete token");
            original.setStatus(RowStatus::Deleted);
        }
        return original;
    }

private:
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
                const bool present = bitmap[bit / 8] & (0x80 >> (bit % 8));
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
            const uchar mask = uchar(0x80 >> (i % 8));
            const bool isUpdate = update[i / 8] & mask;
            const bool isNull = forceNull[i / 8] & mask;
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
                return Value(in_.u16("BOOL value") != 0);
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
                std::memcpy(n.magnitude.data(), in_.take(16, "NUMERIC value"), 16);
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
                std::memcpy(g.bytes.data(), in_.take(16, "GUID value"), 16);
                return Value(g);
            }
            case dbtype::Variant: {
                const qsizetype at = in_.pos();
                RawVariant v;
                std::memcpy(v.bytes.data(), in_.take(16, "VARIANT value"), 16);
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
            case 0:
                length = col.capacity();
                break;
            case 1:
                length = in_.u8("length prefix");
                break;
            default:
                length = in_.u32("length prefix");
                break;
        }
        // Fixed-length values are padded to the full capacity, also behind a prefix; a
        // shorter one would grow on the way out.
        if (layout_.prefix[i] != 0 && col.isFixedLength() && length != col.capacity())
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
                if (n < 3)
                    fail(ErrorCode::BadSize,
                         QStringLiteral("VARNUMERIC value of %1 bytes in column \"%2\"")
                             .arg(n)
                             .arg(col.name),
                         at);
                VarNumeric v;
                v.precision = in_.u8("VARNUMERIC value");
                v.scale = qint8(in_.u8("VARNUMERIC value"));
                v.sign = in_.u8("VARNUMERIC value");
                v.magnitude = in_.bytes(n - 3, "VARNUMERIC value");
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
    std::vector<uchar> bitmap_;
    std::vector<uchar> maps_;
    std::vector<Value> current_;  // a changed or new row being read
    std::vector<const Value*> refs_;
    ColumnMask changed_;
    std::vector<QString> lastWide_;  // per column: the text last read, see wideText
    std::vector<QByteArray> lastNarrow_;
};

class Reader {
public:
    Reader(Window& window, const ReadOptions& options)
        : window_(window),
          in_(&window),
          threads_(options.threads > 0 ? options.threads : defaultThreads()),
          runBytes_(std::max<qsizetype>(1, options.runBytes)) {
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
    void expectToken(quint8 token, const char* what) {
        in_.need(1, ErrorCode::Truncated, what);
        if (in_.peek() != token)
            fail(ErrorCode::BadToken,
                 QStringLiteral("expected %1 (token %2), found byte %3")
                     .arg(QLatin1String(what))
                     .arg(token, 2, 16, QLatin1Char('0'))
                     .arg(in_.peek(), 2, 16, QLatin1Char('0')),
                 in_.pos());
        in_.u8(what);
    }

    void header() {
        const qint64 total = in_.remaining();
        if (total <= 4)
            fail(ErrorCode::Empty,
                 QStringLiteral("the stream is empty or too short to hold a recordset"), 0);
        static constexpr uchar kSignature[5] = {0x01, 0x07, 0x54, 0x47, 0x21};
        in_.need(5, ErrorCode::Truncated, "header");
        for (int i = 0; i < 5; ++i) {
            if (in_.here()[i] != kSignature[i])
                fail(ErrorCode::NotAdtg,
                     QStringLiteral("not an ADTG recordset file (bad header signature)"), i);
        }
        if (total < 9)
            fail(ErrorCode::Truncated, QStringLiteral("the header runs past the end of the file"),
                 2);
        const uchar* h = in_.take(9, "header");
        if (h[5] != 0 || h[6] != 0)
            fail(ErrorCode::UnsupportedHeader,
                 QStringLiteral("unsupported TableGram version %1.%2").arg(h[5]).arg(h[6]),
                 h[5] != 0 ? 5 : 6);
        if (h[7] != 0)
            fail(ErrorCode::UnsupportedHeader,
                 QStringLiteral("big-endian TableGrams are not supported"), 7);
        if (h[8] != 0)
            fail(ErrorCode::UnsupportedHeader,
                 QStringLiteral("TableGrams with Unicode narrow text are not supported"), 8);
    }

    Cursor body(quint8 token, const char* what) {
        expectToken(token, what);
        const quint16 size = in_.u16("token size");
        return in_.frame(size, QLatin1String(what));
    }

    void handlerOptions() {
        Cursor c = body(0x02, "handler options");
        gram_.handlerOptions =
            QByteArray(reinterpret_cast<const char*>(c.here()), qsizetype(c.remaining()));
        c.take(16, "handler GUID");
        c.u8("update TableGram type");
        c.lps("original URL");
        c.lps("update URL");
        c.lps("friendly name");
        c.u16("async options");
    }

    void resultDescriptor() {
        Cursor c = body(0x03, "result descriptor");
        ResultDescriptor& r = gram_.result;
        std::memcpy(r.guid.data(), c.take(16, "descriptor GUID"), 16);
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
                case 0x10: {
                    if (haveContext)
                        fail(ErrorCode::BadToken, QStringLiteral("a second recordset context"), at);
                    haveContext = true;
                    Cursor c = body(0x10, "recordset context");
                    gram_.context =
                        QByteArray(reinterpret_cast<const char*>(c.here()), c.remaining());
                    walkPropertySets(c);
                    break;
                }
                case 0x05:
                    table();
                    break;
                case 0x06:
                    column();
                    break;
                case 0x03:
                    fail(ErrorCode::Hierarchical,
                         QStringLiteral("hierarchical (chaptered) recordsets are not supported"),
                         at);
                case 0x07:
                case 0x0D:
                case 0x0F:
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
        Cursor c = body(0x05, "table descriptor");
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
        Cursor c = body(0x06, "column descriptor");
        if (gram_.columns.size() >= totalColumns_)
            fail(ErrorCode::BadStructure,
                 QStringLiteral("more column descriptors than the %1 the result descriptor counts")
                     .arg(totalColumns_),
                 at);
        const qsizetype mapAt = c.pos();
        const uchar* m = c.take(3, "presence map");
        const quint32 map = (quint32(m[0]) << 16) | (quint32(m[1]) << 8) | m[2];
        // Every writer names its columns; a nameless column could not be written back as read.
        if (!(map & presence::Name))
            fail(ErrorCode::UnsupportedField, QStringLiteral("a column descriptor without a name"),
                 mapAt);
        if (map & (presence::Reserved | presence::Searchable))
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
        if (map & presence::BaseTable) col.baseTable = c.u16("base table ordinal");
        if (map & presence::BaseColumnOrdinal) col.baseColumnOrdinal = c.u16("base column ordinal");
        if (map & presence::BaseColumnName) col.baseColumnName = c.lps("base column name");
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
        if (map & presence::Catalog) col.baseCatalog = c.lps("base catalog name");
        if (map & presence::Schema) col.baseSchema = c.lps("base schema name");

        qsizetype before = 0;
        if (map & presence::CollatingSequence) before += 4;
        if (map & presence::ComputeMode) before += 4;
        if (map & presence::DateTimePrecision) before += 4;
        if (map & presence::VariantDefault) before += 16;
        col.opaqueBeforeAutoIncrement = c.bytes(before, "column descriptor fields");
        col.autoIncrement = std::nullopt;
        if (map & presence::AutoIncrement) col.autoIncrement = c.variantBool("IsAutoIncrement");
        qsizetype after = 0;
        if (map & presence::CaseSensitive) after += 2;
        if (map & presence::Multivalued) after += 2;
        if (map & presence::Unique) after += 2;
        if (map & presence::OctetLength) after += 4;
        col.opaqueAfterAutoIncrement = c.bytes(after, "column descriptor fields");
        col.visible = c.variantBool("IsVisible");
        col.trailing = c.bytes(c.remaining(), "column descriptor");
        col.opaquePresence =
            map &
            (presence::CollatingSequence | presence::ComputeMode | presence::DateTimePrecision |
             presence::VariantDefault | presence::CaseSensitive | presence::Multivalued |
             presence::Unique | presence::OctetLength | presence::CalculationInfo);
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

        RowDecoder decoder(*layout_, in_);
        for (;;) {
            in_.need(1, ErrorCode::Truncated, "row token");
            const qsizetype at = in_.pos();
            const quint8 token = in_.u8("row token");
            switch (token) {
                case 0x07:
                case 0x0D:
                    gram_.rows.push_back(decoder.row(token));
                    break;
                case 0x0F:
                    if (!in_.atEnd())
                        fail(ErrorCode::TrailingBytes,
                             QStringLiteral("%1 bytes follow the end of the recordset")
                                 .arg(in_.remaining()),
                             in_.pos());
                    return;
                case 0x80:
                case 0x87:
                case 0x8A:
                case 0x8C:
                case 0x8D:
                    fail(ErrorCode::BadToken,
                         QStringLiteral("child row token %1 in a flat recordset")
                             .arg(token, 2, 16, QLatin1Char('0')),
                         at);
                default:
                    fail(ErrorCode::BadToken,
                         QStringLiteral("unknown row token %1").arg(token, 2, 16, QLatin1Char('0')),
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
        RowDecoder decoder(*layout_, in);
        Row* const rows = list + run.firstRow;
        for (size_t r = 0; r < run.rowCount; ++r) rows[r] = decoder.row(in.u8("row token"));
    }

    Window& window_;
    Cursor in_;
    int threads_ = 1;
    qsizetype runBytes_ = 0;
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
