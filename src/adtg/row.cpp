// The compact row. A block is laid out as its header, the mask's words, a word of "stored"
// bits per 64 columns, two bits per column for the kind of a value that is not stored, and
// then the stored values in column order. Changes that keep the shape of a block are made in
// place; the others take the row apart and build it again, which is what a row that is read
// never needs.
#include "adtg/tablegram.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

namespace adtg {

namespace {

// Kinds of a cell that is not stored.
constexpr quint8 kNullCell = 0;
// These numbers index kShared and are written into two bits per column, so they must stay within 0
// to 3 and in the order of that table.
constexpr quint8 kEmptyTextCell = 1;
constexpr quint8 kEmptyAnsiCell = 2;
constexpr quint8 kEmptyBytesCell = 3;
// Does not fit in two bits and never reaches a block; it only tells the caller of kindOf that the
// value itself must be kept.
constexpr quint8 kStoredCell = 0xFF;

// The values of cells that are not stored. The empties are empty but not null, as the reader
// makes them: a database driver sends a null string as NULL.
const Value kShared[4] = {
    Value(),
    Value(QString(0, Qt::Uninitialized)),
    Value(AnsiText{QByteArray("", 0)}),
    Value(QByteArray("", 0)),
};

// A text or byte array that is null inside, though its kind is not Null, counts as stored: the
// shared empties are not null, so replacing it by one would change it.
quint8 kindOf(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return kNullCell;
        case Value::Kind::Text: {
            const QString& s = *v.get<QString>();
            return s.isEmpty() && !s.isNull() ? kEmptyTextCell : kStoredCell;
        }
        case Value::Kind::AnsiText: {
            const QByteArray& b = v.get<AnsiText>()->bytes;
            return b.isEmpty() && !b.isNull() ? kEmptyAnsiCell : kStoredCell;
        }
        case Value::Kind::Bytes: {
            const QByteArray& b = *v.get<QByteArray>();
            return b.isEmpty() && !b.isNull() ? kEmptyBytesCell : kStoredCell;
        }
        default:
            return kStoredCell;
    }
}

// Rounds up: 0 bits need no word, 64 need one, 65 need two.
constexpr size_t words(size_t bits) {
    return (bits + 63) / 64;
}

bool bit(const quint64* w, size_t i) {
    return (w[i / 64] >> (i % 64)) & 1;
}

void setBit(quint64* w, size_t i, bool on) {
    const quint64 b = quint64(1) << (i % 64);
    w[i / 64] = on ? (w[i / 64] | b) : (w[i / 64] & ~b);
}

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 8, "a block pointer leaves three bits free");

}  // namespace

// A chunk of an arena: its count of blocks (and of the arena, while it carves from it), then
// the blocks.
struct Row::Arena::Chunk {
    static constexpr size_t kBytes = size_t(64) << 10;
    // Starts at one for the arena itself; each block carved adds one.
    std::atomic<size_t> refs{1};

    char* begin() { return reinterpret_cast<char*>(this) + kHead; }
    // Blocks may outlive the arena, so whoever drops the last reference frees the chunk. The
    // acquire-release order makes all earlier use of the chunk by other threads happen before it
    // is freed.
    void release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Chunk();
            ::operator delete(this);
        }
    }
    // Keeps the blocks at multiples of 16 from the start of the chunk, matching the rounding in
    // allocate.
    static constexpr size_t kHead = 16;
};

// Gives up only the arena's own reference; rows still lying in the chunk keep it alive.
Row::Arena::~Arena() {
    if (chunk_) chunk_->release();
}

// Carves from the front of the current chunk and adds a reference for the block. A null result
// leaves chunk untouched and means that the caller has to allocate the block by itself.
void* Row::Arena::allocate(size_t bytes, Chunk*& chunk) {
    // A block of more than an eighth of a chunk is allocated alone: it would leave much of a
    // chunk unused, or keep one alive for itself.
    constexpr size_t kLargest = (Chunk::kBytes - Chunk::kHead) / 8;
    // The limit works out at 8190 bytes, so after rounding the largest block carved is 8176; a
    // request for 8177 becomes 8192 and is refused.
    bytes = (bytes + 15) / 16 * 16;
    if (bytes > kLargest) return nullptr;
    // What is left of the old chunk is given up; the chunk itself lives on while blocks in it do.
    if (room_ < bytes) {
        if (chunk_) chunk_->release();
        chunk_ = nullptr;
        chunk_ = new (::operator new(Chunk::kBytes)) Chunk;
        next_ = chunk_->begin();
        room_ = Chunk::kBytes - Chunk::kHead;
    }
    void* p = next_;
    next_ += bytes;
    room_ -= bytes;
    // Relaxed is enough: the arena's own reference keeps the count above zero here.
    chunk_->refs.fetch_add(1, std::memory_order_relaxed);
    chunk = chunk_;
    return p;
}

// Only the block carved last can give room back, since its end is where the next one starts. The
// size given must be the one asked for at allocation. With 100 given and 40 needed, the rounded
// sizes are 112 and 48, so 64 bytes return.
bool Row::Arena::shrink(void* p, const Chunk* chunk, size_t given, size_t bytes) {
    given = (given + 15) / 16 * 16;
    bytes = (bytes + 15) / 16 * 16;
    if (!chunk_ || chunk != chunk_ || static_cast<char*>(p) + given != next_) return false;
    next_ -= given - bytes;
    room_ += given - bytes;
    return true;
}

// Only the fixed head of a block; the bit arrays and the values follow it in the same allocation.
// The stored values always fill the first slots without gaps, and a column finds its slot by
// counting the stored bits before it.
struct Row::Block {
    quint32 size = 0;               // values
    quint32 stored = 0;             // values kept in the block
    quint32 capacity = 0;           // room for values
    quint32 maskSize = 0;           // bits of the mask; 0 for none
    Row original;                   // values only; size 0 for none
    Arena::Chunk* chunk = nullptr;  // where the block lies; none for one allocated alone

    // The capacity plays no part here, so it can change without moving anything. For 10 columns
    // and no mask, the header is followed by 8 bytes of stored bits and 3 of kinds, then padding
    // up to the alignment of Value.
    static size_t valuesOffset(size_t size, size_t maskSize) {
        const size_t end = sizeof(Block) + 8 * (words(maskSize) + words(size)) + (size + 3) / 4;
        return (end + alignof(Value) - 1) / alignof(Value) * alignof(Value);
    }

    quint64* mask() { return reinterpret_cast<quint64*>(this + 1); }
    const quint64* mask() const { return reinterpret_cast<const quint64*>(this + 1); }
    // Found from maskSize, as kinds and values are from size too, so both fields must be set
    // before these are called and can't change while the block lives.
    quint64* storedBits() { return mask() + words(maskSize); }
    const quint64* storedBits() const { return mask() + words(maskSize); }
    quint8* kinds() { return reinterpret_cast<quint8*>(storedBits() + words(size)); }
    const quint8* kinds() const {
        return reinterpret_cast<const quint8*>(storedBits() + words(size));
    }
    Value* values() {
        return reinterpret_cast<Value*>(reinterpret_cast<char*>(this) +
                                        valuesOffset(size, maskSize));
    }
    const Value* values() const {
        return reinterpret_cast<const Value*>(reinterpret_cast<const char*>(this) +
                                              valuesOffset(size, maskSize));
    }

    bool isStored(size_t i) const { return bit(storedBits(), i); }
    quint8 kind(size_t i) const { return (kinds()[i / 4] >> (2 * (i % 4))) & 3; }
    // Clears the two bits before setting them; column 5 has bits 2 and 3 of byte 1.
    void setKind(size_t i, quint8 k) {
        quint8& b = kinds()[i / 4];
        b = quint8((b & ~(3 << (2 * (i % 4)))) | (k << (2 * (i % 4))));
    }
    // Stored values before column i.
    size_t rank(size_t i) const {
        // Column 70 counts all of the first word and the low 6 bits of the second. When i is a
        // multiple of 64 there is no partial word to count, and reading one could go past the end.
        const quint64* w = storedBits();
        size_t r = 0;
        for (size_t k = 0; k < i / 64; ++k) r += size_t(std::popcount(w[k]));
        if (i % 64) r += size_t(std::popcount(w[i / 64] & ((quint64(1) << (i % 64)) - 1)));
        return r;
    }
    const Value& at(size_t i) const { return isStored(i) ? values()[rank(i)] : kShared[kind(i)]; }

    // Returns a block whose columns are all null, as zeroed bits mean "not stored" and kNullCell.
    // The slots for values are raw memory: the caller constructs values there and must keep stored
    // in step. Without an arena, or when it refuses, the block is allocated alone.
    static Block* allocate(size_t size, size_t capacity, size_t maskSize, Arena* arena = nullptr) {
        const size_t offset = valuesOffset(size, maskSize);
        const size_t bytes = offset + capacity * sizeof(Value);
        Arena::Chunk* chunk = nullptr;
        void* p = arena ? arena->allocate(bytes, chunk) : nullptr;
        if (!p) p = ::operator new(bytes);
        Block* b = new (p) Block;
        b->chunk = chunk;
        b->size = quint32(size);
        b->capacity = quint32(capacity);
        b->maskSize = quint32(maskSize);
        std::memset(b->mask(), 0, offset - sizeof(Block));
        return b;
    }
    // Destroys exactly the first stored slots, so a wrong count would leak values or destroy raw
    // memory.
    static void destroy(Block* b) {
        Value* v = b->values();
        for (quint32 k = 0; k < b->stored; ++k) v[k].~Value();
        // Read first, because the field is gone once the block is destroyed.
        Arena::Chunk* const chunk = b->chunk;
        b->~Block();
        if (chunk)
            chunk->release();
        else
            ::operator delete(b);
    }
    // The copy has room for just the stored values and lies outside any arena, whatever the source
    // did.
    static Block* clone(const Block& from) {
        Block* b = allocate(from.size, from.stored, from.maskSize);
        std::memcpy(b->mask(), from.mask(), valuesOffset(from.size, from.maskSize) - sizeof(Block));
        b->original = from.original;
        const Value* src = from.values();
        Value* dst = b->values();
        try {
            // The count rises with each value made, so if a copy throws, destroy takes down only
            // those that exist.
            for (; b->stored < from.stored; ++b->stored)
                new (dst + b->stored) Value(src[b->stored]);
        } catch (...) {
            destroy(b);
            throw;
        }
        return b;
    }
};

// A row taken apart into plain containers, for changes that alter its shape; takeParts and
// setParts convert both ways.
struct Row::Parts {
    std::vector<Value> values;
    Row original;
    ColumnMask mask;
};

// Makes a row of n nulls. Beyond the inline limit even such a row needs a block, which then stores
// no values.
Row::Row(size_t n) {
    if (n <= kInlineMostSize) {
        word_ = kInline | (quint64(n) << kSizeShift);
    } else {
        Parts p;
        p.values.resize(n);
        setParts(std::move(p));
    }
}

Row::Row(std::vector<Value> values, RowStatus status) {
    *this = fromValues(values, status);
}

// The stored values are moved out of both spans, so the caller must not count on their contents
// afterwards. An empty original span means that there is none.
Row Row::fromValues(std::span<Value> values, RowStatus status, std::span<Value> original,
                    const ColumnMask& changed) {
    return compose(values, status,
                   original.empty() ? Row() : compose(original, RowStatus::Unchanged, Row(), {}),
                   changed);
}

Row Row::fromChange(Row original, std::span<Value> values, RowStatus status,
                    const ColumnMask& changed) {
    // An original may hold values only, so one with a mask or an original of its own is rebuilt
    // from its values.
    if (!original.changed().empty() || original.originalSize() > 0)
        original = Row(original.values());
    return compose(values, status, std::move(original), changed);
}

// most is a guess at the number of stored values, not a limit: add grows the block when needed.
// With 0, nothing is allocated until a cell arrives that is not null.
Row::Builder::Builder(size_t size, size_t most, Arena* arena) : arena_(arena), size_(size) {
    if (most > 0) {
        block_ = Block::allocate(size, std::min(size, most), 0, arena_);
        slots_ = block_->values();
        room_ = block_->capacity;
    }
}

Row::Builder::~Builder() {
    if (block_) {
        // While building, the count is kept in stored_; the block must have it before it can
        // destroy its values.
        block_->stored = quint32(stored_);
        Block::destroy(block_);
    }
}

// Room goes 0, 1, 2, 4, 7, 11 and so on, but never beyond the number of columns.
void Row::Builder::grow() {
    const size_t room = room_ + room_ / 2 + 1;
    Block* b = Block::allocate(size_, std::min(size_, room), 0, arena_);
    if (block_) {
        // Both blocks have the same size and no mask, so their bits lie alike and can be copied
        // whole.
        std::memcpy(b->mask(), block_->mask(), Block::valuesOffset(size_, 0) - sizeof(Block));
        Value* to = b->values();
        for (; b->stored < stored_; ++b->stored)
            new (to + b->stored) Value(std::move(slots_[b->stored]));
        // Values moved from still have to be destroyed, so the old block gets its full count.
        block_->stored = quint32(stored_);
        Block::destroy(block_);
    }
    block_ = b;
    slots_ = b->values();
    room_ = b->capacity;
}

// Cells must come in column order, and at most size of them. A null only advances the column,
// since a new block's bits already say null; columns never added are null for the same reason.
void Row::Builder::add(Value v) {
    const size_t i = next_++;
    const quint8 k = kindOf(v);
    if (k == kNullCell) return;
    if (k == kStoredCell) {
        if (stored_ == room_) grow();
        new (slots_ + stored_) Value(std::move(v));
        ++stored_;
        setBit(block_->storedBits(), i, true);
    } else {
        // An empty cell takes no slot, but its kind has to be noted in a block.
        if (!block_) grow();
        block_->setKind(i, k);
        empties_ = true;
    }
}

Row Row::Builder::finish(RowStatus status) {
    Row row;
    row.setStatus(status);
    if (block_) block_->stored = quint32(stored_);
    // The builder lets go of the block here, so that its destructor does not destroy what the row
    // now owns.
    Block* b = std::exchange(block_, nullptr);
    // Nothing but nulls came, so the block is not needed, unless the row is too long to be inline.
    // Empties keep it, as their kinds are in it.
    if (b && b->stored == 0 && !empties_) {
        Block::destroy(b);
        b = nullptr;
    }
    if (!b) {
        if (size_ <= kInlineMostSize) {
            row.word_ |= kInline | (quint64(size_) << kSizeShift);
            return row;
        }
        b = Block::allocate(size_, 0, 0, arena_);
    } else if ((b->capacity - b->stored) * 4 > b->capacity) {
        // Far fewer values than the row might have held (empty texts): room for those only,
        // in place when it lies at the end of its arena's room.
        const size_t offset = Block::valuesOffset(size_, 0);
        if (b->chunk && arena_->shrink(b, b->chunk, offset + b->capacity * sizeof(Value),
                                       offset + b->stored * sizeof(Value))) {
            // The room given back may go to the next block, so set must not see it as free here.
            b->capacity = b->stored;
            row.word_ = quint64(quintptr(b)) | quint64(status);
            return row;
        }
        Block* exact = Block::allocate(size_, b->stored, 0, arena_);
        std::memcpy(exact->mask(), b->mask(), Block::valuesOffset(size_, 0) - sizeof(Block));
        Value* from = b->values();
        Value* to = exact->values();
        for (; exact->stored < b->stored; ++exact->stored)
            new (to + exact->stored) Value(std::move(from[exact->stored]));
        Block::destroy(b);
        b = exact;
    }
    // The status shares the word with the pointer, in low bits that the block's alignment leaves
    // zero.
    row.word_ = quint64(quintptr(b)) | quint64(status);
    return row;
}

// Moves the stored values out of the span and picks the form of the row: inline if everything fits
// in the word, else a block with at least room slots. The mask may differ in length from the
// values, but then the row gets a block.
Row Row::compose(std::span<Value> values, RowStatus status, Row before, const ColumnMask& changed,
                 size_t room) {
    Row row;
    row.setStatus(status);
    const size_t n = values.size();
    // The kind of each cell, found once: on the stack for the rows of these packages.
    constexpr size_t kOnStack = 64;
    quint8 onStack[kOnStack];
    std::vector<quint8> onHeap;
    quint8* kinds = onStack;
    if (n > kOnStack) {
        onHeap.resize(n);
        kinds = onHeap.data();
    }
    size_t stored = 0;
    bool allNull = true;
    for (size_t i = 0; i < n; ++i) {
        kinds[i] = kindOf(values[i]);
        if (kinds[i] == kNullCell) continue;
        allNull = false;
        if (kinds[i] == kStoredCell) ++stored;
    }
    const size_t beforeSize = before.size();
    // The word has no place for an original's size or values, so an original must be as long as
    // the row and all null, and a mask must have one bit per column.
    if (allNull && n <= kInlineMostSize &&
        (beforeSize == 0 || (beforeSize == n && before.isInline())) &&
        (changed.empty() || (changed.size() == n && n <= kInlineMaskBits))) {
        row.word_ |= kInline | (quint64(n) << kSizeShift);
        if (beforeSize > 0) row.word_ |= kInlineOriginal;
        if (!changed.empty()) {
            // A flag of its own, so that a mask with no bit set stays distinct from no mask.
            row.word_ |= kInlineMask;
            for (size_t i = 0; i < n; ++i)
                if (changed[i]) row.word_ |= quint64(1) << (kMaskShift + i);
        }
        return row;
    }
    Block* b = Block::allocate(n, std::max(stored, room), changed.size());
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i]) setBit(b->mask(), i, true);
    Value* dst = b->values();
    quint64* storedBits = b->storedBits();
    quint8* kindBits = b->kinds();
    quint64 word = 0;
    quint8 kindByte = 0;
    // Bits gather in locals and are written when a word or byte is full or the row ends. For
    // stored, null, empty text, stored, the word is 1 + 8 = 9 and the kind byte is 1 shifted by 4,
    // or 16.
    for (size_t i = 0; i < n; ++i) {
        const quint8 k = kinds[i];
        if (k == kStoredCell) {
            new (dst++) Value(std::move(values[i]));
            word |= quint64(1) << (i % 64);
        } else {
            kindByte |= quint8(k << (2 * (i % 4)));
        }
        if (i % 4 == 3 || i + 1 == n) {
            kindBits[i / 4] = kindByte;
            kindByte = 0;
        }
        if (i % 64 == 63 || i + 1 == n) {
            storedBits[i / 64] = word;
            word = 0;
        }
    }
    b->stored = quint32(stored);
    b->original = std::move(before);
    row.word_ = quint64(quintptr(b)) | quint64(status);
    return row;
}

// An inline row is all in its word; otherwise the block is copied deeply, original included, and
// the status bits are carried over.
Row::Row(const Row& other) : word_(other.word_) {
    if (!other.isInline())
        word_ = quint64(quintptr(Block::clone(*other.block()))) | (other.word_ & kStatusBits);
}

Row& Row::operator=(const Row& other) {
    if (this != &other) {
        // Copying comes first, so that a copy that throws leaves this row as it was.
        Row copy(other);
        std::swap(word_, copy.word_);
    }
    return *this;
}

// Only for a row with a block. The word still points to it afterwards, so the caller must replace
// or abandon it.
void Row::release() {
    Block::destroy(block());
}

// Leaves the row inline, with no columns but with its status, which setParts reads when it builds
// the row again.
Row::Parts Row::takeParts() {
    Parts p;
    const size_t n = size();
    p.values.resize(n);
    if (isInline()) {
        if (word_ & kInlineOriginal) p.original = Row(n);
        if (word_ & kInlineMask) {
            p.mask.assign(n, false);
            for (size_t i = 0; i < n; ++i)
                if ((word_ >> (kMaskShift + i)) & 1) p.mask.set(i);
        }
    } else {
        Block* b = block();
        Value* v = b->values();
        size_t r = 0;
        // The stored values are in column order, so one running index replaces a rank for each
        // column.
        for (size_t i = 0; i < n; ++i)
            p.values[i] = b->isStored(i) ? std::move(v[r++]) : kShared[b->kind(i)];
        p.original = std::move(b->original);
        p.mask.assign(b->maskSize, false);
        for (size_t i = 0; i < b->maskSize; ++i)
            if (bit(b->mask(), i)) p.mask.set(i);
        Block::destroy(b);
    }
    word_ = kInline | (word_ & kStatusBits);
    return p;
}

void Row::setParts(Parts parts, size_t room) {
    *this = compose(parts.values, status(), std::move(parts.original), parts.mask, room);
}

namespace {

// What one allocation costs beyond what it was asked for: the allocator's header and rounding,
// and Qt's header in front of a string's or byte array's data.
constexpr size_t kAllocationOverhead = 32;

// A text that shares its data (the reader's texts are slices of shared blocks) counts its own
// units; one that holds its data alone, all it holds.
template <class Text>
size_t textBytes(const Text& t) {
    // In two-byte units, a text alone in a capacity of 20 counts 40 + 32 = 72 bytes; a shared one
    // of 5 units counts 6 * 2 = 12, with its terminator. No capacity means no data of its own.
    constexpr size_t unit = sizeof(typename Text::value_type);
    if (t.capacity() == 0) return 0;
    if (t.isDetached()) return size_t(t.capacity()) * unit + kAllocationOverhead;
    return (size_t(t.size()) + 1) * unit;
}

size_t outsideBytes(const Value& v) {
    if (const QString* s = v.get<QString>()) return textBytes(*s);
    if (const QByteArray* b = v.get<QByteArray>()) return textBytes(*b);
    if (const AnsiText* a = v.get<AnsiText>()) return textBytes(a->bytes);
    if (const VarNumeric* n = v.get<VarNumeric>())
        return sizeof(VarNumeric) + kAllocationOverhead +
               (n->magnitude.capacity() > 0 ? size_t(n->magnitude.capacity()) + kAllocationOverhead
                                            : 0);
    return 0;
}

}  // namespace

// An estimate: it counts unused slots too, and adds the allocator's overhead even for a block
// carved from a chunk. The original is counted by the same method.
size_t Row::heapBytes() const {
    if (isInline()) return 0;
    const Block* b = block();
    size_t bytes = Block::valuesOffset(b->size, b->maskSize) + b->capacity * sizeof(Value) +
                   kAllocationOverhead + b->original.heapBytes();
    const Value* v = b->values();
    for (quint32 k = 0; k < b->stored; ++k) bytes += outsideBytes(v[k]);
    return bytes;
}

size_t Row::size() const {
    // The size takes the topmost bits of the word, so the shift alone isolates it.
    return isInline() ? size_t(word_ >> kSizeShift) : block()->size;
}

// The index is not checked. The reference points into the block or to a shared value, so a change
// to the row can end its use.
const Value& Row::value(size_t i) const {
    return isInline() ? kShared[kNullCell] : block()->at(i);
}

// Works in place unless an inline row gets its first cell that is not null, or a new stored value
// finds the block full.
void Row::set(size_t i, Value v) {
    const quint8 k = kindOf(v);
    if (isInline()) {
        if (k == kNullCell) return;
        Parts p = takeParts();
        p.values[i] = std::move(v);
        setParts(std::move(p));
        return;
    }
    Block* b = block();
    Value* vals = b->values();
    const bool was = b->isStored(i);
    if (k == kStoredCell) {
        const size_t r = b->rank(i);
        if (was) {
            vals[r] = std::move(v);
            return;
        }
        if (b->stored == b->capacity) {
            // A row filled cell by cell grows as a vector does.
            const size_t room = b->stored + b->stored / 2 + 1;
            Parts p = takeParts();
            p.values[i] = std::move(v);
            setParts(std::move(p), room);
            return;
        }
        // Opens a gap at the value's rank. With columns 0, 2 and 5 stored, column 1 has rank 1:
        // slot 2 moves to slot 3, slot 1 to slot 2, and the new value goes to slot 1. Slot n is
        // raw memory, so it is constructed; the others are assigned.
        const size_t n = b->stored;
        if (r == n) {
            new (vals + n) Value(std::move(v));
        } else {
            new (vals + n) Value(std::move(vals[n - 1]));
            for (size_t j = n - 1; j > r; --j) vals[j] = std::move(vals[j - 1]);
            vals[r] = std::move(v);
        }
        ++b->stored;
        setBit(b->storedBits(), i, true);
        // A stored column keeps kind 0, so clearing its stored bit later makes it null.
        b->setKind(i, kNullCell);
        return;
    }
    if (was) {
        const size_t r = b->rank(i);
        // Closes the gap, then destroys the last slot. The capacity stays for later values, and
        // the row keeps its block even if all its cells are now null.
        for (size_t j = r; j + 1 < b->stored; ++j) vals[j] = std::move(vals[j + 1]);
        vals[b->stored - 1].~Value();
        --b->stored;
        setBit(b->storedBits(), i, false);
    }
    b->setKind(i, k);
}

// Moves the value out and leaves the cell null, without rebuilding the row.
Value Row::take(size_t i) {
    if (isInline()) return Value();
    Block* b = block();
    if (!b->isStored(i)) {
        Value v = kShared[b->kind(i)];
        b->setKind(i, kNullCell);
        return v;
    }
    Value v = std::move(b->values()[b->rank(i)]);
    set(i, Value());
    return v;
}

// New columns are null and surplus ones are dropped; the original and the mask keep their own
// lengths.
void Row::resize(size_t n) {
    if (n == size()) return;
    Parts p = takeParts();
    p.values.resize(n);
    setParts(std::move(p));
}

// Rebuilds the whole row on each call and leaves no spare room, so filling a long row this way
// costs far more than using a Builder.
void Row::append(Value v) {
    Parts p = takeParts();
    p.values.push_back(std::move(v));
    setParts(std::move(p));
}

std::vector<Value> Row::values() const {
    const size_t n = size();
    std::vector<Value> out(n);
    if (isInline()) return out;
    const Block* b = block();
    const Value* v = b->values();
    size_t r = 0;
    for (size_t i = 0; i < n; ++i) out[i] = b->isStored(i) ? v[r++] : kShared[b->kind(i)];
    return out;
}

std::vector<Value> Row::takeValues() {
    Parts p = takeParts();
    std::vector<Value> values = std::move(p.values);
    // The vector moved from is empty, so the row ends with no columns but keeps its status,
    // original and mask.
    setParts(std::move(p));
    return values;
}

// Copies no values: the pointers hold only until the row is changed or destroyed. Reusing one
// vector for many rows saves allocations.
void Row::valueRefs(std::vector<const Value*>& out) const {
    const size_t n = size();
    out.resize(n);
    if (isInline()) {
        std::fill(out.begin(), out.end(), &kShared[kNullCell]);
        return;
    }
    const Block* b = block();
    const quint64* storedBits = b->storedBits();
    const Value* v = b->values();
    for (size_t i = 0; i < n; ++i) out[i] = bit(storedBits, i) ? v++ : &kShared[b->kind(i)];
}

void Row::originalRefs(std::vector<const Value*>& out) const {
    if (isInline()) {
        out.assign(originalSize(), &kShared[kNullCell]);
        return;
    }
    block()->original.valueRefs(out);
}

// The new values may differ in number; status, original and mask stay as they were.
void Row::setValues(std::vector<Value> values) {
    Parts p = takeParts();
    p.values = std::move(values);
    setParts(std::move(p));
}

size_t Row::originalSize() const {
    if (isInline()) return (word_ & kInlineOriginal) ? size() : 0;
    return block()->original.size();
}

const Value& Row::original(size_t i) const {
    return isInline() ? kShared[kNullCell] : block()->original.value(i);
}

std::vector<Value> Row::originalValues() const {
    if (isInline()) return std::vector<Value>(originalSize());
    return block()->original.values();
}

void Row::setOriginal(std::vector<Value> values) {
    Parts p = takeParts();
    p.original = values.empty() ? Row() : Row(std::move(values));
    setParts(std::move(p));
}

// Copies the current values as the new original, in place of any earlier one; a row with no
// columns ends up with none.
void Row::keepOriginal() {
    Parts p = takeParts();
    p.original = p.values.empty() ? Row() : Row(p.values);
    setParts(std::move(p));
}

ColumnMask Row::changed() const {
    ColumnMask m;
    if (isInline()) {
        if (!(word_ & kInlineMask)) return m;
        const size_t n = size();
        m.assign(n, false);
        for (size_t i = 0; i < n; ++i)
            if ((word_ >> (kMaskShift + i)) & 1) m.set(i);
        return m;
    }
    const Block* b = block();
    m.assign(b->maskSize, false);
    for (size_t i = 0; i < b->maskSize; ++i)
        if (bit(b->mask(), i)) m.set(i);
    return m;
}

// A column beyond the mask, or a row without one, counts as unchanged.
bool Row::isChanged(size_t i) const {
    if (isInline()) return (word_ & kInlineMask) && i < size() && ((word_ >> (kMaskShift + i)) & 1);
    const Block* b = block();
    return i < b->maskSize && bit(b->mask(), i);
}

void Row::setChanged(ColumnMask mask) {
    Parts p = takeParts();
    p.mask = std::move(mask);
    setParts(std::move(p));
}

// Flips a bit in place and cannot make a mask, so the row must already have one that covers column
// i. Q_ASSERT checks this in debug builds only.
void Row::setChanged(size_t i, bool on) {
    if (isInline()) {
        Q_ASSERT((word_ & kInlineMask) && i < size());
        const quint64 b = quint64(1) << (kMaskShift + i);
        word_ = on ? (word_ | b) : (word_ & ~b);
        return;
    }
    Q_ASSERT(i < block()->maskSize);
    setBit(block()->mask(), i, on);
}

bool Row::operator==(const Row& other) const {
    if (status() != other.status()) return false;
    const size_t n = size();
    if (n != other.size() || originalSize() != other.originalSize()) return false;
    // Two inline rows of equal sizes hold nothing but nulls, so there is nothing to compare. An
    // inline row can still equal one with a block, whose cells may have become null one by one.
    if (isInline() != other.isInline() || !isInline()) {
        for (size_t i = 0; i < n; ++i)
            if (!(value(i) == other.value(i))) return false;
        for (size_t i = 0; i < originalSize(); ++i)
            if (!(original(i) == other.original(i))) return false;
    }
    return changed() == other.changed();
}

}  // namespace adtg
