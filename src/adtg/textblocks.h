// The texts of a run of rows, side by side in a few shared blocks. Each text is an ordinary
// QString (or QByteArray) whose data is a slice of a block, counted by the block's own
// reference count, as Qt counts a string's data: a run of rows makes one allocation for many
// texts where it made one each, and a block goes with its last text, from whichever thread.
//
// Qt already keeps strings whose data does not begin at the start of their allocation (free
// room ahead, left by a prepend), so a slice behaves as any string: one that is shared copies
// itself before a change, and one left holding its block alone may grow into the room behind
// it, which nothing holds any more by then. Every slice ends in a zero, as Qt's data does.
#pragma once

#include <QArrayDataPointer>
#include <QByteArray>
#include <QString>

#include <cstring>

namespace adtg {

template <class Char>
class TextBlocks {
public:
    using Data = QTypedArrayData<Char>;
    using Pointer = QArrayDataPointer<Char>;

    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { drop(); }

    // A copy of n units from `from`, n > 0.
    Pointer make(const Char* from, qsizetype n) {
        // A long text gets an allocation of its own, so that it neither leaves a block half
        // empty nor keeps one alive alone.
        if (n > kLongest) {
            Pointer own(Data::allocate(n));
            std::memcpy(own.data(), from, size_t(n) * sizeof(Char));
            own.data()[n] = Char(0);
            own.size = n;
            return own;
        }
        if (room_ < n + 1) renew();
        Char* at = next_;
        std::memcpy(at, from, size_t(n) * sizeof(Char));
        at[n] = Char(0);
        next_ += n + 1;
        room_ -= n + 1;
        block_->ref();
        return Pointer(block_, at, n);
    }

private:
    // 32 KB a block: large enough that the allocations are few, small enough that a text kept
    // on its own after its rows keeps little else.
    static constexpr qsizetype kUnits = qsizetype(32768 / sizeof(Char)) - 16;
    static constexpr qsizetype kLongest = kUnits / 8;

    void renew() {
        drop();
        auto [d, data] = Data::allocate(kUnits);
        if (!d) qBadAlloc();
        block_ = d;
        next_ = data;
        room_ = kUnits;
    }
    void drop() {
        if (block_ && !block_->deref()) Data::deallocate(block_);
        block_ = nullptr;
        room_ = 0;
    }

    Data* block_ = nullptr;
    Char* next_ = nullptr;
    qsizetype room_ = 0;
};

// Texts as the reader makes them, from the file's little-endian UTF-16 and its bytes.
class RunTexts {
public:
    QString wide(const uchar* p, qsizetype units) {
        if (units == 0) return QString(0, Qt::Uninitialized);
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            return QString(wide_.make(reinterpret_cast<const char16_t*>(p), units));
        } else {
            QString s(units, Qt::Uninitialized);
            for (qsizetype k = 0; k < units; ++k)
                s[k] = QChar(char16_t(p[2 * k] | (p[2 * k + 1] << 8)));
            return s;
        }
    }
    QByteArray narrow(const uchar* p, qsizetype n) {
        if (n == 0) return QByteArray("", 0);
        return QByteArray(narrow_.make(reinterpret_cast<const char*>(p), n));
    }

private:
    TextBlocks<char16_t> wide_;
    TextBlocks<char> narrow_;
};

}  // namespace adtg
