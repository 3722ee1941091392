// OLE DB type codes and column flags as they stand in a TableGram.
#pragma once

#include <QString>
#include <QtGlobal>

namespace adtg {

struct Column;

namespace dbtype {
inline constexpr quint16 I2 = 2;
inline constexpr quint16 I4 = 3;
inline constexpr quint16 R4 = 4;
inline constexpr quint16 R8 = 5;
inline constexpr quint16 CY = 6;
inline constexpr quint16 Date = 7;
inline constexpr quint16 BSTR = 8;
inline constexpr quint16 Error = 10;
inline constexpr quint16 Bool = 11;
inline constexpr quint16 Variant = 12;
inline constexpr quint16 Decimal = 14;
inline constexpr quint16 I1 = 16;
inline constexpr quint16 UI1 = 17;
inline constexpr quint16 UI2 = 18;
inline constexpr quint16 UI4 = 19;
inline constexpr quint16 I8 = 20;
inline constexpr quint16 UI8 = 21;
inline constexpr quint16 FileTime = 64;
inline constexpr quint16 Guid = 72;
inline constexpr quint16 Bytes = 128;
inline constexpr quint16 Str = 129;
inline constexpr quint16 WStr = 130;
inline constexpr quint16 Numeric = 131;
inline constexpr quint16 DbDate = 133;
inline constexpr quint16 DbTime = 134;
inline constexpr quint16 DbTimestamp = 135;
inline constexpr quint16 Chapter = 136;
inline constexpr quint16 VarNumeric = 139;
}  // namespace dbtype

// DBCOLUMNFLAGS (ADO's FieldAttributeEnum).
namespace colflag {
inline constexpr quint32 MayDefer = 0x0002;
inline constexpr quint32 Write = 0x0004;
inline constexpr quint32 WriteUnknown = 0x0008;
inline constexpr quint32 FixedLength = 0x0010;
inline constexpr quint32 Nullable = 0x0020;
inline constexpr quint32 MaybeNull = 0x0040;
inline constexpr quint32 Long = 0x0080;
inline constexpr quint32 RowId = 0x0100;
inline constexpr quint32 RowVersion = 0x0200;
inline constexpr quint32 CacheDeferred = 0x1000;
inline constexpr quint32 Chapter = 0x2000;
inline constexpr quint32 NegativeScale = 0x4000;
inline constexpr quint32 Key = 0x8000;
}  // namespace colflag

// The defined size meaning "no limit" (BSTR fields, XML strings without a length).
inline constexpr quint32 kUnlimited = 0xFFFFFFFFu;

// Bytes a value of a fixed-size type takes in a row, 0 for the variable-length types
// (STR, WSTR, BSTR, BYTES, VARNUMERIC) and for types that never carry row bytes.
constexpr int fixedWidth(quint16 type) {
    switch (type) {
        case dbtype::I1:
        case dbtype::UI1:
            return 1;
        case dbtype::I2:
        case dbtype::UI2:
        case dbtype::Bool:
            return 2;
        case dbtype::I4:
        case dbtype::UI4:
        case dbtype::R4:
            return 4;
        case dbtype::I8:
        case dbtype::UI8:
        case dbtype::R8:
        case dbtype::CY:
        case dbtype::Date:
        case dbtype::FileTime:
            return 8;
        case dbtype::DbDate:
        case dbtype::DbTime:
            return 6;
        case dbtype::Variant:
        case dbtype::Decimal:
        case dbtype::Guid:
        case dbtype::DbTimestamp:
            return 16;
        case dbtype::Numeric:
            return 19;
        default:
            return 0;
    }
}

constexpr bool isVariableLength(quint16 type) {
    return type == dbtype::Str || type == dbtype::WStr || type == dbtype::BSTR ||
           type == dbtype::Bytes || type == dbtype::VarNumeric;
}

// The OLE DB name of a type code ("WSTR", "I4" ...), or "unknown type" for codes we do not
// know.
const char* typeName(quint16 type);
// A column's type as the program shows it: the code's name, with the defined size of bounded
// STR, WSTR and BYTES and the precision and scale of NUMERIC and DECIMAL ("WSTR 50",
// "NUMERIC 8,2", "DBTIMESTAMP", "I4").
QString typeName(const Column& column);

}  // namespace adtg
