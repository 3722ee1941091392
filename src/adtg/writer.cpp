// TableGram writer. It lays the file out the way ADO's Save does, so that a file ADO wrote
// and we read comes back byte for byte, and what we write ADO reads.
#include "adtg/codec.h"

#include "adtg/codepage.h"
#include "adtg/format.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace adtg {

namespace {

struct Fault {
    Error error;
};

[[noreturn]] void fail(ErrorCode code, QString message) {
    throw Fault{Error{code, std::move(message), -1}};
}

// Appends little-endian fields to a byte buffer that grows geometrically.
class Out {
public:
    // Without a sink everything stays in the buffer; with one, whole rows are passed on in
    // chunks, so that a large file never stands in memory beside the rows it came from.
    Out(qsizetype reserve, QIODevice* sink) : sink_(sink) {
        buf_.reserve(sink ? kChunk + 4096 : reserve);
    }

    // Called between rows only: the positions handed out by open() and used while a row is
    // written refer to the buffer.
    void flushIfFull() {
        if (sink_ && buf_.size() >= kChunk) flush();
    }
    void flush() {
        if (!sink_ || buf_.isEmpty()) return;
        // The system may take a write in part (a disk that fills up does) and tell nothing;
        // the next write then fails with the system's reason.
        for (qsizetype done = 0; done < buf_.size();) {
            const qint64 n = sink_->write(buf_.constData() + done, buf_.size() - done);
            if (n <= 0) fail(ErrorCode::Io, sink_->errorString());
            done += n;
        }
        buf_.resize(0);
    }

    void u8(quint8 v) { buf_.append(char(v)); }
    void u16(quint16 v) { raw(qToLittleEndian(v)); }
    void u32(quint32 v) { raw(qToLittleEndian(v)); }
    void u64(quint64 v) { raw(qToLittleEndian(v)); }
    void bytes(const void* p, qsizetype n) { buf_.append(static_cast<const char*>(p), n); }
    void bytes(const QByteArray& b) { buf_.append(b); }
    void fill(char c, qsizetype n) { buf_.append(n, c); }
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

    qsizetype size() const { return buf_.size(); }
    char* at(qsizetype pos) { return buf_.data() + pos; }
    QByteArray take() { return std::move(buf_); }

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
        buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    QByteArray buf_;
    QIODevice* sink_;
};

class Writer {
public:
    explicit Writer(const TableGram& gram, QIODevice* sink = nullptr)
        : g_(gram), out_(estimate(gram), sink) {}

    QByteArray run() {
        out_.bytes(kHeader.data(), kHeaderSize);

        qsizetype b = out_.open(token::HandlerOptions);
        out_.bytes(g_.handlerOptions);
        out_.close(b, "handler options");

        resultDescriptor();

        b = out_.open(token::RecordsetContext);
        out_.bytes(g_.context);
        out_.close(b, "recordset context");

        for (const BaseTable& t : g_.tables) table(t);
        for (size_t i = 0; i < g_.columns.size(); ++i) column(g_.columns[i], quint16(i + 1));

        prepareRows();
        for (const Row& r : g_.rows)
            if (r.status() == RowStatus::Deleted) row(r);
        for (const Row& r : g_.rows)
            if (r.status() == RowStatus::Unchanged || r.status() == RowStatus::Modified) row(r);
        for (const Row& r : g_.rows)
            if (r.status() == RowStatus::New) row(r);
        out_.u8(token::Done);
        out_.flush();
        return out_.take();
    }

private:
    static qsizetype estimate(const TableGram& g) {
        // A rough guess that saves most regrowth on large files: 16 bytes a cell.
        return qsizetype(1024 + g.rows.size() * (g.columns.size() * 16 + 4));
    }

    void resultDescriptor() {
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
        out_.u32(g_.liveRowCount());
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

    void row(const Row& r) {
        out_.flushIfFull();
        const size_t index = size_t(&r - g_.rows.data());
        rowIndex_ = index;
        const ColumnMask changed = r.changed();
        r.valueRefs(current_);
        const std::vector<const Value*>& current = current_;
        switch (r.status()) {
            case RowStatus::Unchanged:
            case RowStatus::Deleted:
                checkWidth(current.size(), changed, index);
                out_.u8(token::OriginalRow);
                originalRow(current);
                if (r.status() == RowStatus::Deleted) out_.u8(token::DeleteRow);
                break;
            case RowStatus::Modified: {
                r.originalRefs(original_);
                const std::vector<const Value*>& original = original_;
                checkWidth(current.size(), changed, index);
                checkWidth(original.size(), changed, index);
                out_.u8(token::OriginalRow);
                originalRow(original);
                out_.u8(token::UpdateRow);
                updateRow(current, [&](size_t i) {
                    return changed.empty() ? !(*current[i] == *original[i]) : bool(changed[i]);
                });
                break;
            }
            case RowStatus::New:
                checkWidth(current.size(), changed, index);
                out_.u8(token::InsertRow);
                updateRow(current, [&](size_t i) {
                    return changed.empty() ? !current[i]->isNull() : bool(changed[i]);
                });
                break;
        }
    }

    void originalRow(const std::vector<const Value*>& values) {
        // Presence bits of nullable columns, cleared for nulls; unused trailing bits are 1 as
        // ADO writes them.
        const qsizetype at = out_.size();
        out_.fill(kPresencePadding, presenceBytes_);
        size_t bit = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const Column& c = g_.columns[i];
            const Value& v = *values[i];
            if (c.hasPresenceBit()) {
                if (v.isNull()) clearBitmapBit(out_.at(at), bit);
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
        const qsizetype at = out_.size();
        // The update map, then the force-null map.
        out_.fill(kUpdateMapPadding, mapBytes_ * 2);
        for (size_t i = 0; i < values.size(); ++i) {
            if (!changed(i)) continue;
            setBitmapBit(out_.at(at + (values[i]->isNull() ? mapBytes_ : 0)), i);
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
                out_.u8(quint8(integer<qint8>(i, v)));
                return;
            case dbtype::I2:
                out_.u16(quint16(integer<qint16>(i, v)));
                return;
            case dbtype::I4:
                out_.u32(quint32(integer<qint32>(i, v)));
                return;
            case dbtype::I8:
                out_.u64(quint64(integer<qint64>(i, v)));
                return;
            case dbtype::UI1:
                out_.u8(integer<quint8>(i, v));
                return;
            case dbtype::UI2:
                out_.u16(integer<quint16>(i, v));
                return;
            case dbtype::UI4:
                out_.u32(integer<quint32>(i, v));
                return;
            case dbtype::UI8:
                out_.u64(integer<quint64>(i, v));
                return;
            case dbtype::R4: {
                const double d = real(i, v);
                const float f = float(d);
                if (std::isfinite(d) && !std::isfinite(f)) outOfRange(i);
                out_.bytes(&f, 4);
                return;
            }
            case dbtype::R8: {
                const double d = real(i, v);
                out_.bytes(&d, 8);
                return;
            }
            case dbtype::CY:
                if (const Currency* cy = v.get<Currency>()) return out_.u64(quint64(cy->units));
                mismatch(i, v);
            case dbtype::Date:
                if (const OleDate* d = v.get<OleDate>()) return out_.bytes(&d->days, 8);
                mismatch(i, v);
            case dbtype::Bool:
                if (const bool* b = v.get<bool>()) return out_.u16(variantBool(*b));
                mismatch(i, v);
            case dbtype::Decimal:
                if (const Decimal* d = v.get<Decimal>()) {
                    out_.u16(d->reserved);
                    out_.u8(d->scale);
                    out_.u8(d->sign);
                    out_.u32(d->hi);
                    out_.u64(d->lo);
                    return;
                }
                mismatch(i, v);
            case dbtype::Numeric:
                if (const Numeric* n = v.get<Numeric>()) {
                    out_.u8(n->precision);
                    out_.u8(n->scale);
                    out_.u8(n->sign);
                    out_.bytes(n->magnitude.data(), kNumericMagnitude);
                    return;
                }
                mismatch(i, v);
            case dbtype::DbDate:
                if (const DbDate* d = v.get<DbDate>()) {
                    out_.u16(quint16(d->year));
                    out_.u16(d->month);
                    out_.u16(d->day);
                    return;
                }
                mismatch(i, v);
            case dbtype::DbTime:
                if (const DbTime* t = v.get<DbTime>()) {
                    out_.u16(t->hour);
                    out_.u16(t->minute);
                    out_.u16(t->second);
                    return;
                }
                mismatch(i, v);
            case dbtype::DbTimestamp:
                if (const DbTimestamp* t = v.get<DbTimestamp>()) {
                    out_.u16(quint16(t->year));
                    out_.u16(t->month);
                    out_.u16(t->day);
                    out_.u16(t->hour);
                    out_.u16(t->minute);
                    out_.u16(t->second);
                    out_.u32(t->fraction);
                    return;
                }
                mismatch(i, v);
            case dbtype::FileTime:
                if (const FileTime* f = v.get<FileTime>()) return out_.u64(f->ticks);
                mismatch(i, v);
            case dbtype::Guid:
                if (const Guid* gd = v.get<Guid>()) return out_.bytes(gd->bytes.data(), kGuidSize);
                mismatch(i, v);
            case dbtype::Variant:
                if (const RawVariant* rv = v.get<RawVariant>())
                    return out_.bytes(rv->bytes.data(), kVariantSize);
                if (const std::optional<Value> wrapped = Value::variantOf(v)) {
                    return out_.bytes(wrapped->get<RawVariant>()->bytes.data(), kVariantSize);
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
                    out_.u8(n->precision);
                    out_.u8(quint8(n->scale));
                    out_.u8(n->sign);
                    out_.bytes(n->magnitude);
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
            out_.u8(quint8(length));
        else if (prefix_[i] == kLongPrefix)
            out_.u32(quint32(length));
    }

    // Fixed-length columns are padded to their full capacity (also when they carry a prefix).
    void text(size_t i, const QString& s) {
        const Column& c = g_.columns[i];
        const quint64 bytes = quint64(s.size()) * 2;
        if (c.isFixedLength() && c.type == dbtype::WStr) {
            prefix(i, bytes);
            padPrefix(i);
            out_.utf16(s);
            const qsizetype pad = qsizetype(c.capacity() - bytes) / 2;
            for (qsizetype k = 0; k < pad; ++k) out_.u16(kWideTextPadding);
            return;
        }
        prefix(i, bytes);
        out_.utf16(s);
    }

    void blob(size_t i, const QByteArray& b, char padding) {
        const Column& c = g_.columns[i];
        prefix(i, quint64(b.size()));
        if (c.isFixedLength()) {
            padPrefix(i);
            out_.bytes(b);
            out_.fill(padding, qsizetype(c.capacity()) - b.size());
            return;
        }
        out_.bytes(b);
    }

    // A fixed-length value with a prefix is padded to capacity, and its prefix says so.
    void padPrefix(size_t i) {
        const Column& c = g_.columns[i];
        if (prefix_[i] == kShortPrefix)
            *out_.at(out_.size() - kShortPrefix) = char(quint8(c.capacity()));
        else if (prefix_[i] == kLongPrefix)
            qToLittleEndian(quint32(c.capacity()), out_.at(out_.size() - kLongPrefix));
    }

    const TableGram& g_;
    Out out_;
    size_t nullable_ = 0;
    qsizetype presenceBytes_ = 0;
    qsizetype mapBytes_ = 0;
    std::vector<int> prefix_;
    std::vector<const Value*> current_;  // the row being written, see Row::valueRefs
    std::vector<const Value*> original_;
    size_t rowIndex_ = 0;
};

}  // namespace

Result<QByteArray> write(const TableGram& gram) {
    try {
        return Writer(gram).run();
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
        Writer(gram, &file).run();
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

}  // namespace adtg
