// One cell of a TableGram row. A value is explicit about null, and each kind keeps the bytes
// that the file gave it, so that a value read and written again is the same value.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace adtg {

// CY: a signed 64-bit count of ten-thousandths.
struct Currency {
    qint64 units = 0;
    bool operator==(const Currency&) const = default;
};

// DATE: an OLE automation date, days since 1899-12-30 00:00; the fraction counts forward
// from midnight also for negative (earlier) days.
struct OleDate {
    double days = 0;
    bool operator==(const OleDate&) const = default;
};

struct DbDate {
    qint16 year = 0;
    quint16 month = 0;
    quint16 day = 0;
    bool operator==(const DbDate&) const = default;
};

struct DbTime {
    quint16 hour = 0;
    quint16 minute = 0;
    quint16 second = 0;
    bool operator==(const DbTime&) const = default;
};

struct DbTimestamp {
    qint16 year = 0;
    quint16 month = 0;
    quint16 day = 0;
    quint16 hour = 0;
    quint16 minute = 0;
    quint16 second = 0;
    quint32 fraction = 0;  // nanoseconds
    bool operator==(const DbTimestamp&) const = default;
};

// FILETIME: 100-ns ticks since 1601-01-01 00:00.
struct FileTime {
    quint64 ticks = 0;
    bool operator==(const FileTime&) const = default;
};

// DECIMAL: 96-bit magnitude with its own scale. `reserved` is the first word as stored
// (0, or VT_DECIMAL in files that came through XML) and is written back as it was.
struct Decimal {
    quint16 reserved = 0;
    quint8 scale = 0;
    quint8 sign = 0;  // 0x80 negative
    quint32 hi = 0;
    quint64 lo = 0;
    bool negative() const { return (sign & 0x80) != 0; }
    bool operator==(const Decimal&) const = default;
};

// NUMERIC (DB_NUMERIC): 128-bit little-endian magnitude.
struct Numeric {
    quint8 precision = 0;
    quint8 scale = 0;
    quint8 sign = 1;  // 1 positive or zero, 0 negative
    std::array<quint8, 16> magnitude{};
    bool negative() const { return sign == 0; }
    bool operator==(const Numeric&) const = default;
};

// VARNUMERIC: precision, scale (signed), sign, then a little-endian magnitude of any length.
struct VarNumeric {
    quint8 precision = 0;
    qint8 scale = 0;
    quint8 sign = 1;  // 1 positive, 0 negative
    QByteArray magnitude;
    bool negative() const { return sign == 0; }
    bool operator==(const VarNumeric&) const = default;
};

// GUID in Windows memory order (first three groups little-endian).
struct Guid {
    std::array<quint8, 16> bytes{};
    bool operator==(const Guid&) const = default;
};

// Narrow (STR) text: the bytes of the writer's code page, decoded on demand, so that bytes the
// code page cannot decode still survive a re-save.
struct AnsiText {
    QByteArray bytes;
    bool operator==(const AnsiText&) const = default;
};

// A 16-byte VARIANT exactly as stored; its padding bytes are kept.
struct RawVariant {
    std::array<quint8, 16> bytes{};
    quint16 vartype() const { return quint16(bytes[0] | (bytes[1] << 8)); }
    bool operator==(const RawVariant&) const = default;
};

// A value kept out of line, with the value semantics of the value itself. One moved from
// reads as T().
template <class T>
class Boxed {
public:
    explicit Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    const T& get() const {
        static const T empty{};
        return p_ ? *p_ : empty;
    }
    bool operator==(const Boxed& other) const { return get() == other.get(); }

private:
    std::unique_ptr<T> p_;
};

class Value {
public:
    enum class Kind {
        Null,
        Bool,
        Int,     // I1, I2, I4, I8
        UInt,    // UI1, UI2, UI4, UI8
        Float,   // R4
        Double,  // R8
        Currency,
        Date,
        DbDate,
        DbTime,
        DbTimestamp,
        FileTime,
        Decimal,
        Numeric,
        VarNumeric,
        Guid,
        Bytes,
        AnsiText,
        Text,
        Variant,
    };

    Value() = default;
    explicit Value(bool v) : v_(v) {}
    explicit Value(qint64 v) : v_(v) {}
    explicit Value(quint64 v) : v_(v) {}
    explicit Value(int v) : v_(qint64(v)) {}
    explicit Value(float v) : v_(v) {}
    explicit Value(double v) : v_(v) {}
    explicit Value(Currency v) : v_(v) {}
    explicit Value(OleDate v) : v_(v) {}
    explicit Value(DbDate v) : v_(v) {}
    explicit Value(DbTime v) : v_(v) {}
    explicit Value(DbTimestamp v) : v_(v) {}
    explicit Value(FileTime v) : v_(v) {}
    explicit Value(Decimal v) : v_(v) {}
    explicit Value(Numeric v) : v_(v) {}
    explicit Value(VarNumeric v) : v_(Boxed<VarNumeric>(std::move(v))) {}
    explicit Value(Guid v) : v_(v) {}
    explicit Value(QByteArray bytes) : v_(std::move(bytes)) {}
    explicit Value(AnsiText v) : v_(std::move(v)) {}
    explicit Value(QString text) : v_(std::move(text)) {}
    explicit Value(RawVariant v) : v_(v) {}

    static Value null() { return Value(); }

    Kind kind() const { return Kind(v_.index()); }
    bool isNull() const { return v_.index() == 0; }

    // The held value when it is of kind T, else nullptr.
    template <class T>
    const T* get() const {
        if constexpr (std::is_same_v<T, VarNumeric>) {
            const auto* boxed = std::get_if<Boxed<VarNumeric>>(&v_);
            return boxed ? &boxed->get() : nullptr;
        } else {
            return std::get_if<T>(&v_);
        }
    }

    bool operator==(const Value&) const = default;

    // Decimal text of a CY (4 fraction digits), DECIMAL, NUMERIC or VARNUMERIC (each with the
    // scale it carries): "-12.3400", "0.5". Empty for other kinds.
    QString decimalText() const;

    // The value a VARIANT holds (empty and null give a null Value); nullopt for a VARIANT
    // subtype that cannot be persisted. For other kinds: the value itself.
    std::optional<Value> unwrapped() const;

    // Builds the VARIANT of a scalar value the way ADO lays it out (padding zeroed). Kinds a
    // VARIANT cannot persist (text, bytes, dates other than DATE ...) give nullopt.
    static std::optional<Value> variantOf(const Value& inner);

    // Parses "-123.4500"-style text into a NUMERIC of the given precision and scale,
    // rounding half away from zero to the scale. nullopt when it is not a decimal number or
    // needs more than `precision` digits.
    static std::optional<Numeric> parseNumeric(QStringView text, quint8 precision, quint8 scale);

private:
    // VARNUMERIC, rare and the largest, stays out of line, so that a value takes 32 bytes: a
    // package of a hundred thousand rows holds millions of them.
    std::variant<std::monostate, bool, qint64, quint64, float, double, Currency, OleDate, DbDate,
                 DbTime, DbTimestamp, FileTime, Decimal, Numeric, Boxed<VarNumeric>, Guid,
                 QByteArray, AnsiText, QString, RawVariant>
        v_;
};
static_assert(sizeof(Value) <= 32);

// ISO 8601 forms of the date kinds: "YYYY-MM-DDTHH:MM:SS" plus ".fffffffff" with trailing
// zeros cut when there is a fraction (DATE rounded to the nearest millisecond), "YYYY-MM-DD"
// for DBDATE and "HH:MM:SS" for DBTIME. Empty for other kinds.
QString isoText(const Value& v);

// Lower-case hexadecimal of bytes; a GUID as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
QString hexText(const QByteArray& bytes);
QString guidText(const Guid& g);

}  // namespace adtg
