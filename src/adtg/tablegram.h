// A flat ADTG TableGram in memory: descriptors, columns and rows. What the codec does not model
// (property sets, handler options, rarely written descriptor fields) is kept as bytes and
// written back as it was read.
#pragma once

#include "adtg/dbtype.h"
#include "adtg/value.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace adtg {

// Token 05: one base table of the query, present when the columns carry provider metadata.
struct BaseTable {
    quint16 ordinal = 1;
    QString originalName;             // as the provider names it, e.g. "pubs".."Publishers"
    QString updateName;               // the bare name used for updates
    quint16 codePage = 0;             // reserved, 0 in real files
    quint16 columnCount = 0;          // recordset columns that come from this table
    std::vector<quint16> keyColumns;  // recordset ordinals (1-based) of its key columns
    QByteArray trailing;              // bytes after the key list inside the descriptor
};

// Token 06: one column.
struct Column {
    QString name;
    quint16 type = 0;  // dbtype::
    quint32 size = 0;  // defined size: characters for WSTR, bytes otherwise; kUnlimited
    quint32 precision = 0;
    qint32 scale = 0;
    quint32 flags = 0;    // colflag::
    bool visible = true;  // false for the key columns a cursor engine added

    // Provider metadata; written exactly when present.
    std::optional<quint16> baseTable;          // BaseTable::ordinal
    std::optional<quint16> baseColumnOrdinal;  // position among that table's recordset columns
    std::optional<QString> baseColumnName;
    std::optional<QString> baseCatalog;
    std::optional<QString> baseSchema;
    std::optional<bool> autoIncrement = false;  // every real file carries it

    // Descriptor fields real writers leave out, kept opaque: the presence bits they own and
    // their bytes (CollatingSequence .. VariantDefault before IsAutoIncrement; IsCaseSensitive,
    // IsMultivalued, IsUnique, OctetLength after it) and anything after IsVisible.
    quint32 opaquePresence = 0;
    QByteArray opaqueBeforeAutoIncrement;
    QByteArray opaqueAfterAutoIncrement;
    QByteArray trailing;

    // Whether the column owns a bit in the presence bitmap of original rows.
    bool hasPresenceBit() const { return (flags & (colflag::Nullable | colflag::MaybeNull)) != 0; }
    bool isNullable() const { return (flags & colflag::Nullable) != 0; }
    bool isFixedLength() const { return (flags & colflag::FixedLength) != 0; }

    // For STR, WSTR, BSTR, BYTES and VARNUMERIC: the largest value in bytes, computed without
    // 32-bit overflow (WSTR and BSTR count two bytes per character).
    quint64 capacity() const;
    // Variable-length types: 0 for a fixed-length value without prefix, else 1 or 4.
    int prefixWidth() const;
};

enum class RowStatus : quint8 { Unchanged, Modified, New, Deleted };

const char* statusName(RowStatus s);  // "unchanged", "modified", "new", "deleted"

// A bit per column. Up to 64 columns, which is every table of these packages, it lives inside
// the row: a package row is made new by the hundred thousand, and a bit vector would be one
// allocation each.
class ColumnMask {
public:
    ColumnMask() = default;
    ColumnMask(std::initializer_list<bool> bits) {
        assign(bits.size(), false);
        size_t i = 0;
        for (const bool b : bits) set(i++, b);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { assign(0, false); }
    void assign(size_t n, bool on) {
        size_ = n;
        inline_ = 0;
        heap_.clear();
        if (n > kInline) heap_.assign((n + 63) / 64, 0);
        if (!on) return;
        for (size_t i = 0; i < n; ++i) set(i, true);
    }
    // Keeps the bits below `n`; bits added are `on`.
    void resize(size_t n, bool on) {
        ColumnMask grown;
        grown.assign(n, on);
        for (size_t i = 0; i < std::min(n, size_); ++i) grown.set(i, (*this)[i]);
        *this = std::move(grown);
    }

    bool operator[](size_t i) const { return (words()[i / 64] >> (i % 64)) & 1; }
    void set(size_t i, bool on = true) {
        quint64& w = words()[i / 64];
        const quint64 bit = quint64(1) << (i % 64);
        w = on ? (w | bit) : (w & ~bit);
    }

    // So that `mask[i] = true` reads as it does for a vector of bools.
    class Bit {
    public:
        Bit& operator=(bool on) {
            mask_.set(i_, on);
            return *this;
        }
        operator bool() const { return std::as_const(mask_)[i_]; }

    private:
        friend class ColumnMask;
        Bit(ColumnMask& mask, size_t i) : mask_(mask), i_(i) {}
        ColumnMask& mask_;
        size_t i_;
    };
    Bit operator[](size_t i) { return Bit(*this, i); }

    // Bits at and above size() are always clear, so equal masks have equal words.
    bool operator==(const ColumnMask&) const = default;

private:
    static constexpr size_t kInline = 64;
    quint64* words() { return size_ <= kInline ? &inline_ : heap_.data(); }
    const quint64* words() const { return size_ <= kInline ? &inline_ : heap_.data(); }

    size_t size_ = 0;
    quint64 inline_ = 0;
    std::vector<quint64> heap_;  // more than 64 columns
};

// One row: its status, its current values (one per column, hidden ones included; for a
// deleted row the values it had, for a new row null where a column was never assigned), for a
// modified row the values before the change, and for modified and new rows the columns the
// change carries (a new value or a forced null; ADO marks every assigned column, so a changed
// row may carry a column with its old value).
//
// A package may hold millions of rows, and a file spends as little as a bit on a null and a
// byte on an empty text, so a row is one word: a row whose values are all null (whatever its
// status, and with its mask where it has few columns) lives in the word itself; any other row
// points to one block that keeps a bit per column for "stored", two bits for the kind of an
// empty value, and only the values that are neither null nor empty.
class Row {
    struct Block;

public:
    Row() = default;
    // `n` null values.
    explicit Row(size_t n);
    explicit Row(std::vector<Value> values, RowStatus status = RowStatus::Unchanged);
    // Builds a row from values that are moved out (what is left of them is unspecified), with
    // the values before the change (none when empty) and the changed columns (none when empty).
    static Row fromValues(std::span<Value> values, RowStatus status, std::span<Value> original = {},
                          const ColumnMask& changed = {});
    // The same with the values before the change given as a row, of which only the values
    // count.
    static Row fromChange(Row original, std::span<Value> values, RowStatus status,
                          const ColumnMask& changed);

    // Room for the blocks of many rows, for a reader: the rows built in it share a few large
    // allocations, each of which goes with the last row in it, from whichever thread. An arena
    // is used by one thread at a time; its rows may outlive it.
    class Arena {
    public:
        Arena() = default;
        Arena(const Arena&) = delete;
        Arena& operator=(const Arena&) = delete;
        ~Arena();

    private:
        friend class Row;
        struct Chunk;
        // Room for `bytes`, and the chunk it lies in (now counting it); nullptr for a block
        // that is better allocated alone.
        void* allocate(size_t bytes, Chunk*& chunk);
        // Takes back the end of the last room given, from `bytes` on; false when `p`, in
        // `chunk`, was not the last.
        bool shrink(void* p, const Chunk* chunk, size_t given, size_t bytes);
        Chunk* chunk_ = nullptr;
        char* next_ = nullptr;
        size_t room_ = 0;
    };

    // Builds a row cell by cell in column order, each value moved straight into the row: for a
    // reader, which knows before it reads a row's values how many at most are not null.
    class Builder {
    public:
        // `size` cells, of which at most `most` are not null; the row's block in `arena` if
        // one is given.
        Builder(size_t size, size_t most, Arena* arena = nullptr);
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        ~Builder();
        void add(Value v);  // the next cell
        void addNull() { ++next_; }
        // The row, with every cell not added null.
        Row finish(RowStatus status);

    private:
        void grow();
        Arena* arena_ = nullptr;
        Block* block_ = nullptr;
        Value* slots_ = nullptr;  // the block's values
        size_t stored_ = 0;
        size_t room_ = 0;
        size_t size_ = 0;
        size_t next_ = 0;
        bool empties_ = false;
    };

    Row(const Row& other);
    Row(Row&& other) noexcept : word_(std::exchange(other.word_, kInline)) {}
    Row& operator=(const Row& other);
    Row& operator=(Row&& other) noexcept {
        if (this != &other) {
            if (!isInline()) release();
            word_ = std::exchange(other.word_, kInline);
        }
        return *this;
    }
    ~Row() {
        if (!isInline()) release();
    }

    RowStatus status() const { return RowStatus(word_ & kStatusBits); }
    void setStatus(RowStatus s) { word_ = (word_ & ~kStatusBits) | quint64(s); }

    size_t size() const;
    // The value of column i < size(). A reference stays valid until the row is changed.
    const Value& value(size_t i) const;
    void set(size_t i, Value v);
    // The value of column i, moved out; the cell becomes null.
    Value take(size_t i);
    // Values added are null.
    void resize(size_t n);
    void append(Value v);
    std::vector<Value> values() const;
    // The address of each value in column order, for reading a whole row at once: a walk
    // over the row where value(i) looks each one up. Valid until the row is changed.
    void valueRefs(std::vector<const Value*>& out) const;
    // The values, moved out; the row is left with none, its status, original values and mask
    // as they were.
    std::vector<Value> takeValues();
    void setValues(std::vector<Value> values);

    // Modified rows: the values before the change; none (size 0) for other rows.
    size_t originalSize() const;
    const Value& original(size_t i) const;
    std::vector<Value> originalValues() const;
    void originalRefs(std::vector<const Value*>& out) const;  // as valueRefs
    void setOriginal(std::vector<Value> values);
    // The current values become the values before the change.
    void keepOriginal();
    void clearOriginal() { setOriginal({}); }

    // The changed columns; empty for a row that carries no change.
    ColumnMask changed() const;
    bool isChanged(size_t i) const;  // false beyond the mask
    void setChanged(ColumnMask mask);
    // Column i < changed().size().
    void setChanged(size_t i, bool on = true);

    bool operator==(const Row& other) const;

    // The memory the row holds beyond its word (its block and what its values hold outside
    // themselves), allocator overhead included as an estimate: what a reader counts against
    // its bound.
    size_t heapBytes() const;

private:
    struct Parts;

    // The word: the status in bits 0-1. Bit 2 set: no block, every value is null; the size
    // is in bits 48-63, bit 3 says the row has original values (as many, all null), bit 4
    // that it has a mask (of its size) whose bits are bits 5-47. Bit 2 clear: the rest of the
    // word points to the block.
    static constexpr quint64 kStatusBits = 3;
    static constexpr quint64 kInline = 4;
    static constexpr quint64 kInlineOriginal = 8;
    static constexpr quint64 kInlineMask = 16;
    static constexpr int kMaskShift = 5;
    static constexpr size_t kInlineMaskBits = 43;
    static constexpr int kSizeShift = 48;
    static constexpr size_t kInlineMostSize = 0xFFFF;

    bool isInline() const { return (word_ & kInline) != 0; }
    Block* block() const { return reinterpret_cast<Block*>(quintptr(word_ & ~quint64(7))); }
    // The row of these parts; a block has room for at least `room` values.
    static Row compose(std::span<Value> values, RowStatus status, Row before,
                       const ColumnMask& changed, size_t room = 0);
    void release();  // the block, of a row that has one
    Parts takeParts();
    void setParts(Parts parts, size_t room = 0);

    quint64 word_ = kInline;
};
static_assert(sizeof(Row) == 8);

// Token 03 beyond the counts (which the writer derives from the columns, tables and rows).
struct ResultDescriptor {
    std::array<quint8, 16> guid = kGuid;
    quint8 resultInfo = 0;
    quint8 cursorModel = 0;
    quint8 normalization = 0;
    quint16 computedColumns = 0;
    quint16 orderByColumns = 0;
    QByteArray propertySets = defaultPropertySets();  // from the property-set count on

    // {F663ADD2-EB02-11CF-B0E3-00AA003F000F} in stored order.
    static constexpr std::array<quint8, 16> kGuid = {0xD2, 0xAD, 0x63, 0xF6, 0x02, 0xEB,
                                                     0xCF, 0x11, 0xB0, 0xE3, 0x00, 0xAA,
                                                     0x00, 0x3F, 0x00, 0x0F};
    // The ADC set of seven properties that ADO writes for a plain recordset.
    static QByteArray defaultPropertySets();
};

struct TableGram {
    QByteArray handlerOptions = defaultHandlerOptions();  // body of token 02
    ResultDescriptor result;
    QByteArray context = defaultContext(0);  // body of token 10
    std::vector<BaseTable> tables;
    std::vector<Column> columns;
    std::vector<Row> rows;  // in file order
    // Code page of narrow (STR) text: decodes AnsiText values and encodes text written to STR
    // columns. The file itself does not record it.
    int codePage = 936;

    // Rows that are not deleted: what a reopened recordset counts.
    quint32 liveRowCount() const;
    // The text of a text value: WSTR as is, STR decoded with `codePage` (undecodable bytes
    // become U+FFFD). Empty for other kinds.
    QString text(const Value& v) const;

    // Body of token 02 that ADO's Save writes (synchronous, empty names).
    static QByteArray defaultHandlerOptions();
    // Body of token 10 that ADO writes for an updatable recordset, with the command timeout
    // of the query (0 for a recordset built in memory, 30 for ADO's default).
    static QByteArray defaultContext(quint32 commandTimeout);
};

}  // namespace adtg
