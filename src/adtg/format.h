// The fixed bytes of a TableGram, in one place for the reader and the writer: token ids, the
// header, the presence map of a column descriptor, the bitmaps of a row, the widths of length
// prefixes and the few other constants the layout is made of. docs/adtg-format.md describes
// each part of a file in file order and walks through a real file byte by byte.
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace adtg {

// Token ids: one byte each. The descriptor tokens carry a u16 body size after the id (the
// header a single byte); the row tokens and the final token carry none.
namespace token {
inline constexpr quint8 Header = 0x01;
inline constexpr quint8 HandlerOptions = 0x02;
inline constexpr quint8 ResultDescriptor = 0x03;
inline constexpr quint8 TableDescriptor = 0x05;
inline constexpr quint8 ColumnDescriptor = 0x06;
inline constexpr quint8 RecordsetContext = 0x10;
// A row as the database gave it; an update or a delete token may follow it.
inline constexpr quint8 OriginalRow = 0x07;
inline constexpr quint8 UpdateRow = 0x0A;  // the change of the original row before it
inline constexpr quint8 DeleteRow = 0x0C;  // the original row before it is deleted
inline constexpr quint8 InsertRow = 0x0D;  // a new row: its maps and values, like an update
inline constexpr quint8 Done = 0x0F;       // the last byte of the file
// Rows of the child recordsets of a hierarchical file, which is not read.
inline constexpr quint8 ChildRow = 0x80;
inline constexpr quint8 ChildOriginalRow = 0x87;
inline constexpr quint8 ChildUpdateRow = 0x8A;
inline constexpr quint8 ChildDeleteRow = 0x8C;
inline constexpr quint8 ChildInsertRow = 0x8D;
}  // namespace token

// Every size and count field of a descriptor is a u16.
inline constexpr quint32 kU16Max = 0xFFFF;

// The header: token 01, its size 7, the signature "TG!", version 0.0, little-endian byte
// order, narrow text as bytes of a code page. ADO writes nothing else, and the reader takes
// nothing else.
inline constexpr qsizetype kHeaderSize = 9;
inline constexpr qsizetype kHeaderBodyAt = 2;  // after the token and its one-byte size
inline constexpr std::array<uchar, kHeaderSize> kHeader = {
    token::Header, kHeaderSize - kHeaderBodyAt, 'T', 'G', '!', 0x00, 0x00, 0x00, 0x00};
// The first five bytes (token, size, "TG!") tell a TableGram from any other file.
inline constexpr qsizetype kSignatureSize = 5;
inline constexpr qsizetype kMajorVersionAt = 5;
inline constexpr qsizetype kMinorVersionAt = 6;
inline constexpr qsizetype kByteOrderAt = 7;
inline constexpr qsizetype kUnicodeNarrowTextAt = 8;
// ADO calls a stream of this many bytes or fewer empty, before it looks at the signature.
inline constexpr qint64 kEmptyStreamMost = 4;

// The offset within the signature of the first of `n` bytes at `p` (n at most
// kSignatureSize) that differs from it; n when none does.
constexpr qsizetype signatureMismatch(const uchar* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != kHeader[size_t(i)]) return i;
    return n;
}

// GUIDs (handler options, result descriptor, property sets) are 16 bytes in Windows order.
inline constexpr qsizetype kGuidSize = 16;

// VARIANT_BOOL: two bytes, all bits set for true.
inline constexpr quint16 kVariantTrue = 0xFFFF;
inline constexpr quint16 kVariantFalse = 0x0000;
constexpr quint16 variantBool(bool b) {
    return b ? kVariantTrue : kVariantFalse;
}

// The presence map of a column descriptor: three bytes read as one big-endian number, a bit
// for each optional field the descriptor carries.
namespace colfield {
inline constexpr qsizetype MapSize = 3;
inline constexpr quint32 Name = 0x800000;
inline constexpr quint32 BaseTable = 0x400000;
inline constexpr quint32 BaseColumnOrdinal = 0x200000;
inline constexpr quint32 BaseColumnName = 0x100000;
inline constexpr quint32 Catalog = 0x020000;
inline constexpr quint32 Schema = 0x010000;
inline constexpr quint32 CollatingSequence = 0x008000;
inline constexpr quint32 ComputeMode = 0x004000;
inline constexpr quint32 DateTimePrecision = 0x002000;
inline constexpr quint32 VariantDefault = 0x001000;
inline constexpr quint32 AutoIncrement = 0x000100;
inline constexpr quint32 CaseSensitive = 0x000080;
inline constexpr quint32 Multivalued = 0x000040;
inline constexpr quint32 Searchable = 0x000020;
inline constexpr quint32 Unique = 0x000010;
inline constexpr quint32 OctetLength = 0x000008;
inline constexpr quint32 CalculationInfo = 0x000004;
inline constexpr quint32 Reserved = 0x0C0E03;
// The fields real writers leave out, which the codec keeps as bytes: those that stand between
// the schema name and IsAutoIncrement, those between IsAutoIncrement and IsVisible, and
// CalculationInfo after IsVisible.
inline constexpr quint32 BeforeAutoIncrement =
    CollatingSequence | ComputeMode | DateTimePrecision | VariantDefault;
inline constexpr quint32 AfterAutoIncrement = CaseSensitive | Multivalued | Unique | OctetLength;
inline constexpr quint32 Opaque = BeforeAutoIncrement | AfterAutoIncrement | CalculationInfo;

constexpr quint32 readMap(const uchar* p) {
    return (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2];
}
constexpr std::array<quint8, MapSize> mapBytes(quint32 map) {
    return {quint8(map >> 16), quint8(map >> 8), quint8(map)};
}

// The bytes that the fixed-width fields of `bits` (of BeforeAutoIncrement and
// AfterAutoIncrement) take in the descriptor.
constexpr qsizetype opaqueWidth(quint32 bits) {
    qsizetype n = 0;
    if (bits & CollatingSequence) n += 4;
    if (bits & ComputeMode) n += 4;
    if (bits & DateTimePrecision) n += 4;
    if (bits & VariantDefault) n += 16;
    if (bits & CaseSensitive) n += 2;
    if (bits & Multivalued) n += 2;
    if (bits & Unique) n += 2;
    if (bits & OctetLength) n += 4;
    return n;
}
}  // namespace colfield

// The bitmaps of a row: the presence bitmap of an original row (a bit for each column that
// can be null, set where the value follows) and the update and force-null maps of an update
// or a new row (a bit for each column). Item i is bit 0x80 >> (i % 8) of byte i / 8.
constexpr qsizetype bitmapBytes(size_t items) {
    return qsizetype((items + 7) / 8);
}
constexpr uchar bitmapMask(size_t i) {
    return uchar(0x80 >> (i % 8));
}
constexpr bool bitmapBit(const uchar* map, size_t i) {
    return (map[i / 8] & bitmapMask(i)) != 0;
}
// The bits of the first n items (n < 8) of a bitmap byte.
constexpr uchar bitmapLeading(size_t n) {
    return uchar(0xFF00 >> n);
}
inline void setBitmapBit(char* map, size_t i) {
    map[i / 8] = char(uchar(map[i / 8]) | bitmapMask(i));
}
inline void clearBitmapBit(char* map, size_t i) {
    map[i / 8] = char(uchar(map[i / 8]) & uchar(~bitmapMask(i)));
}
// What the bits past the last item hold: ADO sets them in a presence bitmap and clears them in
// the update and force-null maps.
inline constexpr char kPresencePadding = char(0xFF);
inline constexpr char kUpdateMapPadding = 0x00;

// The widths of the length prefix of a variable-length value (Column::prefixWidth): none for
// a fixed-length value under 256 bytes, else one byte under 256 bytes of capacity, four from
// there on. The prefix counts bytes.
inline constexpr int kNoPrefix = 0;
inline constexpr int kShortPrefix = 1;
inline constexpr int kLongPrefix = 4;

// Fixed-length values shorter than their column are padded: text with spaces (a byte or a
// UTF-16 unit), binary with zero bytes.
inline constexpr char kTextPadding = 0x20;
inline constexpr quint16 kWideTextPadding = 0x0020;
inline constexpr char kBinaryPadding = 0x00;

// A NUMERIC value: precision, scale and sign, then a 16-byte magnitude.
inline constexpr qsizetype kNumericMagnitude = 16;
// A VARNUMERIC value: precision, scale and sign, then the magnitude in the bytes that are left.
inline constexpr qsizetype kVarNumericHead = 3;
// A VARIANT value: the VARTYPE, six bytes of padding, the value in the last eight bytes.
inline constexpr qsizetype kVariantSize = 16;

// The VARTYPE in the first two bytes of a VARIANT value, of the kinds a file can hold.
namespace vartype {
inline constexpr quint16 Empty = 0;
inline constexpr quint16 Null = 1;
inline constexpr quint16 I2 = 2;
inline constexpr quint16 I4 = 3;
inline constexpr quint16 R4 = 4;
inline constexpr quint16 R8 = 5;
inline constexpr quint16 CY = 6;
inline constexpr quint16 Date = 7;
inline constexpr quint16 Bool = 11;
inline constexpr quint16 Decimal = 14;
inline constexpr quint16 I1 = 16;
inline constexpr quint16 UI1 = 17;
inline constexpr quint16 UI2 = 18;
inline constexpr quint16 UI4 = 19;
inline constexpr quint16 I8 = 20;
inline constexpr quint16 UI8 = 21;
inline constexpr quint16 Int = 22;
inline constexpr quint16 UInt = 23;
}  // namespace vartype

}  // namespace adtg
