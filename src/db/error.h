// The one error type of the system: a 32-bit number, a description and a source, the three
// things an error report names. Everything outside the codec throws it.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace db {

// The classic numbers for the kinds of error the system names.
namespace errnum {
inline constexpr qint32 InvalidArgument = 5;
inline constexpr qint32 Overflow = 6;
inline constexpr qint32 TypeMismatch = 13;
inline constexpr qint32 FileNotFound = 53;
inline constexpr qint32 FileAlreadyExists = 58;
inline constexpr qint32 PathFileAccess = 75;
inline constexpr qint32 InvalidUseOfNull = 94;
inline constexpr qint32 ColumnNotFound = 3265;
inline constexpr qint32 ObjectClosed = 3704;     // operation on a closed recordset
inline constexpr qint32 NoCurrentRecord = 3021;  // BOF or EOF, or the row was deleted
// Driver failures, and a file that holds no persisted recordset (E_FAIL, as the data layer
// of the installations reports both).
inline constexpr qint32 DatabaseError = qint32(0x80004005);
}  // namespace errnum

class SysError : public std::exception {
public:
    SysError(qint32 number, QString description, QString source = QStringLiteral("reportpack"))
        : number_(number),
          description_(std::move(description)),
          source_(std::move(source)),
          what_(description_.toUtf8()) {}

    qint32 number() const { return number_; }
    const QString& description() const { return description_; }
    const QString& source() const { return source_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    qint32 number_;
    QString description_;
    QString source_;
    QByteArray what_;
};

}  // namespace db
