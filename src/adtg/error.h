// Results of the codec: a value or an error with a code, a message and the byte offset.
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace adtg {

enum class ErrorCode {
    Io = 1,             // the file could not be read or written (the system's own text)
    FileExists,         // a save target that already exists
    Empty,              // 4 bytes or fewer: nothing a recordset can come from
    NotAdtg,            // the first bytes are not an ADTG header
    UnsupportedHeader,  // a version, byte order or text flag no writer produces
    Truncated,          // a length or count runs past the end of the input
    BadToken,           // a token byte that may not stand here
    BadSize,            // a size field that disagrees with what it frames
    BadStructure,       // counts, ordinals or references that disagree with each other
    UnsupportedType,    // a column or VARIANT type that cannot be persisted
    UnsupportedField,   // a descriptor field whose width the format leaves open
    Hierarchical,       // a chaptered (shape) recordset
    TrailingBytes,      // bytes after the final token
    BadCodePage,        // a code page with no converter on this system
    ValueMismatch,      // writer: a value whose kind does not fit its column
    ValueTooLong,       // writer: a value longer than its column allows
    ValueOutOfRange,    // writer: a number outside the range of its column's type
    Unencodable,        // writer: text that the code page cannot represent
    TooLarge,           // reader: rows that would take more memory than the bound allows
};

struct Error {
    ErrorCode code = ErrorCode::BadStructure;
    QString message;
    qint64 offset = -1;  // byte offset of the fault in the input, -1 where none applies

    // "message (at byte N)" — the form every caller prints.
    QString toString() const;
};

// Either a T or an Error. Deliberately small: the codec's callers test ok() and move on.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

struct Done {};
using Status = Result<Done>;

}  // namespace adtg
