// Text a database hands over as UTF-8, taken whole.
#pragma once

#include <QString>

namespace db {

// QString::fromUtf8 drops a leading byte order mark, but in a value U+FEFF is a character like
// any other: an id that begins with one must come back with it.
inline QString utf8Text(const char* data, qsizetype size) {
    if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF')
        return QChar(0xFEFF) + QString::fromUtf8(data + 3, size - 3);
    return QString::fromUtf8(data, size);
}

}  // namespace db
