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
#include <QStringDecoder>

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
        return make(n, [from, n](Char* to) {
            std::memcpy(to, from, size_t(n) * sizeof(Char));
            return n;
        });
    }

    // A text of at most `most` units made in place: fill(to) writes it and says how long it
    // is. The room it did not take is left for the next.
    template <class Fill>
    Pointer make(qsizetype most, Fill fill) {
        if (most > kLongest) {
            Pointer own(Data::allocate(most));
            if (!own.d_ptr()) qBadAlloc();
            own.size = fill(own.data());
            own.data()[own.size] = Char(0);
            return own;
        }
        if (room_ < most + 1) renew();
        Char* at = next_;
        const qsizetype n = fill(at);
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

// Texts as the readers make them: from a file's little-endian UTF-16 and its bytes, from a
// database's UTF-8.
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
    // UTF-8 as it is, a leading byte order mark included (in a value it is a character like
    // any other); what is not UTF-8 becomes replacement characters, as QString::fromUtf8 has it.
    QString utf8(const char* p, qsizetype n) {
        if (n == 0) return QString(0, Qt::Uninitialized);
        // A byte gives at most one UTF-16 unit.
        return QString(wide_.make(n, [this, p, n](char16_t* to) {
            QChar* const begin = reinterpret_cast<QChar*>(to);
            return utf8_.appendToBuffer(begin, QByteArrayView(p, n)) - begin;
        }));
    }
    QByteArray narrow(const uchar* p, qsizetype n) {
        if (n == 0) return QByteArray("", 0);
        return QByteArray(narrow_.make(reinterpret_cast<const char*>(p), n));
    }

private:
    QStringDecoder utf8_{QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    TextBlocks<char16_t> wide_;
    TextBlocks<char> narrow_;
};

}  // namespace adtg
