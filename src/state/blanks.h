// The trim of names and ids as the transfer reads them: blanks (U+0020, nothing else) cut at
// both ends. Tabs, line breaks and other white space stay part of the text.
#pragma once

#include <QString>

namespace state {

inline QString blankTrimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

}  // namespace state
