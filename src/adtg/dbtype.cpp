/*
 * Builds the display text for column types in two layers. The overload taking a bare code is a
 * plain lookup, and the overload taking a column starts from that lookup and appends size, or
 * precision and scale, where those numbers are informative. Neither keeps state or reports
 * failure, so an unfamiliar code still yields printable text.
 */
#include "adtg/dbtype.h"

#include "adtg/tablegram.h"

namespace adtg {

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* typeName(quint16 type) {
    switch (type) {
        case dbtype::I2:
            return "I2";
        case dbtype::I4:
            return "I4";
        case dbtype::R4:
            return "R4";
        case dbtype::R8:
            return "R8";
        case dbtype::CY:
            return "CY";
        case dbtype::Date:
            return "DATE";
        case dbtype::BSTR:
            return "BSTR";
        case dbtype::Error:
            return "ERROR";
        case dbtype::Bool:
            return "BOOL";
        case dbtype::Variant:
            return "VARIANT";
        case dbtype::Decimal:
            return "DECIMAL";
        case dbtype::I1:
            return "I1";
        case dbtype::UI1:
            return "UI1";
        case dbtype::UI2:
            return "UI2";
        case dbtype::UI4:
            return "UI4";
        case dbtype::I8:
            return "I8";
        case dbtype::UI8:
            return "UI8";
        case dbtype::FileTime:
            return "FILETIME";
        case dbtype::Guid:
            return "GUID";
        case dbtype::Bytes:
            return "BYTES";
        case dbtype::Str:
            return "STR";
        case dbtype::WStr:
            return "WSTR";
        case dbtype::Numeric:
            return "NUMERIC";
        case dbtype::DbDate:
            return "DBDATE";
        case dbtype::DbTime:
            return "DBTIME";
        case dbtype::DbTimestamp:
            return "DBTIMESTAMP";
        case dbtype::Chapter:
            return "HCHAPTER";
        case dbtype::VarNumeric:
            return "VARNUMERIC";
        // The reader puts this text into its error for a column type it refuses, so code 9, say,
        // must still give a string.
        default:
            return "unknown type";
    }
}

QString typeName(const Column& column) {
    // Passing the code rather than the column selects the lookup overload, so this does not
    // recurse.
    QString name = QLatin1String(typeName(column.type));
    switch (column.type) {
        case dbtype::Str:
        case dbtype::WStr:
        case dbtype::Bytes:
            // A long or unlimited column has no size worth naming.
            if (!(column.flags & colflag::Long) && column.size != kUnlimited)
                name += QLatin1Char(' ') + QString::number(column.size);
            break;
        // Both numbers must be in range or neither is shown: precision 8 with scale 255 gives the
        // bare name.
        case dbtype::Numeric:
        case dbtype::Decimal:
            // Files written from XML carry 255 for both, which says nothing.
            if (column.precision <= 38 && column.scale >= 0 && column.scale <= 38)
                name += QLatin1Char(' ') + QString::number(column.precision) + QLatin1Char(',') +
                        QString::number(column.scale);
            break;
        // BSTR and VARNUMERIC also end here, without size or precision.
        default:
            break;
    }
    return name;
}

}  // namespace adtg
