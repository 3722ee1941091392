#include "adtg/tablegram.h"

#include "adtg/codepage.h"

#include <QtEndian>

namespace adtg {

namespace {

constexpr quint8 kAdcSet[16] = {0xC1, 0x3C, 0x8E, 0xB6, 0xEB, 0x6D, 0xD0, 0x11,
                                0x8D, 0xF6, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58};
constexpr quint8 kRowsetSet[16] = {0xBE, 0x22, 0xB5, 0xC8, 0xF3, 0x5C, 0xCE, 0x11,
                                   0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D};
constexpr quint8 kClientRowCache[16] = {0xB6, 0x92, 0xF2, 0x3F, 0x04, 0xB2, 0xCF, 0x11,
                                        0x8D, 0x23, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58};

// Little builder for property sets: u16 set count, then per set GUID, u16 count, properties.
class PropertyWriter {
public:
    void u16(quint16 v) { append(qToLittleEndian(v)); }
    void u32(quint32 v) { append(qToLittleEndian(v)); }
    void guid(const quint8 (&g)[16]) { out.append(reinterpret_cast<const char*>(g), 16); }
    void integer(quint32 id, quint32 value) { u32(id), u16(4), u32(value); }
    void boolean(quint32 id, bool value) { u32(id), u16(2), u16(value ? 0xFFFF : 0); }
    void emptyString(quint32 id) { u32(id), u16(0); }
    QByteArray out;

private:
    template <class T>
    void append(T v) {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
};

}  // namespace

quint64 Column::capacity() const {
    if (type == dbtype::WStr || type == dbtype::BSTR) return quint64(size) * 2;
    return size;
}

int Column::prefixWidth() const {
    const quint64 cap = capacity();
    if (isFixedLength() && cap < 256 && type != dbtype::VarNumeric && type != dbtype::BSTR)
        return 0;
    return cap < 256 ? 1 : 4;
}

const char* statusName(RowStatus s) {
    switch (s) {
        case RowStatus::Unchanged:
            return "unchanged";
        case RowStatus::Modified:
            return "modified";
        case RowStatus::New:
            return "new";
        case RowStatus::Deleted:
            return "deleted";
    }
    return "unchanged";
}

QByteArray ResultDescriptor::defaultPropertySets() {
    PropertyWriter w;
    w.u16(1);
    w.guid(kAdcSet);
    w.u16(7);
    w.integer(0x0B, 1);   // Auto Recalc
    w.integer(0x13, 1);   // Update Resync: adResyncAutoIncrement
    w.emptyString(0x0D);  // Unique Table
    w.emptyString(0x0E);  // Unique Schema
    w.emptyString(0x0F);  // Unique Catalog
    w.emptyString(0x10);  // Resync Command
    w.emptyString(0x12);  // Reshape Name
    return w.out;
}

QByteArray TableGram::defaultHandlerOptions() {
    PropertyWriter w;
    w.guid(kClientRowCache);
    w.out.append('\x01');  // update TableGram type: columns only
    w.u16(0);              // original URL
    w.u16(0);              // update URL
    w.u16(0);              // friendly name
    w.u16(0);              // async options: Save writes 0
    return w.out;
}

QByteArray TableGram::defaultContext(quint32 commandTimeout) {
    PropertyWriter w;
    w.u16(2);
    w.guid(kRowsetSet);
    w.u16(4);
    w.boolean(0x7F, true);  // IRowsetChange: a reopened file must accept edits
    w.boolean(0x86, true);  // IRowsetUpdate
    w.integer(0x22, commandTimeout);
    w.integer(0x49, 0);  // max rows
    w.guid(kAdcSet);
    w.u16(5);
    w.integer(0x04, 15);  // Batch Size
    w.integer(0x05, 2);   // Update Criteria: adCriteriaUpdCols
    w.integer(0x03, 15);  // Background Fetch Size
    w.integer(0x07, 50);  // Initial Fetch Size
    w.integer(0x08, 3);   // Background Thread Priority: normal
    return w.out;
}

quint32 TableGram::liveRowCount() const {
    quint32 n = 0;
    for (const Row& r : rows)
        if (r.status() != RowStatus::Deleted) ++n;
    return n;
}

QString TableGram::text(const Value& v) const {
    if (const QString* s = v.get<QString>()) return *s;
    if (const AnsiText* a = v.get<AnsiText>()) return decodeNarrow(a->bytes, codePage);
    return QString();
}

}  // namespace adtg
