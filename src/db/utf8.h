// Text a database hands over as UTF-8, taken whole.
#pragma once

#include <QString>
#include <QStringDecoder>

namespace db {

// QString::fromUtf8 drops a leading byte order mark, but in a value U+FEFF is a character like
// any other: an id that begins with one (or two) must come back with it. What is not UTF-8
// becomes replacement characters, as fromUtf8 has it.
inline QString utf8Text(const char* data, qsizetype size) {
    if (size == 0) return data ? QString(0, Qt::Uninitialized) : QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

}  // namespace db
