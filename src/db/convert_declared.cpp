// Declared types: the column a database column becomes in a saved file, from its declared
// type as the catalog gives it ("varchar(50)", "numeric(9,2)", "timestamp(3) without time zone"
// ...) or, for an SQLite table, from SQLite's affinity rules; with the flags a provider gives
// the columns of an updatable query.
#include "db/convert.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace db {

namespace {

using adtg::Column;
namespace dbtype = adtg::dbtype;
namespace colflag = adtg::colflag;

enum class Family {
    VarText,    // varchar(n): WSTR n, without a length long text
    FixedText,  // char(n)
    LongText,
    I2,
    I4,
    I8,
    Numeric,
    R4,
    R8,
    Float,  // float(p): R4 up to 24 binary digits, else R8
    Bool,
    Date,
    Time,
    Timestamp,
    Bytes,
};

std::optional<Family> familyOf(const QString& name) {
    struct Entry {
        const char* name;
        Family family;
    };
    static constexpr Entry kNames[] = {
        {"varchar", Family::VarText},
        {"character varying", Family::VarText},
        {"char varying", Family::VarText},
        {"varying character", Family::VarText},
        {"nvarchar", Family::VarText},
        {"national character varying", Family::VarText},
        {"national char varying", Family::VarText},
        {"nchar varying", Family::VarText},
        {"char", Family::FixedText},
        {"character", Family::FixedText},
        {"nchar", Family::FixedText},
        {"national character", Family::FixedText},
        {"national char", Family::FixedText},
        {"native character", Family::FixedText},
        {"bpchar", Family::FixedText},
        {"", Family::LongText},
        {"text", Family::LongText},
        {"ntext", Family::LongText},
        {"clob", Family::LongText},
        {"nclob", Family::LongText},
        {"character large object", Family::LongText},
        {"tinytext", Family::LongText},
        {"mediumtext", Family::LongText},
        {"longtext", Family::LongText},
        {"smallint", Family::I2},
        {"int2", Family::I2},
        {"smallserial", Family::I2},
        {"integer", Family::I4},
        {"int", Family::I4},
        {"int4", Family::I4},
        {"serial", Family::I4},
        {"bigint", Family::I8},
        {"int8", Family::I8},
        {"bigserial", Family::I8},
        {"numeric", Family::Numeric},
        {"decimal", Family::Numeric},
        {"dec", Family::Numeric},
        {"real", Family::R4},
        {"float4", Family::R4},
        {"double precision", Family::R8},
        {"double", Family::R8},
        {"float8", Family::R8},
        {"float", Family::Float},
        {"boolean", Family::Bool},
        {"bool", Family::Bool},
        {"date", Family::Date},
        {"time", Family::Time},
        {"time without time zone", Family::Time},
        {"timestamp", Family::Timestamp},
        {"timestamp without time zone", Family::Timestamp},
        {"datetime", Family::Timestamp},
        {"bytea", Family::Bytes},
        {"blob", Family::Bytes},
    };
    for (const Entry& e : kNames)
        if (name == QLatin1String(e.name)) return e.family;
    return std::nullopt;
}

// The number in the first argument of "(n)" or "(p,s)"; nullopt when it is missing or no
// number ("max").
std::optional<quint32> argument(const QStringList& args, int index) {
    if (index >= args.size()) return std::nullopt;
    bool ok = false;
    const uint n = args[index].trimmed().toUInt(&ok);
    if (!ok) return std::nullopt;
    return quint32(n);
}

void setFixedSize(Column& c, quint16 type, quint32 precision, qint32 scale) {
    c.type = type;
    c.size = quint32(adtg::fixedWidth(type));
    c.precision = precision;
    c.scale = scale;
    c.flags |= colflag::FixedLength;
}

constexpr quint32 kLongTextSize = 1073741823;
constexpr quint32 kLongBytesSize = 2147483647;
constexpr quint32 kNotApplicable = 255;
// numeric without (p,s) holds any number; 28 digits are as many as a client can still read as
// a VARIANT DECIMAL, and 6 fraction digits keep what such columns usually hold.
constexpr quint32 kFreeNumericPrecision = 28;
constexpr qint32 kFreeNumericScale = 6;
constexpr quint32 kMaxNumericPrecision = 38;

}  // namespace

adtg::Column columnForDeclaredType(const QString& declaredType, bool nullable, bool key) {
    // "NUMERIC( 9 , 2 )" -> name "numeric", arguments "9", "2"; "timestamp(3) without time
    // zone" -> name "timestamp without time zone", argument "3".
    const QString lowered = declaredType.toLower().simplified();
    QString name = lowered;
    QStringList args;
    const qsizetype open = lowered.indexOf(QLatin1Char('('));
    const qsizetype close = lowered.indexOf(QLatin1Char(')'), open);
    if (open >= 0 && close > open) {
        name = (lowered.left(open) + QLatin1Char(' ') + lowered.mid(close + 1)).simplified();
        args = lowered.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    }

    Column c;
    c.precision = kNotApplicable;
    c.scale = qint32(kNotApplicable);
    // Real providers mark the columns of an updatable query this way.
    c.flags = colflag::WriteUnknown;
    if (nullable) c.flags |= colflag::Nullable | colflag::MaybeNull;
    if (key) c.flags |= colflag::Key;

    const auto longText = [&c] {
        c.type = dbtype::WStr;
        c.size = kLongTextSize;
        c.flags |= colflag::Long;
    };

    // A type we do not know becomes long text: whatever a column holds has a text form, and
    // text loses nothing of it.
    const Family family = familyOf(name).value_or(Family::LongText);
    switch (family) {
        case Family::VarText:
        case Family::FixedText: {
            const auto n = argument(args, 0);
            // Without a length the column takes any text (SQLite ignores lengths altogether).
            if (!n || *n == 0 || *n > kLongTextSize) {
                longText();
                break;
            }
            c.type = dbtype::WStr;
            c.size = *n;
            if (family == Family::FixedText) c.flags |= colflag::FixedLength;
            break;
        }
        case Family::LongText:
            longText();
            break;
        case Family::I2:
            setFixedSize(c, dbtype::I2, 5, qint32(kNotApplicable));
            break;
        case Family::I4:
            setFixedSize(c, dbtype::I4, 10, qint32(kNotApplicable));
            break;
        case Family::I8:
            setFixedSize(c, dbtype::I8, 19, qint32(kNotApplicable));
            break;
        case Family::Numeric: {
            const auto p = argument(args, 0);
            const auto s = argument(args, 1);
            quint32 precision = kFreeNumericPrecision;
            qint32 scale = kFreeNumericScale;
            if (p && *p > 0) {
                // More digits than a NUMERIC holds are refused value by value, not here.
                precision = std::min(*p, kMaxNumericPrecision);
                scale = qint32(std::min(s.value_or(0), precision));
            }
            setFixedSize(c, dbtype::Numeric, precision, scale);
            break;
        }
        case Family::Float: {
            const auto p = argument(args, 0);
            if (p && *p >= 1 && *p <= 24)
                setFixedSize(c, dbtype::R4, 7, qint32(kNotApplicable));
            else
                setFixedSize(c, dbtype::R8, 15, qint32(kNotApplicable));
            break;
        }
        case Family::R4:
            setFixedSize(c, dbtype::R4, 7, qint32(kNotApplicable));
            break;
        case Family::R8:
            setFixedSize(c, dbtype::R8, 15, qint32(kNotApplicable));
            break;
        case Family::Bool:
            setFixedSize(c, dbtype::Bool, kNotApplicable, qint32(kNotApplicable));
            break;
        case Family::Date:
            // Precision of a date or time is the length of its text form.
            setFixedSize(c, dbtype::DbDate, 10, qint32(kNotApplicable));
            break;
        case Family::Time:
            setFixedSize(c, dbtype::DbTime, 8, qint32(kNotApplicable));
            break;
        case Family::Timestamp: {
            // "YYYY-MM-DD HH:MM:SS" plus the point and the fraction digits the column keeps:
            // microseconds unless it says otherwise.
            const quint32 digits = std::min<quint32>(argument(args, 0).value_or(6), 9);
            setFixedSize(c, dbtype::DbTimestamp, digits == 0 ? 19 : 20 + digits, qint32(digits));
            break;
        }
        case Family::Bytes:
            c.type = dbtype::Bytes;
            c.size = kLongBytesSize;
            c.flags |= colflag::Long;
            break;
    }
    return c;
}

adtg::Column columnForSqliteType(const QString& declaredType, bool nullable, bool key) {
    // SQLite's affinity rules, in SQLite's own order: the first that matches decides.
    const QString upper = declaredType.toUpper();
    const auto has = [&upper](const char* part) { return upper.contains(QLatin1String(part)); };
    if (has("INT")) return columnForDeclaredType(QStringLiteral("bigint"), nullable, key);
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        Column c = columnForDeclaredType(declaredType, nullable, key);
        if (c.type != dbtype::WStr)
            c = columnForDeclaredType(QStringLiteral("text"), nullable, key);
        // SQLite keeps text as it was given: a char(n) value has no padding to come back with.
        c.flags &= ~quint32(colflag::FixedLength);
        return c;
    }
    if (has("BLOB")) return columnForDeclaredType(QStringLiteral("blob"), nullable, key);
    if (upper.trimmed().isEmpty()) return columnForDeclaredType(QString(), nullable, key);
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return columnForDeclaredType(QStringLiteral("double precision"), nullable, key);
    return columnForDeclaredType(declaredType, nullable, key);
}

adtg::Column columnForMariadbType(const QString& columnType, bool nullable, bool key) {
    // "int(10) unsigned zerofill" -> name "int", arguments "10", unsigned.
    const QString lowered = columnType.toLower().simplified();
    QString name = lowered;
    QString args;
    const qsizetype open = lowered.indexOf(QLatin1Char('('));
    const qsizetype close = lowered.lastIndexOf(QLatin1Char(')'));
    QString rest;
    if (open >= 0 && close > open) {
        name = lowered.left(open).trimmed();
        args = lowered.mid(open + 1, close - open - 1);
        rest = lowered.mid(close + 1);
    } else {
        const qsizetype blank = lowered.indexOf(QLatin1Char(' '));
        if (blank > 0) {
            name = lowered.left(blank);
            rest = lowered.mid(blank + 1);
        }
    }
    const bool isUnsigned = rest.split(QLatin1Char(' ')).contains(QLatin1String("unsigned"));
    const auto declared = [&](const QString& type) {
        return columnForDeclaredType(type, nullable, key);
    };
    const auto integer = [&](quint16 type, quint32 precision) {
        Column c = declared(QStringLiteral("integer"));
        setFixedSize(c, type, precision, qint32(kNotApplicable));
        return c;
    };
    if (name == QLatin1String("tinyint")) {
        if (args.trimmed() == QLatin1String("1") && !isUnsigned)
            return declared(QStringLiteral("boolean"));
        return isUnsigned ? integer(dbtype::UI1, 3) : integer(dbtype::I1, 3);
    }
    if (name == QLatin1String("bool") || name == QLatin1String("boolean"))
        return declared(QStringLiteral("boolean"));
    if (name == QLatin1String("smallint"))
        return isUnsigned ? integer(dbtype::UI2, 5) : declared(QStringLiteral("smallint"));
    if (name == QLatin1String("mediumint") || name == QLatin1String("int") ||
        name == QLatin1String("integer"))
        return isUnsigned ? integer(dbtype::UI4, 10) : declared(QStringLiteral("integer"));
    if (name == QLatin1String("bigint"))
        return isUnsigned ? integer(dbtype::UI8, 20) : declared(QStringLiteral("bigint"));
    if (name == QLatin1String("year")) return declared(QStringLiteral("smallint"));
    // float(m,d) and double(m,d) give a display form only; the storage is four or eight bytes.
    if (name == QLatin1String("float")) return declared(QStringLiteral("real"));
    if (name == QLatin1String("double") || name == QLatin1String("double precision") ||
        name == QLatin1String("real"))
        return declared(QStringLiteral("double precision"));
    if (name == QLatin1String("decimal") || name == QLatin1String("numeric") ||
        name == QLatin1String("dec") || name == QLatin1String("fixed"))
        return declared(
            QStringLiteral("numeric(%1)").arg(args.isEmpty() ? QStringLiteral("10,0") : args));
    // Without a precision MariaDB keeps whole seconds.
    if (name == QLatin1String("datetime") || name == QLatin1String("timestamp"))
        return declared(
            QStringLiteral("timestamp(%1)").arg(args.isEmpty() ? QStringLiteral("0") : args));
    if (name == QLatin1String("time")) return declared(QStringLiteral("time"));
    if (name == QLatin1String("date")) return declared(QStringLiteral("date"));
    if (name == QLatin1String("tinytext")) return declared(QStringLiteral("varchar(255)"));
    if (name == QLatin1String("char") || name == QLatin1String("varchar"))
        return declared(QStringLiteral("%1(%2)").arg(name, args));
    if (name == QLatin1String("binary") || name == QLatin1String("varbinary") ||
        name.endsWith(QLatin1String("blob")) || name == QLatin1String("bit") ||
        name == QLatin1String("geometry"))
        return declared(QStringLiteral("blob"));
    // text, mediumtext, longtext, json, enum(...), set(...), and what we do not know.
    return declared(QStringLiteral("text"));
}

}  // namespace db
