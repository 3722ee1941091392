// TableGram writer. It lays the file out the way ADO's Save does, so that a file ADO wrote
// and we read comes back byte for byte, and what we write ADO reads.
#include "adtg/codec.h"

#include "adtg/codepage.h"
#include "adtg/format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace adtg {

namespace {

struct Fault {
    Error error;
};

[[noreturn]] void fail(ErrorCode code, QString message) {
    throw Fault{Error{code, std::move(message), -1}};
}

// Appends little-endian fields to a byte buffer that grows geometrically. The fields are
// copied in by hand behind a room check, since a row is written a few bytes at a time and
// QByteArray's own append costs many times the copy for a piece that small.
class Out {
public:
    // Without a sink everything stays in the buffer; with one, whole rows are passed on in
    // chunks, so that a large file never stands in memory beside the rows it came from.
    Out(qsizetype reserve, QIODevice* sink) : sink_(sink) {
        room(sink ? kChunk + 4096 : std::max<qsizetype>(reserve, 64));
    }
    // Into a buffer that is used again.
    explicit Out(QByteArray&& reuse) : buf_(std::move(reuse)), sink_(nullptr) {
        room(std::max<qsizetype>(buf_.capacity(), 64));
    }

    // Called between rows only: the positions handed out by open() and used while a row is
    // written refer to the buffer.
    void flushIfFull() {
        if (sink_ && used_ >= kChunk) flush();
    }
    void flush() {
        if (!sink_ || used_ == 0) return;
        writeAll(sink_, data_, used_);
        flushed_ += used_;
        used_ = 0;
    }
    // Bytes that are rows already: a large piece goes to the sink as it is.
    void pass(const char* p, qsizetype n) {
        if (sink_ && n >= kChunk / 4) {
            flush();
            writeAll(sink_, p, n);
            flushed_ += n;
            return;
        }
        bytes(p, n);
        flushIfFull();
    }
    // Bytes written to the sink beside this Out (which has been flushed).
    void skip(qint64 n) { flushed_ += n; }

    // The system may take a write in part (a disk that fills up does) and tell nothing; the
    // next write then fails with the system's reason.
    static void writeAll(QIODevice* device, const char* p, qint64 n) {
        for (qint64 done = 0; done < n;) {
            const qint64 k = device->write(p + done, n - done);
            if (k <= 0) fail(ErrorCode::Io, device->errorString());
            done += k;
        }
    }

    void u8(quint8 v) {
        ensure(1);
        data_[used_++] = char(v);
    }
    void u16(quint16 v) { raw(qToLittleEndian(v)); }
    void u32(quint32 v) { raw(qToLittleEndian(v)); }
    void u64(quint64 v) { raw(qToLittleEndian(v)); }
    void bytes(const void* p, qsizetype n) {
        if (n <= 0) return;
        ensure(n);
        std::memcpy(data_ + used_, p, size_t(n));
        used_ += n;
    }
    void bytes(const QByteArray& b) { bytes(b.constData(), b.size()); }
    void fill(char c, qsizetype n) {
        if (n <= 0) return;
        ensure(n);
        std::memset(data_ + used_, c, size_t(n));
        used_ += n;
    }
    void utf16(QStringView s) {
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            bytes(s.utf16(), s.size() * 2);
        } else {
            for (QChar c : s) u16(c.unicode());
        }
    }
    void lps(const QString& s, const char* what) {
        if (s.size() > kU16Max)
            fail(ErrorCode::ValueTooLong, QStringLiteral("%1 is too long").arg(what));
        u16(quint16(s.size()));
        utf16(s);
    }

    qsizetype size() const { return used_; }
    // Bytes written through this Out, flushed or not.
    qint64 position() const { return flushed_ + used_; }
    char* at(qsizetype pos) { return data_ + pos; }
    QByteArray take() {
        buf_.resize(used_);
        data_ = nullptr;
        used_ = 0;
        return std::move(buf_);
    }

    // Token with a u16 body size: write the token and a placeholder, fill the size in at end.
    qsizetype open(quint8 token) {
        u8(token);
        u16(0);
        return size();
    }
    void close(qsizetype bodyStart, const char* what) {
        const qsizetype n = size() - bodyStart;
        if (n > kU16Max)
            fail(ErrorCode::ValueTooLong,
                 QStringLiteral("the %1 takes %2 bytes, more than a token can hold")
                     .arg(QLatin1String(what))
                     .arg(n));
        qToLittleEndian(quint16(n), at(bodyStart - 2));
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    template <class T>
    void raw(T v) {
        ensure(sizeof v);
        std::memcpy(data_ + used_, &v, sizeof v);
        used_ += qsizetype(sizeof v);
    }
    void ensure(qsizetype n) {
        if (buf_.size() - used_ < n) room(std::max(2 * buf_.size(), used_ + n));
    }
    // The buffer's size is its room; the bytes in use are the first used_.
    void room(qsizetype bytes) {
        buf_.resize(bytes);
        data_ = buf_.data();
    }
    QByteArray buf_;
    char* data_ = nullptr;
    qsizetype used_ = 0;
    QIODevice* sink_;
    qint64 flushed_ = 0;
};

// Token 01 to the last column descriptor.
class Descriptors {
public:
    Descriptors(const TableGram& gram, Out& out) : g_(gram), out_(out) {}

    // With `liveRows` as the row count of the result descriptor.
    void run(quint32 liveRows) {
        out_.bytes(kHeader.data(), kHeaderSize);

        qsizetype b = out_.open(token::HandlerOptions);
        out_.bytes(g_.handlerOptions);
        out_.close(b, "handler options");

        resultDescriptor(liveRows);

        b = out_.open(token::RecordsetContext);
        out_.bytes(g_.context);
        out_.close(b, "recordset context");

        for (const BaseTable& t : g_.tables) table(t);
        for (size_t i = 0; i < g_.columns.size(); ++i) column(g_.columns[i], quint16(i + 1));
    }

    // Where the row count stands in the output.
    qint64 rowCountAt() const { return rowCountAt_; }

private:
    void resultDescriptor(quint32 liveRows) {
        if (g_.columns.size() > kU16Max)
            fail(ErrorCode::BadStructure, QStringLiteral("more than 65535 columns"));
        if (g_.tables.size() > kU16Max)
            fail(ErrorCode::BadStructure, QStringLiteral("more than 65535 tables"));
        quint16 visible = 0;
        for (const Column& c : g_.columns)
            if (c.visible) ++visible;
        const qsizetype b = out_.open(token::ResultDescriptor);
        const ResultDescriptor& r = g_.result;
        out_.bytes(r.guid.data(), kGuidSize);
        out_.u8(r.resultInfo);
        out_.u8(r.cursorModel);
        out_.u8(r.normalization);
        out_.u16(visible);
        out_.u16(quint16(g_.columns.size()));
        out_.u16(r.computedColumns);
        out_.u16(quint16(g_.tables.size()));
        out_.u16(r.orderByColumns);
        rowCountAt_ = out_.position();
        out_.u32(liveRows);
        out_.bytes(r.propertySets);
        out_.close(b, "result descriptor");
    }

    void table(const BaseTable& t) {
        const qsizetype b = out_.open(token::TableDescriptor);
        out_.u16(t.ordinal);
        out_.lps(t.originalName, "table name");
        out_.lps(t.updateName, "table name");
        out_.u16(t.codePage);
        out_.u16(t.columnCount);
        if (t.keyColumns.size() > kU16Max)
            fail(ErrorCode::BadStructure, QStringLiteral("too many key columns"));
        out_.u16(quint16(t.keyColumns.size()));
        for (quint16 k : t.keyColumns) out_.u16(k);
        out_.bytes(t.trailing);
        out_.close(b, "table descriptor");
    }

    void column(const Column& c, quint16 ordinal) {
        const quint32 opaque = c.opaquePresence & colfield::Opaque;
        if (colfield::opaqueWidth(opaque & colfield::BeforeAutoIncrement) !=
                c.opaqueBeforeAutoIncrement.size() ||
            colfield::opaqueWidth(opaque & colfield::AfterAutoIncrement) !=
                c.opaqueAfterAutoIncrement.size())
            fail(ErrorCode::BadStructure,
                 QStringLiteral(
                     "column \"%1\": kept descriptor fields disagree with their presence bits")
                     .arg(c.name));
        if (fixedWidth(c.type) == 0 && !isVariableLength(c.type))
            fail(
                ErrorCode::UnsupportedType,
                QStringLiteral("column \"%1\" has type %2 (%3), which a recordset file cannot hold")
                    .arg(c.name)
                    .arg(c.type)
                    .arg(QLatin1String(typeName(c.type))));

        quint32 map = colfield::Name | opaque;
        if (c.baseTable) map |= colfield::BaseTable;
        if (c.baseColumnOrdinal) map |= colfield::BaseColumnOrdinal;
        if (c.baseColumnName) map |= colfield::BaseColumnName;
        if (c.baseCatalog) map |= colfield::Catalog;
        if (c.baseSchema) map |= colfield::Schema;
        if (c.autoIncrement) map |= colfield::AutoIncrement;

        const qsizetype b = out_.open(token::ColumnDescriptor);
        out_.bytes(colfield::mapBytes(map).data(), colfield::MapSize);
        out_.u16(ordinal);
        out_.lps(c.name, "column name");
        if (c.baseTable) out_.u16(*c.baseTable);
        if (c.baseColumnOrdinal) out_.u16(*c.baseColumnOrdinal);
        if (c.baseColumnName) out_.lps(*c.baseColumnName, "column name");
        out_.u16(c.type);
        out_.u32(c.size);
        out_.u32(c.precision);
        out_.u32(quint32(c.scale));
        out_.u32(c.flags);
        if (c.baseCatalog) out_.lps(*c.baseCatalog, "catalog name");
        if (c.baseSchema) out_.lps(*c.baseSchema, "schema name");
        out_.bytes(c.opaqueBeforeAutoIncrement);
        if (c.autoIncrement) out_.u16(variantBool(*c.autoIncrement));
        out_.bytes(c.opaqueAfterAutoIncrement);
        out_.u16(variantBool(c.visible));
        out_.bytes(c.trailing);
        out_.close(b, "column descriptor");
    }

    const TableGram& g_;
    Out& out_;
    qint64 rowCountAt_ = 0;
};

// The rows of a TableGram's columns (`g_`'s rows are not looked at): each row as ADO writes
// it, the part of the file it belongs in chosen by the caller.
class RowEncoder {
public:
    RowEncoder(const TableGram& header, Out& out) : g_(header), out_(&out) { prepareRows(); }

    // Where the next rows go.
    void use(Out& out) { out_ = &out; }

    // The row at `index` (from 0) of the file's rows in the order they were given.
    void row(const Row& r, size_t index) {
        out_->flushIfFull();
        rowIndex_ = index;
        const ColumnMask changed = r.changed();
        r.valueRefs(current_);
        const std::vector<const Value*>& current = current_;
        switch (r.status()) {
            case RowStatus::Unchanged:
            case RowStatus::Deleted:
                checkWidth(current.size(), changed, index);
                out_->u8(token::OriginalRow);
                originalRow(current);
                if (r.status() == RowStatus::Deleted) out_->u8(token::DeleteRow);
                break;
            case RowStatus::Modified: {
                r.originalRefs(original_);
                const std::vector<const Value*>& original = original_;
                checkWidth(current.size(), changed, index);
                checkWidth(original.size(), changed, index);
                out_->u8(token::OriginalRow);
                originalRow(original);
                out_->u8(token::UpdateRow);
                updateRow(current, [&](size_t i) {
                    return changed.empty() ? !(*current[i] == *original[i]) : bool(changed[i]);
                });
                break;
            }
            case RowStatus::New:
                checkWidth(current.size(), changed, index);
                out_->u8(token::InsertRow);
                updateRow(current, [&](size_t i) {
                    return changed.empty() ? !current[i]->isNull() : bool(changed[i]);
                });
                break;
        }
    }

private:
    void checkWidth(size_t values, const ColumnMask& changed, size_t index) const {
        if (values != g_.columns.size())
            fail(ErrorCode::BadStructure, QStringLiteral("row %1 has %2 values for %3 columns")
                                              .arg(index + 1)
                                              .arg(values)
                                              .arg(g_.columns.size()));
        if (!changed.empty() && changed.size() != g_.columns.size())
            fail(ErrorCode::BadStructure,
                 QStringLiteral("row %1 marks %2 changed columns for %3 columns")
                     .arg(index + 1)
                     .arg(changed.size())
                     .arg(g_.columns.size()));
    }

    void originalRow(const std::vector<const Value*>& values) {
        // Presence bits of nullable columns, cleared for nulls; unused trailing bits are 1 as
        // ADO writes them.
        const qsizetype at = out_->size();
        out_->fill(kPresencePadding, presenceBytes_);
        size_t bit = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const Column& c = g_.columns[i];
            const Value& v = *values[i];
            if (c.hasPresenceBit()) {
                if (v.isNull()) clearBitmapBit(out_->at(at), bit);
                ++bit;
                if (v.isNull()) continue;
            } else if (v.isNull()) {
                fail(ErrorCode::ValueMismatch,
                     QStringLiteral("row %1: column \"%2\" does not accept null")
                         .arg(rowIndex_ + 1)
                         .arg(c.name));
            }
            value(i, v);
        }
    }

    template <class Changed>
    void updateRow(const std::vector<const Value*>& values, Changed changed) {
        const qsizetype at = out_->size();
        // The update map, then the force-null map.
        out_->fill(kUpdateMapPadding, mapBytes_ * 2);
        for (size_t i = 0; i < values.size(); ++i) {
            if (!changed(i)) continue;
            setBitmapBit(out_->at(at + (values[i]->isNull() ? mapBytes_ : 0)), i);
        }
        for (size_t i = 0; i < values.size(); ++i)
            if (changed(i) && !values[i]->isNull()) value(i, *values[i]);
    }

    [[noreturn]] void mismatch(size_t i, const Value& v) const {
        const Column& c = g_.columns[i];
        fail(ErrorCode::ValueMismatch,
             QStringLiteral("row %1: a value of kind %2 does not fit column \"%3\" of type %4")
                 .arg(rowIndex_ + 1)
                 .arg(int(v.kind()))
                 .arg(c.name)
                 .arg(QLatin1String(typeName(c.type))));
    }

    [[noreturn]] void outOfRange(size_t i) const {
        const Column& c = g_.columns[i];
        fail(ErrorCode::ValueOutOfRange,
             QStringLiteral("row %1: the value is out of range for column \"%2\" of type %3")
                 .arg(rowIndex_ + 1)
                 .arg(c.name)
                 .arg(QLatin1String(typeName(c.type))));
    }

    template <class T>
    T integer(size_t i, const Value& v) const {
        if (const qint64* s = v.get<qint64>()) {
            if (*s < qint64(std::numeric_limits<T>::min()) ||
                (*s > 0 && quint64(*s) > quint64(std::numeric_limits<T>::max())))
                outOfRange(i);
            return T(*s);
        }
        if (const quint64* u = v.get<quint64>()) {
            if (*u > quint64(std::numeric_limits<T>::max())) outOfRange(i);
            return T(*u);
        }
        mismatch(i, v);
    }

    double real(size_t i, const Value& v) const {
        if (const double* d = v.get<double>()) return *d;
        if (const float* f = v.get<float>()) return *f;
        mismatch(i, v);
    }

    void value(size_t i, const Value& v) {
        const Column& c = g_.columns[i];
        switch (c.type) {
            case dbtype::I1:
                out_->u8(quint8(integer<qint8>(i, v)));
                return;
            case dbtype::I2:
                out_->u16(quint16(integer<qint16>(i, v)));
                return;
            case dbtype::I4:
                out_->u32(quint32(integer<qint32>(i, v)));
                return;
            case dbtype::I8:
                out_->u64(quint64(integer<qint64>(i, v)));
                return;
            case dbtype::UI1:
                out_->u8(integer<quint8>(i, v));
                return;
            case dbtype::UI2:
                out_->u16(integer<quint16>(i, v));
                return;
            case dbtype::UI4:
                out_->u32(integer<quint32>(i, v));
                return;
            case dbtype::UI8:
                out_->u64(integer<quint64>(i, v));
                return;
            case dbtype::R4: {
                const double d = real(i, v);
                const float f = float(d);
                if (std::isfinite(d) && !std::isfinite(f)) outOfRange(i);
                out_->bytes(&f, 4);
                return;
            }
            case dbtype::R8: {
                const double d = real(i, v);
                out_->bytes(&d, 8);
                return;
            }
            case dbtype::CY:
                if (const Currency* cy = v.get<Currency>()) return out_->u64(quint64(cy->units));
                mismatch(i, v);
            case dbtype::Date:
                if (const OleDate* d = v.get<OleDate>()) return out_->bytes(&d->days, 8);
                mismatch(i, v);
            case dbtype::Bool:
                if (const bool* b = v.get<bool>()) return out_->u16(variantBool(*b));
                mismatch(i, v);
            case dbtype::Decimal:
                if (const Decimal* d = v.get<Decimal>()) {
                    out_->u16(d->reserved);
                    out_->u8(d->scale);
                    out_->u8(d->sign);
                    out_->u32(d->hi);
                    out_->u64(d->lo);
                    return;
                }
                mismatch(i, v);
            case dbtype::Numeric:
                if (const Numeric* n = v.get<Numeric>()) {
                    out_->u8(n->precision);
                    out_->u8(n->scale);
                    out_->u8(n->sign);
                    out_->bytes(n->magnitude.data(), kNumericMagnitude);
                    return;
                }
                mismatch(i, v);
            case dbtype::DbDate:
                if (const DbDate* d = v.get<DbDate>()) {
                    out_->u16(quint16(d->year));
                    out_->u16(d->month);
                    out_->u16(d->day);
                    return;
                }
                mismatch(i, v);
            case dbtype::DbTime:
                if (const DbTime* t = v.get<DbTime>()) {
                    out_->u16(t->hour);
                    out_->u16(t->minute);
                    out_->u16(t->second);
                    return;
                }
                mismatch(i, v);
            case dbtype::DbTimestamp:
                if (const DbTimestamp* t = v.get<DbTimestamp>()) {
                    out_->u16(quint16(t->year));
                    out_->u16(t->month);
                    out_->u16(t->day);
                    out_->u16(t->hour);
                    out_->u16(t->minute);
                    out_->u16(t->second);
                    out_->u32(t->fraction);
                    return;
                }
                mismatch(i, v);
            case dbtype::FileTime:
                if (const FileTime* f = v.get<FileTime>()) return out_->u64(f->ticks);
                mismatch(i, v);
            case dbtype::Guid:
                if (const Guid* gd = v.get<Guid>()) return out_->bytes(gd->bytes.data(), kGuidSize);
                mismatch(i, v);
            case dbtype::Variant:
                if (const RawVariant* rv = v.get<RawVariant>())
                    return out_->bytes(rv->bytes.data(), kVariantSize);
                if (const std::optional<Value> wrapped = Value::variantOf(v)) {
                    return out_->bytes(wrapped->get<RawVariant>()->bytes.data(), kVariantSize);
                }
                mismatch(i, v);
            default:
                variable(i, v);
        }
    }

    void variable(size_t i, const Value& v) {
        const Column& c = g_.columns[i];
        switch (c.type) {
            case dbtype::WStr:
            case dbtype::BSTR:
                if (const QString* s = v.get<QString>()) return text(i, *s);
                if (const AnsiText* a = v.get<AnsiText>())
                    return text(i, decodeNarrow(a->bytes, g_.codePage));
                mismatch(i, v);
            case dbtype::Str:
                if (const AnsiText* a = v.get<AnsiText>()) return blob(i, a->bytes, kTextPadding);
                if (const QString* s = v.get<QString>()) {
                    const std::optional<QByteArray> bytes = encodeNarrow(*s, g_.codePage);
                    if (!bytes)
                        fail(
                            ErrorCode::Unencodable,
                            QStringLiteral("row %1: the text of column \"%2\" cannot be written in "
                                           "code page %3")
                                .arg(rowIndex_ + 1)
                                .arg(c.name)
                                .arg(g_.codePage));
                    return blob(i, *bytes, kTextPadding);
                }
                mismatch(i, v);
            case dbtype::Bytes:
                if (const QByteArray* b = v.get<QByteArray>()) return blob(i, *b, kBinaryPadding);
                mismatch(i, v);
            case dbtype::VarNumeric:
                if (const VarNumeric* n = v.get<VarNumeric>()) {
                    const quint64 length = quint64(n->magnitude.size()) + kVarNumericHead;
                    prefix(i, length);
                    out_->u8(n->precision);
                    out_->u8(quint8(n->scale));
                    out_->u8(n->sign);
                    out_->bytes(n->magnitude);
                    return;
                }
                mismatch(i, v);
            default:
                mismatch(i, v);
        }
    }

    // Writes the length prefix the column's rule asks for; fails when `length` exceeds the
    // column's capacity.
    void prefix(size_t i, quint64 length) {
        const Column& c = g_.columns[i];
        if (length > c.capacity())
            fail(ErrorCode::ValueTooLong,
                 QStringLiteral(
                     "row %1: a value of %2 bytes is longer than column \"%3\" allows (%4)")
                     .arg(rowIndex_ + 1)
                     .arg(length)
                     .arg(c.name)
                     .arg(c.capacity()));
        if (prefix_[i] == kShortPrefix)
            out_->u8(quint8(length));
        else if (prefix_[i] == kLongPrefix)
            out_->u32(quint32(length));
    }

    // Fixed-length columns are padded to their full capacity (also when they carry a prefix).
    void text(size_t i, const QString& s) {
        const Column& c = g_.columns[i];
        const quint64 bytes = quint64(s.size()) * 2;
        if (c.isFixedLength() && c.type == dbtype::WStr) {
            prefix(i, bytes);
            padPrefix(i);
            out_->utf16(s);
            const qsizetype pad = qsizetype(c.capacity() - bytes) / 2;
            for (qsizetype k = 0; k < pad; ++k) out_->u16(kWideTextPadding);
            return;
        }
        prefix(i, bytes);
        out_->utf16(s);
    }

    void blob(size_t i, const QByteArray& b, char padding) {
        const Column& c = g_.columns[i];
        prefix(i, quint64(b.size()));
        if (c.isFixedLength()) {
            padPrefix(i);
            out_->bytes(b);
            out_->fill(padding, qsizetype(c.capacity()) - b.size());
            return;
        }
        out_->bytes(b);
    }

    // A fixed-length value with a prefix is padded to capacity, and its prefix says so.
    void padPrefix(size_t i) {
        const Column& c = g_.columns[i];
        if (prefix_[i] == kShortPrefix)
            *out_->at(out_->size() - kShortPrefix) = char(quint8(c.capacity()));
        else if (prefix_[i] == kLongPrefix)
            qToLittleEndian(quint32(c.capacity()), out_->at(out_->size() - kLongPrefix));
    }

    void prepareRows() {
        const size_t n = g_.columns.size();
        nullable_ = 0;
        for (const Column& c : g_.columns)
            if (c.hasPresenceBit()) ++nullable_;
        presenceBytes_ = bitmapBytes(nullable_);
        mapBytes_ = bitmapBytes(n);
        prefix_.resize(n);
        for (size_t i = 0; i < n; ++i) prefix_[i] = g_.columns[i].prefixWidth();
    }

    const TableGram& g_;
    Out* out_;
    size_t nullable_ = 0;
    qsizetype presenceBytes_ = 0;
    qsizetype mapBytes_ = 0;
    std::vector<int> prefix_;
    std::vector<const Value*> current_;  // the row being written, see Row::valueRefs
    std::vector<const Value*> original_;
    size_t rowIndex_ = 0;
};

// The part of the file a row belongs in: ADO writes the deleted rows first, then the unchanged
// and changed rows as they stand, then the new rows.
int partOf(RowStatus s) {
    switch (s) {
        case RowStatus::Deleted:
            return 0;
        case RowStatus::Unchanged:
        case RowStatus::Modified:
            return 1;
        case RowStatus::New:
            return 2;
    }
    return 1;
}
constexpr int kParts = 3;

// A whole TableGram.
QByteArray writeGram(const TableGram& g, QIODevice* sink) {
    // A rough guess that saves most regrowth on large files: 16 bytes a cell.
    Out out(sink ? 0 : qsizetype(1024 + g.rows.size() * (g.columns.size() * 16 + 4)), sink);
    Descriptors(g, out).run(g.liveRowCount());
    RowEncoder rows(g, out);
    for (int part = 0; part < kParts; ++part)
        for (size_t i = 0; i < g.rows.size(); ++i)
            if (partOf(g.rows[i].status()) == part) rows.row(g.rows[i], i);
    out.u8(token::Done);
    out.flush();
    return out.take();
}

}  // namespace

Result<QByteArray> write(const TableGram& gram) {
    try {
        return writeGram(gram, nullptr);
    } catch (const Fault& f) {
        return f.error;
    }
}

Status writeFile(const TableGram& gram, const QString& path) {
    if (QFileInfo::exists(path))
        return Error{ErrorCode::FileExists, QStringLiteral("%1 already exists").arg(path), -1};
    QFile file(path);
    // NewOnly: a file that appeared since the check is not overwritten either. Unbuffered:
    // the writer passes whole chunks, and a write the system cuts short reaches it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (QFileInfo::exists(path))
            return Error{ErrorCode::FileExists, QStringLiteral("%1 already exists").arg(path), -1};
        return Error{ErrorCode::Io, file.errorString(), -1};
    }
    Error error;
    try {
        writeGram(gram, &file);
        if (file.flush()) return Done{};
        error = Error{ErrorCode::Io, file.errorString(), -1};
    } catch (const Fault& f) {
        error = f.error;
    }
    // Nothing half-written stays behind.
    file.close();
    file.remove();
    return error;
}

// The rows of each part go to the file as they come while they come in ADO's order. A row that
// belongs in a part before the one being written goes aside, to a temporary file of its part;
// finish() then moves the parts after it along to make room and copies it in, so that only a
// file whose rows come out of that order costs more than writing it once.
struct RowWriter::Impl {
    TableGram header;  // without rows
    QIODevice* device = nullptr;
    qint64 origin = 0;  // the device's position where the file begins
    std::optional<Out> out;
    qint64 rowCountAt = 0;
    int part = 0;                          // the part the rows in place are in
    std::array<qint64, kParts> partEnd{};  // where each part's rows in place end
    std::array<std::unique_ptr<QTemporaryFile>, kParts - 1> aside;
    std::array<std::optional<Out>, kParts - 1> asideOut;
    QString asideFolder;
    qint64 rows = 0;
    quint32 live = 0;
    std::optional<Error> failure;
    bool finished = false;

    // create()'s file, under its temporary name until it is finished.
    std::optional<QFile> file;
    QString path;

    ~Impl() { discard(); }

    // Runs `f`: a fault ends the writer, and is given again by every later call.
    template <class F>
    Status guard(F f) {
        if (failure) return *failure;
        try {
            f();
            return Done{};
        } catch (const Fault& fault) {
            failure = fault.error;
            discard();
            return fault.error;
        }
    }

    // create()'s file goes once it cannot be finished.
    void discard() {
        if (file && !finished) {
            file->close();
            file->remove();
        }
    }

    void start(const TableGram& from, QIODevice* d) {
        if (device) fail(ErrorCode::BadStructure, QStringLiteral("the writer has begun already"));
        header.handlerOptions = from.handlerOptions;
        header.result = from.result;
        header.context = from.context;
        header.tables = from.tables;
        header.columns = from.columns;
        header.codePage = from.codePage;
        device = d;
        origin = d->pos();
        out.emplace(0, d);
        Descriptors descriptors(header, *out);
        descriptors.run(0);
        rowCountAt = descriptors.rowCountAt();
    }

    void create(const TableGram& from, const QString& target) {
        if (QFileInfo::exists(target))
            fail(ErrorCode::FileExists, QStringLiteral("%1 already exists").arg(target));
        path = target;
        asideFolder = QFileInfo(target).path();
        // A name beside the target that no package file has: hidden, random, ending in .tmp.
        const quint64 random = QRandomGenerator::global()->generate64();
        file.emplace(asideFolder +
                     QStringLiteral("/.reportpack-%1.tmp").arg(random, 16, 16, QLatin1Char('0')));
        // Unbuffered: the writer passes whole chunks, and a write the system cuts short
        // reaches it. Read as well: rows that come late are put in their place.
        if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            const QString why = file->errorString();
            file.reset();
            fail(ErrorCode::Io, why);
        }
        start(from, &*file);
    }

    // The output for a row of part `p`.
    Out& outFor(int p) {
        if (p >= part) {
            for (; part < p; ++part) partEnd[size_t(part)] = out->position();
            return *out;
        }
        std::optional<Out>& o = asideOut[size_t(p)];
        if (!o) {
            auto f = std::make_unique<QTemporaryFile>(
                (asideFolder.isEmpty() ? QDir::tempPath() : asideFolder) +
                QStringLiteral("/.reportpack-XXXXXX.tmp"));
            if (!f->open()) fail(ErrorCode::Io, f->errorString());
            aside[size_t(p)] = std::move(f);
            o.emplace(0, aside[size_t(p)].get());
        }
        return *o;
    }

    void append(std::span<const Row> list) {
        ready();
        RowEncoder encoder(header, *out);
        for (const Row& r : list) {
            Out& o = outFor(partOf(r.status()));
            encoder.use(o);
            encoder.row(r, size_t(rows));
            ++rows;
            if (r.status() != RowStatus::Deleted) ++live;
        }
    }

    void append(const Encoded& run) {
        ready();
        if (run.first_ != rows)
            fail(ErrorCode::BadStructure, QStringLiteral("rows from %1 appended after %2 rows")
                                              .arg(run.first_ + 1)
                                              .arg(rows));
        qsizetype begin = 0;
        for (const Encoded::Part& p : run.parts_) {
            outFor(p.part).pass(run.bytes_.constData() + begin, p.end - begin);
            begin = p.end;
        }
        rows += run.rows_;
        live += run.live_;
    }

    void finish() {
        ready();
        for (; part < kParts; ++part) partEnd[size_t(part)] = out->position();
        out->flush();
        if (aside[0] || aside[1]) putAsideInPlace();
        out->u8(token::Done);
        out->flush();
        const qint64 end = origin + out->position();
        const quint32 count = qToLittleEndian(live);
        seek(origin + rowCountAt);
        Out::writeAll(device, reinterpret_cast<const char*>(&count), sizeof count);
        seek(end);
        if (file) {
            if (!file->flush()) fail(ErrorCode::Io, file->errorString());
            file->close();
            // A target that appeared meanwhile is not replaced.
            if (QFileInfo::exists(path))
                fail(ErrorCode::FileExists, QStringLiteral("%1 already exists").arg(path));
            if (!file->rename(path)) {
                if (QFileInfo::exists(path))
                    fail(ErrorCode::FileExists, QStringLiteral("%1 already exists").arg(path));
                fail(ErrorCode::Io, file->errorString());
            }
        }
        finished = true;
    }

    void ready() const {
        if (!device) fail(ErrorCode::BadStructure, QStringLiteral("the writer has not begun"));
        if (finished) fail(ErrorCode::BadStructure, QStringLiteral("the file is finished"));
    }

    void seek(qint64 at) {
        if (!device->seek(at)) fail(ErrorCode::Io, device->errorString());
    }

    // The parts in place end at partEnd; the deleted rows aside go after the first part, the
    // kept rows aside after the second.
    void putAsideInPlace() {
        std::array<qint64, kParts - 1> size{};
        for (size_t p = 0; p < aside.size(); ++p) {
            if (!aside[p]) continue;
            asideOut[p]->flush();
            size[p] = asideOut[p]->position();
        }
        const qint64 d = partEnd[0];
        const qint64 m = partEnd[1];
        const qint64 n = partEnd[2];
        move(m, m + size[0] + size[1], n - m);
        move(d, d + size[0], m - d);
        copyIn(0, d);
        copyIn(1, m + size[0]);
        out->skip(size[0] + size[1]);
        seek(origin + out->position());
    }

    // Moves `length` bytes of the file at `from` on to `to` (a later place), from the back.
    void move(qint64 from, qint64 to, qint64 length) {
        if (to == from || length == 0) return;
        QByteArray chunk;
        for (qint64 left = length; left > 0;) {
            const qint64 n = std::min<qint64>(left, kMoveChunk);
            left -= n;
            chunk.resize(qsizetype(n));
            seek(origin + from + left);
            if (device->read(chunk.data(), n) != n) fail(ErrorCode::Io, device->errorString());
            seek(origin + to + left);
            Out::writeAll(device, chunk.constData(), n);
        }
    }

    void copyIn(size_t p, qint64 at) {
        if (!aside[p]) return;
        QTemporaryFile& f = *aside[p];
        if (!f.seek(0)) fail(ErrorCode::Io, f.errorString());
        seek(origin + at);
        QByteArray chunk;
        for (;;) {
            chunk.resize(qsizetype(kMoveChunk));
            const qint64 n = f.read(chunk.data(), kMoveChunk);
            if (n < 0) fail(ErrorCode::Io, f.errorString());
            if (n == 0) break;
            Out::writeAll(device, chunk.constData(), n);
        }
        asideOut[p].reset();
        aside[p].reset();
    }

    static constexpr qint64 kMoveChunk = qint64(1) << 20;
};

RowWriter::RowWriter() : impl_(std::make_unique<Impl>()) {}

RowWriter::~RowWriter() = default;

Status RowWriter::create(const TableGram& header, const QString& path) {
    return impl_->guard([&] { impl_->create(header, path); });
}

Status RowWriter::start(const TableGram& header, QIODevice* device) {
    return impl_->guard([&] { impl_->start(header, device); });
}

Status RowWriter::append(std::span<const Row> rows) {
    return impl_->guard([&] { impl_->append(rows); });
}

Status RowWriter::append(const Encoded& run) {
    return impl_->guard([&] { impl_->append(run); });
}

Status RowWriter::finish() {
    return impl_->guard([&] { impl_->finish(); });
}

Status RowWriter::encode(std::span<const Row> rows, qint64 first, Encoded& into) const {
    Out out(std::move(into.bytes_));
    into.parts_.clear();
    into.first_ = first;
    into.rows_ = 0;
    into.live_ = 0;
    try {
        impl_->ready();
        RowEncoder encoder(impl_->header, out);
        int part = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const int p = partOf(r.status());
            if (p != part && part >= 0) into.parts_.push_back({part, out.size()});
            part = p;
            encoder.row(r, size_t(first) + i);
            if (r.status() != RowStatus::Deleted) ++into.live_;
        }
        if (part >= 0) into.parts_.push_back({part, out.size()});
        into.rows_ = qint64(rows.size());
        into.bytes_ = out.take();
        return Done{};
    } catch (const Fault& f) {
        into.bytes_ = out.take();
        into.parts_.clear();
        return f.error;
    }
}

}  // namespace adtg
