// Values between the package files, the recordset and the SQL drivers.
#pragma once

#include "adtg/tablegram.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace db {

// The column a database column becomes in a saved file, from its declared type as the
// catalog gives it ("varchar(50)", "character varying", "numeric(9,2)", "integer", "text",
// "" for an SQLite column without a type ...), with its nullability and key flag. Names,
// base-table metadata and ordinals are the caller's. Case and blanks do not matter. Text
// without a length (also char without one) and any type we do not know become long WSTR;
// numeric without (p,s) becomes NUMERIC(28,6); timestamp carries precision 26, scale 6.
adtg::Column columnForDeclaredType(const QString& declaredType, bool nullable, bool key);

// The same for a column of an SQLite table, whose declared name does not bound what it stores:
// the column is described by SQLite's affinity. A declared type containing INT is I8, one
// containing CHAR, CLOB or TEXT is WSTR (of the declared length where there is one, never fixed
// length: SQLite does not pad), BLOB is BYTES, none at all is long WSTR, REAL, FLOA or DOUB is
// R8; the rest (numeric(p,s), boolean, dates and times) as columnForDeclaredType has them.
adtg::Column columnForSqliteType(const QString& declaredType, bool nullable, bool key);

// The same for a column of a MariaDB (or MySQL) table, from its type as information_schema's
// column_type spells it. tinyint(1), which MariaDB makes of boolean, is BOOL: a value other than
// 0 and 1 in it is refused on export as a boolean of SQLite is. tinyint, smallint, mediumint,
// int and bigint are I1, I2, I4, I4 and I8 (UI1, UI2, UI4, UI4, UI8 when unsigned), the display
// width aside; float is R4 and double R8; decimal(p,s) NUMERIC; datetime(n) and timestamp(n)
// DBTIMESTAMP with n fraction digits (none without n, as MariaDB has it); time(n) DBTIME; year
// I2; the text types WSTR (tinytext 255, the others long; char(n) fixed length); the binary and
// blob types BYTES; enum, set and json long WSTR.
adtg::Column columnForMariadbType(const QString& columnType, bool nullable, bool key);

// The value `v` converted to the type of `column` the way ADO converts an assigned value:
// text to a number when, trimmed, it reads as a decimal number of that kind; a number to text
// in plain decimal notation; text to a date when it reads as an ISO date or date-time. Null
// stays null. Throws SysError (TypeMismatch 13, Overflow 6) whose description names table,
// column and row.
adtg::Value convertForColumn(const adtg::Value& v, const adtg::Column& column, int codePage,
                             const QString& table, qint64 row);
// The same conversion done on `v` itself; a value that already fits its column is left as it
// is, without a copy.
void convertInPlace(adtg::Value& v, const adtg::Column& column, int codePage, const QString& table,
                    qint64 row);
// The part of convertInPlace that needs no conversion: true where `v` fits `column` as it is
// (null included) and is now its value, false (with `v` untouched) where it must be converted.
// It touches nothing but `v`, so rows can be done on several threads at once.
bool keepInPlace(adtg::Value& v, const adtg::Column& column);

// A value as a database holds it (as its driver or client library hands it over: integers as
// Int, floating-point as Double or Float, exact numbers and dates and times as text or as
// values of their own kind, bytes as Bytes, text as Text), as the value of `column` (whose type
// came from columnForDeclaredType). Nothing is rounded or cut on the way: where the column
// cannot hold the very value (more fraction digits than its scale, more characters than its
// size, 7 in a BOOL, a time of day in a DBDATE), it throws SysError Overflow (6); where the value
// does not convert at all (text in an integer column), TypeMismatch (13). The description names
// table, column, row and the value.
adtg::Value fromDatabase(const adtg::Value& v, const adtg::Column& column, const QString& table,
                         qint64 row);
// The same done on `v` itself, for the readers that fetch rows on a driver's handle: a value that
// already fits its column is left as it is, without a copy.
void fromDatabaseInPlace(adtg::Value& v, const adtg::Column& column, const QString& table,
                         qint64 row);

// A value fetched by a Qt SQL driver, as the value of `column` (whose type came from
// columnForDeclaredType). Numeric values never pass through a double unless the driver
// delivered a double (SQLite stores numeric as REAL); such a double converts through the
// shortest text that reads back to it. A QDateTime is taken by its own fields (QPSQL and QODBC
// resolve it to the millisecond). Throws SysError like convertForColumn, naming table and row
// when given (SQLite holds text in an integer column if it was stored so).
adtg::Value fromSqlValue(const QVariant& v, const adtg::Column& column,
                         const QString& table = QString(), qint64 row = 0);

// The value to bind for an insert into a column of `column`'s type (converted first, as
// convertForColumn does); null binds as a null QVariant of the matching type. Integers bind as
// qlonglong, R8 as double, R4 as the double of its shortest text, CY/DECIMAL/NUMERIC as
// decimal text, BOOL as bool, dates and times as text ("YYYY-MM-DD HH:MM:SS.fff"), which every
// driver hands to the column without a time-zone shift; text as a non-null QString and bytes as
// a non-null QByteArray, so that empty values stay empty.
QVariant toSqlValue(const adtg::Value& v, const adtg::Column& column, int codePage);

}  // namespace db
