// Narrow text in a Windows code page, through Qt's ICU-backed converters.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace adtg {

// Whether this system has a converter for the code page (936, 949, 1252, 65001 ...).
bool codePageAvailable(int codePage);

// Decodes narrow text; bytes the code page cannot decode become U+FFFD. An unavailable code
// page decodes nothing (empty result); callers check codePageAvailable first.
QString decodeNarrow(QByteArrayView bytes, int codePage);

// Encodes text; nullopt when a character has no form in the code page.
std::optional<QByteArray> encodeNarrow(QStringView text, int codePage);

}  // namespace adtg
